/*
 * Drives the BlueSoleil SDK's lifecycle and the local radio's properties through the table
 * BlueSoleilApi returns, translating each SDK result with BlueSoleilResult. InitApi starts a
 * thread of its own that runs Btsdk_Init, reports through sdkReady_, then waits on sdkStop_ until
 * UninitApi has it run Btsdk_Done, so both calls happen on that one thread. StartAuthentication
 * records each SDK callback it registers, and StopAuthentication undoes exactly those. The static
 * processRadio_ is how the static callbacks reach this object.
 */
#include "drivers/bluesoleil/bluesoleil_radio.h"

#include <algorithm>
#include <cstring>

#include "drivers/bluesoleil/bluesoleil_api.h"
#include "drivers/bluesoleil/bluesoleil_errors.h"
#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "drivers/bluesoleil/bluesoleil_values.h"
#include "framework/bluetooth/manager.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

// Opening and closing the SDK, and the local radio's own properties.
namespace zorBluetooth {
namespace {

// HCI Write Simple Pairing Mode, as the SDK numbers its commands.
constexpr std::uint32_t kWriteSimplePairingMode = 131;

}  // namespace

// Read by the static SDK callbacks, which have no object of their own; set by SetInstance and null
// again after ClearInstance.
std::atomic<CzorBlueSoleilRadio*> CzorBlueSoleilRadio::processRadio_{nullptr};

CzorBlueSoleilRadio::CzorBlueSoleilRadio(CzorBluetoothManager* manager) : CzorBluetoothRadio(manager) {}

CzorBlueSoleilRadio::~CzorBlueSoleilRadio() {
    // The pairing thread is joined before UninitApi makes the SDK thread call Btsdk_Done, so the
    // SDK stays started while that thread may still run.
    StopThreads();
    UninitApi();
}

std::int32_t CzorBlueSoleilRadio::SetInstance() {
    processRadio_.store(this);
    return ZOR_ERR_SUCCESS;
}

void CzorBlueSoleilRadio::ClearInstance() {
    processRadio_.store(nullptr);
}

std::int32_t CzorBlueSoleilRadio::LoadLibraries() {
    return LoadBlueSoleilLibraries() ? ZOR_ERR_SUCCESS : ZOR_ERR_API_NOT_FOUND;
}

std::int32_t CzorBlueSoleilRadio::LoadApi() {
    return FillBlueSoleilApi() ? ZOR_ERR_SUCCESS : ZOR_ERR_API_NOT_LOADED;
}

void CzorBlueSoleilRadio::UnloadApi() {
    ClearBlueSoleilApi();
}

std::int32_t CzorBlueSoleilRadio::InitApi() {
    sdkReady_ = zorSync::CreateManualResetEvent();
    sdkStop_ = zorSync::CreateManualResetEvent();
    // If either event could not be made, both are dropped, so no half-built state is left and
    // UninitApi, finding no thread, does nothing.
    if (!sdkReady_ || !sdkStop_) {
        sdkReady_.reset();
        sdkStop_.reset();
        return ZOR_ERR_BLUESOLEIL_SDK_EVENTS;
    }
    // The thread uses this object through the capture, so it must be joined before the radio goes,
    // as UninitApi and the destructor do.
    sdkThread_ = platform::Thread::Start([this] { SdkThread(); });
    if (!sdkThread_) {
        sdkReady_.reset();
        sdkStop_.reset();
        return ZOR_ERR_BLUESOLEIL_SDK_THREAD;
    }
    // Blocks until SdkThread has run Btsdk_Init and set sdkReady_; sdkStatus_ is written before
    // that Set, so it is read only after it.
    sdkReady_->WaitForever();
    const std::int32_t status = sdkStatus_;
    // On failure SdkThread returns right after setting sdkReady_, so the join below ends at once
    // and the radio is left as before InitApi.
    if (status != ZOR_ERR_SUCCESS) {
        sdkThread_->Wait(platform::kInfinite);
        sdkThread_.reset();
        sdkReady_.reset();
        sdkStop_.reset();
    }
    return status;
}

// The SDK is started and finished on this one thread, which lives while the radio is open.
void CzorBlueSoleilRadio::SdkThread() {
    const zorBlueSoleilApi& api = BlueSoleilApi();
    sdkStatus_ = SdkCall(api.Btsdk_Init) == BTSDK_OK ? ZOR_ERR_SUCCESS : ZOR_ERR_BLUESOLEIL_INIT_FAILED;
    const bool started = sdkStatus_ == ZOR_ERR_SUCCESS;
    sdkReady_->Set();
    if (!started) return;
    // Waits until UninitApi sets sdkStop_, so that Btsdk_Done runs on the same thread as
    // Btsdk_Init.
    sdkStop_->WaitForever();
    SdkCall(api.Btsdk_Done);
}

void CzorBlueSoleilRadio::UninitApi() {
    // No thread means InitApi failed or UninitApi already ran; the early return makes a second
    // call, as from the destructor, do nothing.
    if (!sdkThread_) return;
    sdkStop_->Set();
    sdkThread_->Wait(platform::kInfinite);
    sdkThread_.reset();
    sdkReady_.reset();
    sdkStop_.reset();
}

void CzorBlueSoleilRadio::StopThreads() {
    if (!pairingThread_) return;
    pairingThread_->Wait(platform::kInfinite);
    pairingThread_.reset();
}

std::int32_t CzorBlueSoleilRadio::StartAuthentication() {
    const zorBlueSoleilApi& api = BlueSoleilApi();
    // Undoes every registration recorded so far, then translates the SDK's failure code.
    const auto fail = [this](BTINT32 result) {
        StopAuthentication();
        return BlueSoleilResult(result);
    };

    BTINT32 result = SdkCall(api.Btsdk_RegisterGetStatusInfoCB4ThirdParty, &CzorBlueSoleilRadio::OnStatus);
    if (result != BTSDK_OK) return BlueSoleilResult(result);
    statusRegistered_ = true;
    if ((result = SdkCall(api.Btsdk_SetStatusInfoFlag, BTSDK_STATUS_FLAG_ALL)) != BTSDK_OK) return fail(result);

    const auto registerThirdParty = [&](std::uint32_t event, BtsdkEventHandler handler) {
        const BtsdkCallback callback{event, handler};
        const BTINT32 registered = SdkCall(api.Btsdk_RegisterCallback4ThirdParty, &callback);
        // An event goes on the list only when its registration succeeded, so StopAuthentication
        // unregisters just those.
        if (registered == BTSDK_OK) thirdPartyEvents_.push_back(event);
        return registered;
    };
    if ((result = registerThirdParty(BTSDK_EVENT_INQUIRY_RESULT, &CzorBlueSoleilRadio::OnInquiryResult)) != BTSDK_OK ||
        (result = registerThirdParty(BTSDK_EVENT_INQUIRY_COMPLETE, &CzorBlueSoleilRadio::OnInquiryComplete)) !=
            BTSDK_OK)
        return fail(result);

    if (Manager()->HandlePairing()) {
        static constexpr std::uint32_t kPairingEvents[] = {BTSDK_EVENT_PIN_CODE_REQ,     BTSDK_EVENT_IO_CAP_REQ,
                                                           BTSDK_EVENT_USER_CONFIRM_REQ, BTSDK_EVENT_PASSKEY_REQ,
                                                           BTSDK_EVENT_AUTHENTICATION,   BTSDK_EVENT_PASSKEY_NOTIFY,
                                                           BTSDK_EVENT_REM_OOB_DATA_REQ};
        for (const std::uint32_t event : kPairingEvents) {
            const BtsdkCallback callback{event, &CzorBlueSoleilRadio::OnPairingEvent};
            // High priority is tried first; when the SDK refuses it, the same callback is
            // registered at low priority, and only a second failure aborts.
            result = SdkCall(api.Btsdk_RegisterCallbackEx, &callback, BTSDK_CALLBACK_PRIORITY_HIGH);
            if (result != BTSDK_OK)
                result = SdkCall(api.Btsdk_RegisterCallbackEx, &callback, BTSDK_CALLBACK_PRIORITY_LOW);
            if (result != BTSDK_OK) return fail(result);
            pairingEvents_.push_back(event);
        }
    }

    if ((result = registerThirdParty(BTSDK_EVENT_CONNECTION, &CzorBlueSoleilRadio::OnConnectionEvent)) != BTSDK_OK ||
        (result = registerThirdParty(BTSDK_EVENT_GATT_LINK, &CzorBlueSoleilRadio::OnGattLinkEvent)) != BTSDK_OK)
        return fail(result);
    return ZOR_ERR_SUCCESS;
}

void CzorBlueSoleilRadio::StopAuthentication() {
    const zorBlueSoleilApi& api = BlueSoleilApi();
    // In the reverse of the registration order, so that a failed registration undoes only its
    // earlier steps.
    const auto unregisterThirdParty = [&](std::uint32_t event) {
        // std::erase returns how many entries it removed; 0 means the event was never registered,
        // so the SDK is not called. A null handler takes the event off.
        if (std::erase(thirdPartyEvents_, event) == 0) return;
        const BtsdkCallback callback{event, nullptr};
        SdkCall(api.Btsdk_RegisterCallback4ThirdParty, &callback);
    };
    unregisterThirdParty(BTSDK_EVENT_GATT_LINK);
    unregisterThirdParty(BTSDK_EVENT_CONNECTION);
    for (auto event = pairingEvents_.rbegin(); event != pairingEvents_.rend(); ++event) {
        const BtsdkCallback callback{*event, nullptr};
        SdkCall(api.Btsdk_RegisterCallbackEx, &callback, BTSDK_CALLBACK_PRIORITY_HIGH);
    }
    pairingEvents_.clear();
    unregisterThirdParty(BTSDK_EVENT_INQUIRY_COMPLETE);
    unregisterThirdParty(BTSDK_EVENT_INQUIRY_RESULT);
    if (statusRegistered_) {
        SdkCall(api.Btsdk_RegisterGetStatusInfoCB4ThirdParty, static_cast<BtsdkStatusHandler>(nullptr));
        statusRegistered_ = false;
    }
}

std::int32_t CzorBlueSoleilRadio::GetAddress(std::uint64_t& address) {
    address = 0;
    std::uint8_t bytes[6] = {};
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GetLocalDeviceAddress, bytes);
    if (result == BTSDK_OK) address = AddressFromSdk(bytes);
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilRadio::GetCod(std::uint32_t& cod) {
    cod = 0;
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_GetLocalDeviceClass, &cod));
}

