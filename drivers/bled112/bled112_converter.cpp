/*
 * Translates the dongle's 16-bit result codes into the framework's signed result codes. A single
 * static method does the work. Exact codes are matched first in the switch, then two contiguous
 * ranges are mapped by offset, and anything else becomes ZOR_ERR_BLED112_UNKNOWN.
 */
#include "drivers/bled112/bled112_converter.h"

#include "drivers/bled112/bled112_result_codes.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

// Several dongle codes can share one framework code; for example, 0x0180, 0x0212 and 0x030A all
// give the invalid-parameter code. No value appears both in the switch and in a range, so the
// order of the two checks changes no result.
std::int32_t CzorBled112Converter::MapResult(std::uint16_t result) {
    switch (result) {
    case 0x0000:
    case 0x0200:
        return ZOR_ERR_SUCCESS;
    case 0x0180:
    case 0x0212:
    case 0x030A:
        return ZOR_ERR_BLED112_INVALID_PARAMETER;
    case 0x0181:
    case 0x020C:
        return ZOR_ERR_BLED112_WRONG_STATE;
    case 0x0182:
    case 0x0207:
        return ZOR_ERR_BLED112_OUT_OF_MEMORY;
    case 0x0205:
        return ZOR_ERR_AUTHENTICATION_FAILURE;
    case 0x0206:
    case 0x0308:
        return ZOR_ERR_PIN_OR_KEY_MISSING;
    case 0x0208:
    case 0x0222:
        return ZOR_ERR_CONNECTION_TIMEOUT;
    case 0x0209:
        return ZOR_ERR_CONNECTION_LIMIT;
    case 0x0213:
        return ZOR_ERR_REMOTE_TERMINATED;
    case 0x0216:
        return ZOR_ERR_LOCAL_HOST_TERMINATED;
    case 0x0228:
    case 0x0404:
        return ZOR_ERR_ATT_INVALID_PDU;
    case 0x023A:
        return ZOR_ERR_CONTROLLER_BUSY;
    case 0x023B:
        return ZOR_ERR_UNACCEPTABLE_CONNECTION_INTERVAL;
    case 0x023C:
        return ZOR_ERR_DIRECTED_ADVERTISING_TIMEOUT;
    case 0x023D:
        return ZOR_ERR_MIC_FAILURE;
    case 0x023E:
        return ZOR_ERR_CONNECTION_FAILED;
    case 0x0301:
        return ZOR_ERR_SMP_PASSKEY_ENTRY_FAILED;
    case 0x0302:
        return ZOR_ERR_SMP_OOB_NOT_AVAILABLE;
    case 0x0303:
        return ZOR_ERR_SMP_AUTHENTICATION_REQUIREMENTS;
    case 0x0304:
        return ZOR_ERR_SMP_CONFIRM_VALUE_FAILED;
    case 0x0305:
        return ZOR_ERR_SMP_PAIRING_NOT_SUPPORTED;
    case 0x0306:
        return ZOR_ERR_SMP_ENCRYPTION_KEY_SIZE;
    case 0x0307:
        return ZOR_ERR_SMP_COMMAND_NOT_SUPPORTED;
    case 0x0309:
        return ZOR_ERR_SMP_REPEATED_ATTEMPTS;
    case 0x0401:
        return ZOR_ERR_ATT_INVALID_HANDLE;
    case 0x0402:
        return ZOR_ERR_ATT_READ_NOT_PERMITTED;
    case 0x0403:
        return ZOR_ERR_GATT_WRITE_NOT_PERMITTED;
    case 0x040E:
        return ZOR_ERR_ATT_UNLIKELY_ERROR;
    case 0x040F:
    case 0x0410:
    case 0x0411:
        // The result is computed by offset, so 0x0410 yields ZOR_ERR_ATT_INSUFFICIENT_ENCRYPTION +
        // 1. This is correct only while the framework codes after that one follow the dongle's
        // order.
        return ZOR_ERR_ATT_INSUFFICIENT_ENCRYPTION + (result - 0x040F);
    case 0x0480:
        return ZOR_ERR_ATT_APPLICATION_ERROR;
    default:
        break;
    }
    // BGAPI errors 0x0183..0x018C and ATT errors 0x05..0x0D run in step with their codes.
    if (result >= 0x0183 && result <= 0x018C) return ZOR_ERR_BLED112_NOT_IMPLEMENTED + (result - 0x0183);
    // This uses the same offset scheme, so 0x0407 yields ZOR_ERR_ATT_INSUFFICIENT_AUTHENTICATION +
    // 2. The values 0x0404 and 0x040E sit just outside the range and are handled by the switch.
    if (result >= 0x0405 && result <= 0x040D) return ZOR_ERR_ATT_INSUFFICIENT_AUTHENTICATION + (result - 0x0405);
    return ZOR_ERR_BLED112_UNKNOWN;
}

}  // namespace zorBluetooth
