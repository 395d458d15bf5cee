/*
 * Runs a GATT client link over the dongle: connecting, waiting for the link to settle, delivering
 * notifications and changing connection parameters, with generic work left to the framework base.
 * A connect runs PrepareConnect, then ConnectProc. ConnectProc hooks the device's value,
 * disconnect and status events, issues the direct connect, replays any events that arrived before
 * the handle was known, waits in AwaitLink and then runs the base procedure. The reader thread
 * drives OnConnectionStatus and OnConnectionDisconnected, which share the handle, wait events and
 * parameters with the calling thread under statusLock_.
 */
#include "drivers/bled112/bled112_gatt_client_connection.h"

#include <new>

#include "drivers/bled112/bled112_device.h"
#include "drivers/bled112/bled112_radio.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "framework/bluetooth/gatt_messages.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

namespace zorBluetooth {

using zorSync::CzorLock;

namespace {

// gap connect_direct: 25 to 50 ms interval, 9.6 s supervision time-out, no latency.
constexpr std::uint16_t kConnectIntervalMin = 20;
constexpr std::uint16_t kConnectIntervalMax = 40;
constexpr std::uint16_t kConnectTimeout = 960;
constexpr std::uint16_t kConnectLatency = 0;
// How long AwaitLink waits for the peripheral's parameter change before carrying on regardless.
constexpr std::uint32_t kParametersWaitMs = 5000;
constexpr std::uint8_t kMinimumKeySize = 7;
// Sent in place of any I/O capability outside the range 0 to 4.
constexpr std::uint8_t kNoIoCapability = 0xFF;

// Bits of the status flags, as listed in zorBled112ConnectionStatus.
constexpr std::uint8_t kStatusConnected = 0x01;
constexpr std::uint8_t kStatusCompleted = 0x04;
constexpr std::uint8_t kStatusParametersChanged = 0x08;

// The value type that asks for a confirmation, which OnAttributeValue sends.
constexpr std::uint8_t kValueIndicationToConfirm = 5;

bool RequiresMitm(std::int32_t requirements) {
    // Only 1, 3 and 5 demand protection; every other value, including 0, does not.
    return requirements == 1 || requirements == 3 || requirements == 5;
}

}  // namespace

CzorBled112GattClientConnection::CzorBled112GattClientConnection(CzorBled112Radio* radio)
    : CzorGattClientConnection(radio), radio_(radio), device_(radio->Device()) {}

// The link's procedures belong to this class, so the link ends before its bases go. A connection
// that has ended may outlive its radio, so nothing here touches the dongle unless the link is up.
CzorBled112GattClientConnection::~CzorBled112GattClientConnection() {
    Disconnect();
}

bool CzorBled112GattClientConnection::Refused(zorGattProtectionLevel protection) const noexcept {
    // When protection is required, any level below encryption is refused.
    return protectionRequired_ && protection < GattProtEncryption;
}

std::int32_t CzorBled112GattClientConnection::PrepareConnect(std::uint64_t address, bool, bool) {
    std::int32_t requirements = 0;
    std::int32_t ioCapability = 0;
    bool oobPresent = false;
    radio_->GetPairingParameters(address, requirements, ioCapability, oobPresent);
    // AwaitLink and Refused read the flag that is set here.
    protectionRequired_ = RequiresMitm(requirements);
    // For example, an I/O capability of 7 is sent as kNoIoCapability.
    const auto io = ioCapability >= 0 && ioCapability <= 4 ? static_cast<std::uint8_t>(ioCapability) : kNoIoCapability;
    return device_.SmSetParameters(protectionRequired_ ? 1 : 0, kMinimumKeySize, io);
}

std::int32_t CzorBled112GattClientConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    if (radio_->FreeConnections() == 0) return ZOR_ERR_CONNECTION_LIMIT;
    // Only a device that a discovery has seen has a known address type.
    const std::optional<std::int32_t> addressType = radio_->RemoteAddressType(Address());
    // Address types are the framework's. Only 1 and 2 reach the connect; a missing type or type 3
    // is an unknown device, and 0 is reported as not found.
    if (!addressType || *addressType == 3) return ZOR_ERR_BLED112_UNKNOWN_DEVICE;
    if (*addressType == 0) return ZOR_ERR_DEVICE_NOT_FOUND;
    if (radio_->IsRemoteConnected(Address())) return ZOR_ERR_ALREADY_CONNECTED;

