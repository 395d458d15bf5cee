#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <systemd/sd-bus.h>

#include "framework/bluetooth/gatt_server_request.h"

namespace zorBluetooth {

class CzorSystemGattServer;

// A method call of the stack waiting for the owner thread's answer, and the answer once given.
// Whatever thread completes the request hands the reply to the bus thread.
class CzorSystemGattDeferredReply {
public:
    CzorSystemGattDeferredReply(CzorSystemGattServer& server, sd_bus_message* call) noexcept;
    ~CzorSystemGattDeferredReply();
    CzorSystemGattDeferredReply(const CzorSystemGattDeferredReply&) = delete;
    CzorSystemGattDeferredReply& operator=(const CzorSystemGattDeferredReply&) = delete;

    void SetValue(const std::uint8_t* data, std::uint32_t length) { value_.emplace(data, data + length); }
    void SetError(std::int32_t code) noexcept { error_ = code; }
    void SetDone() noexcept { done_ = true; }
    // Sends the answer; without one, a read gets an empty value and a write succeeds, unless the
    // server stopped with the request pending, which fails it.
    void Send(bool read) noexcept;

private:
    CzorSystemGattServer& server_;
    sd_bus_message* call_;
    std::optional<std::vector<std::uint8_t>> value_;
    std::optional<std::int32_t> error_;
    bool done_ = false;
};

class CzorSystemGattReadRequest final : public CzorGattLocalCharacteristicReadRequest {
public:
    CzorSystemGattReadRequest(CzorSystemGattServer& server, sd_bus_message* call, std::uint32_t offset) noexcept
        : CzorGattLocalCharacteristicReadRequest(offset), reply_(server, call) {}

protected:
    std::int32_t RespondErrorDriver(std::int32_t code) override;
    std::int32_t RespondWithValueDriver(const std::uint8_t* data, std::uint32_t length) override;
    void Completed() noexcept override { reply_.Send(true); }

private:
    CzorSystemGattDeferredReply reply_;
};

// A write the stack waits for, or without `call` a write without response, which the bus thread
// has answered already.
class CzorSystemGattWriteRequest final : public CzorGattLocalCharacteristicWriteRequest {
public:
    CzorSystemGattWriteRequest(CzorSystemGattServer& server, sd_bus_message* call, std::uint32_t offset,
                               std::vector<std::uint8_t> value) noexcept;

protected:
    std::int32_t RespondErrorDriver(std::int32_t code) override;
    std::int32_t RespondDriver() override;
    void Completed() noexcept override;

private:
    std::optional<CzorSystemGattDeferredReply> reply_;
};

}  // namespace zorBluetooth
