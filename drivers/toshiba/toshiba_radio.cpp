/*
 * Drives the vendor Bluetooth stack through the function table. It loads the library, opens the
 * stack's API on the radio's window, and answers the framework's getters and setters mostly with
 * one library call each. WindowCreated and WindowDestroyed open and close the API. Stack events
 * come back as two registered window messages. Power events update available_ and post a status
 * message when it flips. Operation messages wake the pairing and service-search waiters. Library
 * statuses are turned into framework results by Result.
 */
#include "drivers/toshiba/toshiba_radio.h"

#include <cstdio>
#include <cstring>

#include "drivers/toshiba/toshiba_address.h"
#include "drivers/toshiba/toshiba_functions.h"
#include "drivers/toshiba/toshiba_result_codes.h"
#include "drivers/toshiba/toshiba_status.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/result_codes.h"
#include "platform/event.h"
#include "platform/process_id.h"
#include "platform/registered_message.h"

namespace zorBluetooth {
namespace {

std::int32_t Result(std::int32_t status) {
    return ToshibaStatusToResult(status);
}

}  // namespace

CzorToshibaRadio::CzorToshibaRadio(CzorBluetoothManager* manager)
    : CzorBluetoothRadio(manager), searchDone_(std::make_shared<platform::Event>(false)) {}

CzorToshibaRadio::~CzorToshibaRadio() = default;

// %.8X gives at least eight uppercase hex digits, so process 1234 is named
// "ZOR_TOSHIBA_APP_000004D2". The 32-byte buffer holds the 24 characters and the terminator.
std::string CzorToshibaRadio::ApplicationName() {
    char name[32];
    std::snprintf(name, sizeof name, "ZOR_TOSHIBA_APP_%.8X", platform::CurrentProcessId());
    return name;
}

// The folder named by the environment variable is passed to Load along with the library name. Any
// failure to load is reported as ZOR_ERR_API_NOT_FOUND.
std::int32_t CzorToshibaRadio::LoadLibraries() {
    if (!library_.Load(kLibrary, platform::LibraryFolderFromEnvironment(kLibraryFolderVariable)))
        return ZOR_ERR_API_NOT_FOUND;
    return ZOR_ERR_SUCCESS;
}

// Always succeeds: a missing entry point shows up only when it is called, as
// kToshibaMissingEntryPoint.
std::int32_t CzorToshibaRadio::LoadApi() {
    LoadToshibaFunctions(library_);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRadio::InitApi() {
    // A failure from opening the window is returned unchanged. Once the window is open, the radio
    // counts as available only if local info can be read, so a radio that is switched off starts
    // unavailable.
    if (const std::int32_t result = window_.Open(*this, "WindowForToshiba"); result != ZOR_ERR_SUCCESS) return result;
    TosBtLocalInfo info{};
    available_.store(ReadLocalInfo(info) == ZOR_ERR_SUCCESS, std::memory_order_release);
    return ZOR_ERR_SUCCESS;
}

void CzorToshibaRadio::UninitApi() {
    window_.Close();
    available_.store(false, std::memory_order_release);
}

void CzorToshibaRadio::UnloadApi() {
    ClearToshibaFunctions();
}

void CzorToshibaRadio::FreeLibraries() {
    library_.Unload();
}

// Opens the API before registering the messages. Each later failure undoes the earlier steps
// before it returns, so a failed start leaves the API closed. BtNotifyEvent is called directly
// because its status is not its last argument, which ToshibaCall assumes. On failure it is called
// again with mask 0 to cancel before BtCloseAPI. The result of enabling simple pairing is ignored.
std::int32_t CzorToshibaRadio::WindowCreated(const TosBtWindow& window) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    const std::string application = ApplicationName();
    if (const std::int32_t status = ToshibaCall(api.BtOpenAPI, &window, application.c_str()); status != 0)
        return Result(status);
    notifyMessage_ = platform::RegisterMessage(kNotifyMessage);
    operationMessage_ = platform::RegisterMessage(kOperationMessage);
    if (notifyMessage_ == 0 || operationMessage_ == 0) {
        ToshibaCall(api.BtCloseAPI);
        return ZOR_ERR_TOSHIBA_REGISTER_MESSAGE;
    }
    std::int32_t status = kToshibaMissingEntryPoint;
    if (api.BtNotifyEvent != nullptr) {
        status = 0;
        const TosBtBool accepted = api.BtNotifyEvent(TOSBT_EVENT_ALL, &status, &window, notifyMessage_);
        status = ToshibaStatus(accepted, status);
    }
    if (status != 0) {
        std::int32_t ignored = 0;
        if (api.BtNotifyEvent != nullptr) api.BtNotifyEvent(0, &ignored, &window, notifyMessage_);
        ToshibaCall(api.BtCloseAPI);
        return Result(status);
    }
    ToshibaCall(api.BtSetSimplePairingMode, std::uint8_t{1});
    return ZOR_ERR_SUCCESS;
}

// Mirrors WindowCreated's success path: cancels the notifications with mask 0, then closes the
// API.
void CzorToshibaRadio::WindowDestroyed() {
    const zorToshibaFunctions& api = ToshibaFunctions();
    std::int32_t ignored = 0;
    if (api.BtNotifyEvent != nullptr) api.BtNotifyEvent(0, &ignored, &window_.Record(), notifyMessage_);
    ToshibaCall(api.BtCloseAPI);
}

// Runs on the window thread. The operation message's wParam carries the kind the radio gave the
// operation, and lParam carries its step. pairingLock_ is held because the owner thread may
// replace pairingDone_ at the same moment. Both the search end and the attributes end wake the one
// searchDone_ waiter.
void CzorToshibaRadio::WindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == notifyMessage_) {
        if ((wParam & TOSBT_EVENT_POWER) != 0) PowerChanged(wParam);
    } else if (message == operationMessage_) {
        if (wParam == kDiscoveryKind) {
            DiscoveryStep(lParam);
        } else if (wParam == kPairingKind && lParam == TOSBT_PAIRING_ENDED) {
            std::lock_guard hold(pairingLock_);
            if (pairingDone_) pairingDone_->Set();
        } else if ((wParam == kSearchKind && lParam == TOSBT_SEARCH_ENDED) ||
                   (wParam == kAttributesKind && lParam == TOSBT_ATTRIBUTES_ENDED)) {
            searchDone_.Set();
        }
    }
}