std::int32_t CzorBlueSoleilRadio::SetCod(std::uint32_t cod) {
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_SetLocalDeviceClass, cod));
}

// Reads the whole discovery-mode word and tests one bit: with a mode of 0b0110 and a bit of
// 0b0100, set becomes true.
std::int32_t CzorBlueSoleilRadio::DiscoveryMode(std::uint16_t bit, bool& set) {
    set = false;
    std::uint16_t mode = 0;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GetDiscoveryMode, &mode);
    if (result == BTSDK_OK) set = (mode & bit) != 0;
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilRadio::ChangeDiscoveryMode(std::uint16_t bit, bool set) {
    std::uint16_t mode = 0;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GetDiscoveryMode, &mode);
    if (result != BTSDK_OK) return BlueSoleilResult(result);
    // Changes only the given bit: a mode of 0b0110 with bit 0b0100 cleared becomes 0b0010. The
    // read and the write are two separate SDK calls.
    mode = set ? static_cast<std::uint16_t>(mode | bit) : static_cast<std::uint16_t>(mode & ~bit);
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_SetDiscoveryMode, mode));
}

std::int32_t CzorBlueSoleilRadio::GetConnectable(bool& connectable) {
    return DiscoveryMode(BTSDK_CONNECTABLE, connectable);
}

