/*
 * Turns the SDK's callbacks into framework messages or named-event signals. Each handler takes the
 * callback mutex, then reads the process radio, and returns when the mutex was not taken, the
 * radio is null or the event is null. Connection and GATT-link events post nothing: they set a
 * named event that a waiting thread made, keyed by an SDK handle.
 */
#include <string>

#include "drivers/bluesoleil/bluesoleil_api.h"
#include "drivers/bluesoleil/bluesoleil_errors.h"
#include "drivers/bluesoleil/bluesoleil_event_names.h"
#include "drivers/bluesoleil/bluesoleil_named_lock.h"
#include "drivers/bluesoleil/bluesoleil_radio.h"
#include "drivers/bluesoleil/bluesoleil_values.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

// What the SDK reports on its own threads: each callback holds the callback mutex while it uses
// the process radio, so that none runs on a radio that is closing.
namespace zorBluetooth {
namespace {

// 0 stands for no address: callers drop events whose device the SDK cannot resolve.
std::uint64_t DeviceAddress(BTDEVHDL device) {
    std::uint8_t bytes[6] = {};
    if (SdkCall(BlueSoleilApi().Btsdk_GetRemoteDeviceAddress, device, bytes) != BTSDK_OK) return 0;
    return AddressFromSdk(bytes);
}

// Sets the named event when someone made it; nobody waits for an event that does not exist.
bool Signal(const std::string& name) {
    // Opens an existing event and never creates one, so false means no thread is waiting under
    // that name.
    const auto event = zorSync::OpenNamedEvent(name);
    if (!event) return false;
    event->Set();
    return true;
}

}  // namespace

std::string CzorBlueSoleilRadio::CallbackMutexName() {
    // Built from kName alone, so the callbacks and the discovery methods all name the same mutex.
    return std::string("BluetoothRadio_") + kName;
}

CzorBlueSoleilRadio* CzorBlueSoleilRadio::ProcessRadio() {
    return processRadio_.load();
}

void CzorBlueSoleilRadio::Post(zorCommon::CzorMessage* message) {
    // Each caller passes a message just made with new; after posting, this drops that reference,
    // so callers never release it.
    Receiver().Post(message);
    message->Release();
}

void CzorBlueSoleilRadio::OnStatus(std::uint32_t status) {
    const CzorBlueSoleilNamedLock lock(CallbackMutexName());
    CzorBlueSoleilRadio* radio = ProcessRadio();
    // The radio is read only after the lock is taken; only a changed status is posted.
    if (!lock.Held() || radio == nullptr || status != BTSDK_STATUS_CHANGED) return;
    radio->Post(new CzorBluetoothStatusChangedMessage(ApiBlueSoleil));
}

bool CzorBlueSoleilRadio::Reportable(std::uint32_t type) const {
    const int kind = discoveryKind_.load();
    // Dual-mode devices are reported in both discoveries; otherwise the type must match, so a
    // classic device during an LE discovery (kind 1) is dropped.
    return type == BTSDK_DEVTYPE_DUAL || (kind == 1 && type == BTSDK_DEVTYPE_LE) ||
           (kind == 0 && type == BTSDK_DEVTYPE_CLASSIC);
}

void CzorBlueSoleilRadio::OnInquiryResult(const BtsdkEvent* event) {
    const CzorBlueSoleilNamedLock lock(CallbackMutexName());
    CzorBlueSoleilRadio* radio = ProcessRadio();
    if (!lock.Held() || radio == nullptr || event == nullptr) return;
    const std::uint64_t address = DeviceAddress(event->device);
    std::uint32_t type = 0;
    if (address == 0 || SdkCall(BlueSoleilApi().Btsdk_GetRemoteDeviceType, event->device, &type) != BTSDK_OK) return;
    if (radio->Reportable(type)) radio->Post(new CzorBluetoothDeviceFoundMessage(ApiBlueSoleil, address));
}

void CzorBlueSoleilRadio::OnInquiryComplete(const BtsdkEvent*) {
    const CzorBlueSoleilNamedLock lock(CallbackMutexName());
    CzorBlueSoleilRadio* radio = ProcessRadio();
    if (!lock.Held() || radio == nullptr) return;
    // DiscoverLe turned LE scanning on; it is turned off once the inquiry ends.
    if (radio->discoveryKind_.load() == 1)
        SdkCall(BlueSoleilApi().Btsdk_LESetScanEnable, std::uint8_t{BTSDK_LE_SCAN_OFF},
                std::uint8_t{BTSDK_LE_SCAN_ACTIVE});
    // The completion carries a failure when the radio is no longer available by the time the
    // inquiry ends.
    const std::int32_t result = radio->IsAvailableDriver() ? ZOR_ERR_SUCCESS : ZOR_ERR_RADIO_NOT_AVAILABLE;
    radio->Post(new CzorBluetoothDiscoveringCompletedMessage(ApiBlueSoleil, result));
}

void CzorBlueSoleilRadio::OnPairingEvent(const BtsdkEvent* event) {
    const CzorBlueSoleilNamedLock lock(CallbackMutexName());
    CzorBlueSoleilRadio* radio = ProcessRadio();
    if (!lock.Held() || radio == nullptr || event == nullptr) return;
    const std::uint64_t address = DeviceAddress(event->device);
    if (address == 0) return;
    switch (event->id) {
    case BTSDK_EVENT_PIN_CODE_REQ:
        radio->Post(new CzorBluetoothPinRequestMessage(ApiBlueSoleil, address));
        break;
    case BTSDK_EVENT_IO_CAP_REQ:
        radio->Post(new CzorBluetoothIoCapRequestMessage(ApiBlueSoleil, address));
        break;
    case BTSDK_EVENT_USER_CONFIRM_REQ:
        // For this event and the passkey notification, value carries the number to compare or
        // display.
        radio->Post(new CzorBluetoothNumericComparisonMessage(ApiBlueSoleil, address, event->value));
        break;
    case BTSDK_EVENT_PASSKEY_REQ:
        radio->Post(new CzorBluetoothPasskeyRequestMessage(ApiBlueSoleil, address));
        break;
    case BTSDK_EVENT_PASSKEY_NOTIFY:
        radio->Post(new CzorBluetoothPasskeyNotificationMessage(ApiBlueSoleil, address, event->value));
        break;
    case BTSDK_EVENT_REM_OOB_DATA_REQ:
        radio->Post(new CzorBluetoothOobDataRequestMessage(ApiBlueSoleil, address));
        break;
    case BTSDK_EVENT_AUTHENTICATION:
        // A pairing of ours reports when Btsdk_PairDevice returns; this one the device began.
        if (radio->pairingDevice_.load() != event->device)
            radio->Post(new CzorBluetoothAuthenticationCompletedMessage(
                ApiBlueSoleil, address, BlueSoleilResult(static_cast<std::int32_t>(event->value))));
        break;
    default:
        break;
    }
}

void CzorBlueSoleilRadio::OnConnectionEvent(const BtsdkEvent* event) {
    const CzorBlueSoleilNamedLock lock(CallbackMutexName());
    if (!lock.Held() || ProcessRadio() == nullptr || event == nullptr) return;
    // Serialises the signal against connection set-up, which holds the same mutex; it is taken
    // after the callback mutex.
    const CzorBlueSoleilNamedLock connections(kConnectionsMutex);
    if (event->kind == BTSDK_CONNECTION_OPENED) {
        Signal(BlueSoleilConnectEventName(event->server));
    } else if (event->kind == BTSDK_CONNECTION_CLOSED) {
        // The server-side event, keyed by the server handle, is tried first; only when nobody made
        // one is the client event, keyed by the connection handle, set.
        if (!Signal(BlueSoleilDisconnectServerEventName(event->server)))
            Signal(BlueSoleilDisconnectClientEventName(event->connection));
    }
}

void CzorBlueSoleilRadio::OnGattLinkEvent(const BtsdkEvent* event) {
    const CzorBlueSoleilNamedLock lock(CallbackMutexName());
    if (!lock.Held() || ProcessRadio() == nullptr || event == nullptr) return;
    // Only a lost link is signalled; other GATT link changes are ignored.
    if (event->kind == BTSDK_GATT_LINK_LOST) Signal(BlueSoleilDisconnectGattClientEventName(event->device));
}

}  // namespace zorBluetooth
