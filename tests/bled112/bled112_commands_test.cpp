/*
 * Tests the BLED112 command functions on a simulated dongle that records each command it receives
 * and answers it. SetUp opens the device and connects to an R37, keeping the handle in c_. One
 * test runs each command and checks the identifier, the raw parameter bytes and the mapped result
 * code. The other checks values read from responses.
 */
#include <gtest/gtest.h>

#include <functional>

#include "drivers/bled112/bgapi_identifiers.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "tests/bled112/simulated_dongle.h"

namespace zorBluetooth {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Bled112Commands : public SimulatedDongle {
protected:
    void SetUp() override {
        SimulatedDongle::SetUp();
        ASSERT_EQ(Open(), ZOR_ERR_SUCCESS);
        c_ = ConnectR37();
    }

    // 0xFF until SetUp stores the real handle.
    std::uint8_t c_ = 0xFF;
};

// Each command reaches the dongle with its parameters in wire order, and its result comes back
// mapped.
TEST_F(Bled112Commands, SendTheirParametersInWireOrder) {
    // The cases run in order against the same dongle, so "disconnect again" sees the connection
    // already closed. Multi-byte values go out low byte first: 400 is 0x0190 and becomes 0x90,
    // 0x01; 123456 is 0x0001E240 and becomes 0x40, 0xE2, 0x01, 0x00.
    const struct {
        const char* name;
        std::function<std::int32_t()> call;
        std::uint16_t identifier;
        Bytes parameters;
        std::int32_t code;
    } cases[] = {
        {"connection update",
         [&] { return device_.ConnectionUpdate(c_, 24, 48, 0, 400); },
         kBgapiConnectionUpdate,
         {c_, 24, 0, 48, 0, 0, 0, 0x90, 0x01},
         ZOR_ERR_SUCCESS},
        {"encrypt start",
         [&] { return device_.SmEncryptStart(c_, 1); },
         kBgapiSmEncryptStart,
         {c_, 1},
         ZOR_ERR_SUCCESS},
        {"set bondable mode",
         [&] { return device_.SmSetBondableMode(1); },
         kBgapiSmSetBondableMode,
         {1},
         ZOR_ERR_SUCCESS},
        {"delete bonding",
         [&] { return device_.SmDeleteBonding(5); },
         kBgapiSmDeleteBonding,
         {5},
         ZOR_ERR_BLED112_INVALID_PARAMETER},
        {"set parameters",
         [&] { return device_.SmSetParameters(1, 7, 4); },
         kBgapiSmSetParameters,
         {1, 7, 4},
         ZOR_ERR_SUCCESS},
        {"passkey entry",
         [&] { return device_.SmPasskeyEntry(c_, 123456); },
         kBgapiSmPasskeyEntry,
         {c_, 0x40, 0xE2, 0x01, 0x00},
         ZOR_ERR_BLED112_WRONG_STATE},
        {"set out-of-band data", [&] { return device_.SmSetOobData({}); }, kBgapiSmSetOobData, {0}, ZOR_ERR_SUCCESS},
        {"set mode", [&] { return device_.GapSetMode(4, 0); }, kBgapiGapSetMode, {4, 0}, ZOR_ERR_SUCCESS},
        {"set scan parameters",
         [&] { return device_.GapSetScanParameters(0x00BD, 0x001D, 1); },
         kBgapiGapSetScanParameters,
         {0xBD, 0x00, 0x1D, 0x00, 1},
         ZOR_ERR_SUCCESS},
        {"set advertising parameters",
         [&] { return device_.GapSetAdvParameters(160, 160, 7); },
         kBgapiGapSetAdvParameters,
         {160, 0, 160, 0, 7},
         ZOR_ERR_SUCCESS},
        {"set advertising data",
         [&] {
             // Byte arrays go out with their length in front: {0, 3, 0x02, 0x01, 0x04} here, and a
             // single 0 for the empty out-of-band data.
             return device_.GapSetAdvData(0, Bytes{0x02, 0x01, 0x04});
         },
         kBgapiGapSetAdvData,
         {0, 3, 0x02, 0x01, 0x04},
         ZOR_ERR_SUCCESS},
        {"discover", [&] { return device_.GapDiscover(2); }, kBgapiGapDiscover, {2}, ZOR_ERR_SUCCESS},
        {"end procedure", [&] { return device_.GapEndProcedure(); }, kBgapiGapEndProcedure, {}, ZOR_ERR_SUCCESS},
        {"disconnect",
         [&] { return device_.ConnectionDisconnect(c_); },
         kBgapiConnectionDisconnect,
         {c_},
         ZOR_ERR_SUCCESS},
        {"disconnect again",
         [&] { return device_.ConnectionDisconnect(c_); },
         kBgapiConnectionDisconnect,
         {c_},
         ZOR_ERR_BLED112_NOT_CONNECTED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.name;
        const auto commands = dongle_.Commands();
        ASSERT_FALSE(commands.empty());
        // Only the last recorded command is checked, so each call must end with the command it
        // names.
        EXPECT_EQ(commands.back().id, c.identifier) << c.name;
        EXPECT_EQ(commands.back().parameters, c.parameters) << c.name;
    }
}

TEST_F(Bled112Commands, DecodeTheirResponses) {
    std::int8_t rssi = 0;
    EXPECT_EQ(device_.ConnectionGetRssi(c_, rssi), ZOR_ERR_SUCCESS);
    // -55 and 3 are the values the simulated dongle answers with.
    EXPECT_EQ(rssi, -55);
    std::uint8_t maximum = 0;
    EXPECT_EQ(device_.SystemGetConnections(maximum), ZOR_ERR_SUCCESS);
    EXPECT_EQ(maximum, 3);
    // connect_direct answers (result, connection): the second slot is the next free one.
    dongle_.AddDevice(bled112sim::MakeR31(0x00A050000031));
    std::uint8_t second = 0xFF;
    // 960 is 0x03C0 and goes out as 0xC0, 0x03. The address is sent least significant byte first:
    // 0x31, 0x00, 0x00, 0x50, 0xA0, 0x00.
    EXPECT_EQ(device_.GapConnectDirect(0x00A050000031, 1, 20, 40, 960, 0, second), ZOR_ERR_SUCCESS);
    EXPECT_NE(second, c_);
    EXPECT_EQ(dongle_.Commands().back().parameters,
              (Bytes{0x31, 0x00, 0x00, 0x50, 0xA0, 0x00, 0x00, 20, 0, 40, 0, 0xC0, 0x03, 0, 0}));
}

}  // namespace
}  // namespace zorBluetooth
