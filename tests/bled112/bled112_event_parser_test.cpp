/*
 * Tests how ProbedDevice::ProcessEvent turns raw BGAPI event payloads into calls to its
 * subscribers. DeviceRecorder subscribes to the device and keeps one list per kind of event. One
 * test checks that each event is passed on only when its length and any inner array length fit
 * exactly. Another checks how the raw fields are converted, and the last checks that a removed
 * subscriber hears nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drivers/bled112/bgapi_identifiers.h"
#include "framework/common/result_codes.h"
#include "tests/bled112/device_recorder.h"
#include "tests/bled112/probed_device.h"

namespace zorBluetooth {
namespace {

// Builds head followed by fill copies of value.
std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> head, std::size_t fill = 0,
                                std::uint8_t value = 0) {
    std::vector<std::uint8_t> bytes(head);
    bytes.insert(bytes.end(), fill, value);
    return bytes;
}

// address 0x665544332211, public, bond 0xFF, RSSI -60, packet type 0, then the data array.
std::vector<std::uint8_t> ScanResponse(std::size_t arrayLength, std::size_t bytesPresent) {
    // 11 fixed bytes followed by bytesPresent data bytes; the length byte may claim a different
    // count than is present.
    return Bytes({0xC4, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00, 0xFF, static_cast<std::uint8_t>(arrayLength)},
                 bytesPresent, 0xAB);
}

std::vector<std::uint8_t> Status(std::size_t length) {
    // The full event is 16 bytes; resize cuts it short or pads it with zeros to test the exact
    // length.
    auto bytes =
        Bytes({0x01, 0x05, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01, 0x28, 0x00, 0xC0, 0x03, 0x02, 0x00, 0x07});
    bytes.resize(length);
    return bytes;
}

class Bled112EventParser : public ::testing::Test {
protected:
    void Feed(std::uint16_t identifier, const std::vector<std::uint8_t>& payload) {
        // An empty payload is passed as a null pointer.
        device_.ProcessEvent(identifier, payload.empty() ? nullptr : payload.data(), payload.size());
    }

    ProbedDevice device_{"/dev/null"};
    // Declared after device_ so the device exists when the recorder subscribes to it.
    DeviceRecorder recorder_{device_};
};

TEST_F(Bled112EventParser, ChecksLengthsAndArraysBeforeRaising) {
    // Lengths must match exactly. 11 + 255 = 266 is passed on, but one data byte more than the
    // array declares is not. The same holds for connection status at 16 bytes, disconnected at 3,
    // passkey display at 5, and arrays that claim more bytes than follow.
    const struct {
        const char* name;
        std::uint16_t identifier;
        std::vector<std::uint8_t> payload;
        bool raised;
    } cases[] = {
        {"scan response of 266 bytes", kBgapiEvtGapScanResponse, ScanResponse(255, 255), true},
        {"scan response of 267 bytes", kBgapiEvtGapScanResponse, ScanResponse(255, 256), false},
        {"scan response with empty data", kBgapiEvtGapScanResponse, ScanResponse(0, 0), true},
        {"scan response whose array runs past the payload", kBgapiEvtGapScanResponse, ScanResponse(5, 3), false},
        {"scan response without its array", kBgapiEvtGapScanResponse, Bytes({0xC4, 0x00, 1, 2, 3, 4, 5, 6, 0, 0xFF}),
         false},
        {"connection status of 16 bytes", kBgapiEvtConnectionStatus, Status(16), true},
        {"connection status of 15 bytes", kBgapiEvtConnectionStatus, Status(15), false},
        {"connection status of 17 bytes", kBgapiEvtConnectionStatus, Status(17), false},
        {"notification", kBgapiEvtAttClientAttributeValue, Bytes({0x01, 0x1A, 0x00, 0x01, 0x02, 0x10, 0x20}), true},
        {"notification whose array runs past the payload", kBgapiEvtAttClientAttributeValue,
         Bytes({0x01, 0x1A, 0x00, 0x01, 0x03, 0x10, 0x20}), false},
        {"disconnected", kBgapiEvtConnectionDisconnected, Bytes({0x02, 0x13, 0x02}), true},
        {"disconnected of 4 bytes", kBgapiEvtConnectionDisconnected, Bytes({0x02, 0x13, 0x02, 0x00}), false},
        {"bonding failure", kBgapiEvtSmBondingFail, Bytes({0x00, 0x01, 0x03}), true},
        {"passkey display", kBgapiEvtSmPasskeyDisplay, Bytes({0x00, 0x40, 0xE2, 0x01, 0x00}), true},
        {"passkey display of 4 bytes", kBgapiEvtSmPasskeyDisplay, Bytes({0x00, 0x40, 0xE2, 0x01}), false},
        {"passkey request", kBgapiEvtSmPasskeyRequest, Bytes({0x03}), true},
        {"passkey request without payload", kBgapiEvtSmPasskeyRequest, {}, false},
        {"an event nothing needs", 0x0601, Bytes({0x00, 0x00}), false},
    };
    // Running total over all the recorder's lists, so each case must add exactly one entry or
    // none.
    std::size_t total = 0;
    for (const auto& c : cases) {
        Feed(c.identifier, c.payload);
        const auto r = recorder_.Snapshot();
        const std::size_t now = r.values.size() + r.statuses.size() + r.scans.size() + r.disconnected.size() +
                                r.bondingFailures.size() + r.passkeys.size() + r.passkeyRequests.size();
        EXPECT_EQ(now - total, c.raised ? 1u : 0u) << c.name;
        total = now;
    }
}

TEST_F(Bled112EventParser, ConvertsFieldsForTheSubscribers) {
    // 0xC4 is 196, which is -60 as a signed byte. 0x04 is the packet type. 0x11 to 0x66 are the
    // address, least significant byte first. 0x01 is the dongle's address type, 0x02 the bond and
    // 0x03 the data length.
    Feed(kBgapiEvtGapScanResponse,
         Bytes({0xC4, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01, 0x02, 0x03, 0x02, 0x01, 0x06}));
    // Two-byte fields are read low byte first: 0x28, 0x00 becomes interval 0x0028 and 0xC0, 0x03
    // becomes timeout 0x03C0.
    Feed(kBgapiEvtConnectionStatus, Status(16));
    Feed(kBgapiEvtAttClientAttributeValue, Bytes({0x01, 0x1A, 0x00, 0x05, 0x02, 0x10, 0x20}));
    // After the handle 0x00, the two result bytes are mapped to the framework's passkey-entry
    // error code.
    Feed(kBgapiEvtSmBondingFail, Bytes({0x00, 0x01, 0x03}));
    // 0x40, 0xE2, 0x01, 0x00 read low byte first gives 123456, paired with connection 2.
    Feed(kBgapiEvtSmPasskeyDisplay, Bytes({0x02, 0x40, 0xE2, 0x01, 0x00}));

    const auto r = recorder_.Snapshot();
    ASSERT_EQ(r.scans.size(), 1u);
    EXPECT_EQ(r.scans[0].address, 0x665544332211u);
    EXPECT_EQ(r.scans[0].addressType, 2);  // the dongle's random
    EXPECT_EQ(r.scans[0].bond, 0x02);
    EXPECT_EQ(r.scans[0].data, Bytes({0x02, 0x01, 0x06}));
    EXPECT_EQ(r.scans[0].packetType, 0x04);
    EXPECT_EQ(r.scans[0].rssi, -60);

    ASSERT_EQ(r.statuses.size(), 1u);
    const auto& s = r.statuses[0];
    EXPECT_EQ(s.connection, 0x01);
    EXPECT_EQ(s.flags, 0x05);
    EXPECT_EQ(s.address, 0x665544332211u);
    EXPECT_EQ(s.addressType, 2);
    EXPECT_EQ(s.interval, 0x0028);
    EXPECT_EQ(s.timeout, 0x03C0);
    EXPECT_EQ(s.latency, 0x0002);
    EXPECT_EQ(s.bonding, 0x07);

    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.values[0].handle, 0x001A);
    EXPECT_EQ(r.values[0].type, 5);
    EXPECT_EQ(r.values[0].bytes, Bytes({0x10, 0x20}));

    ASSERT_EQ(r.bondingFailures.size(), 1u);
    EXPECT_EQ(r.bondingFailures[0].second, ZOR_ERR_SMP_PASSKEY_ENTRY_FAILED);
    ASSERT_EQ(r.passkeys.size(), 1u);
    EXPECT_EQ(r.passkeys[0], std::make_pair(std::uint8_t{2}, std::uint32_t{123456}));
}

TEST_F(Bled112EventParser, RemovedSubscriberHearsNothing) {
    device_.RemoveSubscriber(&recorder_);
    Feed(kBgapiEvtConnectionDisconnected, Bytes({0x02, 0x13, 0x02}));
    // A valid value event with an empty array, so it is missed only because the recorder was
    // removed.
    Feed(kBgapiEvtAttClientAttributeValue, Bytes({0x01, 0x1A, 0x00, 0x01, 0x00}));
    const auto r = recorder_.Snapshot();
    EXPECT_TRUE(r.disconnected.empty());
    EXPECT_TRUE(r.values.empty());
}

}  // namespace
}  // namespace zorBluetooth
