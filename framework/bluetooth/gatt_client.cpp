/*
 * Turns a GATT client connection, created by a radio, into a long-lived client object whose
 * operations all run under one lock and whose connection events are raised again as the client's
 * own events through virtual Do* hooks. Connect obtains a connection from the radio, hooks all six
 * of its events, starts the attempt and adds the connection to the radio's list. A failed attempt
 * or an ended link arrives through ConnectionConnect or ConnectionDisconnect, which take the
 * connection off the radio, add its notification holds to a running total and park it. Requests
 * that subscribe first pass the characteristic through ChooseKind, before the lock is taken.
 */
#include "framework/bluetooth/gatt_client.h"

#include <thread>

#include "framework/bluetooth/bluetooth_exceptions.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/exception_texts.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

// The characteristic as it is to be subscribed: with only the chosen one of notification and
// indication when it offers both.
std::int32_t ChooseKind(const zorGattCharacteristic& characteristic, std::int32_t kind, zorGattCharacteristic& chosen) {
    // Examples: notify-only with kind notification is returned unchanged; notify-only with kind
    // indication gives ZOR_ERR_GATT_SUBSCRIBE_KIND; both flags with kind indication gives a copy
    // with IsNotifiable cleared; both flags with any other kind is rejected. With only one flag
    // set, a kind that is neither constant passes.
    const bool notify = characteristic.IsNotifiable;
    const bool indicate = characteristic.IsIndicatable;
    // This path returns before chosen is written, so chosen keeps whatever the caller gave it.
    if (!notify && !indicate) {
        return ZOR_ERR_GATT_REQUEST_NOT_SUPPORTED;
    }
    // The copy is made before the kind checks, so callers must ignore chosen whenever the result
    // is not success.
    chosen = characteristic;
    if (notify && indicate) {
        if (kind == kGattSubscribeNotification) {
            chosen.IsIndicatable = false;
        } else if (kind == kGattSubscribeIndication) {
            chosen.IsNotifiable = false;
        } else {
            return ZOR_ERR_GATT_SUBSCRIBE_KIND;
        }
    } else if ((kind == kGattSubscribeIndication && !indicate) || (kind == kGattSubscribeNotification && !notify)) {
        return ZOR_ERR_GATT_SUBSCRIBE_KIND;
    }
    return ZOR_ERR_SUCCESS;
}

}  // namespace

CzorGattClient::~CzorGattClient() {
    // The result is dropped. Whatever is left in connection_ and in the parked slot is destroyed
    // afterwards with the members and the base.
    Disconnect();
}

template <typename T>
void CzorGattClient::SetProperty(T& property, T value) {
    zorSync::CzorLock lock(lock_);
    // The equality test comes before the connected test, so setting an unchanged value while
    // connected never throws.
    if (property == value) {
        return;
    }
    // connected_ stays true from a successful Connect through the pending attempt until
    // ReleaseConnection, so this also covers connecting.
    if (connected_) {
        throw zorEGattClient(zorCommon::kPropertyOnConnectedClient);
    }
    property = value;
}

std::uint64_t CzorGattClient::Address() {
    zorSync::CzorLock lock(lock_);
    return address_;
}

void CzorGattClient::SetAddress(std::uint64_t address) {
    SetProperty(address_, address);
}

bool CzorGattClient::DeferredConnect() {
    zorSync::CzorLock lock(lock_);
    return deferredConnect_;
}

void CzorGattClient::SetDeferredConnect(bool deferredConnect) {
    SetProperty(deferredConnect_, deferredConnect);
}

bool CzorGattClient::LegacyMode() {
    zorSync::CzorLock lock(lock_);
    return legacyMode_;
}

void CzorGattClient::SetLegacyMode(bool legacyMode) {
    SetProperty(legacyMode_, legacyMode);
}

bool CzorGattClient::Connected() {
    zorSync::CzorLock lock(lock_);
    return connected_;
}

