/*
 * Covers what the radio reports for a device while a GATT client is connected to it: pairing with
 * a passkey and man-in-the-middle protection, and the RSSI of the link. The fixture hooks the
 * manager's IO-capability and passkey requests before any test connects. It answers the first with
 * protection unless protect_ is cleared, and the second always with kPasskey. The RSSI cases are
 * parameterised over what the simulated device reports.
 */
#include "drivers/bled112/bgapi_identifiers.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "tests/bled112/gatt_connection_fixture.h"
#include "tests/support/pump.h"

// What the radio knows of a device while a GATT client is connected to it: its bond and its RSSI.
namespace zorBluetooth {
namespace {

constexpr std::uint32_t kPasskey = 123456;
constexpr std::int32_t kMitmRequired = 1;
constexpr std::int32_t kKeyboardOnly = 2;

// The application asks for protection and types the passkey the peripheral wants.
class GattConnectionRadioTest : public SimulatedGattTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedGattTest::SetUp());
        // Hooked after the base SetUp and before ConnectClient, so the pairing during connection
        // already reaches these handlers.
        manager_.OnIoCapabilityRequest.Hook(this, &GattConnectionRadioTest::IoCapabilityRequest);
        manager_.OnPasskeyRequest.Hook(this, &GattConnectionRadioTest::PasskeyRequest);
    }

    void IoCapabilityRequest(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::int32_t& requirements,
                             std::int32_t& capability, bool&) {
        // When protection is off, requirement and capability are left as the manager passed them.
        if (!protect_) return;
        requirements = kMitmRequired;
        capability = kKeyboardOnly;
    }
    void PasskeyRequest(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::uint32_t& passkey) {
        passkey = kPasskey;
    }

    // The RSSI test clears this before connecting, so its link carries no protection request.
    bool protect_ = true;
};

TEST_F(GattConnectionRadioTest, AProtectedConnectionBondsAndRefusesUnprotectedOperations) {
    bled112sim::DeviceConfig device = bled112sim::MakeR37(kR37);
    device.passkey = kPasskey;
    dongle_.AddDevice(std::move(device));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));

    const auto commands = dongle_.Commands();
    const auto parameters = std::ranges::find(commands, kBgapiSmSetParameters, &bled112sim::CommandRecord::id);
    ASSERT_NE(parameters, commands.end());
    // The requirement and capability set in IoCapabilityRequest appear as the first and last
    // parameter bytes sent to the dongle.
    EXPECT_EQ(parameters->parameters, (std::vector<std::uint8_t>{1, 7, kKeyboardOnly}));
    // The protected connection starts encryption exactly once.
    EXPECT_EQ(CommandsSent(kBgapiSmEncryptStart), 1u);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !authentications_.empty(); }));
    EXPECT_EQ(authentications_.front(), std::make_pair(kR37, ZOR_ERR_SUCCESS));
    std::vector<std::uint64_t> paired;
    EXPECT_EQ(radio_->EnumPairedDevices(paired), ZOR_ERR_SUCCESS);
    EXPECT_EQ(paired, std::vector<std::uint64_t>{kR37});

    const zorGattCharacteristic battery = Characteristic(Service(0xFFF0), simdevices::r37::kBattery);
    std::vector<std::uint8_t> value;
    // Once bonded, a read asking for no protection is refused by the device, while the same read
    // with encryption succeeds.
    EXPECT_EQ(client_.ReadCharacteristicValue(battery, GattOpDefault, GattProtNone, value),
              ZOR_ERR_ATT_INSUFFICIENT_AUTHENTICATION);
    EXPECT_EQ(client_.ReadCharacteristicValue(battery, GattOpDefault, GattProtEncryption, value), ZOR_ERR_SUCCESS);
    EXPECT_EQ(value, std::vector<std::uint8_t>{75});

    // The first unpair removes the bond; the second finds nothing left to remove.
    EXPECT_EQ(radio_->RemoteUnpair(kR37, PairLowEnergy, false), ZOR_ERR_SUCCESS);
    bool isPaired = true;
    EXPECT_EQ(radio_->GetRemotePaired(kR37, isPaired), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(isPaired);
    EXPECT_EQ(radio_->RemoteUnpair(kR37, PairLowEnergy, false), ZOR_ERR_NOT_FOUND);
}

// What the simulated device reports for its link, the result GetRemoteRssi should return, and the
// value it should write out.
struct RssiCase {
    std::int8_t reported;
    std::int32_t result;
    std::int8_t rssi;
};

class GattConnectionRssiTest : public GattConnectionRadioTest, public ::testing::WithParamInterface<RssiCase> {};

TEST_P(GattConnectionRssiTest, TheRssiOfAConnectedDeviceComesFromItsLink) {
    protect_ = false;
    bled112sim::DeviceConfig device = bled112sim::MakeR37(kR37);
    device.rssi = GetParam().reported;
    dongle_.AddDevice(std::move(device));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    std::int8_t rssi = 0;
    EXPECT_EQ(radio_->GetRemoteRssi(kR37, rssi), GetParam().result);
    EXPECT_EQ(rssi, GetParam().rssi);
    // In each case the value is fetched from the link with one Get RSSI command.
    EXPECT_EQ(CommandsSent(kBgapiConnectionGetRssi), 1u);
}

INSTANTIATE_TEST_SUITE_P(Readings, GattConnectionRssiTest,
                         ::testing::Values(RssiCase{-55, ZOR_ERR_SUCCESS, -55},
                                           RssiCase{0, ZOR_ERR_CONNECTION_NOT_ACTIVE, 127}));

}  // namespace
}  // namespace zorBluetooth
