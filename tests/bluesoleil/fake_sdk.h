/*
 * Sets the environment variable that names the library folder, then opens that folder's bssdk.dll
 * itself and binds every control in FAKE_BSSDK_CONTROLS to a public member of the same name. The
 * driver loads that same file, so test and driver act on one shared fake state, which the
 * constructor resets. The destructor closes the handle and clears the variable.
 */
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/bluesoleil/fake/fake_bssdk_control.h"

namespace zorBluetooth {

inline constexpr const char* kFolderVariable = "VONDREL_BLUESOLEIL_LIBRARY_DIR";

// Points the driver at one folder of stand-in libraries and reaches the stand-in's controls
// through the very file the driver loads.
class FakeSdk {
public:
    explicit FakeSdk(const std::string& folder) {
        setenv(kFolderVariable, folder.c_str(), 1);
        handle_ = dlopen((folder + "/bssdk.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
#define FAKE_RESOLVE(name, result, parameters) name = reinterpret_cast<name##_Fn>(dlsym(handle_, #name));
        FAKE_BSSDK_CONTROLS(FAKE_RESOLVE)
#undef FAKE_RESOLVE
        fake_bssdk_reset();
    }
    ~FakeSdk() {
        if (handle_ != nullptr) dlclose(handle_);
        unsetenv(kFolderVariable);
    }
    FakeSdk(const FakeSdk&) = delete;
    FakeSdk& operator=(const FakeSdk&) = delete;

    // False when the library failed to open or has no reset control; the control members are then
    // left null.
    bool Loaded() const {
        return handle_ != nullptr && fake_bssdk_reset != nullptr;
    }
    std::string Calls() const {
        return fake_bssdk_calls();
    }

#define FAKE_MEMBER(name, result, parameters) name##_Fn name = nullptr;
    FAKE_BSSDK_CONTROLS(FAKE_MEMBER)
#undef FAKE_MEMBER

private:
    void* handle_ = nullptr;
};

}  // namespace zorBluetooth
