#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/system/system_radio.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/result_codes.h"
#include "tests/drivers/system_stack.h"
#include "tests/support/deadline.h"
#include "tests/support/pump.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"

namespace zorBluetooth {

inline constexpr std::uint64_t kSimAdapter = 0x001A7DDA7113;

// The simulated system stack with an R37 and an R31 in range, and a manager opened on this thread
// with the system stack's kind only.
class SystemStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack_.Start(options_);
        sim_->AddDevice({.address = kR37, .model = simdevices::MakeR37("MorvasetR37", SystemStack::kNotifySize)});
        sim_->AddDevice({.address = kR31, .model = simdevices::MakeR31("MorvasetR31", SystemStack::kNotifySize)});
        manager_.OnDeviceFound.Hook(this, &SystemStackTest::DeviceFound);
        manager_.OnDiscoveringCompleted.Hook(this, &SystemStackTest::DiscoveringCompleted);
        manager_.OnStatusChanged.Hook(this, &SystemStackTest::StatusChanged);
        ASSERT_EQ(manager_.Open({ApiSystemStack}, true), ZOR_ERR_SUCCESS);
        ASSERT_EQ(manager_.Count(), 1);
        radio_ = manager_.Radio(0);
    }

    void TearDown() override { manager_.Close(); }

    void DiscoverDevice(std::uint64_t address, std::uint8_t seconds = 2) {
        ASSERT_EQ(radio_->Discover(seconds, true), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return std::ranges::count(found_, address) > 0; }));
    }

    // Whatever the stack's service sent the program before now has been handled, and what that
    // posted to this thread delivered.
    void Settle() {
        auto* system = dynamic_cast<CzorSystemRadio*>(radio_);
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(
            system->Bus().Call("/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, testsupport::kDeadline),
            ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpPending());
    }

    // As the application does: the signal strength is read when the device is reported.
    void DeviceFound(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address) {
        found_.push_back(address);
        std::int8_t rssi = 0;
        radio->GetRemoteRssi(address, rssi);
        rssiWhenFound_.push_back(rssi);
    }
    void DiscoveringCompleted(CzorBluetoothManager*, CzorBluetoothRadio*, std::int32_t result) {
        completions_.push_back(result);
    }
    void StatusChanged(CzorBluetoothManager*, CzorBluetoothRadio*) { ++statusChanges_; }

    bluezsim::Options options_ = SystemStack::FastOptions();
    SystemStack stack_;
    bluezsim::PrivateBus& bus_ = stack_.Bus();
    std::unique_ptr<bluezsim::Simulator>& sim_ = stack_.Sim();
    CzorBluetoothManager manager_;
    CzorBluetoothRadio* radio_ = nullptr;

    std::vector<std::uint64_t> found_;
    std::vector<std::int8_t> rssiWhenFound_;
    std::vector<std::int32_t> completions_;
    int statusChanges_ = 0;
};

}  // namespace zorBluetooth
