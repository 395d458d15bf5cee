#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "framework/bluetooth/gatt_client.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/result_codes.h"
#include "tests/drivers/gatt_client_record.h"
#include "tests/drivers/gatt_client_steps.h"
#include "tests/drivers/simulated_stacks.h"
#include "tests/support/pump.h"
#include "tools/sim-devices/models.h"

namespace zorBluetooth {

// A driver's stack on its simulator with an R37 and an R31 in range, a manager opened on this
// thread with that stack's kind only, a GATT client on its radio, and what both raised.
template <typename Stack>
class DriverTest : public ::testing::Test, protected GattClientRecord {
protected:
    void SetUp() override {
        if constexpr (requires { stack_.Start(); }) stack_.Start();
        stack_.SimulateDeviceAppears(kR37, simdevices::MakeR37("MorvasetR37", Stack::kNotifySize));
        stack_.SimulateDeviceAppears(kR31, simdevices::MakeR31("MorvasetR31", Stack::kNotifySize));
        manager_.OnDeviceFound.Hook(this, &DriverTest::DeviceFound);
        manager_.OnDiscoveringCompleted.Hook(this, &DriverTest::DiscoveringCompleted);
        Record(client_);
        ASSERT_EQ(manager_.Open({Stack::kApi}, true), ZOR_ERR_SUCCESS);
        radio_ = stack_.RadioOf(manager_);
        ASSERT_NE(radio_, nullptr);
        ASSERT_TRUE(radio_->IsAvailable());
    }

    void TearDown() override {
        client_.Disconnect();
        manager_.Close();
    }

    // Delivers messages until `address` is reported, by the discovery under way or by one started
    // once that has ended without it.
    void DiscoverDevice(std::uint64_t address) {
        const auto found = [&] { return std::ranges::count(found_, address) > 0; };
        ASSERT_TRUE(testsupport::PumpUntil([&] { return found() || !Discovering(); }));
        if (found()) return;
        ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
        ++discoveries_;
        ASSERT_TRUE(testsupport::PumpUntil(found));
    }

    bool Discovering() const { return completions_.size() < discoveries_; }

    // As the application connects: the device discovered first, then a deferred connect.
    void ConnectClient(std::uint64_t address) {
        connects_.clear();
        ASSERT_NO_FATAL_FAILURE(DiscoverDevice(address));
        ASSERT_NO_FATAL_FAILURE(ConnectAndWait(client_, radio_, address, true, connects_));
    }

    zorGattService Service(std::uint16_t uuid) { return FindService(client_, uuid); }

    // A characteristic of the models' vendor service, by its declaration handle.
    zorGattCharacteristic Characteristic(std::uint16_t declaration) {
        return FindCharacteristic(client_, Service(0xFFF0), declaration);
    }

    // The R37's data notifications on, once the first has come.
    void SubscribeToData() {
        ASSERT_EQ(client_.SubscribeAndConfigure(Characteristic(simdevices::r37::kData), GattOpDefault, GattProtNone,
                                                kGattSubscribeNotification),
                  ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !ValuesOf(simdevices::r37::kData).empty(); }));
    }

    static std::uint32_t SequenceOf(const std::vector<std::uint8_t>& value) {
        return value[0] | value[1] << 8 | value[2] << 16 | static_cast<std::uint32_t>(value[3]) << 24;
    }

    void DeviceFound(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address) { found_.push_back(address); }
    void DiscoveringCompleted(CzorBluetoothManager*, CzorBluetoothRadio*, std::int32_t result) {
        completions_.push_back(result);
    }

    Stack stack_;
    CzorBluetoothManager manager_;
    CzorBluetoothRadio* radio_ = nullptr;
    CzorGattClient client_;

    std::vector<std::uint64_t> found_;
    std::size_t discoveries_ = 0;
    std::vector<std::int32_t> completions_;
};

}  // namespace zorBluetooth
