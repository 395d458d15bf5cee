#include <systemd/sd-bus.h>

#include <memory>

#include "drivers/system/system_radio.h"
#include "framework/bluetooth/radio_factory.h"
#include "framework/bluetooth/radio_factory_registry.h"

namespace zorBluetooth {
namespace {

// The one radio of the system stack, listed while the system bus is there; the stack's service
// and its adapter may come later, and the radio reports them when they do.
class CzorSystemRadioFactory final : public CzorRadioFactory {
public:
    std::vector<std::string> Enumerate() override {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) return {};
        sd_bus_flush_close_unref(bus);
        return {CzorSystemRadio::kName};
    }

    std::unique_ptr<CzorBluetoothRadio> CreateRadio(CzorBluetoothManager& manager, const std::string&) override {
        return std::make_unique<CzorSystemRadio>(&manager);
    }
};

const bool registered = [] {
    CzorRadioFactoryRegistry::Register(ApiSystemStack, std::make_shared<CzorSystemRadioFactory>());
    return true;
}();

}  // namespace
}  // namespace zorBluetooth

// Named by the link option in this folder's CMakeLists.txt, so that every program linking the
// driver takes this object file, and with it the registration above, from the archive.
extern "C" const int vondrel_system_radio_factory = 0;