    {
        CzorLock hold(statusLock_);
        // Created under statusLock_ because the reader's ApplyStatus sets these events under the
        // same lock.
        connected_ = zorSync::CreateManualResetEvent();
        parameters_ = zorSync::CreateManualResetEvent();
        if (!connected_ || !parameters_) {
            connected_.reset();
            parameters_.reset();
            return ZOR_ERR_BLED112_CONNECTION_EVENT;
        }
        statusSeen_ = false;
        // Set before the hooks, so any status or disconnect that arrives before GapConnectDirect
        // returns a handle is buffered in early_ instead of being matched against a stale handle.
        awaitingHandle_ = true;
        early_.clear();
    }
    {
        CzorLock hold(cacheLock_);
        cache_.emplace();
    }
    device_.AttClientValueEventHandler.Hook(this, &CzorBled112GattClientConnection::OnAttributeValue);
    device_.ConDisconnectEventHandler.Hook(this, &CzorBled112GattClientConnection::OnConnectionDisconnected);
    device_.ConStatusEventHandler.Hook(this, &CzorBled112GattClientConnection::OnConnectionStatus);

    std::uint8_t connection = kNoConnection;
    radio_->BeginOwnConnect();
    std::int32_t result = device_.GapConnectDirect(Address(), *addressType, kConnectIntervalMin, kConnectIntervalMax,
                                                   kConnectTimeout, kConnectLatency, connection);
    // A failed command may leave a value in connection, so it is replaced before the radio and
    // TakeHandle see it.
    if (result != ZOR_ERR_SUCCESS) connection = kNoConnection;
    radio_->EndOwnConnect(connection);
    // Called on failure too, so that awaitingHandle_ is cleared and buffered events are dropped;
    // with kNoConnection none of them match.
    TakeHandle(connection);
    // No link exists yet, so only the hooks and the wait events are undone.
    if (result != ZOR_ERR_SUCCESS) return CleanupEvents(result);

    result = AwaitLink(terminate);
    if (result == ZOR_ERR_SUCCESS) result = CzorGattClientConnection::ConnectProc(terminate);
    // Any failure after the connect command, including a failure of the base procedure, tears the
    // link down.
    return result == ZOR_ERR_SUCCESS ? result : AbandonLink(result);
}

std::int32_t CzorBled112GattClientConnection::AwaitLink(zorSync::CzorManualResetEvent& terminate) {
    zorSync::CzorWaitableSyncObject* const up[] = {connected_.get(), &terminate};
    // Index 0 is connected_ and index 1 is the terminate event; Timeout() bounds the wait.
    switch (zorSync::WaitForAny(2, up, Timeout())) {
    case zorSync::kWaitSignalled:
        break;
    case zorSync::kWaitSignalled + 1:
        return ZOR_ERR_LOCAL_HOST_TERMINATED;
    case zorSync::kWaitTimeout:
        return ZOR_ERR_CONNECTION_TIMEOUT;
    default:
        return ZOR_ERR_WAIT_FAILED;
    }
    if (protectionRequired_) {
        // Encryption is started only when PrepareConnect found that protection is required.
        if (const std::int32_t code = device_.SmEncryptStart(Handle(), 1); code != ZOR_ERR_SUCCESS) return code;
    }
    // The peripheral usually asks for its own parameters soon after the link comes up.
    zorSync::CzorWaitableSyncObject* const settled[] = {&terminate, parameters_.get()};
    // Here terminate comes first, so kWaitSignalled means termination. A parameter change and the
    // time-out both count as success.
    if (zorSync::WaitForAny(2, settled, kParametersWaitMs) == zorSync::kWaitSignalled)
        return ZOR_ERR_LOCAL_HOST_TERMINATED;
    return ZOR_ERR_SUCCESS;
}

