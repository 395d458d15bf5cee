#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/sim/bgapi_client.h"
#include "tests/support/deadline.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"

// BGAPI identifiers as a host knows them, written out here rather than taken from the simulator.
namespace ids {
inline constexpr uint16_t kHello = 0x0001, kAddressGet = 0x0002, kGetConnections = 0x0006, kGetInfo = 0x0008;
inline constexpr uint16_t kDisconnect = 0x0300, kGetRssi = 0x0301, kUpdate = 0x0302;
inline constexpr uint16_t kReadByGroupType = 0x0401, kReadByType = 0x0402, kFindInformation = 0x0403,
                          kReadByHandle = 0x0404, kAttributeWrite = 0x0405, kWriteCommand = 0x0406,
                          kIndicateConfirm = 0x0407, kReadLong = 0x0408, kPrepareWrite = 0x0409, kExecuteWrite = 0x040A;
inline constexpr uint16_t kEncryptStart = 0x0500, kSetBondable = 0x0501, kSetParameters = 0x0503,
                          kPasskeyEntry = 0x0504;
inline constexpr uint16_t kSetMode = 0x0601, kDiscover = 0x0602, kConnectDirect = 0x0603, kEndProcedure = 0x0604,
                          kSetScanParameters = 0x0607;
inline constexpr uint16_t kEvtProtocolError = 0x0006, kEvtStatus = 0x0300, kEvtDisconnected = 0x0304,
                          kEvtCompleted = 0x0401, kEvtGroupFound = 0x0402, kEvtInformationFound = 0x0404,
                          kEvtValue = 0x0405, kEvtBondingFail = 0x0501, kEvtPasskeyRequest = 0x0503,
                          kEvtScanResponse = 0x0600;
}  // namespace ids

inline constexpr uint64_t kR37 = 0x00A050000037;
inline constexpr uint64_t kR31 = 0x00A050000031;
inline constexpr uint64_t kHidden = 0x00A0500000FF;

// A dongle with an R37, an R31 and a device without discoverable flags, and a host on its port.
class SimTest : public ::testing::Test {
protected:
    SimTest() {
        dongle_.AddDevice(bled112sim::MakeR37(kR37));
        dongle_.AddDevice(bled112sim::MakeR31(kR31));
        dongle_.AddDevice(bled112sim::MakeDevice(kHidden, "Quiet", std::nullopt));
        host_ = std::make_unique<BgapiClient>(dongle_.port_path());
    }

    BgapiClient& host() { return *host_; }

    // The result field of a response that begins with it.
    uint16_t Result(uint16_t id, const std::vector<uint8_t>& parameters = {}) {
        auto response = host().Command(id, parameters);
        EXPECT_TRUE(response.has_value());
        return response && response->payload.size() >= 2 ? response->U16(0) : 0xFFFF;
    }

    // Connects to a device and waits until its link is up; returns the connection handle.
    uint8_t Connect(uint64_t address) {
        auto response =
            host().Command(ids::kConnectDirect, Join({Address(address), {0}, Le16(20), Le16(40), Le16(960), Le16(0)}));
        EXPECT_TRUE(response && response->U16(0) == 0);
        const uint8_t handle = response ? response->payload.at(2) : 0;
        EXPECT_TRUE(host().Event(ids::kEvtStatus, BgapiClient::Ms(2000), [&](const BgapiPacket& p) {
            return p.payload[0] == handle && (p.payload[1] & 0x05) == 0x05;
        }));
        return handle;
    }

    // Runs an attclient procedure and returns its events, the one that ends it last: procedure_completed,
    // or the value of a successful read by handle. Notifications on the way are left out.
    std::vector<BgapiPacket> Procedure(uint16_t id, const std::vector<uint8_t>& parameters) {
        auto response = host().Command(id, parameters);
        EXPECT_TRUE(response && response->U16(1) == 0);
        std::vector<BgapiPacket> events;
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = host().Read();
            if (!event) break;
            if (!event->event || (event->id == ids::kEvtValue && event->payload[3] == 1)) continue;
            events.push_back(*event);
            if (event->id == ids::kEvtCompleted || (event->id == ids::kEvtValue && event->payload[3] == 0)) break;
        }
        EXPECT_FALSE(events.empty());
        return events;
    }

    uint16_t Write(uint8_t connection, uint16_t handle, const std::vector<uint8_t>& value) {
        const auto events = Procedure(ids::kAttributeWrite,
                                      Join({{connection}, Le16(handle), {static_cast<uint8_t>(value.size())}, value}));
        return events.empty() ? 0xFFFF : events.back().U16(1);
    }

    bled112sim::Dongle dongle_;
    std::unique_ptr<BgapiClient> host_;
};
