/*
 * Defines the messages a driver posts to its GATT server so that a client's reports reach the
 * owner thread as typed objects. Each carries the API kind and the client's address through
 * CzorBluetoothRemoteDeviceMessage, and the client-event ones also keep their own link parameters.
 * Read and write messages own the request and complete it in their destructor, so the stack's
 * request ends when the message is released, on whichever thread does that. The ids 70 to 76 let
 * the receiving handler tell the messages apart.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "framework/bluetooth/bluetooth_message.h"
#include "framework/bluetooth/gatt_local_params.h"
#include "framework/bluetooth/gatt_server_request.h"

// What a driver posts to its GATT server (through the server's posting operations).
namespace zorBluetooth {

// Only pointers to a characteristic are kept, so the declaration is enough here.
class CzorGattLocalCharacteristic;

// A client event about one device, with what the driver knows of its link.
class CzorBluetoothGattServerClientMessage : public CzorBluetoothRemoteDeviceMessage {
public:
    // The link values as the driver reported them when it posted the message, not as they are when
    // the owner reads them.
    const CzorBluetoothGattServerClientParams& Params() const noexcept { return params_; }

protected:
    // Protected, so only the concrete messages below choose the id; the params arrive by value and
    // are moved in, so the caller's copy is not shared.
    CzorBluetoothGattServerClientMessage(std::int32_t id, std::int32_t api, std::uint64_t address,
                                         CzorBluetoothGattServerClientParams params)
        : CzorBluetoothRemoteDeviceMessage(id, api, address), params_(std::move(params)) {}

private:
    // Const, so the parameters stay as posted for the whole life of the message.
    const CzorBluetoothGattServerClientParams params_;
};

// A read or a write waiting for the owner thread's answer. Releasing the message completes the
// request, answered or not, so a request can never be left hanging.
class CzorBluetoothGattServerCharSyncMessage : public CzorBluetoothGattServerClientMessage {
public:
    CzorGattLocalCharacteristic* Characteristic() const noexcept { return characteristic_; }
    // Returns the request by reference; a handler answers through it but never takes it from the
    // message.
    CzorGattLocalCharacteristicRequest& Request() const noexcept { return *request_; }

protected:
    CzorBluetoothGattServerCharSyncMessage(std::int32_t id, std::int32_t api, std::uint64_t address,
                                           CzorBluetoothGattServerClientParams params,
                                           CzorGattLocalCharacteristic* characteristic,
                                           std::unique_ptr<CzorGattLocalCharacteristicRequest> request)
        : CzorBluetoothGattServerClientMessage(id, api, address, std::move(params)),
          characteristic_(characteristic),
          request_(std::move(request)) {}
    // Completion is tied to destruction, so a message that is dropped without being handled, or
    // handled without an answer, still completes the stack's request exactly once.
    ~CzorBluetoothGattServerCharSyncMessage() override { request_->Completed(); }

private:
    CzorGattLocalCharacteristic* const characteristic_;
    // A const unique_ptr cannot be released or reset, so the request lives exactly as long as the
    // message and is destroyed after Completed has run.
    const std::unique_ptr<CzorGattLocalCharacteristicRequest> request_;
};

// Takes a write request and passes it on as the shared base type; the handler casts back using the
// id 70.
class CzorBluetoothLeGattServerWriteMessage final : public CzorBluetoothGattServerCharSyncMessage {
public:
    static constexpr std::int32_t kId = 70;

    CzorBluetoothLeGattServerWriteMessage(std::int32_t api, std::uint64_t address,
                                          CzorBluetoothGattServerClientParams params,
                                          CzorGattLocalCharacteristic* characteristic,
                                          std::unique_ptr<CzorGattLocalCharacteristicWriteRequest> request)
        : CzorBluetoothGattServerCharSyncMessage(kId, api, address, std::move(params), characteristic,
                                                 std::move(request)) {}
};

// Same shape as the write message but for a read, told apart by the id 71.
class CzorBluetoothLeGattServerReadMessage final : public CzorBluetoothGattServerCharSyncMessage {
public:
    static constexpr std::int32_t kId = 71;

    CzorBluetoothLeGattServerReadMessage(std::int32_t api, std::uint64_t address,
                                         CzorBluetoothGattServerClientParams params,
                                         CzorGattLocalCharacteristic* characteristic,
                                         std::unique_ptr<CzorGattLocalCharacteristicReadRequest> request)
        : CzorBluetoothGattServerCharSyncMessage(kId, api, address, std::move(params), characteristic,
                                                 std::move(request)) {}
};

// Subscribed (72) or unsubscribed (73); no characteristic when the stack did not say which.
class CzorBluetoothLeGattServerSubscriptionMessage final : public CzorBluetoothGattServerClientMessage {
public:
    static constexpr std::int32_t kSubscribedId = 72;
    static constexpr std::int32_t kUnsubscribedId = 73;

    // The bool picks the id: true gives 72, false gives 73; the characteristic may be null.
    CzorBluetoothLeGattServerSubscriptionMessage(bool subscribed, std::int32_t api, std::uint64_t address,
                                                 CzorBluetoothGattServerClientParams params,
                                                 CzorGattLocalCharacteristic* characteristic)
        : CzorBluetoothGattServerClientMessage(subscribed ? kSubscribedId : kUnsubscribedId, api, address,
                                               std::move(params)),
          characteristic_(characteristic) {}

    CzorGattLocalCharacteristic* Characteristic() const noexcept { return characteristic_; }

private:
    CzorGattLocalCharacteristic* const characteristic_;
};

class CzorBluetoothLeGattServerClientConnectedMessage final : public CzorBluetoothGattServerClientMessage {
public:
    static constexpr std::int32_t kId = 74;

    CzorBluetoothLeGattServerClientConnectedMessage(std::int32_t api, std::uint64_t address,
                                                    CzorBluetoothGattServerClientParams params)
        : CzorBluetoothGattServerClientMessage(kId, api, address, std::move(params)) {}
};

// Carries only the address, with no link parameters, since the client is leaving.
class CzorBluetoothLeGattServerClientDisconnectedMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 75;

    CzorBluetoothLeGattServerClientDisconnectedMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

// The id 76 is the one PostLinkChanged takes for a change of the maximum notification size.
class CzorBluetoothLeGattServerMaxNotifySizeChangedMessage final : public CzorBluetoothRemoteDeviceMessage {
public:
    static constexpr std::int32_t kId = 76;

    CzorBluetoothLeGattServerMaxNotifySizeChangedMessage(std::int32_t api, std::uint64_t address) noexcept
        : CzorBluetoothRemoteDeviceMessage(kId, api, address) {}
};

}  // namespace zorBluetooth
