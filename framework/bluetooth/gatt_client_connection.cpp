/*
 * Checks the connection state and arguments before each GATT operation, then calls the matching
 * virtual Driver method, and keeps the bookkeeping that the driver's stack does not keep.
 * Subscribe and WriteClientConfiguration record what succeeded in subscriptions_ and cccdWrites_
 * under lock_. DisconnectProc takes both lists and undoes each entry. Notifications leave the
 * driver's reader through PostCharacteristicChanged as posted messages. They arrive in
 * MessageHandler on the receiver's thread, are matched to a subscription by value handle, and are
 * raised with its declaration handle. backlog_ counts the posts in flight so that the reader can
 * be held back and later resumed.
 */
#include "framework/bluetooth/gatt_client_connection.h"

#include <algorithm>

#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/gatt_messages.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/exceptions.h"
#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

// ConnectTo passes this to Connect as the time-out of each attempt; 10000 ms is the 10 s the
// header promises.
constexpr std::uint32_t kConnectTimeoutMs = 10000;

// Returns its argument unchanged so that the check can sit in a member initializer.
CzorBluetoothRadio* RequireRadio(CzorBluetoothRadio* radio) {
    if (radio == nullptr) {
        throw zorCommon::zorEInvalidArgument(zorCommon::kRadioParameterNil);
    }
    return radio;
}

}  // namespace

// radio_ is declared before apiKind_, so RequireRadio throws before radio->GetApiKind() is ever
// reached with a null pointer.
CzorGattClientConnection::CzorGattClientConnection(CzorBluetoothRadio* radio)
    : radio_(RequireRadio(radio)), apiKind_(radio->GetApiKind()) {}

std::int32_t CzorGattClientConnection::ConnectTo(std::uint64_t address, bool deferredConnect, bool legacyMode,
                                                 std::int32_t receiverMode) {
    if (State() != zorCommunication::ClientDisconnected) {
        return ZOR_ERR_CONNECTION_ACTIVE;
    }
    if (address == 0) {
        return ZOR_ERR_INVALID_ARGUMENT;
    }
    // The address is stored before PrepareConnect runs, so DeviceDisconnected filters against this
    // attempt's address and the accessors report it.
    address_ = address;
    deferredConnect_ = deferredConnect;
    legacyMode_ = legacyMode;
    // Cleared so that a loss flagged on the previous link cannot stop DisconnectProc from clearing
    // descriptors on this one.
    linkLost_.store(false);
    backlog_.Reset();
    // A failing PrepareConnect returns its own code and no attempt starts; the stored address and
    // flags remain.
    const std::int32_t result = PrepareConnect(address, deferredConnect, legacyMode);
    if (result != ZOR_ERR_SUCCESS) {
        return result;
    }
    return Connect(receiverMode, kConnectTimeoutMs);
}

// The default has nothing to prepare; a driver overrides it to check or set up before the
// connection thread exists.
std::int32_t CzorGattClientConnection::PrepareConnect(std::uint64_t, bool, bool) {
    return ZOR_ERR_SUCCESS;
}

// Each attempt starts with empty lists, whatever an earlier link left behind; the terminate event
// is not used here.
std::int32_t CzorGattClientConnection::ConnectProc(zorSync::CzorManualResetEvent&) {
    zorSync::CzorLock lock(lock_);
    subscriptions_.clear();
    cccdWrites_.clear();
    return ZOR_ERR_SUCCESS;
}

