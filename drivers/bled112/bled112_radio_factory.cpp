#include <memory>

#include "drivers/bled112/bled112_enumeration.h"
#include "drivers/bled112/bled112_radio.h"
#include "framework/bluetooth/radio_factory.h"
#include "framework/bluetooth/radio_factory_registry.h"
#include "framework/common/hardware_change_message.h"

namespace zorBluetooth {
namespace {

// One radio per dongle present, and one for each dongle plugged in later.
class CzorBled112RadioFactory final : public CzorRadioFactory {
public:
    std::vector<std::string> Enumerate() override { return EnumerateBled112Ports(); }

    // A dongle comes and goes as a serial port of the device monitor.
    bool GetRadioChange(const zorCommon::CzorMessage& message, zorRadioChange& change) override {
        const auto* port = dynamic_cast<const zorCommon::CzorHardwareChangeMessage*>(&message);
        if (port == nullptr || port->DeviceClass() != zorCommon::kPortsClassGuid) return false;
        if (!GetBled112PortName(port->InstanceId(), change.Name)) return false;
        if (change.Name.empty()) change.Name = port->PortName();
        change.Arrived = port->Arrived();
        return !change.Name.empty();
    }

    std::unique_ptr<CzorBluetoothRadio> CreateRadio(CzorBluetoothManager& manager, const std::string& name) override {
        return std::make_unique<CzorBled112Radio>(&manager, name);
    }
};

const bool registered = [] {
    CzorRadioFactoryRegistry::Register(ApiBled112, std::make_shared<CzorBled112RadioFactory>());
    return true;
}();

}  // namespace
}  // namespace zorBluetooth

// Named by the link option in this folder's CMakeLists.txt, so that every program linking the
// driver takes this object file, and with it the registration above, from the archive.
extern "C" const int vondrel_bled112_radio_factory = 0;
