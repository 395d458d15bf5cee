/*
 * Implements the framework's GATT client driver hooks on top of the SDK's GATT calls. ConnectProc
 * finds the device handle, requires pairing, opens a per-device named link-lost event and, unless
 * connection is deferred, reads the services to open the link. Run then waits for that event or
 * for termination, and DisconnectProc closes the session. Value-change callbacks find their
 * connection through a global table of atomic slots, indexed by a number each connection claims
 * when it is constructed.
 */
#include "drivers/bluesoleil/bluesoleil_gatt_client_connection.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "drivers/bluesoleil/bluesoleil_api.h"
#include "drivers/bluesoleil/bluesoleil_errors.h"
#include "drivers/bluesoleil/bluesoleil_event_names.h"
#include "drivers/bluesoleil/bluesoleil_gatt_values.h"
#include "drivers/bluesoleil/bluesoleil_radio.h"
#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "framework/bluetooth/gatt_messages.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

namespace zorBluetooth {
namespace {

// More than a device offers in one answer.
constexpr std::uint16_t kMostAttributes = 128;
// GetMaxPduSizeDriver always reports this value.
constexpr std::uint16_t kSmallestPdu = 23;
// Btsdk_GATTCloseSession: the link failed while being opened.
constexpr std::uint32_t kCloseAfterFailure = 1;
// The flag passed to Btsdk_GATTCloseSession for an ordinary disconnect.
constexpr std::uint32_t kCloseInOrder = 0;
// The event kind that SubscribeDriver registers, with OnValueChanged as its callback.
constexpr std::uint32_t kValueChangedEvent = 0;

// The connections by number: a value change finds its connection without a lock.
constexpr std::size_t kNumbers = 256;
// Slot n holds the connection that claimed number n, or null while free. The table is
// zero-initialised, so every slot starts free.
std::array<std::atomic<CzorBlueSoleilGattClientConnection*>, kNumbers> connections{};

// Claims the lowest free slot by compare-exchange, so two constructors racing for one slot cannot
// both win. With all 256 slots taken it returns kNumbers, which the connection keeps and
// SubscribeDriver then refuses.
std::uint32_t TakeNumber(CzorBlueSoleilGattClientConnection* connection) {
    for (std::size_t number = 0; number < kNumbers; ++number) {
        CzorBlueSoleilGattClientConnection* none = nullptr;
        if (connections[number].compare_exchange_strong(none, connection)) return static_cast<std::uint32_t>(number);
    }
    return kNumbers;
}

}  // namespace

CzorBlueSoleilGattClientConnection::CzorBlueSoleilGattClientConnection(CzorBlueSoleilRadio* radio)
    : CzorGattClientConnection(radio), number_(TakeNumber(this)) {}

CzorBlueSoleilGattClientConnection::~CzorBlueSoleilGattClientConnection() {
    // Frees the slot, so later callbacks carrying this number are dropped and a new connection can
    // claim it. An unnumbered connection has no slot to free.
    if (number_ < kNumbers) connections[number_].store(nullptr);
}

std::int32_t CzorBlueSoleilGattClientConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    device_ = CzorBlueSoleilRadio::DeviceHandle(Address());
    if (device_ == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    // The SDK opens GATT links to paired devices only.
    std::uint8_t paired = 0;
    if (SdkCall(BlueSoleilApi().Btsdk_IsDevicePaired, device_, &paired) != BTSDK_OK || paired == 0)
        return ZOR_ERR_WRONG_DEVICE_TYPE;
    // The name carries the device handle, so the code that signals it needs only the handle, not
    // this object.
    linkLost_ = zorSync::CreateNamedEvent(BlueSoleilDisconnectGattClientEventName(device_), true);
    if (!linkLost_) return ZOR_ERR_BLUESOLEIL_GATT_DISCONNECT_EVENT;
    // Clears any signal that an earlier link to the same device may have left on this named event,
    // which would otherwise end Run at once.
    linkLost_->Reset();
    if (!DeferredConnect()) {
        std::vector<zorGattService> services;
        // The first read opens the SDK's link. An uncached read is tried first, and the default
        // mode is tried only if it fails; the services read here are discarded.
        std::int32_t result = ReadServicesDriver(GattOpUncached, services);
        if (result != ZOR_ERR_SUCCESS) result = ReadServicesDriver(GattOpDefault, services);
        if (result != ZOR_ERR_SUCCESS) {
            // This also drops linkLost_, so a failed connect keeps no event. The result returned
            // is already in framework form.
            CloseSession(kCloseAfterFailure);
            return result;
        }
    }
    return CzorGattClientConnection::ConnectProc(terminate);
}

void CzorBlueSoleilGattClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    zorSync::CzorWaitableSyncObject* const waits[] = {&terminate, linkLost_.get()};
    // WaitForAny gives the index of the signalled object: 0 is terminate, and Run ends quietly; 1
    // is the link-lost event.
    if (zorSync::WaitForAny(2, waits) != 1) return;
    auto* message = new CzorBluetoothLeDeviceDisconnectedMessage(ApiBlueSoleil, Address());
    Receiver().Post(message);
    message->Release();
    // Holds the thread until terminate, so Run returns only when the connection is being stopped,
    // not right after the loss was posted.
    terminate.Wait(zorSync::kInfinite);
}

