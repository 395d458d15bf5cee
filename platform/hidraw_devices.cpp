/*
 * Lists the hidraw devices that match a vendor and any of several products. Nodes that udev finds
 * come first. After them come paths from an environment variable, which may name device nodes or
 * sockets. Where possible, each entry carries a 48-bit address parsed from the device's unique id
 * or from the path's file name.
 */
#include "platform/hidraw_devices.h"

#include <libudev.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace platform {

namespace {

// HID_ID reads "BUS:VENDOR:PRODUCT" with eight hexadecimal digits for each of the last two.
bool Matches(const char* hidId, std::uint16_t vendor, std::initializer_list<std::uint16_t> products) {
    if (hidId == nullptr) return false;
    unsigned bus = 0;
    unsigned v = 0;
    unsigned p = 0;
    // For example, "0005:0000ABCD:00000012" gives v 0xABCD and p 0x12. A value above 0xFFFF never
    // equals the 16-bit vendor or products, and an empty product list matches nothing.
    if (std::sscanf(hidId, "%x:%x:%x", &bus, &v, &p) != 3 || v != vendor) return false;
    for (const std::uint16_t product : products) {
        if (p == product) return true;
    }
    return false;
}

void AddUdevDevices(std::uint16_t vendor, std::initializer_list<std::uint16_t> products,
                    std::vector<HidrawDevice>& devices) {
    udev* context = udev_new();
    if (context == nullptr) return;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    // If the enumeration cannot be made or scanned, the list is left as it was.
    if (enumerate != nullptr && udev_enumerate_add_match_subsystem(enumerate, "hidraw") >= 0 &&
        udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            // Each entry gets its own reference, which is released below even when the entry does
            // not match.
            udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (device == nullptr) continue;
            // The parent is owned by the child.
            udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
            const char* node = udev_device_get_devnode(device);
            if (hid != nullptr && node != nullptr &&
                Matches(udev_device_get_property_value(hid, "HID_ID"), vendor, products)) {
                // Without HID_UNIQ the address stays 0.
                const char* uniq = udev_device_get_property_value(hid, "HID_UNIQ");
                devices.push_back({.Path = node, .Address = uniq != nullptr ? ParseHidAddress(uniq) : 0});
            }
            udev_device_unref(device);
        }
    }
    if (enumerate != nullptr) udev_enumerate_unref(enumerate);
    udev_unref(context);
}

void AddSeamDevices(const char* seamVariable, std::vector<HidrawDevice>& devices) {
    // A null variable name, or a variable that is unset, adds nothing.
    const char* list = seamVariable != nullptr ? std::getenv(seamVariable) : nullptr;
    if (list == nullptr) return;
    std::string paths(list);
    std::size_t start = 0;
    // Splits on ':' and skips empty pieces. For example, "/a::/b" yields "/a" and "/b", and an
    // empty value ends after one empty piece.
    while (start <= paths.size()) {
        const std::size_t end = std::min(paths.find(':', start), paths.size());
        const std::string path = paths.substr(start, end - start);
        start = end + 1;
        if (path.empty()) continue;
        struct stat info {};
        // Paths that do not exist are skipped.
        if (::stat(path.c_str(), &info) != 0) continue;
        HidrawDevice device{.Path = path, .Socket = S_ISSOCK(info.st_mode)};
        device.Address = ParseHidAddress(std::filesystem::path(path).filename().string());
        // A file name that does not parse gives address 0, and such a device is marked to accept
        // any address.
        device.AnyAddress = device.Address == 0;
        devices.push_back(std::move(device));
    }
}

}  // namespace

// Udev entries come before the variable's entries, and the same device can appear in both.
std::vector<HidrawDevice> ListHidrawDevices(std::uint16_t vendor, std::initializer_list<std::uint16_t> products,
                                            const char* seamVariable) {
    std::vector<HidrawDevice> devices;
    AddUdevDevices(vendor, products, devices);
    AddSeamDevices(seamVariable, devices);
    return devices;
}

// Accepts either 12 hex digits, or six pairs joined by colons in a 17-character string. Both
// "aa:bb:cc:dd:ee:ff" and "aabbccddeeff" give 0xAABBCCDDEEFF. Anything else returns 0, such as a
// 13th digit, a colon after an odd digit count, or a colon in a string of another length.
std::uint64_t ParseHidAddress(const std::string& text) {
    std::uint64_t address = 0;
    int digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A colon is skipped only after 2, 4, 6, 8 or 10 digits, and only when the string is 17
        // characters long.
        if (c == ':' && digits % 2 == 0 && digits > 0 && digits < 12 && text.size() == 17) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)) || digits == 12) return 0;
        address =
            address << 4 | static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                          ? c - '0'
                                                          : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
        ++digits;
    }
    return digits == 12 ? address : 0;
}

}  // namespace platform
