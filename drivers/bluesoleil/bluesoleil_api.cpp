/*
 * Loads the two SDK libraries once per process and fills the shared entry-point table from them by
 * name. Loading comes first, since filling returns false until the SDK library is loaded; clearing
 * resets every entry to null, after which the SdkCall helpers answer BTSDK_ER_NO_ENTRY.
 */
#include "drivers/bluesoleil/bluesoleil_api.h"

#include "platform/dynamic_library.h"

namespace zorBluetooth {
namespace {

constexpr const char* kFolderVariable = "VONDREL_BLUESOLEIL_LIBRARY_DIR";

// A function-local static, built on first use and kept until the process ends; FunctionLibrary
// below works the same way.
platform::DynamicLibrary& SdkLibrary() {
    static platform::DynamicLibrary library;
    return library;
}

platform::DynamicLibrary& FunctionLibrary() {
    static platform::DynamicLibrary library;
    return library;
}

template <typename Fn>
void Resolve(const platform::DynamicLibrary& library, Fn& entry, const char* name) {
    entry = reinterpret_cast<Fn>(library.Symbol(name));
}

}  // namespace

zorBlueSoleilApi& BlueSoleilApi() {
    static zorBlueSoleilApi api;
    return api;
}

bool LoadBlueSoleilLibraries() {
    if (SdkLibrary().IsLoaded() && FunctionLibrary().IsLoaded()) return true;
    const auto folder = platform::LibraryFolderFromEnvironment(kFolderVariable);
    if (SdkLibrary().Load("bssdk.dll", folder) && FunctionLibrary().Load("btfunc.dll", folder)) return true;
    // One of the two loads failed, so both are unloaded and no half-loaded pair is kept.
    FunctionLibrary().Unload();
    SdkLibrary().Unload();
    return false;
}

bool FillBlueSoleilApi() {
    if (!SdkLibrary().IsLoaded()) return false;
    zorBlueSoleilApi& api = BlueSoleilApi();
// Each X-macro entry expands to a Resolve call that stores the symbol looked up under the entry's
// own name.
#define BTSDK_RESOLVE_SDK(name, result, parameters) Resolve(SdkLibrary(), api.name, #name);
#define BTSDK_RESOLVE_FUNCTION(name, result, parameters) Resolve(FunctionLibrary(), api.name, #name);
    BTSDK_ENTRY_POINTS(BTSDK_RESOLVE_SDK)
    BTFUNC_ENTRY_POINTS(BTSDK_RESOLVE_FUNCTION)
#undef BTSDK_RESOLVE_SDK
#undef BTSDK_RESOLVE_FUNCTION
    return true;
}

void ClearBlueSoleilApi() {
    BlueSoleilApi() = zorBlueSoleilApi{};
}

}  // namespace zorBluetooth