// Any power event without the power-on bit counts as unavailable and stops pairing. A power-on
// counts as available only if local info reads. exchange posts a status message only on a real
// change: going from false to true posts once, and a repeated power-on posts nothing.
void CzorToshibaRadio::PowerChanged(std::uintptr_t events) {
    bool available = false;
    if ((events & TOSBT_EVENT_POWER_ON) != 0) {
        TosBtLocalInfo info{};
        available = ReadLocalInfo(info) == ZOR_ERR_SUCCESS;
    } else {
        StopPairing();
    }
    if (available_.exchange(available, std::memory_order_acq_rel) != available)
        Post(new CzorBluetoothStatusChangedMessage(ApiToshiba));
}

// Release follows the Post, so callers hand over a freshly created message and do not touch it
// afterwards.
void CzorToshibaRadio::Post(zorCommon::CzorMessage* message) {
    Receiver().Post(message);
    message->Release();
}

std::int32_t CzorToshibaRadio::ReadLocalInfo(TosBtLocalInfo& info) {
    return Result(ToshibaCall(ToshibaFunctions().BtGetLocalInfo2, &info));
}

std::int32_t CzorToshibaRadio::GetAddress(std::uint64_t& address) {
    TosBtLocalInfo info{};
    const std::int32_t result = ReadLocalInfo(info);
    // The address is 0 whenever local info could not be read.
    address = result == ZOR_ERR_SUCCESS ? FromToshibaAddress(info.Address) : 0;
    return result;
}

std::int32_t CzorToshibaRadio::GetHciVersion(std::uint8_t& version, std::uint16_t& revision) {
    TosBtLocalInfo info{};
    const std::int32_t result = ReadLocalInfo(info);
    // The fields are copied whatever the result. info starts zeroed, so a call that wrote nothing
    // gives zeros.
    version = info.HciVersion;
    revision = info.HciRevision;
    return result;
}

