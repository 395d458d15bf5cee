#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorBluetooth {

// "00:A0:50:00:00:37" as the stack writes addresses; nothing when malformed.
std::optional<std::uint64_t> ParseAddress(std::string_view text);
// The object path of a device under an adapter: ".../dev_00_A0_50_00_00_37".
std::string DevicePath(const std::string& adapterPath, std::uint64_t address);
// The address in a device's object path; nothing when the last element is not "dev_XX_..._XX".
std::optional<std::uint64_t> AddressFromPath(std::string_view path);
// The attribute handle in the last element of a GATT object path ("service000f", "char0011",
// "desc0013"); for a characteristic it is the declaration handle. Nothing when the element is
// not of `kind`.
std::optional<std::uint16_t> HandleFromPath(std::string_view path, std::string_view kind);
// The kernel's controller index in an adapter's object path ("/org/bluez/hci1" is 1); nothing
// when the last element is not "hciN".
std::optional<std::uint16_t> ControllerIndex(std::string_view adapterPath);
// Whether `path` lies under `parent` ("/a/b" under "/a").
bool IsUnder(std::string_view path, std::string_view parent);

}  // namespace zorBluetooth
