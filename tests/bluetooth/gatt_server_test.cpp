/*
 * Tests the GATT server object on a fake system-stack radio. It covers starting and stopping,
 * publishing services and characteristics through the driver in a fixed order, tracking clients
 * and their subscriptions, and answering client reads and writes. The fake server records each
 * driver call as text and lets a test inject stack events such as a client connecting,
 * subscribing, reading or writing. Deliver pumps these so the server raises its events, and
 * ServerLog turns them into strings. Each injected read or write returns an outcome the test
 * checks for completion, value, error and written flags.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/bluetooth/address_format.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/gatt_messages.h"
#include "framework/bluetooth/gatt_server_messages.h"
#include "framework/common/exceptions.h"
#include "framework/common/result_codes.h"
#include "tests/bluetooth/fake_gatt_server.h"
#include "tests/bluetooth/fake_radio.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using testing::ElementsAre;

// Client addresses, which FormatAddress shows as twelve hex digits, e.g. "0000000000A1". kB is
// never reported as connected in most tests.
constexpr std::uint64_t kA = 0xA1;
constexpr std::uint64_t kB = 0xB2;

// Both overloads return "none" for null, so an event with a missing client or characteristic still
// logs.
std::string Name(CzorGattServerClient* client) {
    return client == nullptr ? "none" : FormatAddress(client->Address());
}
// The short UUID prints in decimal: 0x2A19 logs as 10777 and 0x2A1A as 10778.
std::string Name(CzorGattLocalCharacteristic* characteristic) {
    return characteristic == nullptr ? "none" : std::to_string(characteristic->Uuid().ShortUuid);
}

// Every server event as text, e.g. "Subscribed 0000000000A1 10752".
class ServerLog {
public:
    // Hooks every event it logs and never unhooks, so the log must exist whenever the server can
    // still raise events.
    explicit ServerLog(CzorGattServerConnection& server) {
        server.OnClientConnected.Hook(this, &ServerLog::ClientConnected);
        server.OnClientDisconnected.Hook(this, &ServerLog::ClientDisconnected);
        server.OnConnectionParamsChanged.Hook(this, &ServerLog::ParamsChanged);
        server.OnConnectionPhyChanged.Hook(this, &ServerLog::PhyChanged);
        server.OnMaxPduSizeChanged.Hook(this, &ServerLog::PduChanged);
        server.OnMaxNotificationSizeChanged.Hook(this, &ServerLog::NotifySizeChanged);
        server.OnStarted.Hook(this, &ServerLog::Started);
        server.OnStopped.Hook(this, &ServerLog::Stopped);
        server.OnSubscribed.Hook(this, &ServerLog::Subscribed);
        server.OnUnsubscribed.Hook(this, &ServerLog::Unsubscribed);
        server.OnRead.Hook(this, &ServerLog::Read);
        server.OnWrite.Hook(this, &ServerLog::Write);
    }

    // Public so tests can clear and compare it directly.
    std::vector<std::string> events;
    // How the application answers; none leaves the request unanswered.
    std::function<void(CzorGattLocalCharacteristicReadRequest*)> onRead;
    std::function<void(CzorGattLocalCharacteristicWriteRequest*)> onWrite;

    void ClientConnected(CzorGattServerConnection*, CzorGattServerClient* c) { Add("ClientConnected", c); }
    void ClientDisconnected(CzorGattServerConnection*, CzorGattServerClient* c) { Add("ClientDisconnected", c); }
    void ParamsChanged(CzorGattServerConnection*, CzorGattServerClient* c) { Add("ParamsChanged", c); }
    void PhyChanged(CzorGattServerConnection*, CzorGattServerClient* c) { Add("PhyChanged", c); }
    void PduChanged(CzorGattServerConnection*, CzorGattServerClient* c) { Add("PduChanged", c); }
    void NotifySizeChanged(CzorGattServerConnection*, CzorGattServerClient* c) { Add("NotifySizeChanged", c); }
    void Started(CzorGattServerConnection*) { events.push_back("Started"); }
    void Stopped(CzorGattServerConnection*) { events.push_back("Stopped"); }
    void Subscribed(CzorGattServerConnection*, CzorGattServerClient* c, CzorGattLocalCharacteristic* ch) {
        events.push_back("Subscribed " + Name(c) + " " + Name(ch));
    }
    void Unsubscribed(CzorGattServerConnection*, CzorGattServerClient* c, CzorGattLocalCharacteristic* ch) {
        events.push_back("Unsubscribed " + Name(c) + " " + Name(ch));
    }
    // Logs the offset and checks the request names the same client as the event. It then lets
    // onRead answer; with no onRead the request stays unanswered.
    void Read(CzorGattServerConnection*, CzorGattServerClient* c, CzorGattLocalCharacteristic* ch,
              CzorGattLocalCharacteristicReadRequest* request) {
        events.push_back("Read " + Name(c) + " " + Name(ch) + " " + std::to_string(request->Offset()));
        EXPECT_EQ(request->Client(), c);
        if (onRead) onRead(request);
    }
    void Write(CzorGattServerConnection*, CzorGattServerClient* c, CzorGattLocalCharacteristic* ch,
               CzorGattLocalCharacteristicWriteRequest* request) {
        events.push_back("Write " + Name(c) + " " + Name(ch) + " " + std::to_string(request->Value().size()));
        if (onWrite) onWrite(request);
    }

private:
    void Add(const char* event, CzorGattServerClient* client) {
        events.push_back(std::string(event) + " " + Name(client));
    }
};

class GattServer : public testing::Test {
protected:
    void SetUp() override {
        // One service with two characteristics, both readable and notifying, added before Start;
        // the same params serve both.
        ASSERT_EQ(server.AddService(zorGattUuid::FromShort(0x180F), service), ZOR_ERR_SUCCESS);
        zorGattLocalCharacteristicParams params;
        params.Add(GattPropRead).Add(GattPropNotify);
        ASSERT_EQ(service->AddCharacteristic(zorGattUuid::FromShort(0x2A19), params, first), ZOR_ERR_SUCCESS);
        ASSERT_EQ(service->AddCharacteristic(zorGattUuid::FromShort(0x2A1A), params, second), ZOR_ERR_SUCCESS);
    }

    // The log goes before the server, which raises its last events as it stops.
    void TearDown() override { server.Stop(); }

    // Started and published, with the driver's calls and the events so far forgotten.
    void Serve() {
        // After Serve, Calls and events hold only what the test itself causes.
        ASSERT_EQ(server.Start(), ZOR_ERR_SUCCESS);
        ASSERT_EQ(service->Publish(), ZOR_ERR_SUCCESS);
        server.ClearCalls();
        log.events.clear();
    }

    // Runs queued messages, which is when injected stack events reach the server and raise their
    // events.
    void Deliver() { ASSERT_TRUE(testsupport::PumpPending()); }

    // Each member is built from the one before it and destroyed in reverse, so log goes before
    // server and server before radio.
    CzorBluetoothManager manager;
    // Its kind, ApiSystemStack, is the one a radio-unavailable message must name to stop the
    // server.
    fake::FakeRadio radio{&manager, "Microsoft", ApiSystemStack};
    fake::FakeGattServer server{&radio};
    ServerLog log{server};
    CzorGattLocalService* service = nullptr;
    CzorGattLocalCharacteristic* first = nullptr;
    CzorGattLocalCharacteristic* second = nullptr;
};

// Test-only objects to reach the constructors' checks.
class BareService final : public CzorGattLocalService {
public:
    // These overrides do nothing. The tests use them to reach the base constructors' checks, and
    // as a service and characteristic the server under test does not hold.
    BareService(CzorGattServerConnection* server, const zorGattUuid& uuid) : CzorGattLocalService(server, uuid) {}

protected:
    std::unique_ptr<CzorGattLocalCharacteristic> CreateCharacteristicObject(
        const zorGattUuid&, const zorGattLocalCharacteristicParams&) override {
        return nullptr;
    }
    std::int32_t CreateDriver() override { return 0; }
    std::int32_t StartDriver() override { return 0; }
    std::int32_t StopDriver() override { return 0; }
    void ReleaseDriver() override {}
};

class BareCharacteristic final : public CzorGattLocalCharacteristic {
public:
    explicit BareCharacteristic(CzorGattLocalService* service) : CzorGattLocalCharacteristic(service, {}, {}) {}

protected:
    std::int32_t CreateDriver() override { return 0; }
    std::int32_t UnpublishDriver() override { return 0; }
    std::int32_t NotifyDriver(const std::uint8_t*, std::uint32_t, CzorGattServerClient*) override { return 0; }
};

class BareClient final : public CzorGattServerClient {
public:
    BareClient(CzorGattServerConnection* server, std::uint64_t address) : CzorGattServerClient(server, address) {}

protected:
    std::int32_t Disconnect() override { return 0; }
};

TEST_F(GattServer, RequiredPartsAndIndexesThrowWithTheirTexts) {
    // Each call must throw zorEInvalidArgument with exactly this text; any other exception type
    // escapes the loop and fails the test. Index 2 is past the two characteristics from SetUp, and
    // a fresh client has no subscription 0.
    const std::vector<std::pair<std::function<void()>, const char*>> cases = {
        {[] { fake::FakeGattServer bare(nullptr); }, "The Radio parameter can not be NULL."},
        {[] { BareService bare(nullptr, {}); }, "The Server parameter can not be NULL."},
        {[] { BareCharacteristic bare(nullptr); }, "The Service parameter can not be NULL."},
        {[this] { BareClient bare(&server, 0); }, "The Address parameter can not be 0."},
        {[] { BareClient bare(nullptr, kA); }, "The Connection parameter can not be nil."},
        {[this] { service->Characteristic(2); }, "The index is out of bounds."},
        {[this] { BareClient(&server, kA).Subscription(0); }, "The Index is out of range."},
    };
    for (const auto& [call, text] : cases) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << text;
        } catch (const zorCommon::zorEInvalidArgument& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
}

TEST_F(GattServer, StartsAndStopsOnceEach) {
    // Stop before Start and a second Start are refused, and services can be cleared only while
    // stopped. The driver sees one start and one stop, so refused calls never reach it.
    EXPECT_EQ(server.Stop(), ZOR_ERR_GATT_SERVER_NOT_RUNNING);
    ASSERT_EQ(server.Start(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(server.Running());
    EXPECT_EQ(server.Start(), ZOR_ERR_GATT_SERVER_RUNNING);
    EXPECT_EQ(server.ClearServices(), ZOR_ERR_GATT_SERVER_RUNNING);
    EXPECT_EQ(server.Stop(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(server.Stop(), ZOR_ERR_GATT_SERVER_NOT_RUNNING);
    EXPECT_FALSE(server.Running());
    EXPECT_EQ(server.ClearServices(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(server.ServiceCount(), 0u);

    EXPECT_THAT(server.Calls(), ElementsAre("StartDriver", "StopDriver"));
    EXPECT_THAT(log.events, ElementsAre("Started", "Stopped"));
}

TEST_F(GattServer, AFailedDriverStartLeavesTheServerStopped) {
    // The driver's code is returned, the server stays stopped and no Started is raised.
    server.SetResult("StartDriver", ZOR_ERR_RADIO_NOT_AVAILABLE);
    EXPECT_EQ(server.Start(), ZOR_ERR_RADIO_NOT_AVAILABLE);
    EXPECT_FALSE(server.Running());
    EXPECT_TRUE(log.events.empty());
}

TEST_F(GattServer, PublishesAndUnpublishesInTheDriversOrder) {
    // Publishing needs a running server.
    EXPECT_EQ(service->Publish(), ZOR_ERR_GATT_SERVER_NOT_RUNNING);
    ASSERT_EQ(server.Start(), ZOR_ERR_SUCCESS);
    server.ClearCalls();

    ASSERT_EQ(service->Publish(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(service->Published());
    EXPECT_TRUE(first->Published() && second->Published());
    EXPECT_EQ(service->Publish(), ZOR_ERR_GATT_SERVICE_PUBLISHED);
    CzorGattLocalCharacteristic* third = nullptr;
    // Changing characteristics is refused while published, and the out pointer stays null.
    EXPECT_EQ(service->AddCharacteristic(zorGattUuid::FromShort(0x2A1B), {}, third), ZOR_ERR_GATT_SERVICE_PUBLISHED);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(service->ClearCharacteristics(), ZOR_ERR_GATT_SERVICE_PUBLISHED);
    // The service is created first, then each characteristic in the order added, and the service
    // is started last.
    EXPECT_THAT(server.Calls(),
                ElementsAre("ServiceCreate", "CharacteristicCreate 2a19", "CharacteristicCreate 2a1a", "ServiceStart"));

    server.ClearCalls();
    ASSERT_EQ(service->Unpublish(), ZOR_ERR_SUCCESS);
    // Unpublish stops the service first and releases it last.
    EXPECT_THAT(server.Calls(), ElementsAre("ServiceStop", "CharacteristicUnpublish 2a19",
                                            "CharacteristicUnpublish 2a1a", "ServiceRelease"));
    EXPECT_FALSE(service->Published() || first->Published() || second->Published());
    EXPECT_EQ(service->Unpublish(), ZOR_ERR_GATT_SERVICE_NOT_PUBLISHED);
    EXPECT_EQ(first->Unpublish(), ZOR_ERR_GATT_CHARACTERISTIC_NOT_PUBLISHED);
    EXPECT_EQ(service->ClearCharacteristics(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(service->CharacteristicCount(), 0u);
}

TEST_F(GattServer, AFailedPublicationTakesDownWhatItMade) {
    ASSERT_EQ(server.Start(), ZOR_ERR_SUCCESS);
    // Calls are cleared each round, so counts are per attempt, and the failing result is reset
    // before the checks. Each failed publication releases the service exactly once.
    for (const char* failing : {"CharacteristicCreate", "ServiceStart"}) {
        SCOPED_TRACE(failing);
        server.ClearCalls();
        server.SetResult(failing, ZOR_ERR_FEATURE_NOT_AVAILABLE);
        EXPECT_EQ(service->Publish(), ZOR_ERR_FEATURE_NOT_AVAILABLE);
        server.SetResult(failing, ZOR_ERR_SUCCESS);
        EXPECT_FALSE(service->Published() || first->Published());
        EXPECT_EQ(server.CallsOf("ServiceRelease").size(), 1u);
        // Only what was made is taken down.
        EXPECT_EQ(server.CallsOf("CharacteristicUnpublish").size(),
                  server.CallsOf("CharacteristicCreate").size() - 1 + (std::string(failing) == "ServiceStart"));
    }
}

TEST_F(GattServer, NotifiesOnlyWhilePublished) {
    const std::uint8_t value[] = {1, 2, 3};
    EXPECT_EQ(first->Notify(value, 3), ZOR_ERR_GATT_CHARACTERISTIC_NOT_PUBLISHED);
    Serve();
    // Without a client the notify goes to "all"; with one it names the client's address. Null data
    // is refused before the driver.
    server.Connected(kA);
    Deliver();
    EXPECT_EQ(first->Notify(value, 3), ZOR_ERR_SUCCESS);
    EXPECT_EQ(first->Notify(value, 3, server.FindClient(kA)), ZOR_ERR_SUCCESS);
    EXPECT_EQ(first->Notify(nullptr, 3), ZOR_ERR_INVALID_ARGUMENT);
    EXPECT_THAT(server.Calls(), ElementsAre("Notify 3 all", "Notify 3 0000000000A1"));
}

TEST_F(GattServer, ClientsComeOnceAndGoWithTheirSubscriptions) {
    Serve();
    // The repeated Connected and the repeated first subscription are ignored.
    server.Connected(kA);
    server.Connected(kA);
    server.Subscription(true, kA, first);
    server.Subscription(true, kA, first);
    server.Subscription(true, kA, second);
    Deliver();

    ASSERT_EQ(server.ClientCount(), 1u);
    CzorGattServerClient* client = server.FindClient(kA);
    // 161 is 0xA1 in decimal.
    EXPECT_EQ(client->Params().DeviceId, "dev_161");
    EXPECT_EQ(client->Params().Mtu, 23);
    // Two subscriptions of one pair keep one entry on each side; the driver hears of it once.
    EXPECT_EQ(client->SubscriptionCount(), 2u);
    EXPECT_THAT(first->Subscribers(), ElementsAre(client));
    EXPECT_THAT(server.CallsOf("Subscribed"),
                ElementsAre("Subscribed 0000000000A1 2a19", "Subscribed 0000000000A1 2a1a"));

    server.ClearCalls();
    log.events.clear();
    server.Disconnected(kA);
    // The second Disconnected is ignored. Teardown drops each subscription, raising Unsubscribed
    // and calling the driver, and only then raises ClientDisconnected.
    server.Disconnected(kA);
    Deliver();

    EXPECT_EQ(server.ClientCount(), 0u);
    EXPECT_TRUE(first->Subscribers().empty() && second->Subscribers().empty());
    EXPECT_THAT(log.events, ElementsAre("Unsubscribed 0000000000A1 10777", "Unsubscribed 0000000000A1 10778",
                                        "ClientDisconnected 0000000000A1"));
    EXPECT_THAT(server.Calls(), ElementsAre("Unsubscribed 0000000000A1 2a19", "Unsubscribed 0000000000A1 2a1a",
                                            "Disconnected 0000000000A1"));
}

TEST_F(GattServer, SubscriptionsNameOnlyTheServersOwnCharacteristics) {
    Serve();
    server.Connected(kA);
    server.Subscription(true, kA, first);
    server.Subscription(false, kA, first);
    // The repeated unsubscribe raises Unsubscribed again but reaches the driver once, and leaves
    // no subscription.
    server.Subscription(false, kA, first);
    // A client never reported and a characteristic the server does not hold.
    server.Subscription(true, kB, first);
    BareService other(&server, {});
    BareCharacteristic foreign(&other);
    // kB raises nothing. The foreign characteristic's subscription is raised with a null
    // characteristic ("none") and is not recorded.
    server.Subscription(true, kA, &foreign);
    Deliver();

    EXPECT_THAT(log.events, ElementsAre("ClientConnected 0000000000A1", "Subscribed 0000000000A1 10777",
                                        "Unsubscribed 0000000000A1 10777", "Unsubscribed 0000000000A1 10777",
                                        "Subscribed 0000000000A1 none"));
    EXPECT_EQ(server.FindClient(kA)->SubscriptionCount(), 0u);
    EXPECT_TRUE(first->Subscribers().empty());
    EXPECT_EQ(server.CallsOf("Unsubscribed").size(), 1u);
}

TEST_F(GattServer, LinkChangesReachTheirEventsForKnownClients) {
    Serve();
    server.Connected(kA);
    // Four link-change messages per address. Only kA's raise events, each mapped to its own event
    // in posting order.
    for (const std::uint64_t address : {kA, kB}) {
        server.LinkChanged(CzorBluetoothLeConnectionParamsChangedMessage::kId, address);
        server.LinkChanged(CzorBluetoothLeMaxPduSizeChangedMessage::kId, address);
        server.LinkChanged(CzorBluetoothLeConnectionPhyChangedMessage::kId, address);
        server.LinkChanged(CzorBluetoothLeGattServerMaxNotifySizeChangedMessage::kId, address);
    }
    Deliver();
    EXPECT_THAT(log.events,
                ElementsAre("ClientConnected 0000000000A1", "ParamsChanged 0000000000A1", "PduChanged 0000000000A1",
                            "PhyChanged 0000000000A1", "NotifySizeChanged 0000000000A1"));
}

TEST_F(GattServer, ReadsAreAnsweredFromTheOwnerThread) {
    Serve();
    server.Connected(kA);
    const std::uint8_t value[] = {7, 8};
    // The handler answers once; both a second value and an error after it are refused as already
    // answered.
    log.onRead = [&](CzorGattLocalCharacteristicReadRequest* request) {
        EXPECT_EQ(request->RespondWithValue(value, 2), ZOR_ERR_SUCCESS);
        EXPECT_TRUE(request->Responded());
        EXPECT_EQ(request->RespondWithValue(value, 2), ZOR_ERR_GATT_ALREADY_RESPONDED);
        EXPECT_EQ(request->RespondError(ZOR_ERR_ATT_INVALID_OFFSET), ZOR_ERR_GATT_ALREADY_RESPONDED);
    };
    // Offset 4 shows up as the last field of the Read event.
    const auto answered = server.Read(kA, first, 4);
    Deliver();

    EXPECT_TRUE(answered->completed);
    EXPECT_EQ(answered->value, std::vector<std::uint8_t>({7, 8}));
    EXPECT_FALSE(answered->error);
    EXPECT_THAT(log.events, ElementsAre("ClientConnected 0000000000A1", "Read 0000000000A1 10777 4"));
}

TEST_F(GattServer, ErrorAnswersMustBeAttErrors) {
    Serve();
    server.Connected(kA);
    struct Case {
        std::int32_t code;
        std::int32_t result;
    };
    // The first three codes are accepted. The other three are refused with
    // ZOR_ERR_INVALID_ARGUMENT and leave the request unanswered, so it completes without an error.
    const Case cases[] = {
        {ZOR_ERR_ATT_INVALID_HANDLE, ZOR_ERR_SUCCESS},
        {ZOR_ERR_ATT_INSUFFICIENT_RESOURCES, ZOR_ERR_SUCCESS},
        {ZOR_ERR_ATT_UNLIKELY_ERROR, ZOR_ERR_SUCCESS},
        {ZOR_ERR_SMP_CONFIRM_VALUE_FAILED, ZOR_ERR_INVALID_ARGUMENT},
        {ZOR_ERR_ATT_CCCD_IMPROPERLY_CONFIGURED, ZOR_ERR_INVALID_ARGUMENT},
        {ZOR_ERR_INVALID_ARGUMENT, ZOR_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Capturing c by reference holds because Deliver runs the handler within this same
        // iteration.
        log.onRead = [&](CzorGattLocalCharacteristicReadRequest* request) {
            EXPECT_EQ(request->RespondError(c.code), c.result);
            EXPECT_EQ(request->Responded(), c.result == ZOR_ERR_SUCCESS);
        };
        const auto outcome = server.Read(kA, first);
        Deliver();
        EXPECT_TRUE(outcome->completed);
        EXPECT_EQ(outcome->error.has_value(), c.result == ZOR_ERR_SUCCESS);
    }
}

TEST_F(GattServer, WritesAnswerOnlyWhenTheClientWaits) {
    Serve();
    server.Connected(kA);
    // A write without response counts as answered from the start, and any answer to it is refused
    // with ZOR_ERR_GATT_NO_RESPONSE_NEEDED.
    log.onWrite = [&](CzorGattLocalCharacteristicWriteRequest* request) {
        if (request->NeedsResponse()) {
            EXPECT_FALSE(request->Responded());
            EXPECT_EQ(request->Respond(), ZOR_ERR_SUCCESS);
            EXPECT_EQ(request->Respond(), ZOR_ERR_GATT_ALREADY_RESPONDED);
        } else {
            EXPECT_TRUE(request->Responded());
            EXPECT_EQ(request->Respond(), ZOR_ERR_GATT_NO_RESPONSE_NEEDED);
            EXPECT_EQ(request->RespondError(ZOR_ERR_ATT_INVALID_VALUE_LENGTH), ZOR_ERR_GATT_NO_RESPONSE_NEEDED);
        }
    };
    const auto withResponse = server.Write(kA, second, {1, 2, 3}, true, 2);
    const auto withoutResponse = server.Write(kA, second, {1}, false);
    Deliver();

    EXPECT_TRUE(withResponse->completed && withResponse->written);
    EXPECT_TRUE(withoutResponse->completed);
    // Only the answered write is flagged written; the other completes with neither flag nor error.
    EXPECT_FALSE(withoutResponse->written || withoutResponse->error);
    EXPECT_THAT(log.events, ElementsAre("ClientConnected 0000000000A1", "Write 0000000000A1 10778 3",
                                        "Write 0000000000A1 10778 1"));
}

TEST_F(GattServer, ARequestNobodyAnswersStillCompletes) {
    Serve();
    server.Connected(kA);
    BareService other(&server, {});
    BareCharacteristic foreign(&other);

    // Unanswered by the handler, from an unknown client, for a characteristic not the server's.
    const auto unanswered = server.Read(kA, first);
    const auto unknownClient = server.Read(kB, first);
    const auto foreignCharacteristic = server.Write(kA, &foreign, {1});
    Deliver();

    // All three complete with nothing set. The log's single Read shows only the first request
    // reached the handler.
    for (const auto& outcome : {unanswered, unknownClient, foreignCharacteristic}) {
        EXPECT_TRUE(outcome->completed);
        EXPECT_FALSE(outcome->value || outcome->error || outcome->written);
    }
    EXPECT_THAT(log.events, ElementsAre("ClientConnected 0000000000A1", "Read 0000000000A1 10777 0"));
}

TEST_F(GattServer, StopDropsSubscriptionsThenClientsThenTheDriver) {
    Serve();
    server.Connected(kA);
    server.Connected(kB);
    server.Subscription(true, kA, first);
    server.Subscription(true, kB, second);
    Deliver();
    log.events.clear();
    server.ClearCalls();
    // Still queued when the server stops: completed unanswered.
    const auto pending = server.Read(kA, first);

    // Stop completes the still-queued read unanswered before returning.
    ASSERT_EQ(server.Stop(), ZOR_ERR_SUCCESS);

    EXPECT_TRUE(pending->completed);
    EXPECT_FALSE(pending->value || pending->error);
    // Events come as every subscription drop, then every client drop, then Stopped. The driver
    // sees each client's Disconnect before its Disconnected, and StopDriver last.
    EXPECT_THAT(log.events,
                ElementsAre("Unsubscribed 0000000000A1 10777", "Unsubscribed 0000000000B2 10778",
                            "ClientDisconnected 0000000000A1", "ClientDisconnected 0000000000B2", "Stopped"));
    EXPECT_THAT(server.Calls(), ElementsAre("Unsubscribed 0000000000A1 2a19", "Unsubscribed 0000000000B2 2a1a",
                                            "Disconnect 0000000000A1", "Disconnected 0000000000A1",
                                            "Disconnect 0000000000B2", "Disconnected 0000000000B2", "StopDriver"));
    EXPECT_EQ(server.ClientCount(), 0u);
    // Posting after the stop completes the request at once.
    EXPECT_TRUE(server.Read(kA, first)->completed);
}

TEST_F(GattServer, StopsWhenItsOwnRadioGoes) {
    Serve();
    // Of the two messages, only the one naming the radio's own kind may stop the server; Stopped
    // is raised once.
    for (const std::int32_t api : {ApiBlueSoleil, ApiSystemStack}) {
        auto* message = new CzorBluetoothRadioUnavailableMessage(api, ZOR_ERR_RADIO_REMOVED);
        server.Receiver().Post(message);
        message->Release();
    }
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !server.Running(); }));
    EXPECT_THAT(log.events, ElementsAre("Stopped"));
}

TEST_F(GattServer, DestroyingARunningServerStopsIt) {
    {
        // doomed goes out of scope at the brace while running, with a published service. The
        // hooked log outlives it and records the Stopped its destructor raises.
        fake::FakeGattServer doomed(&radio);
        CzorGattLocalService* made = nullptr;
        ASSERT_EQ(doomed.AddService(zorGattUuid::FromShort(0x1800), made), ZOR_ERR_SUCCESS);
        ASSERT_EQ(doomed.Start(), ZOR_ERR_SUCCESS);
        ASSERT_EQ(made->Publish(), ZOR_ERR_SUCCESS);
        doomed.OnStopped.Hook(&log, &ServerLog::Stopped);
    }
    EXPECT_THAT(log.events, ElementsAre("Stopped"));
}

}  // namespace
