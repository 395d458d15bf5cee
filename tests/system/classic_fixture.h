/*
 * Fixtures for tests that reach a simulated classic device through the simulated stack.
 * ClassicTest gives each test a fresh temporary folder and names it in VONDREL_BT_SOCKET_DIR
 * before building the device and the stack. RfCommClientTest adds an RFCOMM client made by the
 * radio. It records every connect result, disconnect reason and received byte in vectors that its
 * helpers poll until a condition holds.
 */
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/bluetooth/rfcomm_client_connection.h"
#include "tests/system/system_stack_fixture.h"
#include "tools/bluez-sim/classic_device.h"

namespace zorBluetooth {

// The simulated classic device's address, which every client in these fixtures is aimed at.
inline constexpr std::uint64_t kClassic = bluezsim::ClassicDevice::kAddress;

// Packs the device's 16-byte class identifier into a GUID, reading the first eight bytes
// big-endian. For example, first bytes 0x12 0x34 0x56 0x78 give Data1 = 0x12345678; bytes 8 to 15
// are copied unchanged into Data4.
inline zorCommon::zorGuid DataServiceClass() {
    const auto& c = bluezsim::ClassicDevice::kDataClass;
    zorCommon::zorGuid guid{};
    guid.Data1 = (std::uint32_t{c[0]} << 24) | (std::uint32_t{c[1]} << 16) | (std::uint32_t{c[2]} << 8) | c[3];
    guid.Data2 = static_cast<std::uint16_t>((c[4] << 8) | c[5]);
    guid.Data3 = static_cast<std::uint16_t>((c[6] << 8) | c[7]);
    for (int k = 0; k < 8; ++k)
        guid.Data4[k] = c[8 + k];
    return guid;
}

// Places a 16-bit UUID in the Bluetooth base UUID. For example, ShortUuid(0x1101) gives
// 00001101-0000-1000-8000-00805f9b34fb.
inline zorCommon::zorGuid ShortUuid(std::uint16_t value) {
    return {value, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}

// The simulated stack, and the classic device behind the socket seam in a folder of the test's own.
class ClassicTest : public SystemStackTest {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in this buffer in place and returns null on failure, so the
        // buffer holds the real folder name only after the assert passes.
        char folder[] = "/tmp/vondrel-bt-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        // The environment variable is set from this copy before the device and the stack fixture
        // are built.
        folder_ = folder;
        ::setenv("VONDREL_BT_SOCKET_DIR", folder_.c_str(), 1);
        device_.emplace(folder_);
        ASSERT_NO_FATAL_FAILURE(SystemStackTest::SetUp());
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the stack goes first, then the device, then
        // the variable and the folder. rmdir only removes an empty folder.
        SystemStackTest::TearDown();
        device_.reset();
        ::unsetenv("VONDREL_BT_SOCKET_DIR");
        rmdir(folder_.c_str());
    }

    std::string folder_;
    std::optional<bluezsim::ClassicDevice> device_;
};

// An RFCOMM client of the radio with what it raised.
class RfCommClientTest : public ClassicTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ClassicTest::SetUp());
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        // The radio builds the connection through its generic factory. The cast below confirms the
        // radio returned an RFCOMM client.
        ASSERT_EQ(radio_->CreateConnection(ConnRfCommClient, made), ZOR_ERR_SUCCESS);
        client_.reset(dynamic_cast<CzorRfCommClientConnection*>(made.release()));
        ASSERT_NE(client_, nullptr);
        client_->SetAddress(kClassic);
        // The three hooks only append to the vectors. Tests read those vectors while pumping the
        // owner thread's events.
        client_->OnConnect.Hook(this, &RfCommClientTest::Connected);
        client_->OnDisconnect.Hook(this, &RfCommClientTest::Disconnected);
        client_->OnData.Hook(this, &RfCommClientTest::Data);
    }
    void TearDown() override {
        // Disconnecting before the object is destroyed ensures no link is still open when the
        // stack fixture tears down.
        client_->Disconnect();
        client_.reset();
        ClassicTest::TearDown();
    }

    // Connects to `channel` (0: found by SDP) and waits for the outcome.
    std::int32_t ConnectTo(std::uint8_t channel, std::uint32_t timeoutMs = 10000) {
        client_->SetChannel(channel);
        // A failure to start the connect is returned as-is. A start that produces no OnConnect
        // before PumpUntil gives up returns -1.
        const std::int32_t started = client_->Connect(zorCommon::kReceiverWindowMode, timeoutMs);
        if (started != ZOR_ERR_SUCCESS) return started;
        if (!testsupport::PumpUntil([&] { return !connects_.empty(); })) return -1;
        // connects_ keeps every outcome, so this always returns the first one recorded in the
        // test.
        return connects_.front();
    }

    // A connect completes before the device has accepted the link.
    bool DeviceAccepted() {
        // Exactly one link is expected at the device; a second link would keep this from ever
        // becoming true.
        return testsupport::PumpUntil([&] { return device_->Links() == 1; });
    }

    bool ReceivedAtLeast(std::size_t count) {
        // count is measured in bytes, summed over every OnData call, not in deliveries.
        return testsupport::PumpUntil([&] { return received_.size() >= count; });
    }

    void Connected(zorCommunication::CzorClientConnection*, std::int32_t error) { connects_.push_back(error); }
    void Disconnected(zorCommunication::CzorClientConnection*, std::int32_t reason) { disconnects_.push_back(reason); }
    void Data(zorCommunication::CzorClientDataConnection*, const std::uint8_t* data, std::uint32_t length) {
        received_.insert(received_.end(), data, data + length);
    }

    std::unique_ptr<CzorRfCommClientConnection> client_;
    std::vector<std::int32_t> connects_;
    std::vector<std::int32_t> disconnects_;
    std::vector<std::uint8_t> received_;
};

}  // namespace zorBluetooth
