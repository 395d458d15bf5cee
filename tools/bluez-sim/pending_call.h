#pragma once

#include <systemd/sd-bus.h>

#include "tools/bluez-sim/errors.h"

namespace bluezsim {

// A method call answered later. Dropped unanswered, the caller gets the bus's NoReply once the
// service's connection closes, as when the real service dies with calls outstanding.
class PendingCall {
public:
    PendingCall() = default;
    explicit PendingCall(sd_bus_message* call) : call_(sd_bus_message_ref(call)) {}
    PendingCall(PendingCall&& other) noexcept : call_(other.call_) { other.call_ = nullptr; }
    PendingCall& operator=(PendingCall&& other) noexcept;
    ~PendingCall() { sd_bus_message_unref(call_); }

    explicit operator bool() const { return call_ != nullptr; }
    sd_bus_message* message() const { return call_; }
    // An empty return, or an error; either way the call is answered.
    void Return();
    void Fail(const Error& error);
    // A reply to fill: append its arguments, then Send.
    sd_bus_message* NewReply();
    void Send(sd_bus_message* reply);

private:
    sd_bus_message* call_ = nullptr;
};

// Sends an error reply to a call at once.
int ReplyError(sd_bus_message* call, const Error& error);

}  // namespace bluezsim
