#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace zorBluetooth {

// What the kernel's Bluetooth management interface tells an unprivileged program about a
// controller: its HCI version and its manufacturer's company identifier.
struct zorControllerInfo {
    std::uint8_t HciVersion = 0;
    std::uint16_t Manufacturer = 0;
};

// One packet read from a management socket, judged as the answer to reading the information of
// controller `index`.
struct zorControllerInfoAnswer {
    enum Kind {
        Other,    // another event, or another command's answer: keep waiting
        Refused,  // the kernel answered the request with an error, or with too few bytes
        Answered,
    };
    Kind What = Other;
    zorControllerInfo Info;
};
zorControllerInfoAnswer ParseControllerInfoAnswer(std::span<const std::uint8_t> packet, std::uint16_t index);

// Asks the kernel for controller `index`'s information and waits at most `limit` for the answer;
// nothing when the management socket cannot be opened (no Bluetooth in the kernel, a container),
// the kernel refuses or does not answer in time.
std::optional<zorControllerInfo> ReadControllerInfo(std::uint16_t index, std::chrono::milliseconds limit);

}  // namespace zorBluetooth
