/*
 * Drives a server on the system stack against the simulated stack, which plays the remote clients
 * and logs each request and answer it sees as a line of text. The fixture builds one service in
 * SetUp, and Publish starts the server and registers it. Tests then make the simulation read,
 * write, subscribe, disconnect or restart, and pump messages so the hooked handlers run on this
 * thread. Handlers record events, reads and writes in fields and answer from value_, readError_
 * and writeError_. Tests compare those records and the simulation's log lines with what they
 * expect.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "drivers/system/bluez_uuid.h"
#include "drivers/system/system_radio.h"
#include "framework/bluetooth/address_format.h"
#include "framework/bluetooth/gatt_server_connection.h"
#include "framework/common/result_codes.h"
#include "tests/support/pump.h"
#include "tests/system/system_stack_fixture.h"

namespace zorBluetooth {
namespace {

constexpr const char* kService = "a0b40001-926d-4d61-98df-8c5c62ee53b3";
constexpr const char* kCounter = "a0b40002-926d-4d61-98df-8c5c62ee53b3";
constexpr const char* kText = "a0b40003-926d-4d61-98df-8c5c62ee53b3";
constexpr const char* kAlarm = "a0b40004-926d-4d61-98df-8c5c62ee53b3";

// Addresses appear in events and log lines in this form: twelve hex digits with no separators, as
// in 00A050000037.
std::string Name(CzorGattServerClient* client) {
    return FormatAddress(client->Address());
}

// A server of the system stack with one service: a readable, notifying counter with a user
// description and a presentation format, a writable text, and an indicating alarm. Reads are
// answered with `value` from `offset` on, or with `readError`; writes with `writeError` or success.
class SystemGattServerTest : public SystemStackTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SystemStackTest::SetUp());
        // CreateConnection hands back a generic connection, which is cast to the GATT server type.
        // A failed cast leaves server_ null, and the next assertion stops there.
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnGattServer, made), ZOR_ERR_SUCCESS);
        server_.reset(dynamic_cast<CzorGattServerConnection*>(made.release()));
        ASSERT_NE(server_, nullptr);
        // Every server event goes to a member below, which records it for the tests.
        server_->OnClientConnected.Hook(this, &SystemGattServerTest::ClientConnected);
        server_->OnClientDisconnected.Hook(this, &SystemGattServerTest::ClientDisconnected);
        server_->OnSubscribed.Hook(this, &SystemGattServerTest::Subscribed);
        server_->OnUnsubscribed.Hook(this, &SystemGattServerTest::Unsubscribed);
        server_->OnRead.Hook(this, &SystemGattServerTest::Read);
        server_->OnWrite.Hook(this, &SystemGattServerTest::Write);

        ASSERT_EQ(server_->AddService(*ParseUuid(kService), service_), ZOR_ERR_SUCCESS);
        zorGattLocalCharacteristicParams counter;
        // Read and notify. The user description and the presentation format make the stack show
        // descriptors 2901 and 2904, which the first test reads back.
        counter.Add(GattPropRead).Add(GattPropNotify);
        counter.UserDescription = "Count";
        // Read back as the first test expects it: 08, then ff for -1, then 00 27 for 0x2700 low
        // byte first, then 01, then 00 00, giving 08ff0027010000.
        counter.PresentationFormats.push_back({0x08, -1, 0x2700, 1, 0});
        ASSERT_EQ(service_->AddCharacteristic(*ParseUuid(kCounter), counter, counter_), ZOR_ERR_SUCCESS);
        zorGattLocalCharacteristicParams text;
        text.Add(GattPropRead).Add(GattPropWrite).Add(GattPropWriteWithoutResponse);
        // Encryption on writes shows up in the registered flags as encrypt-write.
        text.WriteProtection = GattProtEncryption;
        ASSERT_EQ(service_->AddCharacteristic(*ParseUuid(kText), text, text_), ZOR_ERR_SUCCESS);
        zorGattLocalCharacteristicParams alarm;
        // Indicate only, with no read or write.
        alarm.Add(GattPropIndicate);
        ASSERT_EQ(service_->AddCharacteristic(*ParseUuid(kAlarm), alarm, alarm_), ZOR_ERR_SUCCESS);
    }

    void TearDown() override {
        // The server is destroyed before the base fixture tears down the stack whose radio created
        // it.
        server_.reset();
        SystemStackTest::TearDown();
    }

    void Publish() {
        // The server is started first and the service published after it. GattRegistered then
        // confirms the simulated stack holds the application.
        ASSERT_EQ(server_->Start(), ZOR_ERR_SUCCESS);
        ASSERT_EQ(service_->Publish(), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(sim_->GattRegistered());
    }

    // Pumps until the simulated client has recorded `line`.
    bool ClientGot(const std::string& line) {
        // Handlers run only while messages are pumped, so a log line that depends on a handler's
        // answer can only appear inside this loop.
        return testsupport::PumpUntil([&] { return std::ranges::count(sim_->GattLog(), line) > 0; });
    }

    // The bus thread has taken every call the stack sent before now.
    void BusHasTaken() {
        // The Ping goes out on the radio's own bus connection, so its reply comes back only after
        // the bus thread has handled the messages ahead of it. The cast assumes the radio is the
        // system stack's.
        auto* system = dynamic_cast<CzorSystemRadio*>(radio_);
        ASSERT_EQ(
            system->Bus().Call("/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, testsupport::kDeadline),
            ZOR_ERR_SUCCESS);
    }

    void ClientConnected(CzorGattServerConnection*, CzorGattServerClient* client) {
        events_.push_back("connected " + Name(client));
    }
    void ClientDisconnected(CzorGattServerConnection*, CzorGattServerClient* client) {
        events_.push_back("disconnected " + Name(client));
    }
    void Subscribed(CzorGattServerConnection*, CzorGattServerClient* client, CzorGattLocalCharacteristic* c) {
        // Tags the characteristic, so a test can tell counter subscriptions from subscriptions to
        // any other characteristic.
        events_.push_back("subscribed " + Name(client) + (c == counter_ ? " counter" : " other"));
    }
    void Unsubscribed(CzorGattServerConnection*, CzorGattServerClient* client, CzorGattLocalCharacteristic* c) {
        events_.push_back("unsubscribed " + Name(client) + (c == counter_ ? " counter" : " other"));
    }
    void Read(CzorGattServerConnection*, CzorGattServerClient*, CzorGattLocalCharacteristic*,
              CzorGattLocalCharacteristicReadRequest* request) {
        // Counted before anything else, so reads_ also counts requests that are left unanswered.
        ++reads_;
        // With answer_ false the request gets no response from here. The last test shows the
        // client then receives an empty value.
        if (!answer_) return;
        // Zero means answer with the value. Any other code goes to the stack as an error, and the
        // error test checks which stack error name each code becomes.
        if (readError_ != 0) {
            EXPECT_EQ(request->RespondError(readError_), ZOR_ERR_SUCCESS);
            return;
        }
        // The offset is clamped to the value's length, so an offset past the end gives an empty
        // answer. At offset 3 of 10 11 12 13 14 the client gets 13 14.
        const std::uint32_t offset = std::min<std::uint32_t>(request->Offset(), value_.size());
        EXPECT_EQ(request->RespondWithValue(value_.data() + offset, value_.size() - offset), ZOR_ERR_SUCCESS);
    }
    void Write(CzorGattServerConnection*, CzorGattServerClient* client, CzorGattLocalCharacteristic*,
               CzorGattLocalCharacteristicWriteRequest* request) {
        // Every write is recorded, including those answered with an error and write commands.
        writes_.push_back({request->Offset(), request->Value(), request->NeedsResponse()});
        EXPECT_EQ(request->Client(), client);
        // A write command expects no response, so none is sent.
        if (!request->NeedsResponse()) return;
        EXPECT_EQ(writeError_ != 0 ? request->RespondError(writeError_) : request->Respond(), ZOR_ERR_SUCCESS);
    }

    // One write as the handler saw it. The defaulted equality lets tests compare whole records.
    struct Written {
        std::uint32_t offset;
        std::vector<std::uint8_t> value;
        bool needsResponse;
        friend bool operator==(const Written&, const Written&) = default;
    };

    std::unique_ptr<CzorGattServerConnection> server_;
    CzorGattLocalService* service_ = nullptr;
    CzorGattLocalCharacteristic* counter_ = nullptr;
    CzorGattLocalCharacteristic* text_ = nullptr;
    CzorGattLocalCharacteristic* alarm_ = nullptr;
    std::vector<std::string> events_;
    // When false, Read only counts the request and returns.
    bool answer_ = true;
    std::vector<std::uint8_t> value_{0x10, 0x11, 0x12, 0x13, 0x14};
    // Nonzero codes make Read and Write answer with that error instead of the value or success.
    std::int32_t readError_ = 0;
    std::int32_t writeError_ = 0;
    // Calls of Read, whether answered or not.
    int reads_ = 0;
    std::vector<Written> writes_;
};

TEST_F(SystemGattServerTest, PublishingRegistersTheApplicationWithItsFlagsAndDescriptors) {
    ASSERT_NO_FATAL_FAILURE(Publish());
    // IsSupersetOf lets the log hold other lines as well. The text characteristic's
    // WriteProtection appears in its flags as encrypt-write.
    EXPECT_THAT(sim_->GattLog(),
                testing::IsSupersetOf({
                    std::string("  GattService1 ") + kService,
                    std::string("  GattCharacteristic1 ") + kCounter + " read,notify",
                    std::string("  GattCharacteristic1 ") + kText + " read,write,encrypt-write,write-without-response",
                    std::string("  GattCharacteristic1 ") + kAlarm + " indicate",
                    std::string("  GattDescriptor1 2901 read"),
                    std::string("  GattDescriptor1 2904 read"),
                }));
    // The simulated client at kR37 reads both descriptors. The 2901 answer is the user
    // description's bytes in hex; the 2904 answer is the seven bytes of the presentation format.
    ASSERT_TRUE(sim_->GattReadDescriptor(kR37, kCounter, "2901"));
    ASSERT_TRUE(sim_->GattReadDescriptor(kR37, kCounter, "2904"));
    EXPECT_TRUE(ClientGot(std::string("read ") + kCounter + "/2901 by 00A050000037: 436f756e74"));
    EXPECT_TRUE(ClientGot(std::string("read ") + kCounter + "/2904 by 00A050000037: 08ff0027010000"));

    // Unpublishing withdraws the registration, and the same service can be published again
    // afterwards.
    ASSERT_EQ(service_->Unpublish(), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(sim_->GattRegistered());
    ASSERT_EQ(service_->Publish(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(sim_->GattRegistered());
}

TEST_F(SystemGattServerTest, ReadsAndWritesWithOffsetsAreAnsweredFromTheOwnerThread) {
    ASSERT_NO_FATAL_FAILURE(Publish());
    // A read at offset 3 of the five-byte value returns its last two bytes.
    ASSERT_TRUE(sim_->GattRead(kR37, kCounter, 3));
    EXPECT_TRUE(ClientGot(std::string("read ") + kCounter + " by 00A050000037 at 3: 1314"));
    // A write at offset 4 reaches the handler with that offset and asks for a response.
    ASSERT_TRUE(sim_->GattWrite(kR37, kText, {0x41, 0x42}, 4));
    EXPECT_TRUE(ClientGot(std::string("write ") + kText + " by 00A050000037 at 4: ok"));
    // false sends a write command. It is recorded with needsResponse false and logged as
    // write-command.
    ASSERT_TRUE(sim_->GattWrite(kR37, kText, {0x43}, 0, false));
    EXPECT_TRUE(ClientGot(std::string("write-command ") + kText + " by 00A050000037: ok"));
    std::vector<std::uint8_t> longText(40);
    for (std::size_t i = 0; i < longText.size(); ++i)
        longText[i] = static_cast<std::uint8_t>(i);
    // Forty bytes go as a long write in three pieces: 18, 18 and 4 bytes at offsets 0, 18 and 36.
    // Each piece reaches the handler as a write of its own.
    ASSERT_TRUE(sim_->GattWriteLong(kR37, kText, longText));
    EXPECT_TRUE(ClientGot(std::string("write-long ") + kText + " by 00A050000037: ok after 3 pieces"));
    // Five writes in all: one request, one command and the three pieces of the long write.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return writes_.size() == 5; }));

    // Every request came from one client, so exactly one connection event was raised.
    EXPECT_THAT(events_, testing::ElementsAre("connected 00A050000037"));
    EXPECT_EQ(writes_[0], (Written{4, {0x41, 0x42}, true}));
    EXPECT_EQ(writes_[1], (Written{0, {0x43}, false}));
    EXPECT_EQ(writes_[2], (Written{0, {longText.begin(), longText.begin() + 18}, true}));
    EXPECT_EQ(writes_[3], (Written{18, {longText.begin() + 18, longText.begin() + 36}, true}));
    EXPECT_EQ(writes_[4], (Written{36, {longText.begin() + 36, longText.end()}, true}));
}

TEST_F(SystemGattServerTest, ErrorAnswersBecomeTheStacksNearestErrors) {
    ASSERT_NO_FATAL_FAILURE(Publish());
    struct Case {
        std::int32_t code;
        const char* name;
    };
    // Each pair holds the code the application answers with and the name of the stack error the
    // simulated client sees for it.
    const Case cases[] = {
        {ZOR_ERR_ATT_INVALID_VALUE_LENGTH, "InvalidValueLength"},
        {ZOR_ERR_ATT_INVALID_OFFSET, "InvalidOffset"},
        {ZOR_ERR_ATT_READ_NOT_PERMITTED, "NotPermitted"},
        {ZOR_ERR_ATT_INSUFFICIENT_AUTHORIZATION, "NotAuthorized"},
        {ZOR_ERR_GATT_REQUEST_NOT_SUPPORTED, "NotSupported"},
        // The stack carries no other ATT error from an application.
        {ZOR_ERR_ATT_INSUFFICIENT_ENCRYPTION, "Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The read and the write answer with the same code in each pass.
        readError_ = writeError_ = c.code;
        ASSERT_TRUE(sim_->GattRead(kR31, kCounter));
        ASSERT_TRUE(sim_->GattWrite(kR31, kText, {1}));
        EXPECT_TRUE(ClientGot(std::string("read ") + kCounter + " by 00A050000031: error org.bluez.Error." + c.name));
        EXPECT_TRUE(ClientGot(std::string("write ") + kText + " by 00A050000031: error org.bluez.Error." + c.name));
    }
}

TEST_F(SystemGattServerTest, SubscribersGetNotificationsAndIndicationsUntilTheyLeave) {
    ASSERT_NO_FATAL_FAILURE(Publish());
    // Two clients, both known to the server before the stack turns notifications on.
    ASSERT_TRUE(sim_->GattRead(kR37, kCounter));
    ASSERT_TRUE(sim_->GattRead(kR31, kCounter));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return reads_ == 2; }));
    // kR37 subscribes to both characteristics; kR31 subscribes only to the counter.
    ASSERT_TRUE(sim_->GattSubscribe(kR37, kCounter, true));
    ASSERT_TRUE(sim_->GattSubscribe(kR31, kCounter, true));
    ASSERT_TRUE(sim_->GattSubscribe(kR37, kAlarm, true));
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return counter_->Subscribers().size() == 2 && alarm_->Subscribers().size() == 2; }));

    const std::uint8_t count[] = {1, 0, 0, 0};
    // The counter's four bytes go to both of its subscribers. The alarm, which indicates, sends
    // only the first byte.
    ASSERT_EQ(counter_->Notify(count, 4), ZOR_ERR_SUCCESS);
    ASSERT_EQ(alarm_->Notify(count, 1), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(ClientGot(std::string("notify ") + kCounter + " to 00A050000037: 01000000"));
    EXPECT_TRUE(ClientGot(std::string("notify ") + kCounter + " to 00A050000031: 01000000"));
    EXPECT_TRUE(ClientGot(std::string("indicate ") + kAlarm + " to 00A050000037: 01"));

    // The client leaving takes it off the server's list.
    sim_->GattDisconnect(kR37);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return server_->ClientCount() == 1; }));
    EXPECT_EQ(server_->FindClient(kR37), nullptr);
    // The unsubscribe for the leaving client must come before its disconnect event, so the
    // disconnect is searched for only from that point on.
    const auto leaving = std::ranges::find(events_, "unsubscribed 00A050000037 counter");
    ASSERT_NE(leaving, events_.end());
    EXPECT_NE(std::find(leaving, events_.end(), "disconnected 00A050000037"), events_.end());
}

TEST_F(SystemGattServerTest, TheApplicationComesBackWithTheStacksService) {
    ASSERT_NO_FATAL_FAILURE(Publish());
    ASSERT_TRUE(sim_->GattRead(kR37, kCounter));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return reads_ == 1; }));
    // The simulated stack restarts while the server knows one client.
    sim_->Restart();
    // The clients went with the old service; the application is registered with the new one.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return server_->ClientCount() == 0 && sim_->GattRegistered(); }));
    ASSERT_TRUE(sim_->GattRead(kR37, kCounter));
    // A read with no offset returns the whole value, so the handler answers through the new
    // registration.
    EXPECT_TRUE(ClientGot(std::string("read ") + kCounter + " by 00A050000037: 1011121314"));
}

TEST_F(SystemGattServerTest, UnansweredRequestsAreAnsweredWithoutAValueOrFailWhenTheServerStops) {
    ASSERT_NO_FATAL_FAILURE(Publish());
    // From here on Read only counts requests.
    answer_ = false;
    ASSERT_TRUE(sim_->GattRead(kR37, kCounter));
    // An unanswered read reaches the client as an empty value.
    EXPECT_TRUE(ClientGot(std::string("read ") + kCounter + " by 00A050000037: (empty)"));

    // Taken by the bus thread and queued for the owner, which stops before it delivers them.
    ASSERT_TRUE(sim_->GattRead(kR31, kCounter));
    ASSERT_TRUE(sim_->GattWrite(kR31, kText, {1}));
    // The two requests are now past the bus thread but not yet delivered, since nothing has pumped
    // messages.
    ASSERT_NO_FATAL_FAILURE(BusHasTaken());
    // Stopping fails both queued requests, and the client sees org.bluez.Error.Failed for each.
    ASSERT_EQ(server_->Stop(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(ClientGot(std::string("read ") + kCounter + " by 00A050000031: error org.bluez.Error.Failed"));
    EXPECT_TRUE(ClientGot(std::string("write ") + kText + " by 00A050000031: error org.bluez.Error.Failed"));
    // Only the first read reached the handler; the queued one was failed without ever being
    // delivered.
    EXPECT_EQ(reads_, 1);
    // Stopping also withdraws the application's registration.
    EXPECT_FALSE(sim_->GattRegistered());
}

}  // namespace
}  // namespace zorBluetooth