std::int32_t CzorBlueSoleilRadio::GetDiscoverable(bool& discoverable) {
    return DiscoveryMode(BTSDK_DISCOVERABLE, discoverable);
}

std::int32_t CzorBlueSoleilRadio::SetConnectable(bool connectable) {
    return ChangeDiscoveryMode(BTSDK_CONNECTABLE, connectable);
}

std::int32_t CzorBlueSoleilRadio::SetDiscoverable(bool discoverable) {
    return ChangeDiscoveryMode(BTSDK_DISCOVERABLE, discoverable);
}

std::int32_t CzorBlueSoleilRadio::LmpInfo(BtsdkLmpInfo& info) {
    // Zeroed before the call, so the getters below copy zeros from any field the SDK leaves
    // unwritten; they copy the fields even when the call fails.
    info = {};
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_GetLocalLMPInfo, &info));
}

std::int32_t CzorBlueSoleilRadio::GetHciVersion(std::uint8_t& version, std::uint16_t& revision) {
    BtsdkLmpInfo info;
    const std::int32_t result = LmpInfo(info);
    version = info.hci_version;
    revision = info.hci_revision;
    return result;
}

std::int32_t CzorBlueSoleilRadio::GetLmpVersion(std::uint8_t& version, std::uint16_t& subversion) {
    BtsdkLmpInfo info;
    const std::int32_t result = LmpInfo(info);
    version = info.lmp_version;
    subversion = info.lmp_subversion;
    return result;
}

