/*
 * Runs the advertise example as a child process against simulated radios and checks what it sends
 * out. With the dongle stack, each test starts the program, waits for its one announcement line,
 * waits for the dongle to send the expected payload, then sends SIGINT and expects exit 0 with
 * discoverable back at 0. With the system stack, the simulated service must hold exactly one
 * registered advertisement while running and none after exit. Malformed arguments must end the
 * program with status 2.
 */
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/drivers/dongle_stack.h"
#include "tests/drivers/system_stack.h"
#include "tests/examples/example_process.h"
#include "tests/support/deadline.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Advertise : public ::testing::Test {
protected:
    // Starts the program, waits until the dongle sends `payload`, then ends it with Ctrl-C.
    void AdvertiseUntilSent(const std::vector<std::string>& arguments, const Bytes& payload,
                            const std::string& announced) {
        ASSERT_TRUE(program_.Start(VONDREL_ADVERTISE, arguments));
        // The first newline means the announcement is complete; it is then compared whole, so
        // nothing else may come before it.
        ASSERT_TRUE(program_.WaitFor([&] { return program_.Stdout().find('\n') != std::string::npos; }))
            << program_.Output();
        EXPECT_EQ(program_.Stdout(), "advertising " + announced + " on BLED112 (" + stack_.LinkPath() + ")\n");
        auto& dongle = stack_.Dongle();
        // Looks through every record the dongle has sent for one whose data equals the payload
        // exactly, giving up at kDeadline.
        EXPECT_TRUE(dongle.WaitUntil(
            [&] {
                for (const auto& record : dongle.Advertised())
                    if (record.data == payload) return true;
                return false;
            },
            testsupport::kDeadline));
        // Discoverable must be 4 while advertising and 0 after SIGINT, showing the program
        // switched advertising off on its way out.
        EXPECT_EQ(dongle.Advertising().discoverable, 4);
        program_.Signal(SIGINT);
        EXPECT_EQ(program_.ExitStatus(), 0) << program_.Output();
        EXPECT_EQ(dongle.Advertising().discoverable, 0);
    }

    zorBluetooth::DongleStack stack_;
    examples::ExampleProcess program_;
};

TEST_F(Advertise, AnIBeaconGoesOutUntilCtrlC) {
    // The exact advertising data the dongle must send for these iBeacon arguments.
    Bytes payload{0x1A, 0xFF, 0x4C, 0x00, 0x02, 0x15, 0xE2, 0xC5, 0x6D, 0xB5, 0xDF, 0xFB, 0x48, 0xD2,
                  0xB0, 0x60, 0xD0, 0xF5, 0xA7, 0x10, 0x96, 0xE0, 0x00, 0x07, 0x01, 0x00, 0xC5};
    AdvertiseUntilSent({"--ibeacon", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0", "7", "256", "-59", "--radio", "dongle"},
                       payload, "iBeacon E2C56DB5-DFFB-48D2-B060-D0F5A71096E0 7/256");
}

TEST_F(Advertise, AnEddystoneUrlGoesOutCompressed) {
    const Bytes payload{0x03, 0x03, 0xAA, 0xFE, 0x0E, 0x16, 0xAA, 0xFE, 0x10, 0xEC,
                        0x01, 'e',  'x',  'a',  'm',  'p',  'l',  'e',  0x07};
    // No --radio is given here, yet the announcement must still name the BLED112 at the dongle
    // stack's link path.
    AdvertiseUntilSent({"--eddystone-url", "https://www.example.com"}, payload,
                       "Eddystone-URL https://www.example.com");
}

// The system stack's simulated service records what it is asked to advertise.
class AdvertiseSystem : public ::testing::Test {
protected:
    // The simulated service must be running before the program looks for the system radio.
    void SetUp() override { stack_.Start(); }

    zorBluetooth::SystemStack stack_;
    examples::ExampleProcess program_;
};

TEST_F(AdvertiseSystem, AnIBeaconIsRegisteredUntilCtrlC) {
    ASSERT_TRUE(program_.Start(VONDREL_ADVERTISE, {"--ibeacon", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0", "7", "256",
                                                   "-59", "--radio", "system"}));
    ASSERT_TRUE(program_.WaitFor([&] { return program_.Stdout().find('\n') != std::string::npos; }))
        << program_.Output();
    EXPECT_EQ(program_.Stdout(), "advertising iBeacon E2C56DB5-DFFB-48D2-B060-D0F5A71096E0 7/256 on " +
                                     std::string(zorBluetooth::CzorSystemRadio::kName) + "\n");
    const std::vector<std::string> lines = stack_.Sim()->Advertisements();
    // Exactly one advertisement, registered on the service's side; the one line must carry this
    // manufacturer data.
    ASSERT_EQ(lines.size(), 1U) << program_.Output();
    EXPECT_THAT(lines[0], testing::HasSubstr("broadcast manufacturer=004c:0215e2c56db5dffb48d2b060d0f5a71096e0000701"
                                             "00c5"));
    program_.Signal(SIGINT);
    EXPECT_EQ(program_.ExitStatus(), 0) << program_.Output();
    // Nothing stays registered once the program has exited.
    EXPECT_TRUE(stack_.Sim()->Advertisements().empty());
}

TEST(AdvertiseUsage, WrongArgumentsAreRefused) {
    // Each list has one flaw: no arguments, a UUID cut short, 65536 as the first number, -129 as
    // the last, an ftp URL, and usb as the radio; each runs in its own process and must exit with
    // 2.
    for (const std::vector<std::string>& arguments : {
             std::vector<std::string>{},
             {"--ibeacon", "E2C56DB5-DFFB-48D2-B060", "1", "2", "-59"},
             {"--ibeacon", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0", "65536", "2", "-59"},
             {"--ibeacon", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0", "1", "2", "-129"},
             {"--eddystone-url", "ftp://example.com"},
             {"--eddystone-url", "https://example.com", "--radio", "usb"},
         }) {
        examples::ExampleProcess program;
        ASSERT_TRUE(program.Start(VONDREL_ADVERTISE, arguments));
        EXPECT_EQ(program.ExitStatus(), 2) << testing::PrintToString(arguments);
    }
}

}  // namespace