std::int32_t CzorBlueSoleilGattClientConnection::DisconnectProc() {
    // The framework's teardown runs first, then EndHold, and the SDK session is closed last. The
    // result is success whatever the SDK answers.
    CzorGattClientConnection::DisconnectProc();
    EndHold();
    CloseSession(kCloseInOrder);
    return ZOR_ERR_SUCCESS;
}

void CzorBlueSoleilGattClientConnection::CloseSession(std::uint32_t flags) {
    // The SDK is skipped when no device handle was ever found; linkLost_ is dropped in either
    // case.
    if (device_ != BTSDK_INVALID_HANDLE) SdkCall(BlueSoleilApi().Btsdk_GATTCloseSession, device_, flags);
    linkLost_.reset();
}

std::int32_t CzorBlueSoleilGattClientConnection::ReadServicesDriver(zorGattOperationFlag flag,
                                                                    std::vector<zorGattService>& services) {
    services.clear();
    // A fixed buffer of kMostAttributes records. The reported count may exceed it, so only
    // min(count, 128) entries are copied: a reported 200 yields 128 services.
    std::vector<BtsdkGattService> found(kMostAttributes);
    std::uint16_t count = 0;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GATTGetServices, device_, kMostAttributes, found.data(),
                                   &count, static_cast<std::uint32_t>(flag));
    if (result != BTSDK_OK) return BlueSoleilResult(result);
    for (std::uint16_t index = 0; index < std::min(count, kMostAttributes); ++index)
        services.push_back({GattUuidFromSdk(found[index].uuid), found[index].start_handle});
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilGattClientConnection::ReadIncludedServicesDriver(const zorGattService& service,
                                                                            zorGattOperationFlag flag,
                                                                            std::vector<zorGattService>& services) {
    services.clear();
    // The parent is rebuilt from the framework service, with its handle as the start handle, 0 as
    // the next field and its UUID converted back to SDK form.
    const BtsdkGattService parent{service.Handle, 0, GattUuidToSdk(service.Uuid)};
    std::vector<BtsdkGattService> found(kMostAttributes);
    std::uint16_t count = 0;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GATTGetIncludedServices, device_, &parent, kMostAttributes,
                                   found.data(), &count, static_cast<std::uint32_t>(flag));
    if (result != BTSDK_OK) return BlueSoleilResult(result);
    for (std::uint16_t index = 0; index < std::min(count, kMostAttributes); ++index)
        services.push_back({GattUuidFromSdk(found[index].uuid), found[index].start_handle});
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilGattClientConnection::ReadCharacteristicsDriver(
    const zorGattService& service, zorGattOperationFlag flag, std::vector<zorGattCharacteristic>& characteristics) {
    characteristics.clear();
    const BtsdkGattService parent{service.Handle, 0, GattUuidToSdk(service.Uuid)};
    std::vector<BtsdkGattCharacteristic> found(kMostAttributes);
    std::uint16_t count = 0;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GATTGetCharacteristics, device_, &parent, kMostAttributes,
                                   found.data(), &count, static_cast<std::uint32_t>(flag));
    if (result != BTSDK_OK) return BlueSoleilResult(result);
    for (std::uint16_t index = 0; index < std::min(count, kMostAttributes); ++index) {
        zorGattCharacteristic characteristic;
        characteristic.ServiceHandle = service.Handle;
        characteristic.Uuid = GattUuidFromSdk(found[index].uuid);
        // Handle is the declaration handle. ValueHandle is the handle that value reads, writes and
        // subscriptions use.
        characteristic.Handle = found[index].declaration_handle;
        characteristic.ValueHandle = found[index].value_handle;
        characteristic.SetProperties(found[index].properties);
        characteristics.push_back(characteristic);
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilGattClientConnection::ReadDescriptorsDriver(const zorGattCharacteristic& characteristic,
                                                                       zorGattOperationFlag flag,
                                                                       std::vector<zorGattDescriptor>& descriptors) {
    descriptors.clear();
    std::vector<BtsdkGattDescriptor> found(kMostAttributes);
    std::uint16_t count = 0;
    // Descriptors are asked for by the characteristic's declaration Handle, not its ValueHandle.
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GATTGetDescriptors, device_, characteristic.Handle,
                                   kMostAttributes, found.data(), &count, static_cast<std::uint32_t>(flag));
    if (result != BTSDK_OK) return BlueSoleilResult(result);
    for (std::uint16_t index = 0; index < std::min(count, kMostAttributes); ++index) {
        zorGattDescriptor descriptor;
        descriptor.ServiceHandle = characteristic.ServiceHandle;
        descriptor.CharacteristicHandle = characteristic.Handle;
        descriptor.Uuid = GattUuidFromSdk(found[index].uuid);
        descriptor.DescriptorType = DescriptorTypeOf(descriptor.Uuid);
        descriptor.Handle = found[index].handle;
        descriptors.push_back(descriptor);
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilGattClientConnection::ReadCharacteristicValueDriver(
    const zorGattCharacteristic& characteristic, zorGattOperationFlag flag, zorGattProtectionLevel,
    std::vector<std::uint8_t>& value) {
    // Presized to the SDK's maximum so the call can fill it, then cut to the reported length,
    // clamped to that maximum. On failure the vector ends empty.
    value.assign(BTSDK_GATT_MAX_VALUE, 0);
    std::uint16_t length = 0;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GATTGetCharacteristicValue, device_,
                                   characteristic.ValueHandle, static_cast<std::uint16_t>(BTSDK_GATT_MAX_VALUE),
                                   value.data(), &length, static_cast<std::uint32_t>(flag));
    value.resize(result == BTSDK_OK ? std::min<std::size_t>(length, BTSDK_GATT_MAX_VALUE) : 0);
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilGattClientConnection::ReadDescriptorValueDriver(const zorGattDescriptor& descriptor,
                                                                           zorGattOperationFlag flag,
                                                                           zorGattProtectionLevel,
                                                                           zorGattDescriptorValue& value) {
    // Cleared first, so a failed read returns a default value rather than stale fields.
    value = {};
    BtsdkGattDescriptorValue record{};
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GATTGetDescriptorValue, device_, descriptor.Handle, &record,
                                   static_cast<std::uint32_t>(flag));
    if (result == BTSDK_OK) value = DescriptorValueFromSdk(record);
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilGattClientConnection::WriteCharacteristicValueDriver(
    const zorGattCharacteristic& characteristic, zorGattProtectionLevel, const std::uint8_t* data,
    std::uint32_t length) {
    // Checked before the narrowing cast, so a length over the maximum is refused instead of being
    // truncated into 16 bits. The protection level is not passed to the SDK.
    if (length > BTSDK_GATT_MAX_VALUE) return ZOR_ERR_INVALID_ARGUMENT;
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_GATTSetCharacteristicValue, device_,
                                    characteristic.ValueHandle, data, static_cast<std::uint16_t>(length), 0u));
}

