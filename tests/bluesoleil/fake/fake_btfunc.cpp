// A stand-in for the BlueSoleil SDK's second library, which publishes serial port services. The
// services live in the first library's stand-in, beside the ports and events they use.

#include <dlfcn.h>

#include <string>

#include "drivers/bluesoleil/bluesoleil_sdk.h"
#include "tests/bluesoleil/fake/fake_bssdk_control.h"

extern "C" {
#define FAKE_DECLARE_ENTRY(name, result, parameters) __attribute__((visibility("default"))) result name parameters;
BTFUNC_ENTRY_POINTS(FAKE_DECLARE_ENTRY)
#undef FAKE_DECLARE_ENTRY
}

namespace {

// The first library as loaded from this library's folder; null when it is not loaded.
void* FirstLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FirstLibrary), &info) == 0 || info.dli_fname == nullptr) return nullptr;
    std::string path = info.dli_fname;
    path = path.substr(0, path.rfind('/') + 1) + "bssdk.dll";
    return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
}

template <typename Fn>
Fn Control(const char* name) {
    void* library = FirstLibrary();
    if (library == nullptr) return nullptr;
    auto control = reinterpret_cast<Fn>(dlsym(library, name));
    dlclose(library);
    return control;
}

}  // namespace

extern "C" {

BTINT32 BT_StartSPPExService(BtsdkSPPExServiceRequest* request, BTSVCHDL* server, uint8_t* com_port) {
    const auto start = Control<fake_bssdk_spp_start_Fn>("fake_bssdk_spp_start");
    return start != nullptr ? start(request, server, com_port) : 770;
}

BTINT32 BT_StopSPPExService(BTSVCHDL server) {
    const auto stop = Control<fake_bssdk_spp_stop_Fn>("fake_bssdk_spp_stop");
    return stop != nullptr ? stop(server) : 770;
}
}
