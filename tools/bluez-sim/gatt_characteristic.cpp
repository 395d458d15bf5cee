/*
 * Exposes one model characteristic as a D-Bus GATT characteristic with its descriptors. Reads and
 * request writes run through the read_ and write_ operations, which answer every queued call later
 * and check the peripheral's att_errors first. Notifications reach clients in one of two ways:
 * StartNotify sessions, keyed by sender, which surface as changes to the Value property, or a
 * socket pair handed out by AcquireNotify. The two ways exclude each other. Enable sets the client
 * configuration descriptor and starts the stream timer, Tick and NextNotification produce the
 * payloads, and Send routes each one to the socket or the property.
 */
#include "tools/bluez-sim/gatt_characteristic.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bluezsim {
namespace {

using namespace std::chrono_literals;

// Caps how many notifications one Tick sends; anything due beyond the cap is skipped.
constexpr uint64_t kMaxBurst = 4096;  // notifications one late tick may catch up on

// Emits the flag strings in property-bit order, from bit 0x01 up to 0x40.
std::vector<std::string> Flags(uint8_t properties) {
    std::vector<std::string> flags;
    if (properties & 0x01) flags.emplace_back("broadcast");
    if (properties & simdevices::kPropRead) flags.emplace_back("read");
    if (properties & simdevices::kPropWriteWithoutResponse) flags.emplace_back("write-without-response");
    if (properties & simdevices::kPropWrite) flags.emplace_back("write");
    if (properties & simdevices::kPropNotify) flags.emplace_back("notify");
    if (properties & simdevices::kPropIndicate) flags.emplace_back("indicate");
    if (properties & 0x40) flags.emplace_back("authenticated-signed-writes");
    return flags;
}

// For example, parent "/p", kind "char" and handle 0x2a give "/p/char002a".
std::string ChildPath(const std::string& parent, const char* kind, uint16_t handle) {
    char text[16];
    std::snprintf(text, sizeof text, "/%s%04x", kind, handle);
    return parent + text;
}

}  // namespace

// If several streams name this handle, the last one wins. Its rate and size are copied so that
// SetStream can change them later.
GattCharacteristic::GattCharacteristic(Context& context, Peripheral& peripheral, simdevices::Characteristic& model,
                                       const std::string& service_path)
    : context_(context),
      peripheral_(peripheral),
      model_(model),
      path_(ChildPath(service_path, "char", model.handle)),
      service_path_(service_path) {
    for (simdevices::Stream& stream : peripheral_.setup.model.streams) {
        if (stream.characteristic == model_.handle) stream_ = &stream;
    }
    if (stream_ != nullptr) {
        rate_hz_ = stream_->rate_hz;
        size_ = stream_->size;
    }
    for (simdevices::Descriptor& descriptor : model_.descriptors) {
        descriptors_.push_back(std::make_unique<GattDescriptor>(context_, peripheral_, *this, descriptor));
    }
}

GattCharacteristic::~GattCharacteristic() {
    Close();
}

// NotifyAcquired turns true only once the acquire reply has gone out, not when the socket is
// created. WriteAcquired is always false because AcquireWrite is refused.
void GattCharacteristic::Properties(PropertySink& sink) const {
    const uint8_t properties = model_.properties;
    sink.String("UUID", model_.uuid);
    sink.Path("Service", service_path_);
    sink.Bytes("Value", cached_);
    if (properties & simdevices::kPropWriteWithoutResponse) sink.Bool("WriteAcquired", false);
    if (properties & simdevices::kPropNotify) sink.Bool("NotifyAcquired", acquired_fd_ >= 0 && acquired_ready_);
    if (properties & (simdevices::kPropNotify | simdevices::kPropIndicate)) sink.Bool("Notifying", notifying_);
    sink.Strings("Flags", Flags(properties));
    sink.U16("MTU", peripheral_.setup.mtu);
}

// Matches both the member name and the signature. A false return leaves an unknown call to the
// caller.
bool GattCharacteristic::Call(std::string_view member, sd_bus_message* call) {
    if (Is(call, member, "ReadValue", "a{sv}")) {
        ReadValue(call);
    } else if (Is(call, member, "WriteValue", "aya{sv}")) {
        WriteValue(call);
    } else if (Is(call, member, "StartNotify", "")) {
        StartNotify(call);
    } else if (Is(call, member, "StopNotify", "")) {
        StopNotify(call);
    } else if (Is(call, member, "AcquireNotify", "a{sv}")) {
        AcquireNotify(call);
    } else if (Is(call, member, "AcquireWrite", "a{sv}")) {
        ReplyError(call, errors::NotSupported());
    } else {
        return false;
    }
    return true;
}

