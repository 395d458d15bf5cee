/*
 * Converts between addresses, the object paths the stack gives devices, GATT attributes and
 * adapters, and the numbers those paths carry. AddressFromPath rewrites a device element into
 * colon form and reuses ParseAddress, and DevicePath writes the reverse. The others read only the
 * last element, except IsUnder, which compares prefixes.
 */
#include "drivers/system/bluez_paths.h"

#include <charconv>
#include <cstdio>

namespace zorBluetooth {

// Exactly six two-digit hex pairs with a colon before each but the first. The first pair becomes
// the most significant byte, so "00:A0:50:00:00:37" gives 0x00A050000037.
std::optional<std::uint64_t> ParseAddress(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0 && text[i * 3 - 1] != ':') return std::nullopt;
        unsigned byte = 0;
        const char* first = text.data() + i * 3;
        const auto [end, error] = std::from_chars(first, first + 2, byte, 16);
        if (error != std::errc() || end != first + 2) return std::nullopt;
        address = (address << 8) | byte;
    }
    return address;
}

std::string DevicePath(const std::string& adapterPath, std::uint64_t address) {
    char element[32];
    // Only the low 48 bits are written, in uppercase. Adapter "/org/bluez/hci0" with
    // 0x00A050000037 gives "/org/bluez/hci0/dev_00_A0_50_00_00_37".
    std::snprintf(element, sizeof element, "/dev_%02X_%02X_%02X_%02X_%02X_%02X",
                  static_cast<unsigned>((address >> 40) & 0xFF), static_cast<unsigned>((address >> 32) & 0xFF),
                  static_cast<unsigned>((address >> 24) & 0xFF), static_cast<unsigned>((address >> 16) & 0xFF),
                  static_cast<unsigned>((address >> 8) & 0xFF), static_cast<unsigned>(address & 0xFF));
    return adapterPath + element;
}

std::optional<std::uint64_t> AddressFromPath(std::string_view path) {
    constexpr std::string_view kPrefix = "/dev_";
    const std::size_t at = path.rfind(kPrefix);
    if (at == std::string_view::npos) return std::nullopt;
    // Everything after the last "/dev_" is taken. A path with a further element, such as a
    // service's, is then longer than 17 characters and ParseAddress refuses it.
    std::string text(path.substr(at + kPrefix.size()));
    for (char& c : text) {
        if (c == '_') c = ':';
    }
    return ParseAddress(text);
}

std::optional<std::uint16_t> HandleFromPath(std::string_view path, std::string_view kind) {
    const std::size_t slash = path.rfind('/');
    const std::string_view element = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The element must be `kind` followed by exactly four hex digits. With kind "char", "char0011"
    // gives 0x0011, while "char11" and "char00110" are refused.
    if (element.size() != kind.size() + 4 || element.substr(0, kind.size()) != kind) return std::nullopt;
    unsigned handle = 0;
    const char* first = element.data() + kind.size();
    const auto [end, error] = std::from_chars(first, first + 4, handle, 16);
    if (error != std::errc() || end != first + 4) return std::nullopt;
    return static_cast<std::uint16_t>(handle);
}

std::optional<std::uint16_t> ControllerIndex(std::string_view adapterPath) {
    const std::size_t slash = adapterPath.rfind('/');
    const std::string_view element = slash == std::string_view::npos ? adapterPath : adapterPath.substr(slash + 1);
    constexpr std::string_view kPrefix = "hci";
    if (element.size() <= kPrefix.size() || element.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    unsigned index = 0;
    const char* first = element.data() + kPrefix.size();
    const char* last = element.data() + element.size();
    const auto [end, error] = std::from_chars(first, last, index);
    // The rest must be all decimal digits, and 65535 is refused; that is the value kHciDevNone
    // holds in controller_info.cpp.
    if (error != std::errc() || end != last || index >= 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(index);
}

bool IsUnder(std::string_view path, std::string_view parent) {
    // The separator check keeps "/a/bc" from lying under "/a/b", and a path is never under itself.
    // An empty parent takes any path that starts with "/".
    return path.size() > parent.size() && path.substr(0, parent.size()) == parent && path[parent.size()] == '/';
}

}  // namespace zorBluetooth
