// Answers of the kernel's management interface to reading a controller's information. The socket
// itself needs a kernel with Bluetooth and a controller; what the radio answers through it depends
// on the machine, so no test asks it.
#include "drivers/system/controller_info.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/system/bluez_paths.h"

namespace zorBluetooth {
namespace {

// An event for controller 1: code, index, parameter length, then the parameters.
std::vector<std::uint8_t> Event(std::uint16_t code, const std::vector<std::uint8_t>& parameters,
                                std::uint16_t index = 1) {
    const auto length = static_cast<std::uint16_t>(parameters.size());
    std::vector<std::uint8_t> packet(6 + parameters.size());
    const std::uint16_t header[] = {code, index, length};
    for (std::size_t i = 0; i < 3; ++i) {
        packet[2 * i] = static_cast<std::uint8_t>(header[i]);
        packet[2 * i + 1] = static_cast<std::uint8_t>(header[i] >> 8);
    }
    std::ranges::copy(parameters, packet.begin() + 6);
    return packet;
}

// Command Complete of Read Controller Information with `status`: address, HCI version 0x0C,
// manufacturer 0x0002, settings, class and the two names.
std::vector<std::uint8_t> Complete(std::uint8_t status, std::uint16_t opcode = 0x0004) {
    std::vector<std::uint8_t> parameters{static_cast<std::uint8_t>(opcode),
                                         static_cast<std::uint8_t>(opcode >> 8),
                                         status,
                                         0x13,
                                         0x71,
                                         0xDA,
                                         0x7D,
                                         0x1A,
                                         0x00,
                                         0x0C,
                                         0x02,
                                         0x00};
    parameters.resize(3 + 280, 0);
    return Event(0x0001, parameters);
}

struct AnswerCase {
    const char* What;
    std::vector<std::uint8_t> Packet;
    zorControllerInfoAnswer::Kind Kind;
};

TEST(ControllerInfo, JudgesTheKernelsAnswers) {
    std::vector<std::uint8_t> truncated = Complete(0);
    truncated.resize(6 + 3 + 6 + 2);  // the manufacturer cut in half
    std::vector<std::uint8_t> shorterThanDeclared = Complete(0);
    shorterThanDeclared.resize(100);
    const AnswerCase cases[] = {
        {"complete", Complete(0), zorControllerInfoAnswer::Answered},
        {"error status", Complete(0x11), zorControllerInfoAnswer::Refused},
        {"command status", Event(0x0002, {0x04, 0x00, 0x14}), zorControllerInfoAnswer::Refused},
        {"cut short", truncated, zorControllerInfoAnswer::Refused},
        {"shorter than its length says", shorterThanDeclared, zorControllerInfoAnswer::Refused},
        {"another command's answer", Complete(0, 0x0001), zorControllerInfoAnswer::Other},
        {"another controller's", Event(0x0001, {0x04, 0x00, 0x00}, 0), zorControllerInfoAnswer::Other},
        {"new settings event", Event(0x0006, {0x04, 0x00, 0x00, 0x00}), zorControllerInfoAnswer::Other},
        {"header only", Event(0x0001, {}), zorControllerInfoAnswer::Other},
        {"empty", {}, zorControllerInfoAnswer::Other},
    };
    for (const AnswerCase& answer : cases) {
        EXPECT_EQ(ParseControllerInfoAnswer(answer.Packet, 1).What, answer.Kind) << answer.What;
    }
    const zorControllerInfo info = ParseControllerInfoAnswer(Complete(0), 1).Info;
    EXPECT_EQ(info.HciVersion, 0x0C);
    EXPECT_EQ(info.Manufacturer, 0x0002);
}

TEST(ControllerInfo, ControllerIndexFromTheAdaptersPath) {
    EXPECT_EQ(ControllerIndex("/org/bluez/hci0"), 0);
    EXPECT_EQ(ControllerIndex("/org/bluez/hci12"), 12);
    for (const char* path : {"/org/bluez/hci", "/org/bluez/hcix", "/org/bluez/hci1a", "/org/bluez/hci-1",
                             "/org/bluez/hci65535", "/org/bluez", ""}) {
        EXPECT_EQ(ControllerIndex(path), std::nullopt) << path;
    }
}

}  // namespace
}  // namespace zorBluetooth