// Checks run in this order: options, then an injected fault, then the busy check. A second read at
// the same offset joins the running one and gets the same answer, while a read at another offset
// gets InProgress.
void GattCharacteristic::ReadValue(sd_bus_message* call) {
    AttributeOptions options;
    if (std::optional<Error> error = ReadOptions(call, options)) {
        ReplyError(call, *error);
        return;
    }
    if (std::optional<Error> error = context_.faults.Take("ReadValue", path_)) {
        ReplyError(call, *error);
        return;
    }
    if (read_.busy()) {
        if (read_.offset() == options.offset) {
            read_.Join(call);
        } else {
            ReplyError(call, errors::InProgress());
        }
        return;
    }
    // An att_errors entry for the value handle overrides everything else. An offset equal to the
    // value's size returns an empty array: with a 5-byte value, offset 5 gives no bytes and offset
    // 6 gives "Invalid offset". The cached Value is refreshed only on success.
    read_.Start(context_, call, options.offset, [this, offset = options.offset](std::vector<PendingCall>& calls) {
        const auto att_error = peripheral_.att_errors.find(model_.value_handle());
        std::optional<Error> error;
        if (att_error != peripheral_.att_errors.end()) {
            error = errors::FromAtt(att_error->second);
        } else if (!(model_.properties & simdevices::kPropRead)) {
            error = errors::FromAtt(0x02);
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
        if (cached_ != model_.value) {
            cached_ = model_.value;
            context_.tree.EmitChanged(path_, *this, {"Value"});
        }
    });
}

void GattCharacteristic::WriteValue(sd_bus_message* call) {
    const void* data = nullptr;
    size_t size = 0;
    AttributeOptions options;
    if (sd_bus_message_read_array(call, 'y', &data, &size) < 0) {
        ReplyError(call, errors::InvalidArguments());
        return;
    }
    if (std::optional<Error> error = ReadOptions(call, options)) {
        ReplyError(call, *error);
        return;
    }
    if (std::optional<Error> error = context_.faults.Take("WriteValue", path_)) {
        ReplyError(call, *error);
        return;
    }
    const uint8_t properties = model_.properties;
    // With no type given, a characteristic that has only write-without-response defaults to
    // "command", and one with write defaults to "request".
    if (options.type.empty()) options.type = (properties & simdevices::kPropWrite) ? "request" : "command";
    const bool command = options.type == "command";
    if ((command && !(properties & simdevices::kPropWriteWithoutResponse)) ||
        (!command && !(properties & simdevices::kPropWrite))) {
        ReplyError(call, errors::NotSupported());
        return;
    }
    // The 512-byte limit applies to the data alone; the offset is not counted.
    if (size > 512) {
        ReplyError(call, errors::InvalidArguments("Invalid Length"));
        return;
    }
    std::vector<uint8_t> value(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    // Grows the value with zeros when offset plus length exceeds it, then logs the written bytes
    // under the characteristic handle, not the value handle.
    const auto store = [this, offset = options.offset](const std::vector<uint8_t>& bytes) {
        if (model_.value.size() < offset + bytes.size()) model_.value.resize(offset + bytes.size());
        std::copy(bytes.begin(), bytes.end(), model_.value.begin() + offset);
        peripheral_.writes[model_.handle].push_back(bytes);
    };
    if (command) {
        // Without a response nothing comes back, not even the peripheral's refusal.
        if (!peripheral_.att_errors.count(model_.value_handle())) store(value);
        sd_bus_reply_method_return(call, nullptr);
        return;
    }
    // Request writes never join; a second one while busy is refused.
    if (write_.busy()) {
        ReplyError(call, errors::InProgress());
        return;
    }
    write_.Start(context_, call, options.offset,
                 [this, store, value = std::move(value)](std::vector<PendingCall>& calls) {
                     const auto att_error = peripheral_.att_errors.find(model_.value_handle());
                     if (att_error != peripheral_.att_errors.end()) {
                         for (PendingCall& pending : calls)
                             pending.Fail(errors::FromAtt(att_error->second));
                         return;
                     }
                     store(value);
                     for (PendingCall& pending : calls)
                         pending.Return();
                 });
}

void GattCharacteristic::StartNotify(sd_bus_message* call) {
    if (acquired_fd_ >= 0) {
        ReplyError(call, errors::NotPermitted("Notify acquired"));
        return;
    }
    if (!(model_.properties & (simdevices::kPropNotify | simdevices::kPropIndicate))) {
        ReplyError(call, errors::NotSupported());
        return;
    }
    if (std::optional<Error> error = context_.faults.Take("StartNotify", path_)) {
        ReplyError(call, *error);
        return;
    }
    // Sessions are per sender. A repeat from the same sender succeeds once notifying is on, but
    // gets InProgress while enabling is still pending.
    const std::string sender = sd_bus_message_get_sender(call);
    if (sessions_.count(sender)) {
        if (notifying_) {
            sd_bus_reply_method_return(call, nullptr);
        } else {
            ReplyError(call, errors::InProgress());
        }
        return;
    }
    sessions_.insert(sender);
    if (notifying_) {
        sd_bus_reply_method_return(call, nullptr);
        return;
    }
    // Every caller within the delay queues here and shares one timer.
    enabling_.emplace_back(call);
    if (enable_timer_.pending()) return;
    enable_timer_ = Timer(context_.event, context_.options.attribute_delay, [this] {
        std::vector<PendingCall> calls = std::move(enabling_);
        enabling_.clear();
        // Every session stopped before the timer fired, so the queued callers fail.
        if (sessions_.empty()) {
            for (PendingCall& pending : calls)
                pending.Fail(errors::Failed("Operation failed"));
            return;
        }
        // notifying_ is set before Enable so that the immediate first Send in Enable reaches
        // Value.
        notifying_ = true;
        for (PendingCall& pending : calls)
            pending.Return();
        context_.tree.EmitChanged(path_, *this, {"Notifying"});
        Enable(true);
    });
}

// Only the last remaining session turns notifications off, and the reply goes out before the
// signal.
void GattCharacteristic::StopNotify(sd_bus_message* call) {
    const std::string sender = sd_bus_message_get_sender(call);
    if (!sessions_.erase(sender)) {
        ReplyError(call, errors::Failed("No notify session started"));
        return;
    }
    sd_bus_reply_method_return(call, nullptr);
    if (sessions_.empty() && notifying_) {
        notifying_ = false;
        Enable(false);
        context_.tree.EmitChanged(path_, *this, {"Notifying"});
    }
}

void GattCharacteristic::AcquireNotify(sd_bus_message* call) {
    AttributeOptions options;
    if (std::optional<Error> error = ReadOptions(call, options)) {
        ReplyError(call, *error);
        return;
    }
    if (acquired_fd_ >= 0) {
        ReplyError(call, errors::NotPermitted("Notify acquired"));
        return;
    }
    // Refused while any StartNotify session exists; indicate-only characteristics are refused as
    // well.
    if (!sessions_.empty()) {
        ReplyError(call, errors::InProgress());
        return;
    }
    if (!(model_.properties & simdevices::kPropNotify)) {
        ReplyError(call, errors::NotSupported());
        return;
    }
    if (std::optional<Error> error = context_.faults.Take("AcquireNotify", path_)) {
        ReplyError(call, *error);
        return;
    }
    // fds[0] stays here and fds[1] travels in the reply. Both are non-blocking, so a full socket
    // drops notifications instead of stalling.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) < 0) {
        ReplyError(call, errors::Failed("Failed to create socket"));
        return;
    }
    acquired_fd_ = fds[0];
    client_fd_ = fds[1];
    acquired_owner_ = sd_bus_message_get_sender(call);
    acquired_ready_ = false;
    acquiring_ = PendingCall(call);
    sd_event_add_io(context_.event, &acquired_source_, acquired_fd_, EPOLLIN | EPOLLRDHUP, OnAcquiredEvent, this);
    // The peripheral starts sending once configured; what it sends before the client holds the
    // descriptor is lost, as in BlueZ.
    Enable(true);
    // Replies after attribute_delay plus acquire_delay. The local copy of the client end is then
    // closed, and only after that does Send start writing to the socket.
    acquire_timer_ = Timer(context_.event, context_.options.attribute_delay + context_.options.acquire_delay, [this] {
        sd_bus_message* reply = acquiring_.NewReply();
        const uint16_t mtu = peripheral_.setup.mtu;
        // The descriptor and MTU are appended only if a reply message exists.
        if (reply != nullptr) sd_bus_message_append(reply, "hq", client_fd_, mtu);
        acquiring_.Send(reply);
        close(client_fd_);
        client_fd_ = -1;
        acquired_ready_ = true;
        context_.tree.EmitChanged(path_, *this, {"NotifyAcquired"});
    });
}

// Incoming data is read and discarded. Only a zero-byte read or a hang-up or error flag releases
// the socket; a failed read without those flags is ignored.
int GattCharacteristic::OnAcquiredEvent(sd_event_source*, int fd, uint32_t events, void* userdata) {
    auto* self = static_cast<GattCharacteristic*>(userdata);
    uint8_t scratch[512];
    const ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n == 0 || (events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR))) {
        self->ReleaseAcquired();
        self->Enable(false);
        self->context_.tree.EmitChanged(self->path_, *self, {"NotifyAcquired"});
    }
    return 0;
}

