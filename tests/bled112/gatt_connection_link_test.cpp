#include "drivers/bled112/bgapi_identifiers.h"
#include "tests/bled112/gatt_connection_fixture.h"

namespace zorBluetooth {
namespace {

using GattConnectionLinkTest = SimulatedGattTest;

TEST_F(GattConnectionLinkTest, ConnectsAndReadsTheVendorService) {
    dongle_.AddDevice(bled112sim::MakeR37(kR37));
    ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
    const zorGattService vendor = Service(0xFFF0);
    EXPECT_EQ(vendor.Handle, 0x0010);
    const zorGattCharacteristic data = Characteristic(vendor, bled112sim::r37::kData);
    EXPECT_EQ(data.ValueHandle, bled112sim::r37::kData + 1);
    EXPECT_TRUE(data.IsNotifiable);
}

}  // namespace
}  // namespace zorBluetooth
