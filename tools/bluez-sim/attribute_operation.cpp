/*
 * Tracks one attribute exchange. Start and Join queue calls, and a timer set to the configured
 * attribute delay hands all of them to the finish callback at once; Abort fails them instead.
 * ReadOptions parses the options dictionary, and ReplyBytes builds a byte-array reply.
 */
#include "tools/bluez-sim/attribute_operation.h"

#include <string_view>

namespace bluezsim {

void AttributeOperation::Start(Context& context, sd_bus_message* call, uint16_t offset,
                               std::function<void(std::vector<PendingCall>&)> finish) {
    calls_.emplace_back(call);
    offset_ = offset;
    timer_ = Timer(context.event, context.options.attribute_delay, [this, finish = std::move(finish)] {
        // The calls are moved out and the list cleared before finish runs, so busy() is false
        // during it and a new exchange can start. clear() is needed because a moved-from vector is
        // not guaranteed to be empty.
        std::vector<PendingCall> calls = std::move(calls_);
        calls_.clear();
        finish(calls);
    });
}

void AttributeOperation::Abort(const Error& error) {
    // Cancelling first keeps finish from running for calls that are already failed.
    timer_.Cancel();
    std::vector<PendingCall> calls = std::move(calls_);
    calls_.clear();
    for (PendingCall& call : calls)
        call.Fail(error);
}

std::optional<Error> ReadOptions(sd_bus_message* call, AttributeOptions& options) {
    if (sd_bus_message_enter_container(call, 'a', "{sv}") < 0) return errors::InvalidArguments();
    while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read_basic(call, 's', &key) < 0) return errors::InvalidArguments();
        const std::string_view name = key;
        if (name == "offset") {
            // Keys that are not present leave options as the caller set them. A type other than
            // the three names is refused.
            if (sd_bus_message_read(call, "v", "q", &options.offset) < 0) return errors::InvalidArguments();
        } else if (name == "type") {
            const char* type = nullptr;
            if (sd_bus_message_read(call, "v", "s", &type) < 0) return errors::InvalidArguments();
            options.type = type;
            if (options.type != "command" && options.type != "request" && options.type != "reliable") {
                return errors::InvalidArguments();
            }
        } else if (sd_bus_message_skip(call, "v") < 0) {
            return errors::InvalidArguments();
        }
        if (sd_bus_message_exit_container(call) < 0) return errors::InvalidArguments();
    }
    if (sd_bus_message_exit_container(call) < 0) return errors::InvalidArguments();
    return std::nullopt;
}

void ReplyBytes(PendingCall& call, const std::vector<uint8_t>& value) {
    sd_bus_message* reply = call.NewReply();
    if (reply != nullptr) sd_bus_message_append_array(reply, 'y', value.data(), value.size());
    call.Send(reply);
}

}  // namespace bluezsim