void GattCharacteristic::ReleaseAcquired() {
    // Returns early when nothing is held, so repeated calls are harmless.
    if (acquired_fd_ < 0) return;
    acquire_timer_.Cancel();
    acquiring_ = PendingCall();
    acquired_source_ = sd_event_source_disable_unref(acquired_source_);
    close(acquired_fd_);
    acquired_fd_ = -1;
    if (client_fd_ >= 0) close(client_fd_);
    client_fd_ = -1;
    acquired_ready_ = false;
    acquired_owner_.clear();
}

// Repeating the same state does nothing, so the stream is not restarted.
void GattCharacteristic::Enable(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    // Sets the descriptor to two bytes, 01 00 for notify or 02 00 for indicate-only, and to 00 00
    // when off.
    const uint8_t bits = (model_.properties & simdevices::kPropNotify) ? 0x01 : 0x02;
    for (simdevices::Descriptor& descriptor : model_.descriptors) {
        if (descriptor.uuid == simdevices::Uuid16(simdevices::kClientConfiguration)) {
            descriptor.value = {static_cast<uint8_t>(on ? bits : 0), 0};
        }
    }
    stream_timer_.Cancel();
    if (!on || stream_ == nullptr) return;
    sequence_ = 0;
    stream_due_base_ = 0;
    stream_start_ = std::chrono::steady_clock::now();
    // Battery and charging are sent once at once, as the models do when enabled.
    if (!stream_->payload.empty()) Send(NextNotification());
    if (rate_hz_ > 0) {
        // Counts the notification already sent. If a payload went out, sequence_ is 1, so at time
        // zero Tick finds nothing more due.
        stream_due_base_ = sequence_;
        stream_timer_ = Timer(context_.event, 0ns, [this] { Tick(); });
    }
}

