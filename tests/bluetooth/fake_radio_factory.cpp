/*
 * Offers a fixed list of radio names for one API kind and recognises dongle arrivals among
 * hardware messages. CreateRadio builds a FakeRadio, applies the failing and withoutLe settings by
 * name, and keeps its pointer in made.
 */
#include "tests/bluetooth/fake_radio_factory.h"

#include "framework/common/hardware_change_message.h"
#include "framework/common/result_codes.h"

namespace fake {

using namespace zorBluetooth;

bool FakeRadioFactory::GetRadioChange(const zorCommon::CzorMessage& message, zorRadioChange& change) {
    const auto* port = dynamic_cast<const zorCommon::CzorHardwareChangeMessage*>(&message);
    // All must hold: this is a BLED112 factory, the message is a hardware change of the ports
    // class, and its instance id contains that USB vendor and product id.
    if (apiKind_ != ApiBled112 || port == nullptr || port->DeviceClass() != zorCommon::kPortsClassGuid ||
        port->InstanceId().find("USB\\VID_2458&PID_0001") == std::string::npos)
        return false;
    change = {port->PortName(), port->Arrived()};
    return true;
}

std::unique_ptr<CzorBluetoothRadio> FakeRadioFactory::CreateRadio(CzorBluetoothManager& manager,
                                                                  const std::string& name) {
    // A dongle's radio carries its port in its name, as the real one does.
    auto radio =
        std::make_unique<FakeRadio>(&manager, apiKind_ == ApiBled112 ? "BLED112 (" + name + ")" : name, apiKind_);
    // Both sets are checked against the plain name, not the "BLED112 (...)" form the radio gets.
    if (failing.contains(name)) radio->SetResult("InitApi", ZOR_ERR_NOT_SUPPORTED);
    if (withoutLe.contains(name)) radio->leCapable = false;
    made.push_back(radio.get());
    return radio;
}

}  // namespace fake
