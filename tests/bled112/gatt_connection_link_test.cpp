/*
 * Runs a GATT client against the simulated dongle with one R37 and checks what each client call
 * makes the dongle do. The tests look at attribute discovery and its cache, refusing an address
 * that discovery never reported, a link lost from the device side, a disconnect the client asks
 * for, and connection parameters. ParametersOf picks the recorded dongle commands of one id, so a
 * test can compare their exact parameter bytes.
 */
#include "drivers/bled112/bgapi_identifiers.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "tests/bled112/gatt_connection_fixture.h"
#include "tests/support/deadline.h"
#include "tests/support/pump.h"

namespace zorBluetooth {
namespace {

using GattConnectionLinkTest = SimulatedGattTest;
namespace r37 = simdevices::r37;

// Collects the parameter bytes of every recorded command whose id matches, in the order the dongle
// recorded them; the result is empty when none matches.
std::vector<std::vector<std::uint8_t>> ParametersOf(const std::vector<bled112sim::CommandRecord>& commands,
                                                    std::uint16_t id) {
    std::vector<std::vector<std::uint8_t>> parameters;
    for (const auto& command : commands)
        if (command.id == id) parameters.push_back(command.parameters);
    return parameters;
}

// The dongle shows the generic services too; what it was asked once, the cache answers after.
TEST_F(GattConnectionLinkTest, AttributesAreSearchedOnceAndDescriptorsUpToTheServicesEnd) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    // One link is now taken; the tests that end the link expect three free again.
    EXPECT_EQ(Bled112Radio().FreeConnections(), 2);
    bool connected = false;
    EXPECT_EQ(radio_->GetRemoteConnectedStatus(kR37, connected), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(connected);

    std::vector<zorGattService> services;
    ASSERT_EQ(client_.ReadServices(GattOpDefault, services), ZOR_ERR_SUCCESS);
    // The two generic services come first, so the R37's own 0xFFF0 service is the third.
    ASSERT_EQ(services.size(), 3u);
    EXPECT_EQ(services[2].Uuid, zorGattUuid::FromShort(0xFFF0));
    std::vector<zorGattCharacteristic> characteristics;
    ASSERT_EQ(client_.ReadCharacteristics(services[2], GattOpDefault, characteristics), ZOR_ERR_SUCCESS);
    ASSERT_EQ(characteristics.size(), 4u);
    std::vector<zorGattDescriptor> descriptors;
    // Asks for descriptors of the last characteristic and then of the first.
    ASSERT_EQ(client_.ReadDescriptors(characteristics[3], GattOpDefault, descriptors), ZOR_ERR_SUCCESS);
    ASSERT_EQ(client_.ReadDescriptors(characteristics[0], GattOpDefault, descriptors), ZOR_ERR_SUCCESS);

    const std::uint8_t connection = *dongle_.ConnectionOf(kR37);
    // Both ReadDescriptors calls together sent one Find Information, with the same start and end
    // handle: the connection byte, then r37::kData + 2 twice, each written as a low byte and a
    // zero high byte.
    EXPECT_EQ(ParametersOf(dongle_.Commands(), kBgapiAttClientFindInformation),
              (std::vector<std::vector<std::uint8_t>>{{connection, r37::kData + 2, 0, r37::kData + 2, 0}}));

    // A second pass over services and characteristics is answered from the cache, so each search
    // command is counted only once.
    ASSERT_EQ(client_.ReadServices(GattOpDefault, services), ZOR_ERR_SUCCESS);
    ASSERT_EQ(client_.ReadCharacteristics(services[2], GattOpDefault, characteristics), ZOR_ERR_SUCCESS);
    EXPECT_EQ(CommandsSent(kBgapiAttClientReadByGroupType), 1u);
    EXPECT_EQ(CommandsSent(kBgapiAttClientReadByType), 1u);
}

// Connects without DiscoverDevice, so the address was never reported by discovery. Connect itself
// returns success, and the refusal comes later through connects_.
TEST_F(GattConnectionLinkTest, AnAddressNoDiscoveryReportedIsRefusedWithoutAskingTheDongle) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    client_.SetAddress(kR37);
    ASSERT_EQ(client_.Connect(radio_), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !connects_.empty(); }));
    EXPECT_EQ(connects_.front(), ZOR_ERR_BLED112_UNKNOWN_DEVICE);
    EXPECT_EQ(CommandsSent(kBgapiGapConnectDirect), 0u);
}

