/*
 * Plays the server side of a GATT driver for tests. The server and the service, characteristic and
 * client objects its factory overrides build all record into one CallRecorder, the server itself,
 * so a single log shows calls from the whole tree. Test-facing methods such as Connected, Read and
 * Write run one Post call on a fresh thread and join it, which looks like a stack's own thread
 * while staying synchronous. Read and Write give each request a shared RequestOutcome that the
 * respond hooks fill and Completed marks, so the test can still read the result after the
 * framework has released the request.
 */
#include "tests/bluetooth/fake_gatt_server.h"

#include <cstdio>
#include <thread>

#include "framework/common/result_codes.h"

namespace fake {

using namespace zorBluetooth;

namespace {

// Lower-case four hex digits of the short UUID, e.g. 0x2A00 gives "2a00"; only the short form is
// shown.
std::string UuidText(const zorGattUuid& uuid) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", uuid.ShortUuid);
    return text;
}

class FakeCharacteristic final : public CzorGattLocalCharacteristic {
public:
    FakeCharacteristic(CzorGattLocalService* service, const zorGattUuid& uuid,
                       const zorGattLocalCharacteristicParams& params, CallRecorder& calls)
        : CzorGattLocalCharacteristic(service, uuid, params), calls_(calls) {}

protected:
    std::int32_t CreateDriver() override { return calls_.Record("CharacteristicCreate", UuidText(Uuid())); }
    std::int32_t UnpublishDriver() override { return calls_.Record("CharacteristicUnpublish", UuidText(Uuid())); }
    // A null client means a notify to every subscriber and is logged as "all", e.g. "Notify 3
    // all"; otherwise the client's address is logged.
    std::int32_t NotifyDriver(const std::uint8_t*, std::uint32_t length, CzorGattServerClient* client) override {
        return client == nullptr ? calls_.Record("Notify", length, std::string("all"))
                                 : calls_.Record("Notify", length, client->Address());
    }

private:
    CallRecorder& calls_;
};

class FakeService final : public CzorGattLocalService {
public:
    FakeService(CzorGattServerConnection* server, const zorGattUuid& uuid, CallRecorder& calls)
        : CzorGattLocalService(server, uuid), calls_(calls) {}

protected:
    // Each characteristic gets the same recorder reference, so its calls land in the server's log.
    std::unique_ptr<CzorGattLocalCharacteristic> CreateCharacteristicObject(
        const zorGattUuid& uuid, const zorGattLocalCharacteristicParams& params) override {
        return std::make_unique<FakeCharacteristic>(this, uuid, params, calls_);
    }
    std::int32_t CreateDriver() override { return calls_.Record("ServiceCreate"); }
    std::int32_t StartDriver() override { return calls_.Record("ServiceStart"); }
    std::int32_t StopDriver() override { return calls_.Record("ServiceStop"); }
    // Record's answer is dropped because this hook returns nothing.
    void ReleaseDriver() override { calls_.Record("ServiceRelease"); }

private:
    CallRecorder& calls_;
};

class FakeClient final : public CzorGattServerClient {
public:
    FakeClient(CzorGattServerConnection* server, std::uint64_t address, CallRecorder& calls)
        : CzorGattServerClient(server, address), calls_(calls) {}

protected:
    // Logged with the client's address and the characteristic's UUID, e.g. "Subscribed
    // 0000000000A1 2a00".
    void Subscribed(CzorGattLocalCharacteristic* characteristic) override {
        calls_.Record("Subscribed", Address(), UuidText(characteristic->Uuid()));
    }
    void Unsubscribed(CzorGattLocalCharacteristic* characteristic) override {
        calls_.Record("Unsubscribed", Address(), UuidText(characteristic->Uuid()));
    }
    void Disconnected() override { calls_.Record("Disconnected", Address()); }
    // The result comes from the recorder, so a test can make a client's disconnect fail through
    // SetResult.
    std::int32_t Disconnect() override { return calls_.Record("Disconnect", Address()); }

private:
    CallRecorder& calls_;
};

}  // namespace

// The error is kept for the test and the driver call still succeeds, so the framework treats the
// response as sent.
std::int32_t FakeReadRequest::RespondErrorDriver(std::int32_t code) {
    outcome_->error = code;
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeReadRequest::RespondWithValueDriver(const std::uint8_t* data, std::uint32_t length) {
    // Copies length bytes, e.g. three bytes give a three-element value; a zero-length answer still
    // sets an empty value, unlike no answer at all.
    outcome_->value.emplace(data, data + length);
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeWriteRequest::RespondErrorDriver(std::int32_t code) {
    outcome_->error = code;
    return ZOR_ERR_SUCCESS;
}

// Only that a response went out is kept; the written bytes stay in the request.
std::int32_t FakeWriteRequest::RespondDriver() {
    outcome_->written = true;
    return ZOR_ERR_SUCCESS;
}

// The lambdas passed here capture locals by reference, which stays valid only because the join
// waits for the post to finish.
void FakeGattServer::FromDriverThread(const std::function<void()>& post) {
    std::thread driverThread(post);
    driverThread.join();
}

void FakeGattServer::Connected(std::uint64_t address) {
    // The client's name is "dev_" plus the decimal address, e.g. address 161 gives "dev_161".
    FromDriverThread([&] { PostClientConnected(address, {"dev_" + std::to_string(address), 23}); });
}

void FakeGattServer::Disconnected(std::uint64_t address) {
    FromDriverThread([&] { PostClientDisconnected(address); });
}

void FakeGattServer::Subscription(bool subscribed, std::uint64_t address, CzorGattLocalCharacteristic* characteristic) {
    FromDriverThread([&] { PostSubscription(subscribed, address, {}, characteristic); });
}

void FakeGattServer::LinkChanged(std::int32_t messageId, std::uint64_t address) {
    FromDriverThread([&] { PostLinkChanged(messageId, address); });
}

std::shared_ptr<RequestOutcome> FakeGattServer::Read(std::uint64_t address, CzorGattLocalCharacteristic* characteristic,
                                                     std::uint32_t offset) {
    // Created before posting, so the test and the request share it and the test's copy outlives
    // the request.
    auto outcome = std::make_shared<RequestOutcome>();
    FromDriverThread(
        [&] { PostRead(address, {}, characteristic, std::make_unique<FakeReadRequest>(offset, outcome)); });
    return outcome;
}

std::shared_ptr<RequestOutcome> FakeGattServer::Write(std::uint64_t address,
                                                      CzorGattLocalCharacteristic* characteristic,
                                                      std::vector<std::uint8_t> value, bool needsResponse,
                                                      std::uint32_t offset) {
    auto outcome = std::make_shared<RequestOutcome>();
    FromDriverThread([&] {
        // The value is moved into the request, which owns it from then on.
        PostWrite(address, {}, characteristic,
                  std::make_unique<FakeWriteRequest>(offset, std::move(value), needsResponse, outcome));
    });
    return outcome;
}

std::unique_ptr<CzorGattLocalService> FakeGattServer::CreateServiceObject(const zorGattUuid& uuid) {
    // The server passes itself as the recorder, so service calls join the server's log.
    return std::make_unique<FakeService>(this, uuid, *this);
}

std::unique_ptr<CzorGattServerClient> FakeGattServer::CreateClientObject(std::uint64_t address) {
    return std::make_unique<FakeClient>(this, address, *this);
}

}  // namespace fake
