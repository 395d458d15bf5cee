/*
 * Answers a held method call at most once: Return, Fail and Send each release the held reference
 * and leave the object empty, after which Return and Fail do nothing.
 */
#include "tools/bluez-sim/pending_call.h"

#include <utility>

namespace bluezsim {

PendingCall& PendingCall::operator=(PendingCall&& other) noexcept {
    // Without this guard a self-move would release the very message it then keeps.
    if (this != &other) {
        sd_bus_message_unref(call_);
        call_ = std::exchange(other.call_, nullptr);
    }
    return *this;
}

void PendingCall::Return() {
    if (call_ == nullptr) return;
    sd_bus_reply_method_return(call_, nullptr);
    // sd_bus_message_unref returns null, so this line both releases the call and marks it
    // answered.
    call_ = sd_bus_message_unref(call_);
}

void PendingCall::Fail(const Error& error) {
    if (call_ == nullptr) return;
    ReplyError(call_, error);
    call_ = sd_bus_message_unref(call_);
}

sd_bus_message* PendingCall::NewReply() {
    sd_bus_message* reply = nullptr;
    if (call_ != nullptr) sd_bus_message_new_method_return(call_, &reply);
    return reply;
}

void PendingCall::Send(sd_bus_message* reply) {
    if (reply != nullptr) {
        sd_bus_send(sd_bus_message_get_bus(call_), reply, nullptr);
        sd_bus_message_unref(reply);
    }
    call_ = sd_bus_message_unref(call_);
}

int ReplyError(sd_bus_message* call, const Error& error) {
    // The error points at the strings of `error` without copying them, which is enough because
    // they outlive this reply call.
    const sd_bus_error e = SD_BUS_ERROR_MAKE_CONST(error.name.c_str(), error.message.c_str());
    return sd_bus_reply_method_error(call, &e);
}

}  // namespace bluezsim
