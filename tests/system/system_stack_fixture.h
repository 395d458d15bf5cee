#pragma once

#include <stdlib.h>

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
#include "tests/support/pump.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"

namespace zorBluetooth {

inline constexpr std::uint64_t kR37 = 0x00A050000037;
inline constexpr std::uint64_t kR31 = 0x00A050000031;
inline constexpr std::uint64_t kSimAdapter = 0x001A7DDA7113;
inline constexpr std::chrono::seconds kSettleLimit{60};

// A private bus named as the system bus, the simulated stack on it with an R37 and an R31 in
// range, and a manager opened on this thread with the system stack's kind only.
class SystemStackTest : public ::testing::Test {
protected:
    static bluezsim::Options FastOptions() {
        bluezsim::Options options;
        options.advertising_interval = std::chrono::milliseconds(20);
        return options;
    }

    void SetUp() override {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        sim_ = std::make_unique<bluezsim::Simulator>(bus_.address(), options_);
        sim_->AddDevice({.address = kR37, .model = simdevices::MakeR37("MorvasetR37", 62)});
        sim_->AddDevice({.address = kR31, .model = simdevices::MakeR31("MorvasetR31", 62)});
        manager_.OnDeviceFound.Hook(this, &SystemStackTest::DeviceFound);
        manager_.OnDiscoveringCompleted.Hook(this, &SystemStackTest::DiscoveringCompleted);
        manager_.OnStatusChanged.Hook(this, &SystemStackTest::StatusChanged);
        ASSERT_EQ(manager_.Open({ApiSystemStack}, true), ZOR_ERR_SUCCESS);
        ASSERT_EQ(manager_.Count(), 1);
        radio_ = manager_.Radio(0);
    }

    void TearDown() override {
        manager_.Close();
        sim_.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    void DiscoverDevice(std::uint64_t address, std::uint8_t seconds = 2) {
        ASSERT_EQ(radio_->Discover(seconds, true), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return std::ranges::count(found_, address) > 0; }));
    }

    // Whatever the stack's service sent the program before now has been handled, and what that
    // posted to this thread delivered.
    void Settle() {
        auto* system = dynamic_cast<CzorSystemRadio*>(radio_);
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->Bus().Call("/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, kSettleLimit),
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

    bluezsim::Options options_ = FastOptions();
    bluezsim::PrivateBus bus_;
    std::unique_ptr<bluezsim::Simulator> sim_;
    CzorBluetoothManager manager_;
    CzorBluetoothRadio* radio_ = nullptr;

    std::vector<std::uint64_t> found_;
    std::vector<std::int8_t> rssiWhenFound_;
    std::vector<std::int32_t> completions_;
    int statusChanges_ = 0;
};

}  // namespace zorBluetooth