std::int32_t CzorGattClient::Connect(CzorBluetoothRadio* radio) {
    // Checked before the lock, so a null radio is rejected even while another call holds the
    // client.
    if (radio == nullptr) {
        return ZOR_ERR_INVALID_ARGUMENT;
    }
    zorSync::CzorLock lock(lock_);
    // A new attempt is allowed only after ReleaseConnection has cleared the flag; the old
    // connection then sits parked.
    if (connected_) {
        return ZOR_ERR_CONNECTION_ACTIVE;
    }
    // Held until the connection is on the radio's list, so a closing radio cannot miss it.
    const zorSync::CzorLock radioHold = radio->Hold();
    std::unique_ptr<zorCommunication::CzorCustomConnection> made;
    std::int32_t result = radio->CreateConnection(ConnGattClient, made);
    if (result == ZOR_ERR_SUCCESS) {
        // If the radio hands back some other connection type, made still owns it and destroys it
        // on return.
        auto* gatt = dynamic_cast<CzorGattClientConnection*>(made.get());
        if (gatt == nullptr) {
            result = ZOR_ERR_UNEXPECTED;
        } else {
            connection_.reset(static_cast<CzorGattClientConnection*>(made.release()));
            // Hooked before ConnectTo, so any outcome the attempt raises reaches this client.
            HookConnection();
            // Events come on this thread only when it is the one that owns the manager.
            CzorBluetoothManager* manager = radio->Manager();
            // For example, a call from a worker thread while the manager belongs to the UI thread
            // always gets kReceiverThreadMode, whatever the manager's own mode is.
            const std::int32_t mode = manager->OwnerThread() == std::this_thread::get_id()
                                          ? manager->MessageMode()
                                          : zorCommon::kReceiverThreadMode;
            // The three properties are read under lock_, which is why their setters cannot change
            // them during an attempt.
            result = connection_->ConnectTo(address_, deferredConnect_, legacyMode_, mode);
            if (result == ZOR_ERR_SUCCESS) {
                radio->AddConnection(connection_.get());
            } else {
                // A connection that failed to start never joined the radio's list, so it is
                // destroyed here directly instead of being parked.
                connection_.reset();
            }
        }
    }
    // This reflects only that the attempt started; its outcome comes later through OnConnect.
    connected_ = result == ZOR_ERR_SUCCESS;
    return result;
}

void CzorGattClient::HookConnection() {
    connection_->OnConnect.Hook(this, &CzorGattClient::ConnectionConnect);
    connection_->OnDisconnect.Hook(this, &CzorGattClient::ConnectionDisconnect);
    connection_->OnCharacteristicChanged.Hook(this, &CzorGattClient::ConnectionCharacteristicChanged);
    connection_->OnConnectionParamsChanged.Hook(this, &CzorGattClient::ConnectionParamsChanged);
    connection_->OnConnectionPhyChanged.Hook(this, &CzorGattClient::ConnectionPhyChanged);
    connection_->OnMaxPduSizeChanged.Hook(this, &CzorGattClient::MaxPduSizeChanged);
}

