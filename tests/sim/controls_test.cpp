/*
 * Tests Controls, which parses text command lines and applies them to a Dongle that holds one
 * model device named r37. The commands drop links, switch advertising, set the battery, unplug and
 * replug the dongle, and stall it. Lines it cannot parse get a reply that begins with "error: ".
 */
#include "tools/bled112-sim/controls.h"

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/bled112-sim/model_devices.h"

namespace bled112sim {
namespace {

using ::testing::StartsWith;

constexpr uint64_t kR37 = 0x00A050000037;

class ControlsTest : public ::testing::Test {
protected:
    // controls_ is an optional so that it can be built after the device has been added to dongle_.
    ControlsTest() {
        DeviceConfig r37 = MakeR37(kR37);
        dongle_.AddDevice(r37);
        controls_.emplace(dongle_,
                          std::vector<ControlledDevice>{{"r37", r37, {.characteristic = simdevices::r37::kData}}});
    }

    Dongle dongle_;
    std::optional<Controls> controls_;
};

TEST_F(ControlsTest, DropEndsTheLinkAndSilenceKeepsTheDeviceAwayUntilItAdvertisesAgain) {
    dongle_.ConnectUnsolicited(kR37);
    EXPECT_EQ(controls_->Apply("drop r37"), "r37: link dropped");
    EXPECT_FALSE(dongle_.ConnectionOf(kR37));

    EXPECT_EQ(controls_->Apply("advertise off"), "advertising off");
    // With advertising off, the device cannot be reached and ConnectUnsolicited throws; turning
    // advertising back on makes it connectable again.
    EXPECT_THROW(dongle_.ConnectUnsolicited(kR37), std::invalid_argument);
    EXPECT_EQ(controls_->Apply("battery r37 40"), "battery 40");
    EXPECT_EQ(controls_->Apply("advertise r37 on"), "advertising on");
    dongle_.ConnectUnsolicited(kR37);
    EXPECT_TRUE(dongle_.ConnectionOf(kR37));
}

TEST_F(ControlsTest, TheDongleIsPulledOutAndPutBack) {
    EXPECT_EQ(controls_->Apply("unplug"), "dongle unplugged");
    // Unplugging an already unplugged dongle gives the same reply.
    EXPECT_EQ(controls_->Apply("unplug"), "dongle unplugged");
    EXPECT_THAT(controls_->Apply("plug"), StartsWith("dongle plugged in at /dev/pts/"));
    EXPECT_THAT(controls_->Apply("replug"), StartsWith("dongle plugged in at /dev/pts/"));
}

TEST_F(ControlsTest, TheDongleStallsForAWhile) {
    EXPECT_EQ(controls_->Apply("stall 0.5"), "dongle stalled for 0.5 s");
}

TEST_F(ControlsTest, RefusesWhatItDoesNotUnderstand) {
    // The list covers unknown words, out-of-range or missing numbers, extra words, and stall times
    // of zero, below zero, above 3600 or not numeric.
    for (const char* line :
         {"frobnicate", "battery 256", "battery r37", "charging r37 maybe", "drop r37 now", "advertise", "unplug now",
          "stall", "stall 0", "stall -1", "stall 3601", "stall soon", "stall 1 2"}) {
        EXPECT_THAT(controls_->Apply(line), StartsWith("error: ")) << line;
    }
    // A blank line gets an empty reply rather than an error.
    EXPECT_EQ(controls_->Apply("   "), "");
}

}  // namespace
}  // namespace bled112sim
