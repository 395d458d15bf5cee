/*
 * Base fixture for the BlueSoleil tests. It loads the fake SDK from FAKE_SDK_FOLDER and hooks a
 * manager's events into vectors. Opening is left to the subclass, which adds its fake devices
 * first and then calls Open. Tests drive radio_ and pump messages on this thread until the vectors
 * change.
 */
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/bluesoleil/bluesoleil_sdk.h"
#include "framework/bluetooth/manager.h"
#include "framework/common/result_codes.h"
#include "tests/bluesoleil/fake_sdk.h"
#include "tests/bluesoleil/probed_bluesoleil_radio.h"
#include "tests/support/pump.h"

namespace zorBluetooth {

// Addresses shared by the discovery and GATT tests.
inline constexpr std::uint64_t kHeadset = 0x00A0B0C0D0E1;
inline constexpr std::uint64_t kSensor = 0xC0A0B0C0D0E2;
inline constexpr std::uint64_t kPhone = 0x00A0B0C0D0E3;
inline constexpr std::uint64_t kKeyboard = 0x00A0B0C0D0E4;

// The complete stand-in SDK, and a manager opened on this thread with the BlueSoleil kind only;
// the manager's events are kept.
class BlueSoleilManagerTest : public ::testing::Test {
protected:
    // The manager is not opened here, so subclasses can add devices to the fake SDK before the
    // manager first looks at it.
    void SetUp() override {
        ASSERT_TRUE(sdk_.Loaded());
        manager_.OnDeviceFound.Hook(this, &BlueSoleilManagerTest::DeviceFound);
        manager_.OnDiscoveringCompleted.Hook(this, &BlueSoleilManagerTest::DiscoveringCompleted);
        manager_.OnStatusChanged.Hook(this, &BlueSoleilManagerTest::StatusChanged);
        manager_.OnAuthenticationCompleted.Hook(this, &BlueSoleilManagerTest::AuthenticationCompleted);
    }

    // The fake SDK must give exactly one radio, so Radio(0) is the BlueSoleil one.
    void Open(bool handlePairing = true) {
        ASSERT_EQ(manager_.Open({ApiBlueSoleil}, handlePairing), ZOR_ERR_SUCCESS);
        ASSERT_EQ(manager_.Count(), 1);
        radio_ = manager_.Radio(0);
    }

    void TearDown() override { manager_.Close(); }

    void DeviceFound(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address) { found_.push_back(address); }
    void DiscoveringCompleted(CzorBluetoothManager*, CzorBluetoothRadio*, std::int32_t result) {
        completions_.push_back(result);
    }
    void StatusChanged(CzorBluetoothManager*, CzorBluetoothRadio*) { ++statusChanges_; }
    void AuthenticationCompleted(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address,
                                 std::int32_t result) {
        authentications_.push_back({address, result});
    }

    // The first member, so it is destroyed after manager_, which TearDown has already closed.
    FakeSdk sdk_{FAKE_SDK_FOLDER};
    CzorBluetoothManager manager_;
    CzorBluetoothRadio* radio_ = nullptr;
    std::vector<std::uint64_t> found_;
    std::vector<std::int32_t> completions_;
    int statusChanges_ = 0;
    std::vector<std::pair<std::uint64_t, std::int32_t>> authentications_;
};

}  // namespace zorBluetooth
