/*
 * Tests SDP browsing of the simulated classic device in two ways. The radio's EnumRemoteServices
 * returns parsed service entries, while CzorSdpClient used directly returns raw records and takes
 * a maximum byte count per response. device_->SdpRequests() counts the requests the device has
 * answered, which shows whether continuation states were used. The last test also covers a device
 * without SDP and the in-range query, which needs a ProbedSystemRadio opened on the closed
 * manager.
 */
#include <chrono>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/system/bluetooth_sockets.h"
#include "drivers/system/sdp_client.h"
#include "tests/system/classic_fixture.h"
#include "tests/system/probed_system_radio.h"

namespace zorBluetooth {
namespace {

class SdpSearchTest : public ClassicTest {};

TEST_F(SdpSearchTest, EveryServiceOfTheDeviceComesThroughContinuationStates) {
    std::vector<zorBluetoothService> services;
    // With a null UUID, every service of the device is returned.
    ASSERT_EQ(radio_->EnumRemoteServices(kClassic, nullptr, services), ZOR_ERR_SUCCESS);

    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].Handle, bluezsim::ClassicDevice::kSerialPortHandle);
    EXPECT_EQ(services[0].Uuid, ShortUuid(0x1101));
    EXPECT_EQ(services[0].Channel, bluezsim::ClassicDevice::kSerialPortChannel);
    EXPECT_EQ(services[0].Name, "Serial Port");
    EXPECT_EQ(services[0].Description.rfind("Echoes every byte", 0), 0u);
    EXPECT_EQ(services[1].Handle, bluezsim::ClassicDevice::kDataHandle);
    EXPECT_EQ(services[1].Uuid, DataServiceClass());
    EXPECT_EQ(services[1].Channel, bluezsim::ClassicDevice::kDataChannel);
    EXPECT_EQ(services[1].Name, "Vondrel data");
    // The records are longer than one response may carry.
    EXPECT_GT(device_->SdpRequests(), 1u);
}

TEST_F(SdpSearchTest, AServiceUuidNarrowsTheSearch) {
    struct Case {
        zorCommon::zorGuid uuid;
        std::vector<std::uint32_t> handles;
    };
    // The first UUID matches both records, the data class matches only its own record, and an
    // unmatched UUID still succeeds but with no entries.
    const Case cases[] = {
        {ShortUuid(0x1101), {bluezsim::ClassicDevice::kSerialPortHandle, bluezsim::ClassicDevice::kDataHandle}},
        {DataServiceClass(), {bluezsim::ClassicDevice::kDataHandle}},
        {ShortUuid(0x1124), {}},
    };
    for (const Case& c : cases) {
        std::vector<zorBluetoothService> services;
        ASSERT_EQ(radio_->EnumRemoteServices(kClassic, &c.uuid, services), ZOR_ERR_SUCCESS);
        std::vector<std::uint32_t> handles;
        handles.reserve(services.size());
        for (const auto& service : services)
            handles.push_back(service.Handle);
        // Data1 is printed in hex on failure, to tell which case failed.
        EXPECT_EQ(handles, c.handles) << std::hex << c.uuid.Data1;
    }
}

TEST_F(SdpSearchTest, TheSameRecordsWhateverTheMaximumByteCount) {
    const CzorBluetoothSockets sockets = CzorBluetoothSockets::FromEnvironment();
    // Each search opens a fresh client and counts only the requests made during that search.
    const auto search = [&](std::uint16_t maxBytes, std::size_t& requests) {
        const std::size_t before = device_->SdpRequests();
        CzorSdpClient client(sockets, kClassic);
        std::vector<std::vector<std::uint8_t>> records;
        EXPECT_EQ(client.Open(std::chrono::steady_clock::now() + testsupport::kDeadline), ZOR_ERR_SUCCESS);
        // This UUID matches both records, as the size check below shows.
        EXPECT_EQ(client.Search(ShortUuid(0x0100), records, maxBytes), ZOR_ERR_SUCCESS);
        requests = device_->SdpRequests() - before;
        return records;
    };
    std::size_t whole = 0;
    std::size_t small = 0;
    const auto once = search(0xFFFF, whole);
    const auto pieces = search(7, small);

    // With 0xFFFF, everything fits in one response. With 7 bytes per response it takes over a
    // hundred requests, yet the records reassemble identically.
    EXPECT_EQ(whole, 1u);
    EXPECT_GT(small, 100u);
    ASSERT_EQ(once.size(), 2u);
    EXPECT_EQ(pieces, once);
    EXPECT_EQ(once[0].front(), 0x36);  // a record over 255 bytes, whole
}

TEST_F(SdpSearchTest, ADeviceWithoutSdpIsRefusedAndOutOfRange) {
    std::vector<zorBluetoothService> services;
    // A device without SDP refuses the connection, and the output stays empty.
    EXPECT_EQ(radio_->EnumRemoteServices(0x00A0500000C2, nullptr, services), ZOR_ERR_CONNECTION_REFUSED);
    EXPECT_TRUE(services.empty());

    // The query is the driver's own; a radio of the test's asks it.
    manager_.Close();
    radio_ = nullptr;
    ProbedSystemRadio probe(&manager_);
    ASSERT_EQ(probe.Open(), ZOR_ERR_SUCCESS);
    bool inRange = false;
    // Both queries succeed: the simulated device is in range and the unknown address is not.
    ASSERT_EQ(probe.GetRemoteInRange(kClassic, inRange), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(inRange);
    ASSERT_EQ(probe.GetRemoteInRange(0x00A0500000C2, inRange), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(inRange);
}

}  // namespace
}  // namespace zorBluetooth