// The device drops the link after a subscription. Only the disconnect event is awaited.
TEST_F(GattConnectionLinkTest, ALostLinkGivesItsConnectionBackWithoutWritingToTheDevice) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    const zorGattCharacteristic data = Characteristic(Service(0xFFF0), r37::kData);
    ASSERT_EQ(client_.SubscribeAndConfigure(data, GattOpDefault, GattProtNone, kGattSubscribeNotification),
              ZOR_ERR_SUCCESS);
    // Counts the writes so far, so any write made while the link goes down would show up.
    const std::size_t writes = dongle_.Writes().size();
    ASSERT_TRUE(dongle_.DisconnectDevice(kR37));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    // No write reaches the device to clear the configuration, because the link is already gone.
    EXPECT_EQ(dongle_.Writes().size(), writes);
    EXPECT_EQ(Bled112Radio().FreeConnections(), 3);
    EXPECT_FALSE(Bled112Radio().IsRemoteConnected(kR37));
}

// A disconnect asked for by the client first clears the configuration it wrote when subscribing,
// and only then closes the link.
TEST_F(GattConnectionLinkTest, DisconnectingClearsTheConfigurationWrittenAndClosesTheLink) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    const zorGattCharacteristic data = Characteristic(Service(0xFFF0), r37::kData);
    ASSERT_EQ(client_.SubscribeAndConfigure(data, GattOpDefault, GattProtNone, kGattSubscribeNotification),
              ZOR_ERR_SUCCESS);

    ASSERT_EQ(client_.Disconnect(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(disconnects_, std::vector<std::int32_t>{ZOR_ERR_SUCCESS});
    const auto writes = dongle_.Writes();
    // At least two writes: the subscription's own write and the clearing write.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back().handle, r37::kData + 2);
    EXPECT_EQ(writes.back().value, (std::vector<std::uint8_t>{0, 0}));
    // The dongle closes its link first. The radio frees its slot only once that event is pumped to
    // this thread.
    EXPECT_TRUE(dongle_.WaitUntil([&] { return !dongle_.ConnectionOf(kR37); }, testsupport::kDeadline));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Bled112Radio().FreeConnections() == 3; }));
}

// Parameters are read back from the link, and a preset is turned into one Connection Update
// command.
TEST_F(GattConnectionLinkTest, ConnectionParametersAreReportedAndPresetsSentToTheDongle) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    zorGattConnectionParams params;
    ASSERT_EQ(client_.GetConnectionParams(params), ZOR_ERR_SUCCESS);
    // What the simulated peripheral asks for once its link is up.
    EXPECT_EQ(params.Interval, 16);
    EXPECT_EQ(params.Latency, 0);
    EXPECT_EQ(params.LinkTimeout, 400);

    // Preset 3 is refused before any command goes out, since exactly one update is counted after
    // preset 2.
    EXPECT_EQ(client_.SetConnectionParamsPreset(3), ZOR_ERR_GATT_UNKNOWN_PRESET);
    ASSERT_EQ(client_.SetConnectionParamsPreset(2), ZOR_ERR_SUCCESS);
    const auto updates = ParametersOf(dongle_.Commands(), kBgapiConnectionUpdate);
    ASSERT_EQ(updates.size(), 1u);
    std::vector<std::uint8_t> expected{*dongle_.ConnectionOf(kR37)};
    // Each of interval min, interval max, latency and timeout is a 16-bit field sent low byte
    // first. All of them are below 256, so 200 becomes {200, 0}.
    for (const std::uint16_t field : {12, 12, 0, 200})
        expected.insert(expected.end(), {std::uint8_t(field), 0});
    EXPECT_EQ(updates[0], expected);

    std::uint16_t pdu = 0;
    EXPECT_EQ(client_.GetMaxPduSize(pdu), ZOR_ERR_SUCCESS);
    // 23 is the default ATT MTU of Bluetooth Low Energy, and the value stays at that default here.
    EXPECT_EQ(pdu, 23);
}

}  // namespace
}  // namespace zorBluetooth
