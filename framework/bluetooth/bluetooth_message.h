#pragma once

#include <cstdint>

#include "framework/common/message_categories.h"

// The bases of every Bluetooth-category message. Messages whose payload belongs to later layers
// (GATT 30-34, advertisement frames 50-63, GATT server 70-76, Microsoft pairing 80-86, BLED112
// 90) derive from these next to the code that posts them, each with its own kId.
namespace zorBluetooth {

class CzorBluetoothMessage : public zorCommon::CzorBluetoothCategoryMessage {
public:
    // The API kind of the radio that produced the message.
    std::int32_t Api() const noexcept { return api_; }

protected:
    CzorBluetoothMessage(std::int32_t id, std::int32_t api) noexcept : CzorBluetoothCategoryMessage(id), api_(api) {}

private:
    const std::int32_t api_;
};

class CzorBluetoothRemoteDeviceMessage : public CzorBluetoothMessage {
public:
    std::uint64_t Address() const noexcept { return address_; }

protected:
    CzorBluetoothRemoteDeviceMessage(std::int32_t id, std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothMessage(id, api), address_(address) {}

private:
    const std::uint64_t address_;
};

class CzorBluetoothResultMessage : public CzorBluetoothMessage {
public:
    std::int32_t Result() const noexcept { return result_; }

protected:
    CzorBluetoothResultMessage(std::int32_t id, std::int32_t api, std::int32_t result) noexcept
        : CzorBluetoothMessage(id, api), result_(result) {}

private:
    const std::int32_t result_;
};

class CzorBluetoothRemoteResultMessage : public CzorBluetoothRemoteDeviceMessage {
public:
    std::int32_t Result() const noexcept { return result_; }

protected:
    CzorBluetoothRemoteResultMessage(std::int32_t id, std::int32_t api, std::uint64_t address,
                                     std::int32_t result) noexcept
        : CzorBluetoothRemoteDeviceMessage(id, api, address), result_(result) {}

private:
    const std::int32_t result_;
};

}  // namespace zorBluetooth
