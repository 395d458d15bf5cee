#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "framework/bluetooth/gatt_client.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/result_codes.h"
#include "tests/support/pump.h"

namespace zorBluetooth {

// Connects `client` to `address` and delivers messages until its first OnConnect, which the
// fixture records in `connects`, says the link is up. Use under ASSERT_NO_FATAL_FAILURE.
inline void ConnectAndWait(CzorGattClient& client, CzorBluetoothRadio* radio, std::uint64_t address, bool deferred,
                           const std::vector<std::int32_t>& connects) {
    client.SetAddress(address);
    client.SetDeferredConnect(deferred);
    ASSERT_EQ(client.Connect(radio), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !connects.empty(); }));
    ASSERT_EQ(connects.front(), ZOR_ERR_SUCCESS);
}

// A connected client's service by its 16-bit UUID; an empty record when it has none.
inline zorGattService FindService(CzorGattClient& client, std::uint16_t uuid) {
    std::vector<zorGattService> services;
    EXPECT_EQ(client.ReadServices(GattOpDefault, services), ZOR_ERR_SUCCESS);
    const auto found = std::ranges::find(services, zorGattUuid::FromShort(uuid), &zorGattService::Uuid);
    return found == services.end() ? zorGattService{} : *found;
}

// A characteristic of `service` by its declaration handle; an empty record when there is none.
inline zorGattCharacteristic FindCharacteristic(CzorGattClient& client, const zorGattService& service,
                                                std::uint16_t declaration) {
    std::vector<zorGattCharacteristic> characteristics;
    EXPECT_EQ(client.ReadCharacteristics(service, GattOpDefault, characteristics), ZOR_ERR_SUCCESS);
    const auto found = std::ranges::find(characteristics, declaration, &zorGattCharacteristic::Handle);
    return found == characteristics.end() ? zorGattCharacteristic{} : *found;
}

}  // namespace zorBluetooth
