/*
 * Checks that zorCommon::TranslateAttError maps each listed ATT error code to its result code, and
 * that codes outside the list give an empty optional so the caller decides. One loop walks the
 * table, and two entries are also checked against their named constants.
 */
#include <gtest/gtest.h>

#include "framework/common/att_error.h"
#include "framework/common/result_codes.h"

namespace {

TEST(TranslateAttError, MapsEveryTableEntry) {
    const struct {
        std::uint8_t att;
        std::int32_t code;
    } table[] = {
        {0x01, 0x51000}, {0x02, 0x51001}, {0x03, 0x51002}, {0x04, 0x51003}, {0x05, 0x51004},
        {0x06, 0x51005}, {0x07, 0x51006}, {0x08, 0x51007}, {0x09, 0x51008}, {0x0A, 0x51009},
        {0x0B, 0x5100A}, {0x0C, 0x5100B}, {0x0D, 0x5100C}, {0x0E, 0x5101B}, {0x0F, 0x5100D},
        {0x10, 0x5100E}, {0x11, 0x5100F}, {0xFD, 0x51014}, {0xFE, 0x51015}, {0xFF, 0x51016},
    };
    // The codes rise with the ATT value except at 0x0E, which maps to 0x5101B; 0x0F then resumes
    // the sequence at 0x5100D.
    for (const auto& entry : table) {
        EXPECT_EQ(zorCommon::TranslateAttError(entry.att), entry.code) << "ATT " << int(entry.att);
    }
    EXPECT_EQ(zorCommon::TranslateAttError(0x0E), ZOR_ERR_ATT_UNLIKELY_ERROR);
    EXPECT_EQ(zorCommon::TranslateAttError(0x0F), ZOR_ERR_ATT_INSUFFICIENT_ENCRYPTION);
}

TEST(TranslateAttError, LeavesCodesOutsideTheTableToTheCaller) {
    // The probes are zero, the first value after 0x11, and points across the gap up to 0xFC, just
    // below the top entries.
    for (std::uint8_t att : {0x00, 0x12, 0x80, 0x9F, 0xFC}) {
        EXPECT_FALSE(zorCommon::TranslateAttError(att).has_value()) << "ATT " << int(att);
    }
}

}  // namespace
