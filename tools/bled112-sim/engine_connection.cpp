/*
 * Handles the connection commands and the lifetime of a simulated link. OpenLink binds a
 * peripheral to an emplaced connection slot and CloseLink unbinds it, resetting the device's
 * subscriptions; both raise changes_ and report through connection_status or disconnected events.
 * Parameter changes, whether asked for by the host or configured on the device, are applied later
 * by scheduled callbacks that first look the link up by handle and serial.
 */
#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/engine.h"
#include "tools/bled112-sim/packet_writer.h"

namespace bled112sim {

bool Engine::ValidLinkParameters(uint16_t interval_min, uint16_t interval_max, uint16_t timeout, uint16_t latency) {
    // Intervals are in 1.25 ms units and the timeout in 10 ms units, as the factors in the final
    // check show.
    if (interval_min < 6 || interval_max > 3200 || interval_min > interval_max) return false;
    if (timeout < 10 || timeout > 3200 || latency > 500) return false;
    // The supervision time-out must outlast two connection events of the largest interval.
    return timeout * 10.0 > (1 + latency) * interval_max * 1.25 * 2;
}

void Engine::ConnectionDisconnect(ParamReader& in) {
    const uint8_t handle = in.U8();
    if (!in.Done()) return Malformed();
    if (OpenConnection(handle) == nullptr) {
        return RespondConnection(bgapi::kConnectionDisconnect, handle, bgapi::kNotConnected);
    }
    // The response is written before CloseLink, so the host gets it ahead of the disconnected
    // event.
    RespondConnection(bgapi::kConnectionDisconnect, handle, bgapi::kSuccess);
    CloseLink(handle, bgapi::kLocalHostTerminated, Sink());
}

void Engine::ConnectionGetRssi(ParamReader& in) {
    const uint8_t handle = in.U8();
    if (!in.Done()) return Malformed();
    const Connection* link = OpenConnection(handle);
    // Always answers; an unconnected handle reports an RSSI of 0.
    const uint8_t payload[] = {handle, link ? static_cast<uint8_t>(link->device->config.rssi) : uint8_t{0}};
    Respond(bgapi::kConnectionGetRssi, payload);
}

void Engine::ConnectionUpdate(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint16_t interval_min = in.U16();
    const uint16_t interval_max = in.U16();
    const uint16_t latency = in.U16();
    const uint16_t timeout = in.U16();
    if (!in.Done()) return Malformed();
    Connection* link = OpenConnection(handle);
    if (link == nullptr) return RespondConnection(bgapi::kConnectionUpdate, handle, bgapi::kNotConnected);
    // The command carries latency before timeout, while ValidLinkParameters takes timeout first.
    if (!ValidLinkParameters(interval_min, interval_max, timeout, latency)) {
        return RespondConnection(bgapi::kConnectionUpdate, handle, bgapi::kInvalidParameter);
    }
    RespondConnection(bgapi::kConnectionUpdate, handle, bgapi::kSuccess);
    const uint32_t serial = link->serial;
    // Only interval_max is kept as the new interval.
    const LinkParameters parameters{.interval = interval_max, .latency = latency, .timeout = timeout};
    // The serial check skips the update if the link closed or the handle was reused within
    // kLinkDelay.
    Schedule(kLinkDelay, [this, handle, serial, parameters] {
        Connection* updated = Live(handle, serial);
        if (updated == nullptr) return;
        updated->parameters = parameters;
        SendStatus(*updated, handle, bgapi::kFlagConnected | bgapi::kFlagParametersChanged);
    });
}

void Engine::OpenLink(uint8_t handle, Peripheral& device) {
    // The slot must already hold a Connection, as GapConnectDirect leaves it.
    Connection& link = *connections_[handle];
    link.open = true;
    link.device = &device;
    link.bond = BondOf(link.address);
    // A non-negative connection marks the device busy: scans skip it and further connect attempts
    // to it don't complete.
    device.connection = handle;
    // The dongle stops scanning whenever a link comes up.
    scanning_ = false;
    SendStatus(link, handle, bgapi::kFlagConnected | bgapi::kFlagCompleted);
    ++changes_;
    // A device configured to ask for parameters does so after its delay, replacing the link's
    // parameters with its requested ones.
    if (const auto after = device.config.parameter_request_after) {
        const uint32_t serial = link.serial;
        Schedule(*after, [this, handle, serial] {
            Connection* requested = Live(handle, serial);
            if (requested == nullptr) return;
            requested->parameters = requested->device->config.requested_parameters;
            SendStatus(*requested, handle, bgapi::kFlagConnected | bgapi::kFlagParametersChanged);
        });
    }
}

void Engine::CloseLink(uint8_t handle, uint16_t reason, std::vector<uint8_t>& sink) {
    Connection& link = *connections_[handle];
    // A procedure cut off by the link's end completes with the reason, so no one waits for it.
    if (link.procedure_running) {
        PacketWriter(sink, true, bgapi::kEvtAttclientProcedureCompleted).U8(handle).U16(reason).U16(0);
    }
    PacketWriter(sink, true, bgapi::kEvtConnectionDisconnected).U8(handle).U16(reason);
    if (Peripheral* device = link.device) {
        // Setting -1 lets the device be connected again, and it next advertises one interval from
        // now.
        device->connection = -1;
        device->next_advertising = now_ + device->config.advertising_interval;
        for (Stream& stream : device->streams) {
            stream.notify = stream.indicate = stream.changed = stream.awaiting_confirm = false;
        }
        // Range yields read-only attributes, so each client configuration is found again by handle
        // to reset it to 0x0000, clearing subscriptions for the next link.
        for (const Attribute& attribute : device->config.attributes.Range(1, 0xFFFF)) {
            if (attribute.type.Is(kClientConfiguration))
                device->config.attributes.Find(attribute.handle)->value = {0, 0};
        }
    }
    // Destroys the Connection, so pending callbacks that look it up by handle and serial find
    // nothing.
    connections_[handle].reset();
    ++changes_;
}

void Engine::SendStatus(const Connection& link, uint8_t handle, uint8_t flags) {
    // Encryption is added from the link's state, so callers pass only the other flags.
    if (link.encrypted) flags |= bgapi::kFlagEncrypted;
    PacketWriter(Sink(), true, bgapi::kEvtConnectionStatus)
        .U8(handle)
        .U8(flags)
        .Address(link.address)
        .U8(link.address_type)
        .U16(link.parameters.interval)
        .U16(link.parameters.timeout)
        .U16(link.parameters.latency)
        .U8(link.bond);
}

}  // namespace bled112sim
