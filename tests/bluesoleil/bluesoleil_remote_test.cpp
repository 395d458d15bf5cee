/*
 * Checks how the radio answers questions about remote devices, using three devices the fake SDK
 * lists: an unpaired classic headset, a paired low-energy sensor and a paired dual-mode phone. The
 * tests cover device type and pairing state, the paired-device list, names, signal strength,
 * services with their channels, addresses the SDK does not list, and the profiles the stack
 * connects by itself. Several tests search the SDK's call log to check that one call comes before
 * another.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "tests/bluesoleil/bluesoleil_fixture.h"

namespace zorBluetooth {
namespace {

class BlueSoleilRemoteTest : public BlueSoleilManagerTest {
protected:
    // The devices are added before Open, so the radio finds them already listed by the SDK.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BlueSoleilManagerTest::SetUp());
        sdk_.fake_bssdk_add_device(kHeadset, BTSDK_DEVTYPE_CLASSIC, 0, 1, "headset");
        sdk_.fake_bssdk_add_device(kSensor, BTSDK_DEVTYPE_LE, 1, 1, "sensor");
        sdk_.fake_bssdk_add_device(kPhone, BTSDK_DEVTYPE_DUAL, 1, 0, "phone");
        ASSERT_NO_FATAL_FAILURE(Open());
    }
};

TEST_F(BlueSoleilRemoteTest, DeviceTypesAndPairing) {
    // Each local starts unlike its expected value (found at -1, isPaired at the opposite), so a
    // getter that leaves its output untouched fails.
    const std::tuple<std::uint64_t, std::int32_t, bool> cases[] = {
        {kHeadset, DeviceClassic, false},
        {kSensor, DeviceLowEnergy, true},
        {kPhone, DeviceDualMode, true},
    };
    for (const auto& [address, type, paired] : cases) {
        std::int32_t found = -1;
        EXPECT_EQ(radio_->GetRemoteDeviceType(address, found), ZOR_ERR_SUCCESS);
        EXPECT_EQ(found, type);
        bool isPaired = !paired;
        EXPECT_EQ(radio_->GetRemotePaired(address, isPaired), ZOR_ERR_SUCCESS);
        EXPECT_EQ(isPaired, paired);
    }
    std::vector<std::uint64_t> addresses;
    EXPECT_EQ(radio_->EnumPairedDevices(addresses), ZOR_ERR_SUCCESS);
    // Only the two paired devices are listed, in the order they were added.
    EXPECT_EQ(addresses, (std::vector<std::uint64_t>{kSensor, kPhone}));
}

// A name the SDK has not heard yet is asked of the device.
TEST_F(BlueSoleilRemoteTest, ANameIsAskedOfTheDevice) {
    std::string name;
    EXPECT_EQ(radio_->GetRemoteName(kHeadset, name), ZOR_ERR_SUCCESS);
    EXPECT_EQ(name, "headset");
    const std::string calls = sdk_.Calls();
    // Btsdk_GetRemoteDeviceName comes first and Btsdk_UpdateRemoteDeviceName after it; the name
    // returned is the one the device gave.
    EXPECT_LT(calls.find("Btsdk_GetRemoteDeviceName"), calls.find("Btsdk_UpdateRemoteDeviceName"));
}

// A device that is not connected is browsed first, which brings its link up.
TEST_F(BlueSoleilRemoteTest, TheSignalStrengthNeedsALink) {
    // The log is cleared so that only this reading's calls are ordered: the connection check, then
    // the browse that brings the link up, then the RSSI read.
    sdk_.fake_bssdk_clear_calls();
    std::int8_t rssi = 0;
    EXPECT_EQ(radio_->GetRemoteRssi(kHeadset, rssi), ZOR_ERR_SUCCESS);
    EXPECT_EQ(rssi, -42);
    const std::string calls = sdk_.Calls();
    EXPECT_LT(calls.find("Btsdk_IsDeviceConnected"), calls.find("Btsdk_BrowseRemoteServicesEx"));
    EXPECT_LT(calls.find("Btsdk_BrowseRemoteServicesEx"), calls.find("Btsdk_GetRemoteRSSI"));
}

TEST_F(BlueSoleilRemoteTest, ServicesCarryTheirChannels) {
    std::vector<zorBluetoothService> services;
    ASSERT_EQ(radio_->EnumRemoteServices(kHeadset, nullptr, services), ZOR_ERR_SUCCESS);
    ASSERT_EQ(services.size(), 2u);
    // Serial Port, 0x1101 on the Bluetooth base UUID. Passed below as a filter, it keeps only that
    // one service.
    const zorCommon::zorGuid serialPort{0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    EXPECT_EQ(services[0].Uuid, serialPort);
    EXPECT_EQ(services[0].Channel, 3);
    EXPECT_EQ(services[0].Name, "Serial Port");
    EXPECT_EQ(services[1].Name, "Audio Sink");
    // A service without an RFCOMM channel reports channel 0.
    EXPECT_EQ(services[1].Channel, 0);

    ASSERT_EQ(radio_->EnumRemoteServices(kHeadset, &serialPort, services), ZOR_ERR_SUCCESS);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].Channel, 3);
}

// An address the SDK does not list is added to its list; one it will not add has no handle.
TEST_F(BlueSoleilRemoteTest, UnknownDevicesAreAddedOrRefused) {
    // kKeyboard was never added, so the radio adds it to the SDK's list, takes the new handle, and
    // then finds it unpaired. paired starts true, so the getter must write false.
    bool paired = true;
    EXPECT_EQ(radio_->GetRemotePaired(kKeyboard, paired), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(paired);
    EXPECT_NE(sdk_.Calls().find("Btsdk_AddRemoteDevice Btsdk_GetRemoteDeviceHandle"), std::string::npos);

    // Once Btsdk_AddRemoteDevice returns 0 there is no handle, and the name comes back empty
    // rather than keeping its old text.
    sdk_.fake_bssdk_force_result("Btsdk_AddRemoteDevice", 0);
    std::string name = "left over";
    EXPECT_EQ(radio_->GetRemoteName(0x00A0B0C0D0E9, name), ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE);
    EXPECT_EQ(name, "");
}

}  // namespace
}  // namespace zorBluetooth

namespace zorBluetooth {
namespace {

// Profiles the stack connects by itself: found among the device's services by UUID and connected
// by class; a HID device is unplugged before its connection goes.
TEST_F(BlueSoleilRemoteTest, TheStackConnectsAndDropsServices) {
    // HID, 0x1124 on the base UUID; 0x1124 is 4388 in decimal, the class Btsdk_ConnectEx is logged
    // with. The services are browsed and their memory freed before the connect.
    const zorCommon::zorGuid hid{0x00001124, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    sdk_.fake_bssdk_clear_calls();
    ASSERT_EQ(radio_->EnableRemoteService(kHeadset, hid), ZOR_ERR_SUCCESS);
    std::string calls = sdk_.Calls();
    const auto browse = calls.find("Btsdk_BrowseRemoteServices ");
    const auto free = calls.find("Btsdk_FreeMemory");
    const auto connect = calls.find("Btsdk_ConnectEx(4388)");
    ASSERT_NE(browse, std::string::npos);
    ASSERT_NE(connect, std::string::npos);
    EXPECT_LT(browse, free);
    EXPECT_LT(free, connect);

    sdk_.fake_bssdk_clear_calls();
    ASSERT_EQ(radio_->DisableRemoteService(kHeadset, hid), ZOR_ERR_SUCCESS);
    calls = sdk_.Calls();
    // Disabling unplugs the HID device before disconnecting it, and the enumeration of connections
    // is ended.
    EXPECT_NE(calls.find("Btsdk_Hid_ClntUnPluggedDev Btsdk_Disconnect"), std::string::npos);
    EXPECT_NE(calls.find("Btsdk_EndEnumConnection"), std::string::npos);

    // A second disable finds no connection and returns ZOR_ERR_NOT_FOUND. A UUID that none of the
    // headset's services carries gives ZOR_ERR_SERVICE_NOT_FOUND.
    EXPECT_EQ(radio_->DisableRemoteService(kHeadset, hid), ZOR_ERR_NOT_FOUND);
    const zorCommon::zorGuid unknown{0x00001108, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    EXPECT_EQ(radio_->EnableRemoteService(kHeadset, unknown), ZOR_ERR_SERVICE_NOT_FOUND);
}

}  // namespace
}  // namespace zorBluetooth
