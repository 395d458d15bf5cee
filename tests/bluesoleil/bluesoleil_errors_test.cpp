/*
 * Checks BlueSoleilResult, which turns an SDK result into a framework code. Every listed SDK value
 * is checked against its expected code. Several SDK values share one code, and values next to the
 * listed ones, far from them, or negative all fall to the same catch-all code.
 */
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

#include "drivers/bluesoleil/bluesoleil_errors.h"

namespace zorBluetooth {
namespace {

TEST(BlueSoleilErrorsTest, MapsEverySdkResult) {
    // For example, 193, 194 and 769 all map to 0x50036, while 768, which sits between listed
    // values, maps to 0x50015.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0},
        {6, 0x50006},
        {192, 0x50046},
        {193, 0x50036},
        {194, 0x50036},
        {769, 0x50036},
        {770, 0x50017},
        {771, 0x50009},
        {772, 0x10000},
        {773, 0x10000},
        {774, 0x10001},
        {775, 0x10001},
        {1031, 0x10001},
        {776, 0x50014},
        {1041, 0x50014},
        {1050, 0x50014},
        {777, 0x5002A},
        {1029, 0x5002A},
        {1030, 0x5002A},
        {1048, 0x5002A},
        {1061, 0x5002A},
        {1065, 0x5002A},
        {778, 0x50030},
        {1035, 0x50030},
        {779, 0x50018},
        {780, 0x50019},
        {1033, 0x50019},
        {1034, 0x50019},
        {781, 0x5001A},
        {782, 0x5001B},
        {783, 0x50028},
        {1026, 0x50031},
        {1028, 0x50020},
        {1032, 0x50020},
        {1040, 0x50020},
        {1036, 0x5002B},
        {1039, 0x5002B},
        {1071, 0x50029},
        {2049, 0x51000},
        {2055, 0x51006},
        {2061, 0x5100C},
        {2062, 0x5101B},
        {2063, 0x5100D},
        {2064, 0x5100E},
        {2065, 0x5100F},
        {2281, 0x51010},
        {2283, 0x51011},
        {2284, 0x50005},
        {2285, 0x51012},
        {2286, 0x51013},
        {2301, 0x51014},
        {2302, 0x51015},
        {2303, 0x51016},
        // Next to the listed ones, and far off: unexpected.
        {1, 0x50015},
        {768, 0x50015},
        {1027, 0x50015},
        {1042, 0x50015},
        {2048, 0x50015},
        {2066, 0x50015},
        {2282, 0x50015},
        {2304, 0x50015},
        {-1, 0x50015},
    };
    // The SDK value is printed with each failure, so one broken entry does not hide the others.
    for (const auto& [sdk, expected] : cases)
        EXPECT_EQ(BlueSoleilResult(sdk), expected) << "SDK result " << sdk;
}

}  // namespace
}  // namespace zorBluetooth
