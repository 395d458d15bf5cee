/*
 * Shared fixture for the radio-level BLED112 tests. DongleStack creates the simulated dongle and
 * its link path. The manager is opened with ApiBled112 only and handled on the test thread, and
 * its found, completion, status and authentication events are collected into vectors. Tests start
 * operations on radio_ and then pump messages until those vectors change, while the dongle's
 * command log shows what reached the simulator.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/bled112/bled112_radio.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"
#include "tests/drivers/dongle_stack.h"
#include "tests/support/deadline.h"
#include "tests/support/pump.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"
#include "tools/sim-devices/models.h"

namespace zorBluetooth {

// A simulated dongle and a manager opened on this thread with the BLED112 kind only, so that its
// radio is the dongle's.
class SimulatedRadioTest : public ::testing::Test {
protected:
    // The events are hooked before Open, so status changes raised while opening are counted too.
    void SetUp() override {
        // An empty path means DongleStack has no link for the manager to open.
        ASSERT_FALSE(linkPath_.empty());
        manager_.OnDeviceFound.Hook(this, &SimulatedRadioTest::DeviceFound);
        manager_.OnDiscoveringCompleted.Hook(this, &SimulatedRadioTest::DiscoveringCompleted);
        manager_.OnStatusChanged.Hook(this, &SimulatedRadioTest::StatusChanged);
        manager_.OnAuthenticationCompleted.Hook(this, &SimulatedRadioTest::AuthenticationCompleted);
        ASSERT_EQ(manager_.Open({ApiBled112}, true), ZOR_ERR_SUCCESS);
        radio_ = stack_.RadioOf(manager_);
        ASSERT_NE(radio_, nullptr);
        // The setup command sequence has already run here, which is why tests see it at the front
        // of dongle_.Commands().
        ASSERT_TRUE(radio_->IsAvailable());
    }

    // Closing the manager here runs before the members are destroyed, so the radio is shut down
    // while the dongle still exists.
    void TearDown() override { manager_.Close(); }

    // Starts a discovery and delivers messages until `address` is reported.
    void DiscoverDevice(std::uint64_t address, std::uint8_t seconds = 2) {
        ASSERT_EQ(radio_->Discover(seconds, true), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return std::ranges::count(found_, address) > 0; }));
    }

    // Returns false when PumpUntil gives up before any completion arrives. Callers wrap it in
    // ASSERT_TRUE.
    bool DiscoveryCompleted() {
        return testsupport::PumpUntil([&] { return !completions_.empty(); });
    }

    // Counts over the whole log, including the setup sequence. For example,
    // kBgapiConnectionDisconnect already counts 3 after SetUp.
    std::size_t CommandsSent(std::uint16_t id) const {
        return static_cast<std::size_t>(std::ranges::count_if(
            dongle_.Commands(), [id](const bled112sim::CommandRecord& record) { return record.id == id; }));
    }

    // Waits on the dongle's side with a deadline and does not pump this thread's messages.
    bool SimulatorReceived(std::uint16_t id, std::size_t times = 1) {
        return dongle_.WaitUntil([&] { return CommandsSent(id) >= times; }, testsupport::kDeadline);
    }

    // The static_cast holds only because Open was given ApiBled112 alone.
    CzorBled112Radio& Bled112Radio() { return static_cast<CzorBled112Radio&>(*radio_); }

    void DeviceFound(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address) { found_.push_back(address); }
    void DiscoveringCompleted(CzorBluetoothManager*, CzorBluetoothRadio*, std::int32_t result) {
        completions_.push_back(result);
    }
    void StatusChanged(CzorBluetoothManager*, CzorBluetoothRadio*) { ++statusChanges_; }
    void AuthenticationCompleted(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address,
                                 std::int32_t result) {
        authentications_.emplace_back(address, result);
    }

    // Declared first so that linkPath_ and dongle_ can refer into it. The members are destroyed in
    // reverse order, so manager_ is destroyed before stack_.
    DongleStack stack_;
    const std::string& linkPath_ = stack_.LinkPath();
    bled112sim::Dongle& dongle_ = stack_.Dongle();
    CzorBluetoothManager manager_;
    CzorBluetoothRadio* radio_ = nullptr;

    std::vector<std::uint64_t> found_;
    std::vector<std::int32_t> completions_;
    int statusChanges_ = 0;
    std::vector<std::pair<std::uint64_t, std::int32_t>> authentications_;
};

}  // namespace zorBluetooth
