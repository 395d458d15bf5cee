#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/bluetooth/gatt_client.h"
#include "tests/bled112/radio_simulator_fixture.h"
#include "tests/drivers/gatt_client_steps.h"
#include "tests/support/pump.h"

namespace zorBluetooth {

// A GATT client on the simulated dongle's radio, with an R37 in range, and what the client raised.
class SimulatedGattTest : public SimulatedRadioTest {
protected:
    struct Change {
        std::uint16_t handle;
        std::vector<std::uint8_t> value;
    };

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedRadioTest::SetUp());
        client_.OnConnect.Hook(this, &SimulatedGattTest::Connected);
        client_.OnDisconnect.Hook(this, &SimulatedGattTest::Disconnected);
        client_.OnCharacteristicChanged.Hook(this, &SimulatedGattTest::CharacteristicChanged);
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

    std::size_t ChangesOf(std::uint16_t handle) const {
        return static_cast<std::size_t>(std::ranges::count(changes_, handle, &Change::handle));
    }

    void Connected(CzorGattClient*, std::int32_t error) { connects_.push_back(error); }
    void Disconnected(CzorGattClient*, std::int32_t reason) { disconnects_.push_back(reason); }
    void CharacteristicChanged(CzorGattClient*, std::uint16_t handle, const std::uint8_t* data, std::uint32_t length) {
        changes_.push_back({handle, {data, data + length}});
    }

    CzorGattClient client_;
    std::vector<std::int32_t> connects_;
    std::vector<std::int32_t> disconnects_;
    std::vector<Change> changes_;
};

}  // namespace zorBluetooth
