/*
 * Tests the RFCOMM server side on two levels. The first two tests call BuildServiceRecord and
 * ServiceRecordXml directly: one compares a built record byte for byte and looks for pieces of its
 * XML form, and the other finds the name length at which no record is built and checks XML
 * escaping. The fixture creates a server connection through the radio and hooks its connect,
 * disconnect, data and close events into vectors and a string. The simulated stack is then used to
 * see whether the serial port profile is published and to open links to the server, whose far ends
 * are wrapped in Remote.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/system/rfcomm_service_record.h"
#include "framework/bluetooth/rfcomm_server_client_connection.h"
#include "framework/bluetooth/rfcomm_server_connection.h"
#include "tests/system/classic_fixture.h"

namespace zorBluetooth {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Compared as text against the profile UUIDs the simulator lists, and used to ask the simulator
// for the record and for links.
constexpr const char* kSerialPortText = "00001101-0000-1000-8000-00805f9b34fb";

TEST(RfCommServiceRecord, HoldsWhatTheServerDescribes) {
    zorRfCommServiceDescription description;
    description.Service = ShortUuid(0x1101);
    description.Channel = 12;
    description.Name = "COM";
    description.Protocols = {0x0008};
    description.Profiles = {{0x1101, 0x0102}};
    description.Formats = {0x01, 0xFF};
    const Bytes expected = {
        0x35, 0x5A,                                                                                //
        0x09, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00,                                            // handle
        0x09, 0x00, 0x01, 0x35, 0x11, 0x1C, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80,  //
        0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB,                                                  // class
        0x09, 0x00, 0x04, 0x35, 0x11, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03,  //
        0x08, 0x0C, 0x35, 0x03, 0x19, 0x00, 0x08,                                                  // protocols
        0x09, 0x00, 0x05, 0x35, 0x03, 0x19, 0x10, 0x02,                                            // browse
        0x09, 0x00, 0x09, 0x35, 0x08, 0x35, 0x06, 0x19, 0x11, 0x01, 0x09, 0x01, 0x02,              // profiles
        0x09, 0x01, 0x00, 0x25, 0x03, 'C',  'O',  'M',                                             // name
        0x09, 0x03, 0x03, 0x35, 0x04, 0x08, 0x01, 0x08, 0xFF,                                      // formats
    };
    const Bytes record = BuildServiceRecord(description);
    EXPECT_EQ(record, expected);

    const std::string xml = ServiceRecordXml(record);
    // The XML form has no element for attribute 0x0000.
    EXPECT_EQ(xml.find("id=\"0x0000\""), std::string::npos);
    const std::string classList =
        "<attribute id=\"0x0001\"><sequence><uuid value=\"00001101-0000-1000-8000-00805f9b34fb\" /></sequence>"
        "</attribute>";
    for (const std::string& part : {classList,
                                    std::string("<sequence><uuid value=\"0x0003\" /><uint8 value=\"0x0c\" />"
                                                "</sequence>"),
                                    std::string("<uint16 value=\"0x0102\" />"), std::string("<text value=\"COM\" />"),
                                    std::string("<uint8 value=\"0xff\" />")}) {
        // Each piece is printed on failure, so the missing one is named.
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    }
}

TEST(RfCommServiceRecord, ANameThatWouldMakeItTooLongLeavesNoRecord) {
    zorRfCommServiceDescription description;
    description.Channel = 1;
    // 62 bytes without a name: a name of 195 bytes makes 257, one more 258.
    description.Name = std::string(195, 'n');
    EXPECT_EQ(BuildServiceRecord(description).size(), 257u);
    description.Name += 'n';
    // One byte past the limit yields an empty record, not a truncated one.
    EXPECT_TRUE(BuildServiceRecord(description).empty());
    description.Name = "a<&\">b";
    // Characters special to XML are escaped in the text value.
    EXPECT_NE(ServiceRecordXml(BuildServiceRecord(description)).find("a&lt;&amp;&quot;&gt;b"), std::string::npos);
}

// The remote end of a link the simulated stack opened to the server.
class Remote {
public:
    // Remote takes ownership of the descriptor and closes it in Close or on destruction. Close
    // sets fd_ to -1, so a second call does nothing.
    explicit Remote(int fd) : fd_(fd) {}
    ~Remote() { Close(); }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    bool Send(const std::string& text) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        // Success means every byte went out in one call.
        return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    // What arrives within the deadline until `count` bytes or the end.
    std::string Receive(std::size_t count) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kDeadline;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd_, POLLIN, 0};
            // Polling in 100 ms steps lets the deadline be rechecked even when nothing arrives.
            if (poll(&entry, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            // recv returns zero when the peer has closed and a negative value on error. Either
            // ends the wait with what has arrived so far, which is why an empty string shows that
            // the server closed the link.
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

class RfCommServerTest : public ClassicTest {
protected:
    // The radio hands back a generic connection. The dynamic_cast yields null for any other type,
    // which the next assert catches. The name and hooks are set before any test calls Listen.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ClassicTest::SetUp());
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnRfCommServer, made), ZOR_ERR_SUCCESS);
        server_.reset(dynamic_cast<CzorRfCommServerConnection*>(made.release()));
        ASSERT_NE(server_, nullptr);
        server_->SetServiceName("Vondrel chat");
        server_->OnClientConnect.Hook(this, &RfCommServerTest::ClientConnected);
        server_->OnClientDisconnect.Hook(this, &RfCommServerTest::ClientDisconnected);
        server_->OnClientData.Hook(this, &RfCommServerTest::ClientData);
        server_->OnClosed.Hook(this, &RfCommServerTest::Closed);
    }
    // The server is destroyed before the base teardown runs.
    void TearDown() override {
        server_.reset();
        ClassicTest::TearDown();
    }

    // True while the simulator lists the serial port UUID among its registered profiles.
    bool Published() {
        const auto uuids = sim_->ProfileUuids();
        return std::find(uuids.begin(), uuids.end(), kSerialPortText) != uuids.end();
    }

    // The stack hands the server a link from the classic device.
    std::unique_ptr<Remote> Link() {
        // A negative descriptor means the simulator could not open the link.
        const int fd = sim_->ConnectProfile(kSerialPortText, kClassic);
        if (fd < 0) return nullptr;
        auto remote = std::make_unique<Remote>(fd);
        // Waits for the server's connect event, so callers continue only once the client
        // connection exists. On timeout it returns null, and the Remote's destructor closes the
        // descriptor.
        const std::size_t before = connected_.size();
        if (!testsupport::PumpUntil([&] { return connected_.size() > before; })) return nullptr;
        return remote;
    }

    void ClientConnected(zorCommunication::CzorServerConnection*, zorCommunication::CzorServerClientConnection* client,
                         std::int32_t error) {
        EXPECT_EQ(error, ZOR_ERR_SUCCESS);
        // dynamic_cast gives null if the client is not the RFCOMM type.
        connected_.push_back(dynamic_cast<CzorRfCommServerClientConnection*>(client));
    }
    void ClientDisconnected(zorCommunication::CzorServerConnection*, zorCommunication::CzorServerClientConnection*,
                            std::int32_t reason) {
        disconnects_.push_back(reason);
    }
    void ClientData(zorCommunication::CzorServerDataConnection*, zorCommunication::CzorServerClientDataConnection*,
                    const std::uint8_t* data, std::uint32_t length) {
        // Data from every client is appended to this one string.
        received_.append(reinterpret_cast<const char*>(data), length);
    }
    void Closed(zorCommunication::CzorServerConnection*, std::int32_t reason) { closes_.push_back(reason); }

public:
    // Used as an OnGetServiceDescription handler: it adds one profile entry and one format byte,
    // which must then show up in the published record. The other out-parameters are left as they
    // were.
    void Describe(CzorRfCommServerConnection*, std::vector<std::uint16_t>&, std::vector<zorSdpProfile>& profiles,
                  std::vector<std::uint8_t>& formats, std::uint32_t&) {
        profiles.push_back({0x1101, 0x0102});
        formats.push_back(0x42);
    }

    std::unique_ptr<CzorRfCommServerConnection> server_;
    std::vector<CzorRfCommServerClientConnection*> connected_;
    // disconnects_ and closes_ hold result codes in arrival order.
    std::vector<std::int32_t> disconnects_;
    std::vector<std::int32_t> closes_;
    std::string received_;
};

TEST_F(RfCommServerTest, PublishesAcceptsCarriesDataAndWithdrawsOnClose) {
    // With no channel set, Listen picks a nonzero one, and the published record carries both the
    // service name and that channel.
    ASSERT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(Published());
    ASSERT_NE(server_->ListenChannel(), 0);
    const std::string record = sim_->ProfileRecord(kSerialPortText);
    EXPECT_NE(record.find("<text value=\"Vondrel chat\" />"), std::string::npos) << record;
    char channel[40];
    // Formats the channel as two lowercase hex digits, matching how the XML writes a uint8; for
    // example, channel 12 becomes "0x0c".
    std::snprintf(channel, sizeof channel, "<uint8 value=\"0x%02x\" />", server_->ListenChannel());
    EXPECT_NE(record.find(channel), std::string::npos) << record;

    auto remote = Link();
    ASSERT_NE(remote, nullptr);
    auto* client = connected_.front();
    EXPECT_EQ(client->Address(), kClassic);
    ASSERT_TRUE(remote->Send("ping"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return received_ == "ping"; }));
    std::uint32_t sent = 0;
    ASSERT_EQ(client->Write(reinterpret_cast<const std::uint8_t*>("pong"), 4, sent), ZOR_ERR_SUCCESS);
    EXPECT_EQ(remote->Receive(4), "pong");

    // No pumping happens between Close and the checks, so the client's disconnect and the server's
    // close are reported before Close returns. The profile is withdrawn, and the remote then reads
    // end-of-stream as an empty string.
    ASSERT_EQ(server_->Close(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(disconnects_.size(), 1u);
    EXPECT_EQ(closes_, std::vector<std::int32_t>{ZOR_ERR_SUCCESS});
    EXPECT_FALSE(Published());
    EXPECT_EQ(remote->Receive(1), "");
}

TEST_F(RfCommServerTest, ARemoteThatClosesEndsItsLinkInOrder) {
    // A channel set before Listen is kept as given.
    server_->SetChannel(12);
    ASSERT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    EXPECT_EQ(server_->ListenChannel(), 12);
    auto first = Link();
    auto second = Link();
    ASSERT_TRUE(first && second);
    // Closing one remote ends only that client, with CONNECTION_CLOSED; the other link keeps
    // carrying data.
    first->Close();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    EXPECT_EQ(disconnects_, std::vector<std::int32_t>{ZOR_ERR_CONNECTION_CLOSED});
    ASSERT_TRUE(second->Send("still"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return received_ == "still"; }));
}

TEST_F(RfCommServerTest, IsPublishedAgainAfterTheServiceRestarts) {
    ASSERT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    // After a restart the profile must be registered again before a link can reach the server.
    sim_->Restart();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Published(); }));
    auto remote = Link();
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(remote->Send("back"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return received_ == "back"; }));
}

TEST_F(RfCommServerTest, ANameTooLongForTheRecordIsRefused) {
    // A 200-byte name makes the record too long, so Listen fails, the server stays closed and
    // nothing is published. The server can still listen once the name is shortened.
    server_->SetServiceName(std::string(200, 'n'));
    EXPECT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(server_->State(), zorCommunication::ServerClosed);
    EXPECT_FALSE(Published());
    server_->SetServiceName("short");
    ASSERT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(Published());
}

TEST_F(RfCommServerTest, TheDescriptionHandlersFillTheRecord) {
    // The handler must be hooked before Listen, because the record checked right after Listen
    // already contains what it added.
    server_->OnGetServiceDescription.Hook(this, &RfCommServerTest::Describe);
    ASSERT_EQ(server_->Listen(zorCommon::kReceiverWindowMode), ZOR_ERR_SUCCESS);
    const std::string record = sim_->ProfileRecord(kSerialPortText);
    EXPECT_NE(record.find("<uint16 value=\"0x0102\" />"), std::string::npos) << record;
    EXPECT_NE(record.find("<attribute id=\"0x0303\"><sequence><uint8 value=\"0x42\" />"), std::string::npos) << record;
}

}  // namespace
}  // namespace zorBluetooth
