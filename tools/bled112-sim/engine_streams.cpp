/*
 * Drives the simulated peripherals' notification and indication streams. It checks a stream's
 * configuration against the attribute table, tracks what the client enabled in the configuration
 * descriptor, and sends values on a period or when they change. ConfigureStream builds a stream
 * through MakeStream and adds it, or replaces the device's stream for the same characteristic
 * while keeping its client-side state. ConfigureFromClient reacts to writes of the configuration
 * descriptor. SetBatteryLevel and SetCharging rewrite the status values and mark enabled streams
 * changed. EmitStreams, given the current time, sends due or changed values of each connected
 * device through SendValue. ConfigureStream, SetBatteryLevel, SetCharging and
 * SendEmptyNotification store their time in now_, which ConfigureFromClient uses to schedule a
 * newly enabled stream.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/engine.h"
#include "tools/bled112-sim/packet_writer.h"

namespace bled112sim {
namespace {

// Caps the values one stream sends in a single EmitStreams call, so a long hold-up cannot turn
// into an unbounded burst.
constexpr int kMaxBurst = 64;
// Beats missed while the thread was held up are caught up, up to this much.
constexpr std::chrono::milliseconds kMaxDebt{250};
// Battery byte used while charging when the device has no separate charging characteristic; the
// level is raised to at least this value.
constexpr uint8_t kChargingBatteryByte = 121;
// Charging characteristic byte while on the charger; 0 otherwise.
constexpr uint8_t kChargingByte = 0x80;

}  // namespace

Stream Engine::MakeStream(const Peripheral& device, const simdevices::Stream& config) const {
    const AttributeTable& table = device.config.attributes;
    // The value follows the declaration, and the client configuration must follow the value: a
    // declaration at 0x0010 means a value at 0x0011 and a configuration at 0x0012.
    const auto value_handle = static_cast<uint16_t>(config.characteristic + 1);
    if ((table.PropertiesOfValue(value_handle) & (kPropNotify | kPropIndicate)) == 0) {
        throw std::invalid_argument("the characteristic neither notifies nor indicates");
    }
    const Attribute* configuration = table.Find(static_cast<uint16_t>(config.characteristic + 2));
    if (configuration == nullptr || !configuration->type.Is(kClientConfiguration)) {
        throw std::invalid_argument("the characteristic has no client configuration after its value");
    }
    // Both the generated size and a fixed payload are bounded by the notification limit.
    if (config.size > bgapi::kMaxNotifyValue || config.payload.size() > bgapi::kMaxNotifyValue) {
        throw std::invalid_argument("a notification carries at most 20 bytes on this link");
    }
    // Written as a negation so that NaN is rejected as well.
    if (!(config.rate_hz >= 0 && config.rate_hz <= 1e6)) throw std::invalid_argument("rate out of range");
    Stream stream;
    stream.config = config;
    stream.value_handle = value_handle;
    stream.configuration_handle = configuration->handle;
    // The period comes from the rate: 100 Hz gives 1e9 / 100 = 10,000,000 ns, or 10 ms; a rate of
    // 0 leaves the Stream default, and EmitStreams treats a zero period as not periodic.
    if (config.rate_hz > 0) stream.period = std::chrono::nanoseconds(std::llround(1e9 / config.rate_hz));
    return stream;
}

void Engine::ConfigureStream(uint64_t address, const simdevices::Stream& config, Time now) {
    now_ = now;
    Peripheral& device = RequireDevice(address);
    Stream stream = MakeStream(device, config);
    // A device has one stream per characteristic; a new configuration replaces the old one.
    const auto it = std::find_if(device.streams.begin(), device.streams.end(),
                                 [&](const Stream& s) { return s.config.characteristic == config.characteristic; });
    if (it == device.streams.end()) {
        device.streams.push_back(std::move(stream));
        return;
    }
    // What the client enabled, a pending confirmation and the counters survive reconfiguration,
    // while the next beat restarts a full new period from now.
    stream.notify = it->notify;
    stream.indicate = it->indicate;
    stream.awaiting_confirm = it->awaiting_confirm;
    stream.sequence = it->sequence;
    stream.sent = it->sent;
    stream.next = now + stream.period;
    *it = std::move(stream);
}

void Engine::SetBatteryLevel(uint64_t address, uint8_t level, Time now) {
    now_ = now;
    Peripheral& device = RequireDevice(address);
    // A zero characteristic means the device has no battery value.
    if (device.config.battery_characteristic == 0) throw std::invalid_argument("the device reports no battery");
    device.config.battery_level = level;
    UpdateStatusValues(device);
}

void Engine::SetCharging(uint64_t address, bool charging, Time now) {
    now_ = now;
    Peripheral& device = RequireDevice(address);
    if (device.config.battery_characteristic == 0) throw std::invalid_argument("the device reports no charging");
    device.config.charging = charging;
    UpdateStatusValues(device);
}

bool Engine::SendEmptyNotification(uint64_t address, uint16_t characteristic, Time now) {
    now_ = now;
    const Peripheral& device = RequireDevice(address);
    // A negative connection means the device is not connected; false tells the caller nothing was
    // sent.
    if (device.connection < 0 || !SinkOpen()) return false;
    for (const Stream& stream : device.streams) {
        // Only the first stream on that characteristic with notifications (not indications)
        // enabled sends.
        if (stream.config.characteristic != characteristic || !stream.notify) continue;
        PacketWriter packet(outbox_.Ready(), true, bgapi::kEvtAttclientAttributeValue);
        // The value is empty: its length byte is 0.
        packet.U8(static_cast<uint8_t>(device.connection)).U16(stream.value_handle).U8(bgapi::kValueNotify).U8(0);
        ++changes_;
        return true;
    }
    return false;
}

// Puts battery and charging into their characteristics; an enabled one sends the value at once.
void Engine::UpdateStatusValues(Peripheral& device) {
    const DeviceConfig& config = device.config;
    // Writes the stored attribute value, so reads see it, and the stream payload. The change is
    // flagged only on streams the client has enabled, so a disabled stream does not send a stale
    // value when it is turned on.
    const auto put = [&device](uint16_t characteristic, uint8_t byte) {
        if (characteristic == 0) return;
        if (Attribute* value = device.config.attributes.Find(static_cast<uint16_t>(characteristic + 1))) {
            value->value = {byte};
        }
        for (Stream& stream : device.streams) {
            if (stream.config.characteristic != characteristic) continue;
            stream.config.payload = {byte};
            stream.changed = stream.notify || stream.indicate;
        }
    };
    // Without a separate charging characteristic, charging shows in the battery byte: level 50
    // while charging becomes max(50, 121) = 121, and level 200 stays 200.
    const bool shown_in_battery = config.charging && config.charge_characteristic == 0;
    put(config.battery_characteristic,
        shown_in_battery ? std::max(config.battery_level, kChargingBatteryByte) : config.battery_level);
    put(config.charge_characteristic, config.charging ? kChargingByte : 0);
}

void Engine::ConfigureFromClient(Peripheral& device, uint16_t handle, std::span<const uint8_t> value) {
    for (Stream& stream : device.streams) {
        if (stream.configuration_handle != handle) continue;
        const uint8_t properties = device.config.attributes.PropertiesOfValue(stream.value_handle);
        const bool was_enabled = stream.notify || stream.indicate;
        // Bit 0 asks for notifications and bit 1 for indications, each granted only when the value
        // has that property; value must hold at least one byte.
        stream.notify = (value[0] & 0x01) && (properties & kPropNotify);
        stream.indicate = (value[0] & 0x02) && (properties & kPropIndicate);
        if (!stream.notify && !stream.indicate) {
            // Disabling clears a pending change and any outstanding confirmation, so enabling
            // again starts fresh.
            stream.changed = stream.awaiting_confirm = false;
        } else if (!was_enabled) {
            // A stream turned on from off starts one period from now with sequence 0; switching
            // between notify and indicate keeps both.
            stream.next = now_ + stream.period;
            stream.sequence = 0;
        }
    }
}

void Engine::EmitStreams(Time now) {
    for (auto& device : devices_) {
        if (device->connection < 0) continue;
        const auto handle = static_cast<uint8_t>(device->connection);
        for (Stream& stream : device->streams) {
            if (!stream.notify && !stream.indicate) continue;
            // A stream with rate 0 sends only when its value changes.
            const bool periodic = stream.period.count() > 0;
            for (int burst = 0; burst < kMaxBurst; ++burst) {
                const bool due = periodic && now >= stream.next;
                // Each pass sends one value; a pending change goes first.
                if (!stream.changed && !due) break;
                // An unconfirmed indication blocks any further value on that stream.
                if (!SinkOpen() || (!stream.notify && stream.awaiting_confirm)) {
                    // This beat is skipped rather than sent late: the host or the indication holds it up.
                    if (due) stream.next = now + stream.period;
                    break;
                }
                SendValue(handle, stream);
                // A change uses up this pass without moving next, so a due beat can still follow
                // in the same call.
                if (stream.changed) {
                    stream.changed = false;
                } else {
                    // Next moves by exactly one period so missed beats stay owed: with a 10 ms
                    // period and now 35 ms past next, four beats go out, at next, +10, +20 and
                    // +30, leaving next 5 ms ahead.
                    stream.next += stream.period;
                }
            }
            // Debt beyond kMaxDebt is written off. At 100 Hz after a 1 s hold-up, 64 beats cover
            // 640 ms, leaving next 360 ms behind, which is more than 250 ms, so the rest are
            // dropped and next restarts a period from now.
            if (periodic && now - stream.next > kMaxDebt) stream.next = now + stream.period;
        }
    }
}

// Data without a payload of its own counts: a 32-bit sequence number, then sequence + position.
void Engine::SendValue(uint8_t handle, Stream& stream) {
    // Indications ask the host for a confirmation; notifications do not.
    const uint8_t type = stream.notify ? bgapi::kValueNotify : bgapi::kValueIndicateConfirmRequired;
    PacketWriter packet(outbox_.Ready(), true, bgapi::kEvtAttclientAttributeValue);
    packet.U8(handle).U16(stream.value_handle).U8(type);
    if (!stream.config.payload.empty()) {
        packet.Array(stream.config.payload);
    } else {
        // Generated data, for example sequence 0x01020304 and size 6: bytes 04 03 02 01, then the
        // low bytes of sequence + 4 and sequence + 5, which are 08 and 09.
        const size_t size = stream.config.size;
        packet.U8(static_cast<uint8_t>(size));
        for (size_t i = 0; i < size; ++i) {
            packet.U8(static_cast<uint8_t>(i < 4 ? stream.sequence >> (8 * i) : stream.sequence + i));
        }
    }
    // The next value of an indicating stream waits until this one is confirmed.
    if (!stream.notify) stream.awaiting_confirm = true;
    ++stream.sequence;
    ++stream.sent;
    ++changes_;
}

}  // namespace bled112sim
