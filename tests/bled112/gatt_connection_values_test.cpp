/*
 * Runs against an R37 that carries an added test service with an indicating characteristic and a
 * long value, connected in SetUp. The tests cover a write split into prepared parts and one
 * commit, long reads and the value cache, decoding a descriptor value, and the size limit on
 * writes without response. Each test checks its results against the commands recorded by the
 * simulated dongle.
 */
#include <numeric>

#include "drivers/bled112/bgapi_identifiers.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "tests/bled112/gatt_connection_fixture.h"
#include "tests/support/deadline.h"

namespace zorBluetooth {
namespace {

// An R37 with the extra service of indications and a 60-byte value, connected.
class GattConnectionValuesTest : public SimulatedGattTest {
protected:
    // Connects in SetUp, so every test starts with the link up and the services already read into
    // the cache.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedGattTest::SetUp());
        bled112sim::DeviceConfig device = bled112sim::MakeR37(kR37);
        extra_ = bled112sim::AddTestService(device);
        dongle_.AddDevice(std::move(device));
        ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
        std::vector<zorGattService> services;
        ASSERT_EQ(client_.ReadServices(GattOpDefault, services), ZOR_ERR_SUCCESS);
        // The three services of a plain R37 plus the added test service, which comes last.
        ASSERT_EQ(services.size(), 4u);
        longValue_ = Characteristic(services[3], extra_.long_value);
        ASSERT_EQ(longValue_.Handle, extra_.long_value);
    }

    // Same as the link test's filter: the parameter bytes of each recorded command with this id,
    // in recorded order.
    std::vector<std::vector<std::uint8_t>> Parameters(std::uint16_t id) const {
        std::vector<std::vector<std::uint8_t>> parameters;
        for (const auto& command : dongle_.Commands())
            if (command.id == id) parameters.push_back(command.parameters);
        return parameters;
    }

    bled112sim::TestService extra_;
    zorGattCharacteristic longValue_;
};

TEST_F(GattConnectionValuesTest, A45ByteWriteGoesOutInThreePreparedPartsAndOneCommit) {
    std::vector<std::uint8_t> value(45);
    // Bytes 100 to 144, so each part can be told apart by content.
    std::iota(value.begin(), value.end(), std::uint8_t{100});
    ASSERT_EQ(client_.WriteCharacteristicValue(longValue_, GattProtNone, value.data(), 45, kGattWriteWithResponse),
              ZOR_ERR_SUCCESS);

    const auto parts = Parameters(kBgapiAttClientPrepareWrite);
    ASSERT_EQ(parts.size(), 3u);
    // Parts of 18 bytes: 18 + 18 + 9 = 45, at offsets 0, 18 and 36.
    const std::uint16_t offsets[] = {0, 18, 36};
    const std::size_t sizes[] = {18, 18, 9};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // connection, handle, offset, then the part as a byte array
        EXPECT_EQ(parts[i][3] | parts[i][4] << 8, offsets[i]);
        EXPECT_EQ(parts[i][5], sizes[i]);
        EXPECT_EQ(parts[i].size(), 6 + sizes[i]);
    }
    const auto commits = Parameters(kBgapiAttClientExecuteWrite);
    ASSERT_EQ(commits.size(), 1u);
    // The byte after the connection is 1, which commits the prepared parts rather than cancelling
    // them.
    EXPECT_EQ(commits[0][1], 1) << "commit";
    EXPECT_EQ(dongle_.Writes().back().value, value);

    // The written bytes are what a read that may use the cache gives, without asking the device.
    std::vector<std::uint8_t> read;
    // The write filled the cache, so no long read goes to the device.
    ASSERT_EQ(client_.ReadCharacteristicValue(longValue_, GattOpDefault, GattProtNone, read), ZOR_ERR_SUCCESS);
    EXPECT_EQ(read, value);
    EXPECT_EQ(CommandsSent(kBgapiAttClientReadLong), 0u);
}

// The long value holds bytes 0 to 59.
TEST_F(GattConnectionValuesTest, ALongValueIsReadInPartsOnceAndThenFromTheCache) {
    std::vector<std::uint8_t> expected(60);
    std::iota(expected.begin(), expected.end(), std::uint8_t{0});
    std::vector<std::uint8_t> read;
    ASSERT_EQ(client_.ReadCharacteristicValue(longValue_, GattOpDefault, GattProtNone, read), ZOR_ERR_SUCCESS);
    EXPECT_EQ(read, expected);
    ASSERT_EQ(client_.ReadCharacteristicValue(longValue_, GattOpDefault, GattProtNone, read), ZOR_ERR_SUCCESS);
    EXPECT_EQ(read, expected);
    // The second default read was served from the cache.
    EXPECT_EQ(CommandsSent(kBgapiAttClientReadLong), 1u);
    // GattOpUncached skips the cache and reads the device again.
    ASSERT_EQ(client_.ReadCharacteristicValue(longValue_, GattOpUncached, GattProtNone, read), ZOR_ERR_SUCCESS);
    EXPECT_EQ(CommandsSent(kBgapiAttClientReadLong), 2u);
}

TEST_F(GattConnectionValuesTest, DescriptorValuesAreReadIntoTheirRecords) {
    std::vector<zorGattDescriptor> descriptors;
    // The long value has exactly one descriptor, which decodes as a user description.
    ASSERT_EQ(client_.ReadDescriptors(longValue_, GattOpDefault, descriptors), ZOR_ERR_SUCCESS);
    ASSERT_EQ(descriptors.size(), 1u);
    zorGattDescriptorValue value;
    ASSERT_EQ(client_.ReadDescriptorValue(descriptors[0], GattOpDefault, GattProtNone, value), ZOR_ERR_SUCCESS);
    EXPECT_EQ(value.DescriptorType, GattDescUserDescription);
    EXPECT_EQ(value.UserDescription, "Long value");
}

TEST_F(GattConnectionValuesTest, WritesWithoutResponseAreCommandsOfAtMost20Bytes) {
    const zorGattCharacteristic command = Characteristic(Service(0xFFF0), simdevices::r37::kCommand);
    // Only the first byte is 0x25; the other twenty are zero, which lets the 21-byte case go past
    // the limit.
    const std::uint8_t bytes[21] = {0x25};
    ASSERT_EQ(client_.WriteCharacteristicValue(command, GattProtNone, bytes, 1, kGattWriteWithoutResponse),
              ZOR_ERR_SUCCESS);
    EXPECT_EQ(CommandsSent(kBgapiAttClientWriteCommand), 1u);
    // 21 bytes are refused before anything is sent; the count of write commands stays at 1 until
    // the next call.
    EXPECT_EQ(client_.WriteCharacteristicValue(command, GattProtNone, bytes, 21, kGattWriteWithoutResponse),
              ZOR_ERR_GATT_WRITE_TOO_LONG);
    // The application's own write: the characteristic's properties choose, and a write command it is.
    ASSERT_EQ(client_.WriteCharacteristicValue(command, GattProtNone, bytes, 1, 2), ZOR_ERR_SUCCESS);
    EXPECT_EQ(CommandsSent(kBgapiAttClientWriteCommand), 2u);
    // The dongle records exactly the two 1-byte writes; the refused 21-byte one never reached it.
    EXPECT_TRUE(dongle_.WaitUntil(
        [&] {
            return dongle_.Writes().size() == 2 && dongle_.Writes().back().value == std::vector<std::uint8_t>{0x25};
        },
        testsupport::kDeadline));
}

}  // namespace
}  // namespace zorBluetooth
