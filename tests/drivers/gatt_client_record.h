#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/bluetooth/gatt_client.h"

namespace zorBluetooth {

// What a GATT client raised, in order, for a fixture that derives from it. The client must be a
// member of the fixture, so that it goes, with its hooks, before this record does.
class GattClientRecord {
protected:
    struct Change {
        std::uint16_t handle;
        std::vector<std::uint8_t> value;
    };

    void Record(CzorGattClient& client) {
        client.OnConnect.Hook(this, &GattClientRecord::Connected);
        client.OnDisconnect.Hook(this, &GattClientRecord::Disconnected);
        client.OnCharacteristicChanged.Hook(this, &GattClientRecord::CharacteristicChanged);
    }

    std::vector<std::vector<std::uint8_t>> ValuesOf(std::uint16_t handle) const {
        std::vector<std::vector<std::uint8_t>> values;
        for (const Change& change : changes_)
            if (change.handle == handle) values.push_back(change.value);
        return values;
    }

    std::size_t ChangesOf(std::uint16_t handle) const {
        return static_cast<std::size_t>(std::ranges::count(changes_, handle, &Change::handle));
    }

    std::vector<std::int32_t> connects_;
    std::vector<std::int32_t> disconnects_;
    std::vector<Change> changes_;

private:
    void Connected(CzorGattClient*, std::int32_t error) { connects_.push_back(error); }
    void Disconnected(CzorGattClient*, std::int32_t reason) { disconnects_.push_back(reason); }
    void CharacteristicChanged(CzorGattClient*, std::uint16_t handle, const std::uint8_t* data, std::uint32_t length) {
        changes_.push_back({handle, {data, data + length}});
    }
};

}  // namespace zorBluetooth
