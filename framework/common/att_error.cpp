#include "framework/common/att_error.h"

#include "framework/common/result_codes.h"

namespace zorCommon {

std::optional<std::int32_t> TranslateAttError(std::uint8_t attError) noexcept {
    switch (attError) {
    case 0x0E:
        return ZOR_ERR_ATT_UNLIKELY_ERROR;
    case 0xFD:
        return ZOR_ERR_ATT_CCCD_IMPROPERLY_CONFIGURED;
    case 0xFE:
        return ZOR_ERR_ATT_PROCEDURE_IN_PROGRESS;
    case 0xFF:
        return ZOR_ERR_ATT_OUT_OF_RANGE;
    default:
        break;
    }
    // 0x0E has its own code out of line, so the codes after it close up by one.
    if (attError >= 0x01 && attError <= 0x0D) {
        return ZOR_ERR_ATT_INVALID_HANDLE + (attError - 0x01);
    }
    if (attError >= 0x0F && attError <= 0x11) {
        return ZOR_ERR_ATT_INSUFFICIENT_ENCRYPTION + (attError - 0x0F);
    }
    return std::nullopt;
}

}  // namespace zorCommon
