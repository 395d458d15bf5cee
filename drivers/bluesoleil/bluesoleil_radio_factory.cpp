#include <memory>

#include "drivers/bluesoleil/bluesoleil_api.h"
#include "drivers/bluesoleil/bluesoleil_radio.h"
#include "framework/bluetooth/radio_factory.h"
#include "framework/bluetooth/radio_factory_registry.h"

namespace zorBluetooth {
namespace {

// The one radio of the BlueSoleil stack, listed while its libraries can be loaded. Almost no
// machine has them, so their absence is no fault and says nothing.
class CzorBlueSoleilRadioFactory final : public CzorRadioFactory {
public:
    std::vector<std::string> Enumerate() override {
        if (!LoadBlueSoleilLibraries()) return {};
        return {CzorBlueSoleilRadio::kName};
    }

    std::unique_ptr<CzorBluetoothRadio> CreateRadio(CzorBluetoothManager& manager, const std::string&) override {
        return std::make_unique<CzorBlueSoleilRadio>(&manager);
    }
};

const bool registered = [] {
    CzorRadioFactoryRegistry::Register(ApiBlueSoleil, std::make_shared<CzorBlueSoleilRadioFactory>());
    return true;
}();

}  // namespace
}  // namespace zorBluetooth

// Named by the link option in this folder's CMakeLists.txt, so that every program linking the
// driver takes this object file, and with it the registration above, from the archive.
extern "C" const int vondrel_bluesoleil_radio_factory = 0;