void CzorBled112GattClientConnection::TakeHandle(std::uint8_t connection) {
    bool disconnected = false;
    {
        CzorLock hold(statusLock_);
        handle_.store(connection, std::memory_order_release);
        awaitingHandle_ = false;
        // Buffered events are replayed in arrival order. For example, a status with flags 0x05
        // followed by a disconnect for the same connection first signals connected_, then posts
        // the disconnect once the lock is released.
        for (const EarlyEvent& event : early_) {
            if (event.Connection != connection || connection == kNoConnection) continue;
            if (event.Disconnected)
                disconnected = true;
            else
                ApplyStatus(event.Flags, event.Params);
        }
        early_.clear();
    }
    if (disconnected) PostDeviceDisconnected();
}

std::int32_t CzorBled112GattClientConnection::AbandonLink(std::int32_t failure) {
    const std::uint8_t connection = Handle();
    radio_->RemoveOwnConnection(connection);
    device_.ConnectionDisconnect(connection);
    // Cancels a connect attempt that is still running.
    device_.GapEndProcedure();
    radio_->ResumeScan();
    handle_.store(kNoConnection, std::memory_order_release);
    return CleanupEvents(failure);
}

std::int32_t CzorBled112GattClientConnection::CleanupEvents(std::int32_t failure) {
    // Unhooking comes first because, once it returns, no handler of this object runs, so the cache
    // and wait events can then be released without the reader touching them.
    device_.RemoveSubscriber(this);
    {
        CzorLock hold(cacheLock_);
        cache_.reset();
    }
    CzorLock hold(statusLock_);
    connected_.reset();
    parameters_.reset();
    statusSeen_ = false;
    return failure;
}

std::int32_t CzorBled112GattClientConnection::DisconnectProc() {
    CzorGattClientConnection::DisconnectProc();
    const std::uint8_t connection = Handle();
    device_.ConnectionDisconnect(connection);
    CleanupEvents(ZOR_ERR_SUCCESS);
    // No more notifications come from the reader for this link.
    EndHold();
    radio_->RemoveOwnConnection(connection);
    handle_.store(kNoConnection, std::memory_order_release);
    subscribed_.Clear();
    CzorLock hold(statusLock_);
    // Cleared so that GetConnectionParamsDriver reports zeros after the link ends.
    params_ = {};
    // Always returns success, whatever the disconnect command returned.
    return ZOR_ERR_SUCCESS;
}

void CzorBled112GattClientConnection::OnAttributeValue(CzorBled112Device*, std::uint8_t connection,
                                                       std::uint16_t handle, std::uint8_t type,
                                                       std::span<const std::uint8_t> value) {
    // Values for other links are ignored. A value for a subscribed handle is posted, and when
    // PostCharacteristicChanged returns true the reader is held until ResumeNotifications releases
    // it. Indications that need a confirmation are confirmed whether or not they are subscribed.
    if (connection != Handle()) return;
    // The dongle names a value by its own handle, as the base takes it.
    if (subscribed_.Contains(handle) &&
        PostCharacteristicChanged(handle, value.data(), static_cast<std::uint32_t>(value.size())))
        device_.HoldReading();
    // Written without waiting for the answer, which this thread would have to read itself.
    if (type == kValueIndicationToConfirm) device_.AttClientIndicateConfirm(connection);
}

void CzorBled112GattClientConnection::ResumeNotifications() {
    // Releases the reader that OnAttributeValue held.
    device_.ResumeReading();
}

void CzorBled112GattClientConnection::OnConnectionStatus(CzorBled112Device*, std::uint8_t connection, std::uint64_t,
                                                         std::int32_t, std::uint8_t, std::uint16_t interval,
                                                         std::uint8_t flags, std::uint16_t latency,
                                                         std::uint16_t timeout) {
    const zorGattConnectionParams params{interval, latency, timeout};
    CzorLock hold(statusLock_);
    // The handle is unknown until TakeHandle runs, so the event is kept for replay.
    if (awaitingHandle_) {
        early_.push_back({connection, false, flags, params});
        return;
    }
    if (connection == Handle()) ApplyStatus(flags, params);
}

