/*
 * Checks that FormatAddress prints a 48-bit address as twelve zero-padded uppercase hex digits,
 * most significant byte first, and that FormatAddressColon also separates bytes with colons inside
 * parentheses.
 */
#include <gtest/gtest.h>

#include "framework/bluetooth/address_format.h"

namespace {

using zorBluetooth::FormatAddress;
using zorBluetooth::FormatAddressColon;

TEST(RadioAddress, PrintsTheMostSignificantByteFirst) {
    EXPECT_EQ(FormatAddress(0x0123456789AB), "0123456789AB");
    EXPECT_EQ(FormatAddress(0xA1), "0000000000A1");
    EXPECT_EQ(FormatAddress(0), "000000000000");
    EXPECT_EQ(FormatAddress(0xFFFFFFFFFFFF), "FFFFFFFFFFFF");

    EXPECT_EQ(FormatAddressColon(0x0123456789AB), "(01:23:45:67:89:AB)");
    EXPECT_EQ(FormatAddressColon(0xA1), "(00:00:00:00:00:A1)");
}

}  // namespace