// Also writes the new values into the model's stream. Timing restarts from the current sequence so
// that a new rate does not backfill the past. A rate of 0 leaves the timer cancelled.
void GattCharacteristic::SetStream(double rate_hz, size_t size) {
    rate_hz_ = rate_hz;
    size_ = size;
    if (stream_ != nullptr) {
        stream_->rate_hz = rate_hz;
        stream_->size = size;
    }
    if (!enabled_ || stream_ == nullptr) return;
    stream_timer_.Cancel();
    stream_start_ = std::chrono::steady_clock::now();
    stream_due_base_ = sequence_;
    if (rate_hz_ > 0) stream_timer_ = Timer(context_.event, 0ns, [this] { Tick(); });
}

// Send still drops the empty value unless the characteristic is notifying or its socket is ready.
bool GattCharacteristic::SendEmpty() {
    if (!enabled_) return false;
    Send({});
    return true;
}

// Refused while the acquire reply is still pending.
bool GattCharacteristic::CloseAcquired() {
    if (acquired_fd_ < 0 || !acquired_ready_) return false;
    ReleaseAcquired();
    Enable(false);
    context_.tree.EmitChanged(path_, *this, {"NotifyAcquired"});
    return true;
}

void GattCharacteristic::Tick() {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - stream_start_;
    // With base 0 at 100 Hz, 0.255 s elapsed gives due = 25; if sequence_ is 20, five
    // notifications go out.
    const uint64_t due = stream_due_base_ + static_cast<uint64_t>(std::floor(elapsed.count() * rate_hz_));
    for (uint64_t burst = 0; sequence_ < due && burst < kMaxBurst && enabled_; ++burst)
        Send(NextNotification());
    if (sequence_ < due) sequence_ = due;  // too far behind: the rest is lost, as over the air
    if (!enabled_) return;
    // The period never goes below 1 ms, so at 2000 Hz the timer fires every 1 ms and each Tick
    // catches up by two.
    const auto period = std::chrono::duration<double>(1.0 / rate_hz_);
    stream_timer_.Rearm(
        std::max<std::chrono::nanoseconds>(1ms, std::chrono::duration_cast<std::chrono::nanoseconds>(period)));
}

