/*
 * Checks FindAdStructure against raw advertising bytes in length-type-value layout. Each case asks
 * for the first shortened-name or complete-name structure and gives the payload it expects, or
 * std::nullopt when no name should be found.
 */
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/bled112/bled112_advertising_data.h"

namespace zorBluetooth {
namespace {

struct AdCase {
    const char* what;
    std::vector<std::uint8_t> data;
    std::optional<std::vector<std::uint8_t>> name;
};

class AdvertisingDataTest : public ::testing::TestWithParam<AdCase> {};

TEST_P(AdvertisingDataTest, FindsTheFirstNameStructureWithinTheData) {
    const AdCase& c = GetParam();
    SCOPED_TRACE(c.what);
    const auto name = FindAdStructure(c.data, kAdTypeShortenedName, kAdTypeCompleteName);
    ASSERT_EQ(name.has_value(), c.name.has_value());
    if (name) {
        EXPECT_EQ(std::vector<std::uint8_t>(name->begin(), name->end()), *c.name);
    }
}

// A length byte counts its type byte plus the payload after it. In {2, 0x01, 0x06, 3, 0x09, 'R',
// '3'}, the 2 covers 0x01 and 0x06, and the 3 covers 0x09, 'R' and '3', so the name is {'R','3'}.
// In the running-past case, a length of 5 would need five more bytes but only three remain.
INSTANTIATE_TEST_SUITE_P(
    Structures, AdvertisingDataTest,
    ::testing::Values(AdCase{"flags then complete name", {2, 0x01, 0x06, 3, 0x09, 'R', '3'}, {{'R', '3'}}},
                      AdCase{"shortened name first wins", {2, 0x08, 'A', 2, 0x09, 'B'}, {{'A'}}},
                      AdCase{"zero-length padding is stepped over", {0, 0, 2, 0x09, 'X'}, {{'X'}}},
                      AdCase{"an empty name", {1, 0x09}, {{}}},
                      AdCase{"a structure running past the end stops the walk", {5, 0x09, 'A', 'B'}, std::nullopt},
                      AdCase{"no name at all", {2, 0x01, 0x06}, std::nullopt}, AdCase{"no data", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<AdCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace zorBluetooth