std::int32_t CzorBlueSoleilRadio::GetManufacturer(std::uint16_t& manufacturer) {
    BtsdkLmpInfo info;
    const std::int32_t result = LmpInfo(info);
    manufacturer = info.manufacturer;
    return result;
}

std::int32_t CzorBlueSoleilRadio::GetName(std::string& name) {
    name.clear();
    // The extra byte beyond BTSDK_NAME_LENGTH leaves room for a terminating zero.
    char buffer[BTSDK_NAME_LENGTH + 1] = {};
    std::uint16_t length = BTSDK_NAME_LENGTH;
    const BTINT32 result = SdkCall(BlueSoleilApi().Btsdk_GetLocalName, buffer, &length);
    // The reported length is capped at the buffer's limit and strnlen then stops at the first
    // zero: if the SDK writes abc and reports 8, the name is abc.
    if (result == BTSDK_OK) name.assign(buffer, strnlen(buffer, std::min<std::size_t>(length, BTSDK_NAME_LENGTH)));
    return BlueSoleilResult(result);
}

std::int32_t CzorBlueSoleilRadio::SetName(const std::string& name) {
    // Names longer than BTSDK_NAME_LENGTH are cut to that many characters; the SDK gets the count
    // separately from the text.
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), BTSDK_NAME_LENGTH));
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_SetLocalName, name.c_str(), length));
}

std::int32_t CzorBlueSoleilRadio::TurnOn() {
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_StartBluetooth));
}

std::int32_t CzorBlueSoleilRadio::TurnOff() {
    if (!SdkYes(BlueSoleilApi().Btsdk_IsSDKInitialized)) return ZOR_ERR_API_NOT_LOADED;
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_StopBluetooth));
}

bool CzorBlueSoleilRadio::IsAvailableDriver() {
    const zorBlueSoleilApi& api = BlueSoleilApi();
    // Available only when the SDK is initialised, Bluetooth is ready and hardware exists, stopping
    // at the first no.
    return SdkYes(api.Btsdk_IsSDKInitialized) && SdkYes(api.Btsdk_IsBluetoothReady) &&
           SdkYes(api.Btsdk_IsBluetoothHardwareExisted);
}

bool CzorBlueSoleilRadio::GetStatus2() {
    return SdkYes(BlueSoleilApi().Btsdk_IsBluetoothHardwareExisted);
}

std::int32_t CzorBlueSoleilRadio::GetSimplePairingSupported(bool& supported) {
    supported = false;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRadio::SetSimplePairingMode(bool enabled) {
    // Refused unless the manager handles pairing, the same condition under which
    // StartAuthentication registers the pairing callbacks.
    if (!Manager()->HandlePairing()) return ZOR_ERR_AUTHENTICATION_NOT_STARTED;
    const std::uint8_t mode = enabled ? 1 : 0;
    std::uint8_t status = 0;
    // One parameter byte, 1 to enable or 0 to disable, and room for one status byte; only the
    // SDK's result is translated.
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_ExecuteHCICommandEx, kWriteSimplePairingMode, std::uint8_t{1},
                                    &mode, std::uint8_t{1}, &status));
}

}  // namespace zorBluetooth
