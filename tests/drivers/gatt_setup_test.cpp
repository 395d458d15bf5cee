/*
 * Typed tests, run once on each simulated stack through the DriverTest fixture, that connect the
 * GATT client to the R37 and the R31 and check the attribute table the driver reports. They check
 * service, characteristic and descriptor handles and their UUIDs and properties. They also check
 * that a read returns a value set on the simulator just before, that a write shows up in the
 * simulator's write log, and that subscribing leaves the client configuration set on the device.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drivers/driver_fixture.h"
#include "tests/support/wait.h"

namespace zorBluetooth {
namespace {

namespace r37 = simdevices::r37;
namespace r31 = simdevices::r31;

// Adds nothing to DriverTest; it gives TYPED_TEST_SUITE a template to instantiate for each type in
// SimulatedStacks, named by each stack's kName.
template <typename Stack>
class GattSetupTest : public DriverTest<Stack> {};
TYPED_TEST_SUITE(GattSetupTest, SimulatedStacks, StackNames);

TYPED_TEST(GattSetupTest, AttributesOfBothModelsCarryTheirHandles) {
    ASSERT_NO_FATAL_FAILURE(this->ConnectClient(kR37));
    // Service returns an empty record when 0xFFF0 is missing, so a missing service fails on the
    // handle check rather than crashing.
    const zorGattService fff0 = this->Service(0xFFF0);
    EXPECT_EQ(fff0.Handle, 0x0010);
    std::vector<zorGattCharacteristic> characteristics;
    ASSERT_EQ(this->client_.ReadCharacteristics(fff0, GattOpDefault, characteristics), ZOR_ERR_SUCCESS);
    // The handles are kept in the order ReadCharacteristics returned them, so the comparison below
    // checks order as well as membership.
    std::vector<std::uint16_t> handles(characteristics.size());
    std::ranges::transform(characteristics, handles.begin(), &zorGattCharacteristic::Handle);
    ASSERT_EQ(handles, (std::vector<std::uint16_t>{r37::kCommand, r37::kBattery, r37::kCharge, r37::kData}));
    EXPECT_EQ(characteristics[0].Uuid, zorGattUuid::FromShort(0xFFF1));
    EXPECT_TRUE(characteristics[0].IsWritableWithoutResponse);
    const zorGattCharacteristic& data = characteristics[3];
    // The value handle sits one past the declaration handle; the client configuration descriptor
    // is one further, at kData + 2.
    EXPECT_EQ(data.ValueHandle, r37::kData + 1);
    EXPECT_TRUE(data.IsNotifiable);
    EXPECT_EQ(data.Uuid, zorGattUuid::FromShort(0xFFF6));

    // The last characteristic of its service: the search runs up to the service's end.
    std::vector<zorGattDescriptor> descriptors;
    ASSERT_EQ(this->client_.ReadDescriptors(data, GattOpDefault, descriptors), ZOR_ERR_SUCCESS);
    // Exactly one descriptor is expected: the client configuration, and nothing beyond it up to
    // the service's end.
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].Handle, r37::kData + 2);
    EXPECT_EQ(descriptors[0].DescriptorType, GattDescClientConfiguration);
    EXPECT_EQ(descriptors[0].CharacteristicHandle, r37::kData);
    // A value that ends its characteristic leaves nothing to find.
    ASSERT_EQ(this->client_.ReadDescriptors(characteristics[0], GattOpDefault, descriptors), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(descriptors.empty());
    // The same client is reused for the R31; ConnectClient clears connects_ so the next wait sees
    // only the new OnConnect.
    this->client_.Disconnect();

    ASSERT_NO_FATAL_FAILURE(this->ConnectClient(kR31));
    EXPECT_EQ(this->Characteristic(r31::kData).Uuid, zorGattUuid::FromShort(0xFFF6));
    EXPECT_EQ(this->Characteristic(r31::kBattery).Uuid, zorGattUuid::FromShort(0xFFF4));
}

TYPED_TEST(GattSetupTest, ReadsAndWritesReachTheDevice) {
    ASSERT_NO_FATAL_FAILURE(this->ConnectClient(kR37));
    // The level is set on the simulator before the read, and the read asks for GattOpUncached, so
    // it can only return 42 if it reached the device.
    this->stack_.SimulateBattery(kR37, 42, false);
    std::vector<std::uint8_t> value;
    ASSERT_EQ(
        this->client_.ReadCharacteristicValue(this->Characteristic(r37::kBattery), GattOpUncached, GattProtNone, value),
        ZOR_ERR_SUCCESS);
    EXPECT_EQ(value, std::vector<std::uint8_t>{42});

    const std::uint8_t command = 0x25;
    ASSERT_EQ(this->client_.WriteCharacteristicValue(this->Characteristic(r37::kCommand), GattProtNone, &command, 1,
                                                     kGattWriteAsCharacteristicAllows),
              ZOR_ERR_SUCCESS);
    // The stack's Writes matches value handle kCommand + 1 and files it under the declaration
    // handle, so one write of 0x25 must appear as exactly this one value. The check is polled
    // because the simulator may log the write after the call returns.
    const std::vector<std::vector<std::uint8_t>> written{{0x25}};
    EXPECT_TRUE(testsupport::WaitUntil([&] { return this->stack_.Writes(kR37, r37::kCommand) == written; }));
}

// The client configuration is written through the client and read back as the device keeps it.
TYPED_TEST(GattSetupTest, SubscribingWritesTheConfigurationDescriptor) {
    ASSERT_NO_FATAL_FAILURE(this->ConnectClient(kR37));
    const zorGattCharacteristic data = this->Characteristic(r37::kData);
    ASSERT_EQ(this->client_.SubscribeAndConfigure(data, GattOpDefault, GattProtNone, kGattSubscribeNotification),
              ZOR_ERR_SUCCESS);
    std::vector<zorGattDescriptor> descriptors;
    // Descriptors are read again after subscribing, and index 0 is the client configuration, as
    // the first test shows.
    ASSERT_EQ(this->client_.ReadDescriptors(data, GattOpDefault, descriptors), ZOR_ERR_SUCCESS);
    ASSERT_FALSE(descriptors.empty());
    zorGattDescriptorValue value;
    ASSERT_EQ(this->client_.ReadDescriptorValue(descriptors[0], GattOpDefault, GattProtNone, value), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(value.IsSubscribeToNotification);
    EXPECT_FALSE(value.IsSubscribeToIndication);
}

}  // namespace
}  // namespace zorBluetooth