// The battery and charge handles take precedence over the stream, and the stream's payload over
// generated bytes.
std::vector<uint8_t> GattCharacteristic::NextNotification() {
    const simdevices::Model& model = peripheral_.setup.model;
    std::vector<uint8_t> value;
    if (model_.handle == model.battery_characteristic) {
        value = {simdevices::BatteryByte(model)};
    } else if (model_.handle == model.charge_characteristic) {
        value = {simdevices::ChargeByte(model)};
    } else if (stream_ != nullptr && !stream_->payload.empty()) {
        value = stream_->payload;
    } else {
        value.resize(size_);
        const auto sequence = static_cast<uint32_t>(sequence_);
        for (size_t i = 0; i < value.size(); ++i) {
            // The first four bytes are the sequence in little-endian order, and each later byte is
            // the sequence's low byte plus its index. For sequence 0x01020304 with size 6 this
            // gives 04 03 02 01 08 09.
            value[i] = static_cast<uint8_t>(i < 4 ? sequence >> (8 * i) : sequence + i);
        }
    }
    // Values are cut to MTU minus 3; an MTU of 3 or less empties them. The sequence advances
    // either way.
    const size_t limit = peripheral_.setup.mtu > 3 ? peripheral_.setup.mtu - 3u : 0u;
    if (value.size() > limit) value.resize(limit);
    ++sequence_;
    return value;
}

void GattCharacteristic::Send(const std::vector<uint8_t>& value) {
    // A held socket takes priority, and sent_ counts only successful socket sends.
    if (acquired_fd_ >= 0) {
        if (acquired_ready_ && send(acquired_fd_, value.data(), value.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
            ++sent_;
        }
        return;
    }
    if (!notifying_) return;
    cached_ = value;
    context_.tree.EmitChanged(path_, *this, {"Value"});
    ++sent_;
}

// Only the battery and charge characteristics refresh their stored value here; for the others,
// just a notification is sent when enabled.
void GattCharacteristic::ValueChanged() {
    if (model_.handle == peripheral_.setup.model.battery_characteristic) {
        model_.value = {simdevices::BatteryByte(peripheral_.setup.model)};
    } else if (model_.handle == peripheral_.setup.model.charge_characteristic) {
        model_.value = {simdevices::ChargeByte(peripheral_.setup.model)};
    }
    if (enabled_) Send(NextNotification());
}

void GattCharacteristic::Close() {
    const Error gone = errors::Failed("Operation failed");
    read_.Abort(gone);
    write_.Abort(gone);
    for (PendingCall& pending : enabling_)
        pending.Fail(gone);
    enabling_.clear();
    enable_timer_.Cancel();
    // Failing the acquire before ReleaseAcquired resets it, so its caller gets an error.
    acquiring_.Fail(gone);
    ReleaseAcquired();
    sessions_.clear();
    notifying_ = false;
    // Runs after notifying_ is cleared, so descriptors and the stream are reset without a further
    // Value update. Close emits no property signals.
    Enable(false);
    for (auto& descriptor : descriptors_)
        descriptor->Close();
}

// Cleans up both the acquired socket and the notify session of a client that left the bus. It
// signals only what actually changed.
void GattCharacteristic::ClientGone(const std::string& owner) {
    if (acquired_owner_ == owner) {
        ReleaseAcquired();
        Enable(false);
        context_.tree.EmitChanged(path_, *this, {"NotifyAcquired"});
    }
    if (sessions_.erase(owner) && sessions_.empty() && notifying_) {
        notifying_ = false;
        Enable(false);
        context_.tree.EmitChanged(path_, *this, {"Notifying"});
    }
}

}  // namespace bluezsim