// Both lists are swapped out under lock_ and the driver is called outside it, so a notification
// routed meanwhile finds no subscription.
std::int32_t CzorGattClientConnection::DisconnectProc() {
    std::vector<Subscription> subscriptions;
    std::vector<CccdWrite> writes;
    {
        zorSync::CzorLock lock(lock_);
        subscriptions.swap(subscriptions_);
        writes.swap(cccdWrites_);
    }
    // Unsubscribe results are ignored: every recorded token goes back to the driver even if the
    // link is already gone.
    for (const Subscription& subscription : subscriptions) {
        UnsubscribeDriver(subscription.Token, subscription.Characteristic);
    }
    // A lost link has no device left to tell.
    if (!linkLost_.load()) {
        // Each descriptor that ConfigureDescriptor wrote is rewritten with both flags off, at the
        // protection level it was first written with.
        for (CccdWrite& write : writes) {
            write.Value.IsSubscribeToNotification = false;
            write.Value.IsSubscribeToIndication = false;
            WriteDescriptorValueDriver(write.Descriptor, write.Protection, write.Value);
        }
    }
    // Reset so the next link starts with no loss flagged.
    linkLost_.store(false);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorGattClientConnection::ReadServices(zorGattOperationFlag flag, std::vector<zorGattService>& services) {
    if (!Active()) {
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    // An uncached discovery is refused while subscriptions_ holds any entry; cached and other
    // flags go straight to the driver.
    if (flag == GattOpUncached) {
        zorSync::CzorLock lock(lock_);
        if (!subscriptions_.empty()) {
            return ZOR_ERR_GATT_UNCACHED_WHILE_SUBSCRIBED;
        }
    }
    return ReadServicesDriver(flag, services);
}

std::int32_t CzorGattClientConnection::ReadCharacteristics(const zorGattService& service, zorGattOperationFlag flag,
                                                           std::vector<zorGattCharacteristic>& characteristics) {
    if (!Active()) {
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    // Same rule as ReadServices: uncached reads wait until no subscription is left.
    if (flag == GattOpUncached) {
        zorSync::CzorLock lock(lock_);
        if (!subscriptions_.empty()) {
            return ZOR_ERR_GATT_UNCACHED_WHILE_SUBSCRIBED;
        }
    }
    return ReadCharacteristicsDriver(service, flag, characteristics);
}

std::int32_t CzorGattClientConnection::ReadCharacteristicValue(const zorGattCharacteristic& characteristic,
                                                               zorGattOperationFlag flag,
                                                               zorGattProtectionLevel protection,
                                                               std::vector<std::uint8_t>& value) {
    return Active() ? ReadCharacteristicValueDriver(characteristic, flag, protection, value)
                    : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClientConnection::ReadDescriptors(const zorGattCharacteristic& characteristic,
                                                       zorGattOperationFlag flag,
                                                       std::vector<zorGattDescriptor>& descriptors) {
    return Active() ? ReadDescriptorsDriver(characteristic, flag, descriptors) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClientConnection::ReadDescriptorValue(const zorGattDescriptor& descriptor,
                                                           zorGattOperationFlag flag, zorGattProtectionLevel protection,
                                                           zorGattDescriptorValue& value) {
    return Active() ? ReadDescriptorValueDriver(descriptor, flag, protection, value) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClientConnection::ReadIncludedServices(const zorGattService& service, zorGattOperationFlag flag,
                                                            std::vector<zorGattService>& services) {
    return Active() ? ReadIncludedServicesDriver(service, flag, services) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClientConnection::WriteCharacteristicValue(const zorGattCharacteristic& characteristic,
                                                                zorGattProtectionLevel protection,
                                                                const std::uint8_t* data, std::uint32_t length,
                                                                std::int32_t writeKind) {
    if (!Active()) {
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    // Data and length must agree: a null pointer with 0, or a non-null pointer with a length above
    // 0. Either mismatch is refused.
    if ((data != nullptr) != (length != 0)) {
        return ZOR_ERR_INVALID_ARGUMENT;
    }
    // A characteristic with none of the three write properties cannot be written by any procedure.
    if (!characteristic.IsWritable && !characteristic.IsWritableWithoutResponse && !characteristic.IsSignedWritable) {
        return ZOR_ERR_GATT_NOT_WRITABLE;
    }
    // Only the without-response kind needs its own property; other kinds pass this check.
    if (writeKind == kGattWriteWithoutResponse && !characteristic.IsWritableWithoutResponse) {
        return ZOR_ERR_GATT_NO_WRITE_WITHOUT_RESPONSE;
    }
    // A copy carries the chosen procedure to the driver. With kGattWriteWithResponse the property
    // is forced false, so a characteristic that has both properties goes out as a write with
    // response. Other kinds keep the property as declared.
    zorGattCharacteristic target = characteristic;
    if (writeKind == kGattWriteWithResponse) {
        target.IsWritableWithoutResponse = false;
    }
    return WriteCharacteristicValueDriver(target, protection, data, length);
}

std::int32_t CzorGattClientConnection::WriteDescriptorValue(const zorGattDescriptor& descriptor,
                                                            zorGattProtectionLevel protection,
                                                            const zorGattDescriptorValue& value) {
    return Active() ? WriteDescriptorValueDriver(descriptor, protection, value) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClientConnection::Subscribe(const zorGattCharacteristic& characteristic) {
    if (!Active()) {
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    {
        // Subscriptions are keyed by declaration Handle; a second subscribe to the same handle is
        // refused before the driver is asked.
        zorSync::CzorLock lock(lock_);
        const bool subscribed = std::ranges::any_of(
            subscriptions_, [&](const Subscription& s) { return s.Characteristic.Handle == characteristic.Handle; });
        if (subscribed) {
            return ZOR_ERR_GATT_ALREADY_SUBSCRIBED;
        }
    }
    // lock_ is not held across SubscribeDriver, and the token is recorded only on success, so a
    // failure leaves nothing for DisconnectProc to undo.
    std::uintptr_t token = 0;
    const std::int32_t result = SubscribeDriver(characteristic, token);
    if (result == ZOR_ERR_SUCCESS) {
        zorSync::CzorLock lock(lock_);
        subscriptions_.push_back({characteristic, token});
    }
    return result;
}

std::int32_t CzorGattClientConnection::Unsubscribe(const zorGattCharacteristic& characteristic) {
    if (!Active()) {
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    // The record is removed before UnsubscribeDriver runs, so it is gone even when the driver
    // fails; the driver's result is returned as is.
    Subscription subscription;
    {
        zorSync::CzorLock lock(lock_);
        const auto found = std::ranges::find_if(
            subscriptions_, [&](const Subscription& s) { return s.Characteristic.Handle == characteristic.Handle; });
        if (found == subscriptions_.end()) {
            return ZOR_ERR_GATT_NOT_SUBSCRIBED;
        }
        subscription = *found;
        subscriptions_.erase(found);
    }
    return UnsubscribeDriver(subscription.Token, subscription.Characteristic);
}

std::int32_t CzorGattClientConnection::WriteClientConfiguration(const zorGattCharacteristic& characteristic,
                                                                bool subscribe, zorGattOperationFlag flag,
                                                                zorGattProtectionLevel protection) {
    if (!Active()) {
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    return subscribe ? ConfigureDescriptor(characteristic, flag, protection) : ClearDescriptor(characteristic);
}

std::int32_t CzorGattClientConnection::ConfigureDescriptor(const zorGattCharacteristic& characteristic,
                                                           zorGattOperationFlag flag,
                                                           zorGattProtectionLevel protection) {
    {
        // cccdWrites_ holds at most one entry per characteristic Handle; a second configure is
        // answered as already subscribed.
        zorSync::CzorLock lock(lock_);
        const bool written = std::ranges::any_of(
            cccdWrites_, [&](const CccdWrite& w) { return w.CharacteristicHandle == characteristic.Handle; });
        if (written) {
            return ZOR_ERR_GATT_ALREADY_SUBSCRIBED;
        }
    }
    std::vector<zorGattDescriptor> descriptors;
    // Descriptors are read with the caller's flag, so the lookup is cached or uncached as
    // requested. A driver failure is returned unchanged.
    std::int32_t result = ReadDescriptorsDriver(characteristic, flag, descriptors);
    if (result != ZOR_ERR_SUCCESS) {
        return result;
    }
    // The descriptor must have both the configuration type and the short configuration UUID; the
    // first such descriptor is used.
    const auto found = std::ranges::find_if(descriptors, [](const zorGattDescriptor& d) {
        return d.DescriptorType == GattDescClientConfiguration &&
               d.Uuid == zorGattUuid::FromShort(kClientConfigurationUuid);
    });
    if (found == descriptors.end()) {
        return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    }
    zorGattDescriptorValue value;
    value.DescriptorType = GattDescClientConfiguration;
    value.Uuid = found->Uuid;
    // Both flags copy the characteristic's properties, so a characteristic that can both notify
    // and indicate has both turned on.
    value.IsSubscribeToNotification = characteristic.IsNotifiable;
    value.IsSubscribeToIndication = characteristic.IsIndicatable;
    result = WriteDescriptorValueDriver(*found, protection, value);
    // Recorded only after a successful write, together with the descriptor and protection that
    // ClearDescriptor and DisconnectProc need later.
    if (result == ZOR_ERR_SUCCESS) {
        zorSync::CzorLock lock(lock_);
        cccdWrites_.push_back({characteristic.Handle, *found, std::move(value), protection});
    }
    return result;
}

// The entry is removed before the write, so even after a failed clearing write the characteristic
// can be configured again.
std::int32_t CzorGattClientConnection::ClearDescriptor(const zorGattCharacteristic& characteristic) {
    CccdWrite write;
    {
        zorSync::CzorLock lock(lock_);
        const auto found = std::ranges::find_if(
            cccdWrites_, [&](const CccdWrite& w) { return w.CharacteristicHandle == characteristic.Handle; });
        if (found == cccdWrites_.end()) {
            return ZOR_ERR_GATT_NOT_SUBSCRIBED;
        }
        write = std::move(*found);
        cccdWrites_.erase(found);
    }
    // The stored value is reused with only its two flags turned off, so its type and UUID stay as
    // written.
    write.Value.IsSubscribeToNotification = false;
    write.Value.IsSubscribeToIndication = false;
    return WriteDescriptorValueDriver(write.Descriptor, write.Protection, write.Value);
}

// Parameter, PDU size and PHY queries and settings are pass-throughs gated on the connected state.
std::int32_t CzorGattClientConnection::GetConnectionParams(zorGattConnectionParams& params) {
    return Active() ? GetConnectionParamsDriver(params) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClientConnection::SetConnectionParams(const zorGattPreferredConnectionParams& params) {
    return Active() ? SetConnectionParamsDriver(params) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClientConnection::SetConnectionParamsPreset(std::int32_t preset) {
    return Active() ? SetConnectionParamsPresetDriver(preset) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClientConnection::GetMaxPduSize(std::uint16_t& size) {
    return Active() ? GetMaxPduSizeDriver(size) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClientConnection::GetConnectionPhy(zorGattConnectionPhy& phy) {
    return Active() ? GetConnectionPhyDriver(phy) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

void CzorGattClientConnection::MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) {
    // The base handler sees every message first. Only Bluetooth-category messages whose Api
    // matches this radio's kind are dispatched further.
    CzorClientConnection::MessageHandler(sender, message);
    if (message->Category() != zorCommon::kBluetoothCategory) {
        return;
    }
    // Guards against a message in the category that is not a CzorBluetoothMessage.
    const auto* bluetooth = dynamic_cast<const CzorBluetoothMessage*>(message);
    if (bluetooth == nullptr || bluetooth->Api() != apiKind_) {
        return;
    }
    switch (message->Id()) {
    case CzorBluetoothLeCharacteristicChangedMessage::kId:
        CharacteristicChanged(*static_cast<const CzorBluetoothLeCharacteristicChangedMessage*>(bluetooth));
        // When Delivered returns true after this message is consumed, the held reader is told it
        // may read again.
        if (backlog_.Delivered()) {
            ResumeNotifications();
        }
        return;
    case CzorBluetoothRadioUnavailableMessage::kId:
        Cleanup(static_cast<const CzorBluetoothRadioUnavailableMessage*>(bluetooth)->Result());
        return;
    case CzorBluetoothLeDeviceDisconnectedMessage::kId:
        DeviceDisconnected(static_cast<const CzorBluetoothLeDeviceDisconnectedMessage*>(bluetooth)->Address());
        return;
    case CzorBluetoothLeConnectionParamsChangedMessage::kId:
        // Change messages are raised only while connected; any that arrive during connect or
        // teardown are dropped.
        if (Active()) {
            DoConnectionParamsChanged();
        }
        return;
    case CzorBluetoothLeMaxPduSizeChangedMessage::kId:
        if (Active()) {
            DoMaxPduSizeChanged();
        }
        return;
    case CzorBluetoothLeConnectionPhyChangedMessage::kId:
        if (Active()) {
            DoConnectionPhyChanged();
        }
        return;
    default:
        return;
    }
}

// An empty value is delivered too: an empty notification is one all the same.
void CzorGattClientConnection::CharacteristicChanged(const CzorBluetoothLeCharacteristicChangedMessage& message) {
    // The message carries the value handle, and the matching subscription supplies the declaration
    // handle raised to listeners. A value for a characteristic with no subscription is dropped.
    // The event is raised outside lock_.
    std::uint16_t handle = 0;
    {
        zorSync::CzorLock lock(lock_);
        const auto found = std::ranges::find_if(
            subscriptions_, [&](const Subscription& s) { return s.Characteristic.ValueHandle == message.Handle(); });
        if (found == subscriptions_.end()) {
            return;
        }
        handle = found->Characteristic.Handle;
    }
    DoCharacteristicChanged(handle, message.Data(), message.Length());
}

bool CzorGattClientConnection::PostCharacteristicChanged(std::uint16_t valueHandle, const std::uint8_t* data,
                                                         std::uint32_t length) {
    // Posting is counted first and undone by Unposted on either failure, an out-of-memory Create
    // or a failed Post. Both return false, so a failed post does not hold the reader.
    backlog_.Posting();
    CzorBluetoothLeCharacteristicChangedMessage* message = nullptr;
    try {
        message = CzorBluetoothLeCharacteristicChangedMessage::Create(apiKind_, valueHandle, data, length);
    } catch (const zorCommon::zorEOutOfMemory&) {
        backlog_.Unposted();
        return false;
    }
    const std::int32_t posted = Receiver().Post(message);
    // The reference from Create is released whether or not Post succeeded.
    message->Release();
    if (posted != ZOR_ERR_SUCCESS) {
        backlog_.Unposted();
        return false;
    }
    // Hold's answer goes back to the driver as the request to pause its reader.
    return backlog_.Hold();
}

void CzorGattClientConnection::EndHold() {
    // The reader is resumed only when Release reports that it ended a hold.
    if (backlog_.Release()) {
        ResumeNotifications();
    }
}

void CzorGattClientConnection::DeviceDisconnected(std::uint64_t address) {
    // Address 0 matches any device, so it always ends this link; any other address must be this
    // link's.
    if (address != 0 && address != address_) {
        return;
    }
    // Set before posting, so DisconnectProc on the connection's thread skips rewriting
    // descriptors.
    linkLost_.store(true);
    // A drop while still connecting is reported as a failed connect; in any other state it is
    // reported as termination by the remote side.
    PostDisconnect(State() == zorCommunication::ClientConnecting ? ZOR_ERR_CONNECTION_FAILED
                                                                 : ZOR_ERR_REMOTE_TERMINATED);
}

void CzorGattClientConnection::DoCharacteristicChanged(std::uint16_t handle, const std::uint8_t* data,
                                                       std::uint32_t length) {
    // Each Do method is the override point behind one event; the defaults raise it with this
    // connection.
    OnCharacteristicChanged.Raise(this, handle, data, length);
}

void CzorGattClientConnection::DoConnectionParamsChanged() {
    OnConnectionParamsChanged.Raise(this);
}

void CzorGattClientConnection::DoConnectionPhyChanged() {
    OnConnectionPhyChanged.Raise(this);
}

void CzorGattClientConnection::DoMaxPduSizeChanged() {
    OnMaxPduSizeChanged.Raise(this);
}

}  // namespace zorBluetooth
