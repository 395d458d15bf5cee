#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/bluetooth/gatt_client.h"
#include "tests/drivers/gatt_client_record.h"
#include "tests/drivers/gatt_client_steps.h"
#include "tests/system/system_stack_fixture.h"
#include "tools/bluez-sim/errors.h"

namespace zorBluetooth {

inline const std::string kR37Fff6 = "/org/bluez/hci0/dev_00_A0_50_00_00_37/service0010/char0019";

// A GATT client on the system stack's radio, and what the client raised.
class SystemGattTest : public SystemStackTest, protected GattClientRecord {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SystemStackTest::SetUp());
        Record(client_);
    }

    void TearDown() override {
        client_.Disconnect();
        SystemStackTest::TearDown();
    }

    // As the application connects: deferred, without a scan of its own first.
    void ConnectClient(std::uint64_t address) {
        connects_.clear();
        ASSERT_NO_FATAL_FAILURE(ConnectAndWait(client_, radio_, address, true, connects_));
    }

    zorGattService Service(std::uint16_t uuid) { return FindService(client_, uuid); }

    zorGattCharacteristic Characteristic(std::uint16_t declaration) {
        return FindCharacteristic(client_, Service(0xFFF0), declaration);
    }

    // The data characteristic's notifications, once the first has come.
    void SubscribeToData() {
        ASSERT_EQ(client_.SubscribeAndConfigure(Characteristic(0x19), GattOpDefault, GattProtNone,
                                                kGattSubscribeNotification),
                  ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !ValuesOf(0x19).empty(); }));
    }

    // Connected to the R37 with its data notifications on; `acquired` false: the stack refuses to
    // hand out the socket, and they come as property changes.
    void StreamData(bool acquired) {
        if (!acquired) sim_->FailNext("AcquireNotify", kR37Fff6, bluezsim::errors::NotSupported());
        ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
        ASSERT_EQ(client_.SubscribeAndConfigure(Characteristic(0x19), GattOpDefault, GattProtNone,
                                                kGattSubscribeNotification),
                  ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return ValuesOf(0x19).size() >= 10; }));
    }

    static std::uint32_t SequenceOf(const std::vector<std::uint8_t>& value) {
        return value[0] | value[1] << 8 | value[2] << 16 | static_cast<std::uint32_t>(value[3]) << 24;
    }

    // Values of the data stream since it was enabled again (its numbers start over).
    std::size_t ValuesSinceRestart() const {
        const auto values = ValuesOf(0x19);
        for (std::size_t i = values.size(); i-- > 1;) {
            if (values[i].size() >= 4 && values[i - 1].size() >= 4 && SequenceOf(values[i]) < SequenceOf(values[i - 1]))
                return values.size() - i;
        }
        return 0;
    }

    CzorGattClient client_;
};

}  // namespace zorBluetooth
