/*
 * Serves the descriptor D-Bus interface for one simulated peripheral descriptor. ReadValue and
 * WriteValue are checked for arguments and injected faults, then handed to an AttributeOperation.
 * Its completion callback applies the peripheral's per-handle ATT error table before touching the
 * model value. A completed read refreshes the cached Value property and emits PropertiesChanged.
 * Close fails any read or write still waiting.
 */
#include "tools/bluez-sim/gatt_descriptor.h"

#include <cstdio>

#include "tools/bluez-sim/gatt_characteristic.h"

namespace bluezsim {

GattDescriptor::GattDescriptor(Context& context, Peripheral& peripheral, GattCharacteristic& owner,
                               simdevices::Descriptor& model)
    : context_(context), peripheral_(peripheral), owner_(owner), model_(model) {
    char text[16];
    // Prints the handle as four lowercase hex digits, so handle 0x2a gives "<characteristic
    // path>/desc002a".
    std::snprintf(text, sizeof text, "/desc%04x", model.handle);
    path_ = owner.path() + text;
}

void GattDescriptor::Properties(PropertySink& sink) const {
    sink.String("UUID", model_.uuid);
    sink.Path("Characteristic", owner_.path());
    // Reports the cache and not the model, so Value changes only after a completed ReadValue.
    sink.Bytes("Value", cached_);
}

bool GattDescriptor::Call(std::string_view member, sd_bus_message* call) {
    AttributeOptions options;
    if (Is(call, member, "ReadValue", "a{sv}")) {
        if (std::optional<Error> error = ReadOptions(call, options)) {
            ReplyError(call, *error);
        } else if (std::optional<Error> fault = context_.faults.Take("ReadValue", path_)) {
            ReplyError(call, *fault);
        } else if (read_.busy()) {
            // A second read at the same offset joins the running one and gets the same reply. A
            // read at a different offset is refused with InProgress.
            if (read_.offset() == options.offset) {
                read_.Join(call);
            } else {
                ReplyError(call, errors::InProgress());
            }
        } else {
            // The callback runs when the operation completes. A configured ATT error for this
            // handle wins; otherwise an offset past the end gives ATT error 0x07. An offset equal
            // to the size is allowed: a 3-byte value read at offset 3 replies with no bytes, while
            // offset 4 fails.
            read_.Start(context_, call, options.offset,
                        [this, offset = options.offset](std::vector<PendingCall>& calls) {
                            const auto att_error = peripheral_.att_errors.find(model_.handle);
                            std::optional<Error> error;
                            if (att_error != peripheral_.att_errors.end()) {
                                error = errors::FromAtt(att_error->second);
                            } else if (offset > model_.value.size()) {
                                error = errors::FromAtt(0x07);
                            }
                            if (error) {
                                for (PendingCall& pending : calls)
                                    pending.Fail(*error);
                                return;
                            }
                            const std::vector<uint8_t> value(model_.value.begin() + offset, model_.value.end());
                            for (PendingCall& pending : calls)
                                ReplyBytes(pending, value);
                            // The cache takes the whole value, not the slice from `offset`, and
                            // emits a signal only when it really changed.
                            if (cached_ != model_.value) {
                                cached_ = model_.value;
                                context_.tree.EmitChanged(path_, *this, {"Value"});
                            }
                        });
        }
        return true;
    }
    if (Is(call, member, "WriteValue", "aya{sv}")) {
        const void* data = nullptr;
        size_t size = 0;
        if (sd_bus_message_read_array(call, 'y', &data, &size) < 0) {
            ReplyError(call, errors::InvalidArguments());
        } else if (std::optional<Error> error = ReadOptions(call, options)) {
            ReplyError(call, *error);
        } else if (model_.uuid == simdevices::Uuid16(simdevices::kClientConfiguration)) {
            // Subscriptions go through StartNotify and AcquireNotify only.
            ReplyError(call, errors::NotPermitted("Write not permitted"));
        } else if (std::optional<Error> fault = context_.faults.Take("WriteValue", path_)) {
            ReplyError(call, *fault);
        } else if (size > 512) {
            ReplyError(call, errors::InvalidArguments("Invalid Length"));
        } else if (write_.busy()) {
            ReplyError(call, errors::InProgress());
        } else {
            std::vector<uint8_t> value(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            write_.Start(context_, call, options.offset,
                         [this, value = std::move(value), offset = options.offset](std::vector<PendingCall>& calls) {
                             const auto att_error = peripheral_.att_errors.find(model_.handle);
                             std::optional<Error> error;
                             if (att_error != peripheral_.att_errors.end()) {
                                 error = errors::FromAtt(att_error->second);
                             } else if (!model_.writable) {
                                 // A configured ATT error for the handle is checked before the
                                 // writable flag, so it wins even on a writable descriptor.
                                 error = errors::FromAtt(0x03);
                             }
                             if (error) {
                                 for (PendingCall& pending : calls)
                                     pending.Fail(*error);
                                 return;
                             }
                             // Grows the value when the write reaches past its end, and resize
                             // zero-fills the gap. A 2-byte value written with 2 bytes at offset 4
                             // becomes 6 bytes, with bytes 2 and 3 zero.
                             if (model_.value.size() < offset + value.size())
                                 model_.value.resize(offset + value.size());
                             std::copy(value.begin(), value.end(), model_.value.begin() + offset);
                             // Records each accepted write's bytes per handle, without its offset.
                             peripheral_.writes[model_.handle].push_back(value);
                             for (PendingCall& pending : calls)
                                 pending.Return();
                         });
        }
        return true;
    }
    return false;
}

// Both waiting operations, if any, fail with the same Failed error.
void GattDescriptor::Close() {
    const Error gone = errors::Failed("Operation failed");
    read_.Abort(gone);
    write_.Abort(gone);
}

}  // namespace bluezsim
