#pragma once

#include <cstdint>
#include <type_traits>

#include "drivers/bluesoleil/bluesoleil_sdk.h"

namespace zorBluetooth {

// The process's one table of the SDK's entry points; an entry the libraries lack stays null.
struct zorBlueSoleilApi {
#define BTSDK_TABLE_ENTRY(name, result, parameters) name##_Fn name = nullptr;
    BTSDK_ENTRY_POINTS(BTSDK_TABLE_ENTRY)
    BTFUNC_ENTRY_POINTS(BTSDK_TABLE_ENTRY)
#undef BTSDK_TABLE_ENTRY
};

// Owner thread writes it while no radio callback can run; every other reader comes after.
zorBlueSoleilApi& BlueSoleilApi();

// Loads "bssdk.dll" and then "btfunc.dll", each first from the folder that
// VONDREL_BLUESOLEIL_LIBRARY_DIR names; both stay loaded for the rest of the process. False, with
// nothing kept, when either is missing.
bool LoadBlueSoleilLibraries();
// Fills the table by name in the SDK's order; false when the libraries are not loaded.
bool FillBlueSoleilApi();
void ClearBlueSoleilApi();

// Calls an entry point that answers with an SDK result; a missing one answers BTSDK_ER_NO_ENTRY.
template <typename Fn, typename... Args>
BTINT32 SdkCall(Fn entry, Args... args) {
    static_assert(std::is_same_v<std::invoke_result_t<Fn, Args...>, BTINT32>);
    return entry != nullptr ? entry(args...) : BTSDK_ER_NO_ENTRY;
}

// Calls an entry point that answers with a handle or a number into `value`: BTSDK_ER_NO_ENTRY,
// with `value` 0, when it is missing.
template <typename Fn, typename Value, typename... Args>
BTINT32 SdkValue(Fn entry, Value& value, Args... args) {
    value = entry != nullptr ? entry(args...) : Value{};
    return entry != nullptr ? BTSDK_OK : BTSDK_ER_NO_ENTRY;
}

// Whether a yes-or-no entry point answered yes (1); a missing one answers no.
template <typename Fn>
bool SdkYes(Fn entry) {
    return entry != nullptr && entry() == BTSDK_TRUE;
}

}  // namespace zorBluetooth
