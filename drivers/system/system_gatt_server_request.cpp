/*
 * Holds a client's read or write until the owner thread answers it, then has the bus thread send
 * that answer as the method call's reply. Each request keeps a deferred reply that records a
 * value, an error or completion. Completed calls Send, which moves the call's reference into a
 * shared CallRef carried by the work posted to the bus thread. A write that has no call gets no
 * deferred reply.
 */
#include "drivers/system/system_gatt_server_request.h"

#include <memory>

#include "drivers/system/gatt_application_values.h"
#include "drivers/system/system_gatt_server.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

// The call's reference, given up on whatever thread the last holder is.
struct CallRef {
    // Takes over a reference that is already held, without adding one.
    explicit CallRef(sd_bus_message* call) noexcept : Call(call) {}
    CallRef(const CallRef&) = delete;
    CallRef& operator=(const CallRef&) = delete;
    ~CallRef() { sd_bus_message_unref(Call); }

    sd_bus_message* const Call;
};

}  // namespace

// Holds a reference of its own, so the call stays valid after the bus callback that made the
// request returns.
CzorSystemGattDeferredReply::CzorSystemGattDeferredReply(CzorSystemGattServer& server, sd_bus_message* call) noexcept
    : server_(server), call_(sd_bus_message_ref(call)) {}

// Send clears call_, so this lets go only of a call that was never answered.
CzorSystemGattDeferredReply::~CzorSystemGattDeferredReply() {
    sd_bus_message_unref(call_);
}

void CzorSystemGattDeferredReply::Send(bool read) noexcept {
    // A second Send does nothing, because the first has already handed the call on.
    if (call_ == nullptr) return;
    auto call = std::make_shared<CallRef>(call_);
    call_ = nullptr;
    // A server that stopped with the request still pending has closed its receiver first.
    const bool stopped = !done_ && !error_ && !value_ && !server_.Receiver().IsOpened();
    // A recorded error comes first, then a stop. With no answer and the receiver still open, error
    // is null and the call succeeds.
    const char* error = error_ ? AttErrorName(*error_) : stopped ? "org.bluez.Error.Failed" : nullptr;
    // The value is copied into the posted work because the request may be gone before the bus
    // thread runs it.
    std::vector<std::uint8_t> value = value_.value_or(std::vector<std::uint8_t>{});
    try {
        server_.Post([call, error, read, value = std::move(value)](sd_bus*) {
            if (error != nullptr) {
                sd_bus_reply_method_errorf(call->Call, error, "Refused by the application");
                return;
            }
            sd_bus_message* reply = nullptr;
            // When the reply cannot be built, nothing is sent and the stack's time-out ends the
            // call.
            if (sd_bus_message_new_method_return(call->Call, &reply) < 0) return;
            // A write's reply carries no value. A read whose value cannot be appended gets no
            // reply.
            if (!read || sd_bus_message_append_array(reply, 'y', value.data(), value.size()) >= 0)
                sd_bus_send(nullptr, reply, nullptr);
            sd_bus_message_unref(reply);
        });
    } catch (...) {
        // Out of memory: the stack's own time-out ends the call.
    }
}

std::int32_t CzorSystemGattReadRequest::RespondErrorDriver(std::int32_t code) {
    reply_.SetError(code);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemGattReadRequest::RespondWithValueDriver(const std::uint8_t* data, std::uint32_t length) {
    reply_.SetValue(data, length);
    return ZOR_ERR_SUCCESS;
}

CzorSystemGattWriteRequest::CzorSystemGattWriteRequest(CzorSystemGattServer& server, sd_bus_message* call,
                                                       std::uint32_t offset, std::vector<std::uint8_t> value) noexcept
    : CzorGattLocalCharacteristicWriteRequest(offset, std::move(value), call != nullptr) {
    // A write without response has no reply object at all.
    if (call != nullptr) reply_.emplace(server, call);
}

std::int32_t CzorSystemGattWriteRequest::RespondErrorDriver(std::int32_t code) {
    reply_->SetError(code);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemGattWriteRequest::RespondDriver() {
    reply_->SetDone();
    return ZOR_ERR_SUCCESS;
}

void CzorSystemGattWriteRequest::Completed() noexcept {
    if (reply_) reply_->Send(false);
}

}  // namespace zorBluetooth
