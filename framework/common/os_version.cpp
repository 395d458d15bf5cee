#include "framework/common/os_version.h"

namespace zorCommon {

namespace {

// No Windows release applies here: Kind 0 keeps every Windows-only path off.
constinit const zorOsVersion kOsVersion{false, 0, 0, 0, 0};

}  // namespace

const zorOsVersion& OsVersion() noexcept {
    return kOsVersion;
}

bool IsIoTCore() noexcept {
    return kOsVersion.IsIoTCore;
}

std::int32_t GetOsKind() noexcept {
    return kOsVersion.Kind;
}

std::uint16_t GetOsBuild() noexcept {
    return kOsVersion.Build;
}

}  // namespace zorCommon
