/*
 * Checks ToshibaStatusToResult against a table of library status values and the framework result
 * each must give. The cases cover both ends of each status range, every single mapped value and
 * neighbours just outside the ranges. Any status outside the table must come back as
 * ZOR_ERR_UNEXPECTED. Each case runs as its own parameterized test and prints its status when it
 * fails.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "drivers/toshiba/toshiba_result_codes.h"
#include "drivers/toshiba/toshiba_status.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

// One library status and the framework result it must map to.
struct StatusCase {
    std::int32_t status;
    std::int32_t result;
};

// Both ends of every range, each single value, and values just outside the ranges.
constexpr StatusCase kCases[] = {
    {0, ZOR_ERR_SUCCESS},
    {2000, 0x50068},
    {-2012, 0x50068},
    {-1995, 0x50068},
    {-0xFFFF, ZOR_ERR_API_NOT_LOADED},
    {-3005, 0x50007},
    {-3001, 0x50007},
    {-3004, 0x50009},
    {-3003, 0x50009},
    {-3000, 0x50009},
    {-3002, 0x50065},
    {-1076, 0x50065},
    {-1994, ZOR_ERR_OUT_OF_MEMORY},
    {-4, ZOR_ERR_OUT_OF_MEMORY},
    {-1106, 0x50067},
    {-1105, 0x50067},
    {-1104, 0x50067},
    {-1100, 0x50067},
    {-1099, 0x50067},
    {-1086, 0x50066},
    {-1038, ZOR_ERR_TIMEOUT},
    {-1037, ZOR_ERR_NOT_AUTHENTICATED},
    {-1036, 0x50064},
    {-1035, 0x50063},
    {-1025, 0x50062},
    {-1019, 0x50061},
    {-1015, 0x50060},
    {-1014, 0x5005F},
    {-1013, 0x5005E},
    {-1010, 0x5005D},
    {-1009, 0x5005C},
    {-1008, 0x5005B},
    {-1007, 0x5005A},
    {-1006, 0x50059},
    {-1005, 0x5004B},
    {-1004, ZOR_ERR_ADDRESS_IN_USE},
    {-1003, 0x50017},
    {-3, 0x50017},
    {-1002, 0x50058},
    {-1001, 0x50057},
    {-1000, 0x50053},
    {-11, 0x5004F},
    {-10, 0x50022},
    {-9, ZOR_ERR_INVALID_ARGUMENT},
    {-7, 0x50023},
    {-2, ZOR_ERR_RADIO_NOT_OPENED},
    // Not in the table.
    {-1, ZOR_ERR_UNEXPECTED},
    {1, ZOR_ERR_UNEXPECTED},
    {1999, ZOR_ERR_UNEXPECTED},
    {-2013, ZOR_ERR_UNEXPECTED},
    {-1994 + 1, ZOR_ERR_UNEXPECTED},
    {-1107, ZOR_ERR_UNEXPECTED},
    {-1103, ZOR_ERR_UNEXPECTED},
    {-1101, ZOR_ERR_UNEXPECTED},
    {-1098, ZOR_ERR_UNEXPECTED},
    {-3006, ZOR_ERR_UNEXPECTED},
    {-0xFFFE, ZOR_ERR_UNEXPECTED},
};

class ToshibaStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ToshibaStatusTest, MapsToTheFrameworkCode) {
    EXPECT_EQ(ToshibaStatusToResult(GetParam().status), GetParam().result) << "status " << GetParam().status;
}

// ValuesIn makes one test per entry in kCases, so adding a row adds a case.
INSTANTIATE_TEST_SUITE_P(Table, ToshibaStatusTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace zorBluetooth
