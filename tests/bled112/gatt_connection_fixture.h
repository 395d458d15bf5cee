#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/bluetooth/gatt_client.h"
#include "tests/bled112/radio_simulator_fixture.h"
#include "tests/drivers/gatt_client_record.h"
#include "tests/drivers/gatt_client_steps.h"
#include "tests/support/pump.h"

namespace zorBluetooth {

// A GATT client on the simulated dongle's radio, with an R37 in range, and what the client raised.
class SimulatedGattTest : public SimulatedRadioTest, protected GattClientRecord {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedRadioTest::SetUp());
        Record(client_);
    }

    void TearDown() override {
        client_.Disconnect();
        SimulatedRadioTest::TearDown();
    }

    // Discovers the device, as the application does first, and connects the client to it.
    void ConnectClient(std::uint64_t address) {
        ASSERT_NO_FATAL_FAILURE(DiscoverDevice(address));
        ASSERT_NO_FATAL_FAILURE(ConnectAndWait(client_, radio_, address, false, connects_));
    }

    zorGattService Service(std::uint16_t uuid) { return FindService(client_, uuid); }

    zorGattCharacteristic Characteristic(const zorGattService& service, std::uint16_t declaration) {
        return FindCharacteristic(client_, service, declaration);
    }

    CzorGattClient client_;
};

}  // namespace zorBluetooth
