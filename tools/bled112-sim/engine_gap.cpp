/*
 * Implements the GAP commands: advertising and scan settings, discovery and direct connection.
 * Discovery sets scanning_ and staggers each device's next advertising time; EmitScanResponses
 * then reports each due, visible, unconnected device as scan_response events. A direct connect
 * claims a free slot at once, records it in connecting_, and after kLinkDelay TryCompleteConnect
 * opens the link if the addressed device can take it. Connecting ends a scan and discovery is
 * refused while connecting, so the two never run together.
 */
#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/engine.h"
#include "tools/bled112-sim/packet_writer.h"

namespace bled112sim {
namespace {

// Advertising packet types as reported in scan_response events.
enum : uint8_t { kAdvConnectable = 0, kAdvNonConnectable = 2, kAdvScanResponse = 4, kAdvScannable = 6 };

uint8_t FlagsOf(std::span<const uint8_t> data) {
    size_t i = 0;
    // Walks advertising structures of a length byte, a type byte and data, returning the first
    // data byte of the Flags structure (type 0x01); for {2, 0x01, 0x06} that is 0x06. A zero
    // length or a structure running past the end stops the walk and gives 0, as does having no
    // Flags.
    while (i + 1 < data.size()) {
        const size_t length = data[i];
        if (length == 0 || i + length >= data.size()) break;
        if (data[i + 1] == 0x01 && length >= 2) return data[i + 2];
        i += length + 1;
    }
    return 0;
}

}  // namespace

void Engine::GapSetMode(ParamReader& in) {
    const uint8_t discoverable = in.U8();
    const uint8_t connectable = in.U8();
    if (!in.Done()) return Malformed();
    // Only the ranges are checked; the values are stored as given.
    if (discoverable > 4 || connectable > 3) return RespondResult(bgapi::kGapSetMode, bgapi::kInvalidParameter);
    advertising_.discoverable = discoverable;
    advertising_.connectable = connectable;
    RespondResult(bgapi::kGapSetMode, bgapi::kSuccess);
}

void Engine::GapDiscover(ParamReader& in) {
    const uint8_t mode = in.U8();
    if (!in.Done()) return Malformed();
    if (mode > 2) return RespondResult(bgapi::kGapDiscover, bgapi::kInvalidParameter);
    // A second discover while scanning, or any while connecting, is refused with wrong_state.
    if (scanning_ || connecting_) return RespondResult(bgapi::kGapDiscover, bgapi::kWrongState);
    scanning_ = true;
    discover_mode_ = mode;
    // Each device's next advertisement comes soon, staggered so that they do not arrive as one.
    for (size_t i = 0; i < devices_.size(); ++i) {
        // Device 0 is due 2 ms after floor_, device 1 at 3 ms, and so on.
        devices_[i]->next_advertising = floor_ + std::chrono::milliseconds(2 + i);
    }
    RespondResult(bgapi::kGapDiscover, bgapi::kSuccess);
}

void Engine::GapConnectDirect(ParamReader& in) {
    const uint64_t address = in.Address();
    const uint8_t address_type = in.U8();
    const uint16_t interval_min = in.U16();
    const uint16_t interval_max = in.U16();
    const uint16_t timeout = in.U16();
    const uint16_t latency = in.U16();
    if (!in.Done()) return Malformed();
    const auto answer = [this](uint16_t result, uint8_t handle) {
        // The result goes out little-endian, followed by the slot; failures report slot 0.
        const uint8_t payload[] = {static_cast<uint8_t>(result), static_cast<uint8_t>(result >> 8), handle};
        Respond(bgapi::kGapConnectDirect, payload);
    };
    if (address_type > 1 || !ValidLinkParameters(interval_min, interval_max, timeout, latency)) {
        return answer(bgapi::kInvalidParameter, 0);
    }
    if (connecting_) return answer(bgapi::kWrongState, 0);
    const auto slot = FreeSlot();
    if (!slot) return answer(bgapi::kConnectionLimitExceeded, 0);
    // Connecting ends a running scan.
    scanning_ = false;
    Connection& link = connections_[*slot].emplace();
    // The serial tells this link apart from later ones in the same slot, so callbacks scheduled
    // for it do nothing once it is gone.
    link.serial = next_serial_++;
    link.address = address;
    link.address_type = address_type;
    link.parameters = {.interval = interval_max, .latency = latency, .timeout = timeout};
    // The slot holds an unopened Connection until TryCompleteConnect opens it or GapEndProcedure
    // clears it.
    connecting_ = *slot;
    answer(bgapi::kSuccess, *slot);
    const uint8_t handle = *slot;
    const uint32_t serial = link.serial;
    Schedule(kLinkDelay, [this, handle, serial] { TryCompleteConnect(handle, serial); });
}

// The attempt completes once the device is there and free; otherwise it runs on until
// end_procedure, as the dongle's does.
void Engine::TryCompleteConnect(uint8_t handle, uint32_t serial) {
    Connection* link = Live(handle, serial);
    if (link == nullptr || link->open) return;
    Peripheral* device = FindDevice(link->address);
    // The device must exist, accept connections, not be connected already and match the requested
    // address type.
    if (device == nullptr || !device->config.connectable || device->connection >= 0 ||
        device->config.address_type != link->address_type) {
        // Returning leaves connecting_ and the unopened slot in place.
        return;
    }
    connecting_.reset();
    OpenLink(handle, *device);
}

void Engine::GapEndProcedure(ParamReader& in) {
    if (!in.Done()) return Malformed();
    // Cancelling a pending connect frees its slot without any event; a link that already opened is
    // no longer in connecting_, so it is not touched.
    if (connecting_) {
        connections_[*connecting_].reset();
        connecting_.reset();
    } else if (scanning_) {
        scanning_ = false;
    } else {
        return RespondResult(bgapi::kGapEndProcedure, bgapi::kWrongState);
    }
    RespondResult(bgapi::kGapEndProcedure, bgapi::kSuccess);
}

void Engine::GapSetScanParameters(ParamReader& in) {
    const uint16_t interval = in.U16();
    const uint16_t window = in.U16();
    const uint8_t active = in.U8();
    if (!in.Done()) return Malformed();
    // Interval and window are only checked; active_scan_ is the one setting kept.
    if (interval < 4 || interval > 0x4000 || window < 4 || window > interval || active > 1) {
        return RespondResult(bgapi::kGapSetScanParameters, bgapi::kInvalidParameter);
    }
    active_scan_ = active != 0;
    RespondResult(bgapi::kGapSetScanParameters, bgapi::kSuccess);
}

void Engine::GapSetAdvParameters(ParamReader& in) {
    const uint16_t interval_min = in.U16();
    const uint16_t interval_max = in.U16();
    const uint8_t channels = in.U8();
    if (!in.Done()) return Malformed();
    // channels is a mask of the three advertising channels, so 1 to 7.
    if (interval_min < 0x20 || interval_max > 0x4000 || interval_min > interval_max || channels == 0 || channels > 7) {
        return RespondResult(bgapi::kGapSetAdvParameters, bgapi::kInvalidParameter);
    }
    advertising_.interval_min = interval_min;
    advertising_.interval_max = interval_max;
    advertising_.channels = channels;
    RespondResult(bgapi::kGapSetAdvParameters, bgapi::kSuccess);
}

void Engine::GapSetAdvData(ParamReader& in) {
    const uint8_t scan_response = in.U8();
    const auto data = in.Array();
    if (!in.Done()) return Malformed();
    if (scan_response > 1 || data.size() > 31) return RespondResult(bgapi::kGapSetAdvData, bgapi::kInvalidParameter);
    (scan_response ? advertising_.scan_response : advertising_.data).assign(data.begin(), data.end());
    // Only advertising data, not scan response data, is logged with its time in advertised_, which
    // keeps the newest kRecordLimit entries.
    if (!scan_response) {
        if (advertised_.size() == kRecordLimit) advertised_.pop_front();
        advertised_.push_back({now_, advertising_.data});
    }
    RespondResult(bgapi::kGapSetAdvData, bgapi::kSuccess);
}

bool Engine::Visible(const Peripheral& device) const {
    // Mode 2 shows every device; mode 0 needs the limited discoverable bit (0x01), and mode 1
    // either it or the general discoverable bit (0x02).
    if (discover_mode_ == 2) return true;
    const uint8_t flags = FlagsOf(device.config.advertising_data);
    return discover_mode_ == 0 ? (flags & 0x01) != 0 : (flags & 0x03) != 0;
}

void Engine::EmitScanResponses(Time now) {
    if (!scanning_) return;
    for (auto& device : devices_) {
        const DeviceConfig& config = device->config;
        if (device->connection >= 0 || now < device->next_advertising) continue;
        device->next_advertising += config.advertising_interval;
        // A device that fell behind is rescheduled from now instead of catching up: with a 100 ms
        // interval, due at 0 and checked at 350, the next time becomes 450 rather than 100.
        if (device->next_advertising <= now) device->next_advertising = now + config.advertising_interval;
        // The schedule has already advanced, so a closed sink or a hidden device loses this
        // advertisement but keeps its cadence.
        if (!SinkOpen() || !Visible(*device)) continue;
        const bool scannable = !config.scan_response_data.empty();
        // A connectable device reports as connectable; otherwise it is scannable if it has scan
        // response data, else non-connectable.
        const uint8_t type = config.connectable ? kAdvConnectable : scannable ? kAdvScannable : kAdvNonConnectable;
        const uint8_t bond = BondOf(config.address);
        const auto report = [&](uint8_t packet_type, std::span<const uint8_t> data) {
            PacketWriter(outbox_.Ready(), true, bgapi::kEvtGapScanResponse)
                .U8(static_cast<uint8_t>(config.rssi))
                .U8(packet_type)
                .Address(config.address)
                .U8(config.address_type)
                .U8(bond)
                .Array(data);
        };
        report(type, config.advertising_data);
        // A scan response follows only in active scans and only for devices that have scan
        // response data.
        if (active_scan_ && scannable && type != kAdvNonConnectable)
            report(kAdvScanResponse, config.scan_response_data);
        ++changes_;
    }
}

}  // namespace bled112sim
