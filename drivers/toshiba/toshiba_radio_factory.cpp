#include <memory>

#include "drivers/toshiba/toshiba_radio.h"
#include "framework/bluetooth/radio_factory.h"
#include "framework/bluetooth/radio_factory_registry.h"
#include "platform/dynamic_library.h"

namespace zorBluetooth {
namespace {

// The stack's one radio, listed while its library can be loaded. Without the library (most
// machines) there is nothing to say: no radio and no diagnosis.
class CzorToshibaRadioFactory final : public CzorRadioFactory {
public:
    std::vector<std::string> Enumerate() override {
        platform::DynamicLibrary library;
        if (!library.Load(CzorToshibaRadio::kLibrary,
                          platform::LibraryFolderFromEnvironment(CzorToshibaRadio::kLibraryFolderVariable)))
            return {};
        return {CzorToshibaRadio::kName};
    }

    std::unique_ptr<CzorBluetoothRadio> CreateRadio(CzorBluetoothManager& manager, const std::string&) override {
        return std::make_unique<CzorToshibaRadio>(&manager);
    }
};

const bool registered = [] {
    CzorRadioFactoryRegistry::Register(ApiToshiba, std::make_shared<CzorToshibaRadioFactory>());
    return true;
}();

}  // namespace
}  // namespace zorBluetooth

// Named by the link option in this folder's CMakeLists.txt, so that every program linking the
// driver takes this object file, and with it the registration above, from the archive.
extern "C" const int vondrel_toshiba_radio_factory = 0;