std::int32_t CzorToshibaRadio::GetLmpVersion(std::uint8_t& version, std::uint16_t& subversion) {
    TosBtLocalInfo info{};
    const std::int32_t result = ReadLocalInfo(info);
    version = info.LmpVersion;
    subversion = info.LmpSubversion;
    return result;
}

std::int32_t CzorToshibaRadio::GetManufacturer(std::uint16_t& manufacturer) {
    TosBtLocalInfo info{};
    const std::int32_t result = ReadLocalInfo(info);
    manufacturer = info.Manufacturer;
    return result;
}

std::int32_t CzorToshibaRadio::GetCod(std::uint32_t& cod) {
    cod = 0;
    return Result(ToshibaCall(ToshibaFunctions().BtGetClassOfDevice, &cod));
}

std::int32_t CzorToshibaRadio::SetCod(std::uint32_t cod) {
    return Result(ToshibaCall(ToshibaFunctions().BtSetClassOfDevice, cod));
}

std::int32_t CzorToshibaRadio::GetConnectable(bool& connectable) {
    std::uint8_t mode = 0;
    const std::int32_t result = Result(ToshibaCall(ToshibaFunctions().BtGetConnectabilityMode, &mode));
    // Reports connectable only when the call succeeded and the mode is nonzero; a failure reads as
    // not connectable.
    connectable = result == ZOR_ERR_SUCCESS && mode != 0;
    return result;
}

std::int32_t CzorToshibaRadio::SetConnectable(bool connectable) {
    return Result(ToshibaCall(ToshibaFunctions().BtSetConnectabilityMode, std::uint8_t{connectable}));
}

std::int32_t CzorToshibaRadio::GetDiscoverable(bool& discoverable) {
    std::uint8_t mode = 0;
    const std::int32_t result = Result(ToshibaCall(ToshibaFunctions().BtGetDiscoverabilityMode, &mode));
    discoverable = result == ZOR_ERR_SUCCESS && mode != 0;
    return result;
}

std::int32_t CzorToshibaRadio::SetDiscoverable(bool discoverable) {
    return Result(ToshibaCall(ToshibaFunctions().BtSetDiscoverabilityMode, std::uint8_t{discoverable}));
}

std::int32_t CzorToshibaRadio::GetName(std::string& name) {
    char text[TOSBT_NAME_SIZE] = {};
    const std::int32_t result = Result(ToshibaCall(ToshibaFunctions().BtGetLocalDeviceName, text));
    // text starts zeroed and strnlen is bounded by the buffer, so a name filling all
    // TOSBT_NAME_SIZE bytes without a terminator is still read safely. The name is assigned even
    // on failure, which usually gives an empty string.
    name.assign(text, strnlen(text, sizeof text));
    return result;
}

std::int32_t CzorToshibaRadio::SetName(const std::string& name) {
    // Leaves room for the terminator, so the longest name accepted has TOSBT_NAME_SIZE minus 1
    // characters.
    if (name.size() >= TOSBT_NAME_SIZE) return ZOR_ERR_INVALID_ARGUMENT;
    return Result(ToshibaCall(ToshibaFunctions().BtSetLocalDeviceName, name.c_str()));
}

std::int32_t CzorToshibaRadio::TurnOn() {
    return Result(ToshibaCall(ToshibaFunctions().BtSetPowerSwitch, std::uint8_t{1}));
}

std::int32_t CzorToshibaRadio::TurnOff() {
    return Result(ToshibaCall(ToshibaFunctions().BtSetPowerSwitch, std::uint8_t{0}));
}

// Fixed answers with no library call, matching a stack that handles classic devices only.
std::int32_t CzorToshibaRadio::GetRemoteAddressType(std::uint64_t, std::int32_t& type) {
    type = 0;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRadio::GetRemoteDeviceTypeDriver(std::uint64_t, std::int32_t& type) {
    type = DeviceClassic;
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
