#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/bluetooth/gatt_server_connection.h"
#include "tests/bluetooth/call_recorder.h"

namespace fake {

// What became of one request once its message was released.
struct RequestOutcome {
    std::optional<std::vector<std::uint8_t>> value;  // a read's answer
    bool written = false;                            // a write's answer
    std::optional<std::int32_t> error;
    std::atomic<bool> completed{false};
};

class FakeReadRequest final : public zorBluetooth::CzorGattLocalCharacteristicReadRequest {
public:
    FakeReadRequest(std::uint32_t offset, std::shared_ptr<RequestOutcome> outcome)
        : CzorGattLocalCharacteristicReadRequest(offset), outcome_(std::move(outcome)) {}

protected:
    std::int32_t RespondErrorDriver(std::int32_t code) override;
    std::int32_t RespondWithValueDriver(const std::uint8_t* data, std::uint32_t length) override;
    void Completed() noexcept override { outcome_->completed = true; }

private:
    const std::shared_ptr<RequestOutcome> outcome_;
};

class FakeWriteRequest final : public zorBluetooth::CzorGattLocalCharacteristicWriteRequest {
public:
    FakeWriteRequest(std::uint32_t offset, std::vector<std::uint8_t> value, bool needsResponse,
                     std::shared_ptr<RequestOutcome> outcome)
        : CzorGattLocalCharacteristicWriteRequest(offset, std::move(value), needsResponse),
          outcome_(std::move(outcome)) {}

protected:
    std::int32_t RespondErrorDriver(std::int32_t code) override;
    std::int32_t RespondDriver() override;
    void Completed() noexcept override { outcome_->completed = true; }

private:
    const std::shared_ptr<RequestOutcome> outcome_;
};

// A server driver for tests: it records every driver call in its CallRecorder, as text such as
// "ServiceCreate", "Subscribed 0000000000A1 2a00" or "Notify 3 all", answers with configured
// results, and posts as a stack would, from a thread of its own.
class FakeGattServer final : public zorBluetooth::CzorGattServerConnection, public CallRecorder {
public:
    using CzorGattServerConnection::CzorGattServerConnection;
    ~FakeGattServer() override { Shutdown(); }

    // Each posts from a thread of the driver's own and returns once the post is done.
    void Connected(std::uint64_t address);
    void Disconnected(std::uint64_t address);
    void Subscription(bool subscribed, std::uint64_t address,
                      zorBluetooth::CzorGattLocalCharacteristic* characteristic);
    void LinkChanged(std::int32_t messageId, std::uint64_t address);
    // The outcome is filled once the request's message is released.
    std::shared_ptr<RequestOutcome> Read(std::uint64_t address,
                                         zorBluetooth::CzorGattLocalCharacteristic* characteristic,
                                         std::uint32_t offset = 0);
    std::shared_ptr<RequestOutcome> Write(std::uint64_t address,
                                          zorBluetooth::CzorGattLocalCharacteristic* characteristic,
                                          std::vector<std::uint8_t> value, bool needsResponse = true,
                                          std::uint32_t offset = 0);

protected:
    std::int32_t StartDriver() override { return Record("StartDriver"); }
    void StopDriver() override { Record("StopDriver"); }
    std::unique_ptr<zorBluetooth::CzorGattLocalService> CreateServiceObject(
        const zorBluetooth::zorGattUuid& uuid) override;
    std::unique_ptr<zorBluetooth::CzorGattServerClient> CreateClientObject(std::uint64_t address) override;

private:
    void FromDriverThread(const std::function<void()>& post);
};

}  // namespace fake
