#include <memory>

#include "drivers/bled112/bled112_enumeration.h"
#include "drivers/bled112/bled112_port_check.h"
#include "drivers/bled112/bled112_radio.h"
#include "framework/bluetooth/radio_factory.h"
#include "framework/bluetooth/radio_factory_registry.h"
#include "framework/common/hardware_change_message.h"

namespace zorBluetooth {
namespace {

const char* Explanation(Bled112PortState state) {
    switch (state) {
    case Bled112PortState::Missing:
        return "no such device: is the dongle plugged in, and is VONDREL_BLED112_PORTS right?";
    case Bled112PortState::AccessDenied:
        return "permission denied. Either install the udev rule 70-vondrel-bled112.rules (see the README) and "
               "plug the dongle in again, or join the dialout group (sudo usermod -aG dialout $USER) and log in "
               "again.";
    case Bled112PortState::InUse:
        return "in use by another program; another Vondrel may hold it (a \"vondrel-headless run\", the "
               "vondrel-headless service or the window).";
    case Bled112PortState::NotATerminal:
        return "not a serial port.";
    case Bled112PortState::OpenFailed:
        return "cannot be opened.";
    case Bled112PortState::Usable:
        break;
    }
    return "opens, but no BLED112 answered on it: is it another kind of device, or is ModemManager probing it?";
}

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

    // Each port known, udev's and VONDREL_BLED112_PORTS', with what opening it tells.
    std::vector<std::string> Diagnose() const override {
        std::vector<std::string> lines;
        for (const std::string& port : EnumerateBled112Ports())
            lines.push_back(port + ": " + Explanation(CheckBled112Port(port)));
        return lines;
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