void CzorBled112GattClientConnection::ApplyStatus(std::uint8_t flags, const zorGattConnectionParams& params) {
    // Both callers hold statusLock_ when calling this. The latest parameters are stored on every
    // call.
    params_ = params;
    if (State() != zorCommunication::ClientConnected) {
        const std::uint8_t up = kStatusConnected | kStatusCompleted;
        // Before the link counts as connected, the first status with bits 0x01 and 0x04 both set
        // signals connected_, and a later status with bit 0x08 signals parameters_. For example,
        // 0x05 then 0x0D signals both, while a single 0x0D signals only connected_.
        if (!statusSeen_ && (flags & up) == up) {
            statusSeen_ = true;
            if (connected_) connected_->Set();
        } else if (statusSeen_ && (flags & kStatusParametersChanged)) {
            statusSeen_ = false;
            if (parameters_) parameters_->Set();
        }
    } else if (flags & kStatusParametersChanged) {
        // Once connected, each parameter change is posted to the receiver instead.
        auto* message = new CzorBluetoothLeConnectionParamsChangedMessage(ApiBled112, Address());
        Receiver().Post(message);
        message->Release();
    }
}

void CzorBled112GattClientConnection::OnConnectionDisconnected(CzorBled112Device*, std::uint8_t connection) {
    {
        CzorLock hold(statusLock_);
        if (awaitingHandle_) {
            early_.push_back({connection, true, 0, {}});
            return;
        }
        // Posted outside the lock, as TakeHandle also does.
        if (connection != Handle()) return;
    }
    PostDeviceDisconnected();
}

void CzorBled112GattClientConnection::PostDeviceDisconnected() {
    auto* message = new CzorBluetoothLeDeviceDisconnectedMessage(ApiBled112, Address());
    Receiver().Post(message);
    message->Release();
}

std::int32_t CzorBled112GattClientConnection::SubscribeDriver(const zorGattCharacteristic& characteristic,
                                                              std::uintptr_t& subscription) {
    // The value handle is both the key and the subscription token, so a second subscription to the
    // same handle is rejected.
    if (!subscribed_.Add(characteristic.ValueHandle)) return ZOR_ERR_GATT_ALREADY_SUBSCRIBED;
    subscription = characteristic.ValueHandle;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112GattClientConnection::UnsubscribeDriver(std::uintptr_t subscription,
                                                                const zorGattCharacteristic&) {
    // The token is cast back to the 16-bit handle it was made from.
    return subscribed_.Remove(static_cast<std::uint16_t>(subscription)) ? ZOR_ERR_SUCCESS : ZOR_ERR_GATT_NOT_SUBSCRIBED;
}

std::int32_t CzorBled112GattClientConnection::GetConnectionParamsDriver(zorGattConnectionParams& params) {
    CzorLock hold(statusLock_);
    params = params_;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112GattClientConnection::SetConnectionParamsDriver(
    const zorGattPreferredConnectionParams& params) {
    return device_.ConnectionUpdate(Handle(), params.MinInterval, params.MaxInterval, params.Latency,
                                    params.LinkTimeout);
}

std::int32_t CzorBled112GattClientConnection::SetConnectionParamsPresetDriver(std::int32_t preset) {
    struct Preset {
        std::uint16_t intervalMin;
        std::uint16_t intervalMax;
        std::uint16_t timeout;
    };
    // Balanced, power saving, throughput.
    static constexpr Preset kPresets[] = {{24, 48, 400}, {72, 144, 600}, {12, 12, 200}};
    // Valid presets are 0 to 2. For example, preset 1 asks for 72 to 144, which is 90 to 180 ms in
    // the units of the connect constants, with no latency and a 6 s time-out.
    if (preset < 0 || preset >= static_cast<std::int32_t>(std::size(kPresets))) return ZOR_ERR_GATT_UNKNOWN_PRESET;
    const Preset& chosen = kPresets[preset];
    return device_.ConnectionUpdate(Handle(), chosen.intervalMin, chosen.intervalMax, 0, chosen.timeout);
}

std::int32_t CzorBled112GattClientConnection::GetMaxPduSizeDriver(std::uint16_t& size) {
    // Always 23, whatever the link.
    size = 23;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112GattClientConnection::GetConnectionPhyDriver(zorGattConnectionPhy& phy) {
    // Only the uncoded 1M PHY is reported, in both directions.
    phy = {};
    phy.Transmit.IsUncoded1MPhy = true;
    phy.Receive.IsUncoded1MPhy = true;
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
