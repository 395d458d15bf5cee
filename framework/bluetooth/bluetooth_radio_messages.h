/*
 * Each message is a final class that passes its own fixed kId and the radio's API kind to a base
 * from bluetooth_message.h. Remote-device messages add the peer's 64-bit address, result messages
 * add a 32-bit result code, and authentication completion carries both. Two pairing messages also
 * carry an unsigned 32-bit value that is stored as given. The ids used here are 1, 2, 10 to 12,
 * 20, 22 to 25, 27 and 28, each used once, with 21 and 26 left unused.
 */
#pragma once

#include <cstdint>

#include "framework/bluetooth/bluetooth_message.h"

// The Bluetooth-category messages that radios post: status, discovery and pairing.
namespace zorBluetooth {

// Carries only the API kind; the receiver has to query the radio itself for the new status.
class CzorBluetoothStatusChangedMessage final : public CzorBluetoothMessage {
public:
    static constexpr std::int32_t kId = 1;

    explicit CzorBluetoothStatusChangedMessage(std::int32_t api) noexcept : CzorBluetoothMessage(kId, api) {}
};

// The result code says why the radio is unavailable; no address is attached because no peer is
// involved.
class CzorBluetoothRadioUnavailableMessage final : public CzorBluetoothResultMessage {
public:
    static constexpr std::int32_t kId = 2;

    CzorBluetoothRadioUnavailableMessage(std::int32_t api, std::int32_t result) noexcept
        : CzorBluetoothResultMessage(kId, api, result) {}
};

class CzorBluetoothDiscoveringStartedMessage final : public CzorBluetoothMessage {
public:
    static constexpr std::int32_t kId = 10;

    explicit CzorBluetoothDiscoveringStartedMessage(std::int32_t api) noexcept : CzorBluetoothMessage(kId, api) {}
};

// The result code reports how the discovery run ended, so a handler should check it rather than
// assume success.
class CzorBluetoothDiscoveringCompletedMessage final : public CzorBluetoothResultMessage {
public:
    static constexpr std::int32_t kId = 11;

    CzorBluetoothDiscoveringCompletedMessage(std::int32_t api, std::int32_t result) noexcept
        : CzorBluetoothResultMessage(kId, api, result) {}
};

// One message for each peer found, identified only by its address.
class CzorBluetoothDeviceFoundMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 12;

    CzorBluetoothDeviceFoundMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

// Ids 20 to 28 form the pairing group, and every message in it names the peer by address.
class CzorBluetoothIoCapRequestMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 20;

    CzorBluetoothIoCapRequestMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

class CzorBluetoothPinRequestMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 22;

    CzorBluetoothPinRequestMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

// Besides the address, the only pairing request here that carries a value to check.
class CzorBluetoothNumericComparisonMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 23;

    CzorBluetoothNumericComparisonMessage(std::int32_t api, std::uint64_t address, std::uint32_t number) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address), number_(number) {}

    // Returned exactly as it was passed to the constructor, with no range check or formatting.
    std::uint32_t Number() const noexcept { return number_; }

private:
    const std::uint32_t number_;
};

class CzorBluetoothPasskeyRequestMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 24;

    CzorBluetoothPasskeyRequestMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

// Unlike the passkey request with id 24, this message carries the passkey itself rather than
// asking for one.
class CzorBluetoothPasskeyNotificationMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 25;

    CzorBluetoothPasskeyNotificationMessage(std::int32_t api, std::uint64_t address, std::uint32_t passkey) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address), passkey_(passkey) {}

    std::uint32_t Passkey() const noexcept { return passkey_; }

private:
    const std::uint32_t passkey_;
};

class CzorBluetoothOobDataRequestMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 27;

    CzorBluetoothOobDataRequestMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

// Ends a pairing exchange with a peer and carries its result code, so it needs both address and
// result.
class CzorBluetoothAuthenticationCompletedMessage final : public CzorBluetoothRemoteResultMessage {
public:
    static constexpr std::int32_t kId = 28;

    CzorBluetoothAuthenticationCompletedMessage(std::int32_t api, std::uint64_t address, std::int32_t result) noexcept
        : CzorBluetoothRemoteResultMessage(kId, api, address, result) {}
};

}  // namespace zorBluetooth
