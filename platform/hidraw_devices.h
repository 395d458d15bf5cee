#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform {

// A HID device that can be opened for its reports: a hidraw node, or a Unix sequenced-packet
// socket that plays one (one report per packet).
struct HidrawDevice {
    std::string Path;
    // From the HID parent's HID_UNIQ, or from a socket's file name; 0 when unknown.
    std::uint64_t Address = 0;
    // A stand-in whose name is no address: it answers for any address asked for.
    bool AnyAddress = false;
    bool Socket = false;
};

// The hidraw nodes whose HID parent has `vendor` and one of `products`, as udev lists them, then
// the paths of the colon-separated list in the environment variable `seamVariable`.
std::vector<HidrawDevice> ListHidrawDevices(std::uint16_t vendor, std::initializer_list<std::uint16_t> products,
                                            const char* seamVariable);

// "00:1f:32:a0:b1:c2" or "001F32A0B1C2" as a 48-bit address; 0 for anything else.
std::uint64_t ParseHidAddress(const std::string& text);

}  // namespace platform