std::int32_t CzorGattClient::Disconnect() {
    CzorGattClientConnection* connection = nullptr;
    {
        zorSync::CzorLock lock(lock_);
        // Only the raw pointer is taken. Once the link has been released, connection_ is empty, so
        // a second Disconnect gives ZOR_ERR_CONNECTION_NOT_ACTIVE.
        connection = connection_.get();
    }
    // Not under Lock: ending the link waits for a thread-mode delivery thread, which may be
    // waiting for Lock in a forwarding handler. The connection stays, parked, until another ends.
    return connection != nullptr ? connection->Disconnect() : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

// Runs only from the two event handlers with lock_ held and connection_ non-null.
void CzorGattClient::ReleaseConnection() {
    connected_ = false;
    // The holds are collected and the radio list is updated before Park, because Park moves
    // connection_ out and leaves it null.
    endedLinkHolds_ += connection_->NotificationHolds();
    connection_->Radio()->RemoveConnection(connection_.get());
    Park(std::move(connection_));
}

zorNotificationHolds CzorGattClient::NotificationHolds() {
    zorSync::CzorLock lock(lock_);
    // Example: a client whose two ended links held back three and two times, with a live link at
    // one, reports six times; the durations add up the same way.
    zorNotificationHolds holds = endedLinkHolds_;
    if (connection_) {
        holds += connection_->NotificationHolds();
    }
    return holds;
}

void CzorGattClient::ConnectionConnect(zorCommunication::CzorClientConnection*, std::int32_t error) {
    zorSync::CzorLock lock(lock_);
    // On failure the connection is released before DoConnect, so handlers already see Connected()
    // as false.
    if (error != ZOR_ERR_SUCCESS) {
        ReleaseConnection();
    }
    DoConnect(error);
}

void CzorGattClient::ConnectionDisconnect(zorCommunication::CzorClientConnection*, std::int32_t reason) {
    zorSync::CzorLock lock(lock_);
    // Released before the event is raised, so OnDisconnect handlers find no connection and every
    // operation gives ZOR_ERR_CONNECTION_NOT_ACTIVE.
    ReleaseConnection();
    DoDisconnect(reason);
}

void CzorGattClient::ConnectionCharacteristicChanged(CzorGattClientConnection*, std::uint16_t handle,
                                                     const std::uint8_t* data, std::uint32_t length) {
    // Each forwarding handler takes lock_, so events and operations from other threads never
    // overlap.
    zorSync::CzorLock lock(lock_);
    DoCharacteristicChanged(handle, data, length);
}

void CzorGattClient::ConnectionParamsChanged(CzorGattClientConnection*) {
    zorSync::CzorLock lock(lock_);
    DoConnectionParamsChanged();
}

void CzorGattClient::ConnectionPhyChanged(CzorGattClientConnection*) {
    zorSync::CzorLock lock(lock_);
    DoConnectionPhyChanged();
}

void CzorGattClient::MaxPduSizeChanged(CzorGattClientConnection*) {
    zorSync::CzorLock lock(lock_);
    DoMaxPduSizeChanged();
}

std::int32_t CzorGattClient::ReadServices(zorGattOperationFlag flag, std::vector<zorGattService>& services) {
    // Outputs are cleared before the lock, so even the not-active result leaves them empty.
    services.clear();
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->ReadServices(flag, services) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::ReadCharacteristics(const zorGattService& service, zorGattOperationFlag flag,
                                                 std::vector<zorGattCharacteristic>& characteristics) {
    characteristics.clear();
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->ReadCharacteristics(service, flag, characteristics)
                       : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::ReadCharacteristicValue(const zorGattCharacteristic& characteristic,
                                                     zorGattOperationFlag flag, zorGattProtectionLevel protection,
                                                     std::vector<std::uint8_t>& value) {
    value.clear();
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->ReadCharacteristicValue(characteristic, flag, protection, value)
                       : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::ReadDescriptors(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                             std::vector<zorGattDescriptor>& descriptors) {
    descriptors.clear();
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->ReadDescriptors(characteristic, flag, descriptors)
                       : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::ReadDescriptorValue(const zorGattDescriptor& descriptor, zorGattOperationFlag flag,
                                                 zorGattProtectionLevel protection, zorGattDescriptorValue& value) {
    // Reset to a default value, so a failed read never leaves the caller's earlier contents in
    // place.
    value = zorGattDescriptorValue{};
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->ReadDescriptorValue(descriptor, flag, protection, value)
                       : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::ReadIncludedServices(const zorGattService& service, zorGattOperationFlag flag,
                                                  std::vector<zorGattService>& services) {
    services.clear();
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->ReadIncludedServices(service, flag, services) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::WriteCharacteristicValue(const zorGattCharacteristic& characteristic,
                                                      zorGattProtectionLevel protection, const std::uint8_t* data,
                                                      std::uint32_t length, std::int32_t writeKind) {
    zorSync::CzorLock lock(lock_);
    // writeKind and the buffer go to the connection unchecked; nothing is copied here.
    return connection_ ? connection_->WriteCharacteristicValue(characteristic, protection, data, length, writeKind)
                       : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::WriteDescriptorValue(const zorGattDescriptor& descriptor,
                                                  zorGattProtectionLevel protection,
                                                  const zorGattDescriptorValue& value) {
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->WriteDescriptorValue(descriptor, protection, value)
                       : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::Subscribe(const zorGattCharacteristic& characteristic, std::int32_t kind) {
    zorGattCharacteristic chosen;
    // Runs before the lock, so a bad kind gives its own error even when there is no connection.
    const std::int32_t result = ChooseKind(characteristic, kind, chosen);
    if (result != ZOR_ERR_SUCCESS) {
        return result;
    }
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->Subscribe(chosen) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::WriteClientConfiguration(const zorGattCharacteristic& characteristic, bool subscribe,
                                                      zorGattOperationFlag flag, zorGattProtectionLevel protection,
                                                      std::int32_t kind) {
    zorGattCharacteristic chosen;
    const std::int32_t result = ChooseKind(characteristic, kind, chosen);
    if (result != ZOR_ERR_SUCCESS) {
        return result;
    }
    zorSync::CzorLock lock(lock_);
    // The copy narrowed by ChooseKind is written, so only the chosen one of notification and
    // indication is configured.
    return connection_ ? connection_->WriteClientConfiguration(chosen, subscribe, flag, protection)
                       : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::SubscribeAndConfigure(const zorGattCharacteristic& characteristic,
                                                   zorGattOperationFlag flag, zorGattProtectionLevel protection,
                                                   std::int32_t kind) {
    zorGattCharacteristic chosen;
    std::int32_t result = ChooseKind(characteristic, kind, chosen);
    if (result != ZOR_ERR_SUCCESS) {
        return result;
    }
    zorSync::CzorLock lock(lock_);
    if (!connection_) {
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    // Steps are ordered so that the local subscription exists before the peer is asked to send.
    result = connection_->Subscribe(chosen);
    // In legacy mode the descriptor write is skipped, and the subscription alone is the result.
    if (result != ZOR_ERR_SUCCESS || legacyMode_) {
        return result;
    }
    result = connection_->WriteClientConfiguration(chosen, true, flag, protection);
    if (result != ZOR_ERR_SUCCESS) {
        // The undo's result is dropped; the write's error is what is returned.
        connection_->Unsubscribe(chosen);
    }
    return result;
}

std::int32_t CzorGattClient::Unsubscribe(const zorGattCharacteristic& characteristic) {
    zorSync::CzorLock lock(lock_);
    // Not passed through ChooseKind, so the characteristic is used exactly as the caller gives it.
    return connection_ ? connection_->Unsubscribe(characteristic) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::GetConnectionParams(zorGattConnectionParams& params) {
    params = zorGattConnectionParams{};
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->GetConnectionParams(params) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::SetConnectionParams(const zorGattPreferredConnectionParams& params) {
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->SetConnectionParams(params) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::SetConnectionParamsPreset(std::int32_t preset) {
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->SetConnectionParamsPreset(preset) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::GetMaxPduSize(std::uint16_t& size) {
    // Stays 0 when there is no connection.
    size = 0;
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->GetMaxPduSize(size) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorGattClient::GetConnectionPhy(zorGattConnectionPhy& phy) {
    phy = zorGattConnectionPhy{};
    zorSync::CzorLock lock(lock_);
    return connection_ ? connection_->GetConnectionPhy(phy) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

void CzorGattClient::DoCharacteristicChanged(std::uint16_t handle, const std::uint8_t* data, std::uint32_t length) {
    // Every Do* hook runs with lock_ held. An override that does not call the base stops the
    // matching public event from being raised.
    OnCharacteristicChanged.Raise(this, handle, data, length);
}

void CzorGattClient::DoConnectionParamsChanged() {
    OnConnectionParamsChanged.Raise(this);
}

void CzorGattClient::DoConnectionPhyChanged() {
    OnConnectionPhyChanged.Raise(this);
}

void CzorGattClient::DoMaxPduSizeChanged() {
    OnMaxPduSizeChanged.Raise(this);
}

void CzorGattClient::DoConnect(std::int32_t error) {
    OnConnect.Raise(this, error);
}

void CzorGattClient::DoDisconnect(std::int32_t reason) {
    OnDisconnect.Raise(this, reason);
}

}  // namespace zorBluetooth
