/*
 * Fixture for the device-level BLED112 tests. It pairs a simulated dongle with a ProbedDevice
 * opened on its link path, and a DeviceRecorder that collects the device's events. Tests call Open
 * and send commands through device_, then either wait on the dongle's command log or wait for the
 * recorder to see an event.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "framework/common/message_receiver.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"
#include "tests/bled112/device_recorder.h"
#include "tests/bled112/probed_device.h"
#include "tests/drivers/dongle_stack.h"
#include "tests/support/deadline.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"

namespace zorBluetooth {

// A simulated dongle and a device object on it whose messages this thread delivers.
class SimulatedDongle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(linkPath_.empty()); }

    // Opened in window mode, so the device's messages arrive through this thread's message
    // delivery.
    std::int32_t Open() { return device_.Open(zorCommon::kReceiverWindowMode); }

    // Counts the logged commands with this id, then waits with a deadline until the count reaches
    // `times`.
    bool SimulatorReceived(std::uint16_t command, std::size_t times = 1) {
        return dongle_.WaitUntil(
            [&] {
                std::size_t seen = 0;
                for (const auto& record : dongle_.Commands())
                    seen += record.id == command;
                return seen >= times;
            },
            testsupport::kDeadline);
    }

    // Connects to a simulated R37 and waits until the link is up; the connection handle.
    std::uint8_t ConnectR37() {
        dongle_.AddDevice(bled112sim::MakeR37(kR37));
        return Connect(kR37);
    }

    // Starts the connection with GapConnectDirect and waits until the recorder holds a status for
    // the returned handle with both bits of 0x05 set. 0xFF is left in place if the call does not
    // fill in a handle. Failures are reported with EXPECT, so the handle is still returned.
    std::uint8_t Connect(std::uint64_t address) {
        std::uint8_t connection = 0xFF;
        EXPECT_EQ(device_.GapConnectDirect(address, 1, 20, 40, 960, 0, connection), ZOR_ERR_SUCCESS);
        EXPECT_TRUE(recorder_.WaitFor([&](const DeviceRecorder::Recorded& r) {
            for (const auto& s : r.statuses)
                if (s.connection == connection && (s.flags & 0x05) == 0x05) return true;
            return false;
        }));
        return connection;
    }

    DongleStack stack_;
    const std::string& linkPath_ = stack_.LinkPath();
    bled112sim::Dongle& dongle_ = stack_.Dongle();
    // Constructed from linkPath_, so it must be declared after stack_ and linkPath_. recorder_
    // follows it and is destroyed first, before ProbedDevice's destructor closes the device.
    ProbedDevice device_{linkPath_};
    DeviceRecorder recorder_{device_};
};

}  // namespace zorBluetooth
