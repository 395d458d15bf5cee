#pragma once

#include <cstdint>

#include "framework/bluetooth/bluetooth_message.h"

// What a driver posts to its GATT client connection.
namespace zorBluetooth {

// A notification or indication value. The bytes live in the same allocation as the message, so
// posting one costs a single allocation and one copy.
class CzorBluetoothLeCharacteristicChangedMessage final : public CzorBluetoothMessage {
public:
    static constexpr std::int32_t kId = 30;

    // Copies `length` bytes of `data`; no bytes when either is empty. Throws zorEOutOfMemory.
    static CzorBluetoothLeCharacteristicChangedMessage* Create(std::int32_t api, std::uint16_t handle,
                                                               const std::uint8_t* data, std::uint32_t length);

    std::uint32_t Handle() const noexcept { return handle_; }
    std::uint32_t Length() const noexcept { return length_; }
    // Null when the value is empty.
    const std::uint8_t* Data() const noexcept { return length_ == 0 ? nullptr : bytes_; }

    static void operator delete(void* memory) noexcept;

private:
    CzorBluetoothLeCharacteristicChangedMessage(std::int32_t api, std::uint16_t handle, std::uint32_t length) noexcept
        : CzorBluetoothMessage(kId, api), handle_(handle), length_(length) {}

    const std::uint32_t handle_;
    const std::uint32_t length_;
    std::uint8_t* bytes_ = nullptr;
};

// The link to the remote device ended; Address 0 when the stack did not say which device.
class CzorBluetoothLeDeviceDisconnectedMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 31;

    CzorBluetoothLeDeviceDisconnectedMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

class CzorBluetoothLeConnectionParamsChangedMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 32;

    CzorBluetoothLeConnectionParamsChangedMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

class CzorBluetoothLeMaxPduSizeChangedMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 33;

    CzorBluetoothLeMaxPduSizeChangedMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

class CzorBluetoothLeConnectionPhyChangedMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 34;

    CzorBluetoothLeConnectionPhyChangedMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

}  // namespace zorBluetooth
