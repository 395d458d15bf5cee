#include "drivers/bluesoleil/bluesoleil_api.h"
#include "drivers/bluesoleil/bluesoleil_errors.h"
#include "drivers/bluesoleil/bluesoleil_named_lock.h"
#include "drivers/bluesoleil/bluesoleil_radio.h"
#include "framework/common/result_codes.h"

// Discovery: the SDK reports each device and the end through the inquiry callbacks.
namespace zorBluetooth {
namespace {

// The SDK counts an inquiry's length in units of 1.28 seconds.
std::uint16_t InquiryLength(std::uint8_t timeoutSeconds) {
    return static_cast<std::uint16_t>(timeoutSeconds / 1.28);
}

}  // namespace

std::int32_t CzorBlueSoleilRadio::DiscoverClassic(std::uint8_t timeoutSeconds) {
    // The paired devices go before anything the inquiry finds: a quick inquiry could otherwise
    // complete the discovery before they are reported.
    const CzorBlueSoleilNamedLock callbacks(CallbackMutexName());
    discoveryKind_.store(0);
    const BTINT32 result =
        SdkCall(BlueSoleilApi().Btsdk_StartDeviceDiscovery, 0u, std::uint16_t{0}, InquiryLength(timeoutSeconds));
    if (result != BTSDK_OK) return BlueSoleilResult(result);
    if (ReportPaired()) ReportPairedDevices();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRadio::DiscoverLe(std::uint8_t timeoutSeconds) {
    const CzorBlueSoleilNamedLock callbacks(CallbackMutexName());
    discoveryKind_.store(1);
    const zorBlueSoleilApi& api = BlueSoleilApi();
    // An SDK without the call scans for Low Energy devices in every discovery.
    BTINT32 result =
        SdkCall(api.Btsdk_LESetScanEnable, std::uint8_t{BTSDK_LE_SCAN_ON}, std::uint8_t{BTSDK_LE_SCAN_ACTIVE});
    if (result != BTSDK_OK && result != BTSDK_ER_NO_ENTRY) return BlueSoleilResult(result);
    result = SdkCall(api.Btsdk_StartDeviceDiscovery, 0u, std::uint16_t{0}, InquiryLength(timeoutSeconds));
    if (result != BTSDK_OK) return BlueSoleilResult(result);
    if (ReportPaired()) ReportPairedDevices();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRadio::TerminateDiscovery() {
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_StopDeviceDiscovery));
}

}  // namespace zorBluetooth