std::int32_t CzorBlueSoleilGattClientConnection::WriteDescriptorValueDriver(const zorGattDescriptor& descriptor,
                                                                            zorGattProtectionLevel,
                                                                            const zorGattDescriptorValue& value) {
    BtsdkGattDescriptorValue record{};
    // A value that is too long, or has too many handles, is refused before anything is sent.
    if (!DescriptorValueToSdk(value, record)) return ZOR_ERR_INVALID_ARGUMENT;
    const BtsdkGattDescriptorValue* const written = &record;
    return BlueSoleilResult(
        SdkCall(BlueSoleilApi().Btsdk_GATTSetDescriptorValue, device_, descriptor.Handle, written, 0u));
}

std::int32_t CzorBlueSoleilGattClientConnection::SubscribeDriver(const zorGattCharacteristic& characteristic,
                                                                 std::uintptr_t& subscription) {
    subscription = 0;
    // An unnumbered connection has no table slot, so the callback could never find it.
    if (number_ >= kNumbers) return ZOR_ERR_OUT_OF_MEMORY;
    std::uint32_t event = 0;
    const BTINT32 result =
        SdkCall(BlueSoleilApi().Btsdk_GATTRegisterEvent, device_, kValueChangedEvent, characteristic.ValueHandle,
                &CzorBlueSoleilGattClientConnection::OnValueChanged, number_, &event);
    // The SDK's event id becomes the subscription token, which UnsubscribeDriver casts back to 32
    // bits.
    if (result == BTSDK_OK) subscription = event;
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilGattClientConnection::UnsubscribeDriver(std::uintptr_t subscription,
                                                                   const zorGattCharacteristic&) {
    return BlueSoleilResult(
        SdkCall(BlueSoleilApi().Btsdk_GATTUnregisterEvent, device_, static_cast<std::uint32_t>(subscription)));
}

std::int32_t CzorBlueSoleilGattClientConnection::GetMaxPduSizeDriver(std::uint16_t& size) {
    size = kSmallestPdu;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilGattClientConnection::GetConnectionPhyDriver(zorGattConnectionPhy& phy) {
    phy = {};
    // Always reports uncoded 1M in both directions, because no PHY is read from the SDK.
    phy.Transmit.IsUncoded1MPhy = true;
    phy.Receive.IsUncoded1MPhy = true;
    return ZOR_ERR_SUCCESS;
}

void CzorBlueSoleilGattClientConnection::OnValueChanged(BTDEVHDL, std::uint16_t valueHandle, const std::uint8_t* value,
                                                        std::uint16_t length, std::uint32_t number) {
    // The number is bounded before it indexes the table. A slot emptied by a destroyed connection
    // drops the change.
    if (number >= kNumbers) return;
    // The SDK cannot be asked to wait: a backlog only counts what could not be posted.
    if (CzorBlueSoleilGattClientConnection* connection = connections[number].load(std::memory_order_acquire))
        connection->PostCharacteristicChanged(valueHandle, value, length);
}

}  // namespace zorBluetooth
