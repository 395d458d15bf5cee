/*
 * Translates an SDK result into the framework's result code. Two contiguous blocks are tested as
 * ranges before the switch. Every other known value has its own case, and any value not listed,
 * negatives included, maps to ZOR_ERR_UNEXPECTED.
 */
#include "drivers/bluesoleil/bluesoleil_errors.h"

#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

// The ATT errors the SDK reports from 2049 on, in ATT-code order.
constexpr std::int32_t kAttFirst = 2049;
// The last SDK value of the block that keeps ATT-code order. Values past it are mapped one by one
// in the switch.
constexpr std::int32_t kAttLastInOrder = 2061;

}  // namespace

std::int32_t BlueSoleilResult(std::int32_t sdkResult) {
    // Maps by offset from ZOR_ERR_ATT_INVALID_HANDLE: 2049 gives ZOR_ERR_ATT_INVALID_HANDLE, and
    // 2052 gives ZOR_ERR_ATT_INVALID_HANDLE + 3.
    if (sdkResult >= kAttFirst && sdkResult <= kAttLastInOrder)
        return ZOR_ERR_ATT_INVALID_HANDLE + (sdkResult - kAttFirst);
    // All four values in this block give the same code, so they are tested as a range rather than
    // as cases.
    if (sdkResult >= 1036 && sdkResult <= 1039) return ZOR_ERR_CONNECTION_REFUSED;
    // Several SDK values share one framework code, so grouped cases fall through to a single
    // return.
    switch (sdkResult) {
    case 0:
        return ZOR_ERR_SUCCESS;
    case 6:
        return ZOR_ERR_API_NOT_LOADED;
    case 192:
        return ZOR_ERR_BLUESOLEIL_HARDWARE;
    case 193:
    case 194:
    case 769:
        return ZOR_ERR_SERVICE_NOT_FOUND;
    case 770:
        return ZOR_ERR_BLUESOLEIL_NO_RESOURCES;
    case 771:
        return ZOR_ERR_BLUESOLEIL_INVALID_STATE;
    case 772:
    case 773:
        return ZOR_ERR_INVALID_ARGUMENT;
    case 774:
    case 775:
    case 1031:
        return ZOR_ERR_OUT_OF_MEMORY;
    case 776:
    case 1041:
    case 1050:
        return ZOR_ERR_NOT_SUPPORTED;
    case 777:
    case 1029:
    case 1030:
    case 1048:
    case 1061:
    case 1065:
        return ZOR_ERR_NOT_AUTHENTICATED;
    case 778:
    case 1035:
        return ZOR_ERR_ALREADY_CONNECTED;
    case 779:
        return ZOR_ERR_BLUESOLEIL_SERVICE_BUSY;
    case 780:
    case 1033:
    case 1034:
        return ZOR_ERR_BLUESOLEIL_NO_CONNECTION;
    case 781:
        return ZOR_ERR_BLUESOLEIL_CONNECTION_LOST;
    case 782:
        return ZOR_ERR_BLUESOLEIL_REMOTE_REFUSED;
    case 783:
        return ZOR_ERR_NOT_FOUND;
    case 1026:
        return ZOR_ERR_BLUESOLEIL_NOT_CONNECTED;
    case 1028:
    case 1032:
    case 1040:
        return ZOR_ERR_TIMEOUT;
    case 1071:
        return ZOR_ERR_ACCESS_DENIED;
    case 2062:
        return ZOR_ERR_ATT_UNLIKELY_ERROR;
    case 2063:
        return ZOR_ERR_ATT_INSUFFICIENT_ENCRYPTION;
    case 2064:
        return ZOR_ERR_ATT_UNSUPPORTED_GROUP_TYPE;
    case 2065:
        return ZOR_ERR_ATT_INSUFFICIENT_RESOURCES;
    case 2281:
        return ZOR_ERR_SMP_CONFIRM_VALUE_FAILED;
    case 2283:
        return ZOR_ERR_BLUESOLEIL_SMP_PAIRING_FAILED;
    case 2284:
        return ZOR_ERR_RADIO_NOT_AVAILABLE;
    case 2285:
        return ZOR_ERR_BLUESOLEIL_SMP_UNSPECIFIED;
    case 2286:
        return ZOR_ERR_CONNECTION_TIMEOUT;
    case 2301:
        return ZOR_ERR_ATT_CCCD_IMPROPERLY_CONFIGURED;
    case 2302:
        return ZOR_ERR_ATT_PROCEDURE_IN_PROGRESS;
    case 2303:
        return ZOR_ERR_ATT_OUT_OF_RANGE;
    // Any value not matched above ends here, including values that lie between the listed ones.
    default:
        return ZOR_ERR_UNEXPECTED;
    }
}

}  // namespace zorBluetooth
