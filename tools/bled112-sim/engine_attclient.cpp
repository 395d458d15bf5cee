/*
 * Simulates the dongle's GATT client procedures against the connected peripheral's attribute
 * table. Each handler parses its parameters, answers the command through BeginProcedure, then
 * writes every event the procedure will produce into the link's procedure_output and calls
 * StartProcedure, which marks the link busy and sets when that buffer is due. FlushProcedures
 * later moves due buffers into the outbox in one piece, so the host sees the command response
 * first and the procedure's events only after the delay. Writes go through CheckWrite before
 * ApplyWrite, which records them; prepared writes queue on the link until CommitPrepared joins and
 * applies them.
 */
#include <algorithm>

#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/engine.h"
#include "tools/bled112-sim/packet_writer.h"

namespace bled112sim {
namespace {

// Writes a procedure_completed event. Handlers append it last so it closes the procedure; for the
// handle-range procedures the handle passed is the start of the range, not a found attribute.
void Completed(std::vector<uint8_t>& out, uint8_t connection, uint16_t result, uint16_t handle) {
    PacketWriter(out, true, bgapi::kEvtAttclientProcedureCompleted).U8(connection).U16(result).U16(handle);
}

void Value(std::vector<uint8_t>& out, uint8_t connection, uint16_t handle, uint8_t type,
           std::span<const uint8_t> value) {
    PacketWriter(out, true, bgapi::kEvtAttclientAttributeValue).U8(connection).U16(handle).U8(type).Array(value);
}

// Returns a view of at most limit leading bytes, and a shorter value comes back whole: a 5-byte
// value with a limit of 20 stays 5 bytes.
std::span<const uint8_t> Cut(const std::vector<uint8_t>& value, size_t limit) {
    return std::span<const uint8_t>(value).first(std::min(value.size(), limit));
}

}  // namespace

// Answers the command; returns the link when its procedure may start.
Connection* Engine::BeginProcedure(uint16_t id, uint8_t handle) {
    // A missing link is checked before a busy one, so a closed handle answers not_connected even
    // if a procedure was running.
    Connection* link = OpenConnection(handle);
    if (link == nullptr) {
        RespondConnection(id, handle, bgapi::kNotConnected);
        return nullptr;
    }
    // Only one procedure may run per link; a second command while the first's events are still
    // buffered is refused with wrong_state and leaves that buffer untouched.
    if (link->procedure_running) {
        RespondConnection(id, handle, bgapi::kWrongState);
        return nullptr;
    }
    RespondConnection(id, handle, bgapi::kSuccess);
    return link;
}

void Engine::StartProcedure(Connection& link) {
    link.procedure_running = true;
    // The events become due after att_delay_ but never before floor_; FlushProcedures compares
    // procedure_due with the current time.
    link.procedure_due = std::max(now_ + att_delay_, floor_);
    // Without a fault of these two kinds the buffered events are delivered exactly as written.
    if (!fault_ ||
        (fault_->kind != ResponseFault::Kind::kNoCompletion && fault_->kind != ResponseFault::Kind::kDropLink))
        return;
    // The last event of a procedure is the one that completes it.
    std::vector<uint8_t>& out = link.procedure_output;
    for (size_t at = 0; at < out.size();) {
        // A packet's size is the header plus an 11-bit payload length made of the low three bits
        // of its first byte and all of its second; for bytes 0x80 0x05 that is kHeaderSize + 5.
        // Walking packet by packet finds where the final one starts, so only it is cut off.
        const size_t size = bgapi::kHeaderSize + (((out[at] & 0x07) << 8) | out[at + 1]);
        if (at + size == out.size()) {
            out.resize(at);
            break;
        }
        at += size;
    }
    // kNoCompletion stops here: the procedure stays running and its trimmed output is still
    // flushed when due, but its last event never arrives.
    if (fault_->kind != ResponseFault::Kind::kDropLink) return;
    const uint8_t handle = link.device->connection;
    const uint32_t serial = link.serial;
    const uint16_t reason = fault_->reason;
    // The serial check leaves alone a link that has since closed or a new link reusing the handle.
    Schedule(att_delay_, [this, handle, serial, reason] {
        Connection* dropped = Live(handle, serial);
        if (dropped == nullptr) return;
        // Clearing the flag first keeps CloseLink from adding its own procedure_completed, so the
        // host sees only the disconnection.
        dropped->procedure_running = false;
        CloseLink(handle, reason, outbox_.Ready());
    });
}

void Engine::FlushProcedures(Time now) {
    for (auto& link : connections_) {
        // Empty slots, idle links and procedures not yet due are skipped; a due link's whole
        // buffer is appended in order, so its events reach the host together.
        if (!link || !link->procedure_running || now < link->procedure_due) continue;
        auto& ready = outbox_.Ready();
        ready.insert(ready.end(), link->procedure_output.begin(), link->procedure_output.end());
        link->procedure_output.clear();
        link->procedure_running = false;
        ++changes_;
    }
}

void Engine::AttReadByGroupType(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint16_t first = in.U16();
    const uint16_t last = in.U16();
    const auto type = in.Array();
    if (!in.Done()) return Malformed();
    Connection* link = BeginProcedure(bgapi::kAttclientReadByGroupType, handle);
    if (link == nullptr) return;
    auto& out = link->procedure_output;
    // Stays attribute_not_found unless a match is found; the handle check comes first, so first 0
    // or first > last reports invalid_handle whatever the type.
    uint16_t result = bgapi::kAttAttributeNotFound;
    if (first == 0 || first > last) {
        result = bgapi::kAttInvalidHandle;
    } else if (!Uuid::Short(kPrimaryService).Matches(type) && !Uuid::Short(kSecondaryService).Matches(type)) {
        result = bgapi::kAttUnsupportedGroupType;
    } else {
        // Each matching service declaration in the range gives one group_found with its handle,
        // its group end and its value.
        for (const Attribute& attribute : link->device->config.attributes.Range(first, last)) {
            if (!attribute.type.Matches(type)) continue;
            PacketWriter(out, true, bgapi::kEvtAttclientGroupFound)
                .U8(handle)
                .U16(attribute.handle)
                .U16(attribute.group_end)
                .Array(attribute.value);
            result = bgapi::kSuccess;
        }
    }
    Completed(out, handle, result, first);
    StartProcedure(*link);
}

void Engine::AttReadByType(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint16_t first = in.U16();
    const uint16_t last = in.U16();
    const auto type = in.Array();
    if (!in.Done()) return Malformed();
    Connection* link = BeginProcedure(bgapi::kAttclientReadByType, handle);
    if (link == nullptr) return;
    auto& out = link->procedure_output;
    uint16_t result = bgapi::kAttAttributeNotFound;
    if (first == 0 || first > last) {
        result = bgapi::kAttInvalidHandle;
    } else {
        for (const Attribute& attribute : link->device->config.attributes.Range(first, last)) {
            if (!attribute.type.Matches(type)) continue;
            // A matching attribute that can't be read ends the search with read_not_permitted;
            // events already written for earlier matches stay in the buffer ahead of the
            // completion.
            if (!attribute.readable) {
                result = bgapi::kAttReadNotPermitted;
                break;
            }
            Value(out, handle, attribute.handle, bgapi::kValueReadByType,
                  Cut(attribute.value, bgapi::kMaxReadByTypeValue));
            result = bgapi::kSuccess;
        }
    }
    Completed(out, handle, result, first);
    StartProcedure(*link);
}

void Engine::AttFindInformation(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint16_t first = in.U16();
    const uint16_t last = in.U16();
    if (!in.Done()) return Malformed();
    Connection* link = BeginProcedure(bgapi::kAttclientFindInformation, handle);
    if (link == nullptr) return;
    auto& out = link->procedure_output;
    uint16_t result = bgapi::kAttAttributeNotFound;
    if (first == 0 || first > last) {
        result = bgapi::kAttInvalidHandle;
    } else {
        // No type filter here: every attribute in the range is reported with its type's bytes, so
        // any non-empty range succeeds.
        for (const Attribute& attribute : link->device->config.attributes.Range(first, last)) {
            PacketWriter(out, true, bgapi::kEvtAttclientFindInformationFound)
                .U8(handle)
                .U16(attribute.handle)
                .Array(attribute.type.Bytes());
            result = bgapi::kSuccess;
        }
    }
    Completed(out, handle, result, first);
    StartProcedure(*link);
}

// A successful read ends with its attribute_value, not with procedure_completed.
void Engine::AttReadByHandle(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint16_t attribute_handle = in.U16();
    if (!in.Done()) return Malformed();
    Connection* link = BeginProcedure(bgapi::kAttclientReadByHandle, handle);
    if (link == nullptr) return;
    auto& out = link->procedure_output;
    const Attribute* attribute = link->device->config.attributes.Find(attribute_handle);
    // An unknown handle or an unreadable attribute ends with procedure_completed carrying the
    // error and the requested handle.
    if (attribute == nullptr) {
        Completed(out, handle, bgapi::kAttInvalidHandle, attribute_handle);
    } else if (!attribute->readable) {
        Completed(out, handle, bgapi::kAttReadNotPermitted, attribute_handle);
    } else {
        Value(out, handle, attribute_handle, bgapi::kValueRead, Cut(attribute->value, bgapi::kMaxReadValue));
    }
    StartProcedure(*link);
}

void Engine::AttReadLong(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint16_t attribute_handle = in.U16();
    if (!in.Done()) return Malformed();
    Connection* link = BeginProcedure(bgapi::kAttclientReadLong, handle);
    if (link == nullptr) return;
    auto& out = link->procedure_output;
    const Attribute* attribute = link->device->config.attributes.Find(attribute_handle);
    uint16_t result = bgapi::kSuccess;
    if (attribute == nullptr) {
        result = bgapi::kAttInvalidHandle;
    } else if (!attribute->readable) {
        result = bgapi::kAttReadNotPermitted;
    } else {
        // A read, then blob reads while the parts come back full.
        const std::span<const uint8_t> value = attribute->value;
        size_t offset = 0;
        // The loop runs at least once, so an empty value still yields one empty part. A value of 2
        // * kMaxReadValue + 1 bytes gives two full parts and a 1-byte part, while one of exactly
        // kMaxReadValue bytes gives a single part.
        do {
            const size_t part = std::min(bgapi::kMaxReadValue, value.size() - offset);
            Value(out, handle, attribute_handle, bgapi::kValueReadBlob, value.subspan(offset, part));
            offset += part;
        } while (offset < value.size());
    }
    // Unlike AttReadByHandle, this procedure ends with procedure_completed whether or not the read
    // succeeded.
    Completed(out, handle, result, attribute_handle);
    StartProcedure(*link);
}

// Checks run in order and the first failure is returned: existence, writability, exactly 2 bytes
// for a client configuration, then the overall size limit. It changes nothing, so callers can
// check several values before applying any.
uint16_t Engine::CheckWrite(const Peripheral& device, uint16_t handle, std::span<const uint8_t> value) const {
    const Attribute* attribute = device.config.attributes.Find(handle);
    if (attribute == nullptr) return bgapi::kAttInvalidHandle;
    if (!attribute->writable) return bgapi::kAttWriteNotPermitted;
    if (attribute->type.Is(kClientConfiguration) && value.size() != 2) return bgapi::kAttInvalidValueLength;
    if (value.size() > bgapi::kMaxAttributeValue) return bgapi::kAttInvalidValueLength;
    return bgapi::kSuccess;
}

void Engine::ApplyWrite(Peripheral& device, uint16_t handle, std::span<const uint8_t> value, WriteKind kind) {
    // Find is dereferenced without a null check, so callers must have passed the handle through
    // CheckWrite first.
    Attribute& attribute = *device.config.attributes.Find(handle);
    attribute.value.assign(value.begin(), value.end());
    // writes_ keeps at most kRecordLimit entries, dropping the oldest first.
    if (writes_.size() == kRecordLimit) writes_.pop_front();
    writes_.push_back({device.config.address, handle, attribute.value, kind});
    if (attribute.type.Is(kClientConfiguration)) ConfigureFromClient(device, handle, value);
    ++changes_;
}

void Engine::AttAttributeWrite(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint16_t attribute_handle = in.U16();
    const auto value = in.Array();
    if (!in.Done()) return Malformed();
    // The length limit is checked before BeginProcedure, so an oversized value is answered with
    // invalid_parameter without looking at the connection or starting a procedure.
    if (value.size() > bgapi::kMaxWriteValue) {
        return RespondConnection(bgapi::kAttclientAttributeWrite, handle, bgapi::kInvalidParameter);
    }
    Connection* link = BeginProcedure(bgapi::kAttclientAttributeWrite, handle);
    if (link == nullptr) return;
    const uint16_t result = CheckWrite(*link->device, attribute_handle, value);
    // A refused write leaves the attribute unchanged and reports the refusal in
    // procedure_completed.
    if (result == bgapi::kSuccess) ApplyWrite(*link->device, attribute_handle, value, WriteKind::kRequest);
    Completed(link->procedure_output, handle, result, attribute_handle);
    StartProcedure(*link);
}

// A write command gets no answer from the peripheral; one it refuses is simply lost.
void Engine::AttWriteCommand(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint16_t attribute_handle = in.U16();
    const auto value = in.Array();
    if (!in.Done()) return Malformed();
    if (value.size() > bgapi::kMaxWriteValue) {
        return RespondConnection(bgapi::kAttclientWriteCommand, handle, bgapi::kInvalidParameter);
    }
    // Not a procedure: procedure_running is neither checked nor set, so a write command goes
    // through even while another procedure is buffered.
    Connection* link = OpenConnection(handle);
    if (link == nullptr) return RespondConnection(bgapi::kAttclientWriteCommand, handle, bgapi::kNotConnected);
    RespondConnection(bgapi::kAttclientWriteCommand, handle, bgapi::kSuccess);
    Peripheral& device = *link->device;
    const uint8_t properties = device.config.attributes.PropertiesOfValue(attribute_handle);
    // A value whose properties read as zero is accepted, as is one with the write-without-response
    // bit; any other is dropped silently after the success response.
    const bool accepts = properties == 0 || (properties & kPropWriteWithoutResponse) != 0;
    if (accepts && CheckWrite(device, attribute_handle, value) == bgapi::kSuccess) {
        ApplyWrite(device, attribute_handle, value, WriteKind::kCommand);
    }
}

void Engine::AttIndicateConfirm(ParamReader& in) {
    const uint8_t handle = in.U8();
    if (!in.Done()) return Malformed();
    Connection* link = OpenConnection(handle);
    if (link == nullptr) return RespondResult(bgapi::kAttclientIndicateConfirm, bgapi::kNotConnected);
    // Only the first stream awaiting a confirmation is cleared per call; wrong_state means none
    // was waiting.
    for (Stream& stream : link->device->streams) {
        if (stream.awaiting_confirm) {
            stream.awaiting_confirm = false;
            return RespondResult(bgapi::kAttclientIndicateConfirm, bgapi::kSuccess);
        }
    }
    RespondResult(bgapi::kAttclientIndicateConfirm, bgapi::kWrongState);
}

void Engine::AttPrepareWrite(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint16_t attribute_handle = in.U16();
    const uint16_t offset = in.U16();
    const auto value = in.Array();
    if (!in.Done()) return Malformed();
    if (value.size() > bgapi::kMaxPrepareValue) {
        return RespondConnection(bgapi::kAttclientPrepareWrite, handle, bgapi::kInvalidParameter);
    }
    Connection* link = BeginProcedure(bgapi::kAttclientPrepareWrite, handle);
    if (link == nullptr) return;
    // Offsets and joined lengths aren't checked here; CommitPrepared checks them at execute time.
    const Attribute* attribute = link->device->config.attributes.Find(attribute_handle);
    uint16_t result = bgapi::kSuccess;
    if (attribute == nullptr) {
        result = bgapi::kAttInvalidHandle;
    } else if (!attribute->writable) {
        result = bgapi::kAttWriteNotPermitted;
    } else if (link->prepared.size() == kMaxPreparedWrites) {
        result = bgapi::kAttPrepareQueueFull;
    } else {
        link->prepared.push_back({attribute_handle, offset, {value.begin(), value.end()}});
    }
    Completed(link->procedure_output, handle, result, attribute_handle);
    StartProcedure(*link);
}

void Engine::AttExecuteWrite(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint8_t commit = in.U8();
    if (!in.Done()) return Malformed();
    Connection* link = BeginProcedure(bgapi::kAttclientExecuteWrite, handle);
    if (link == nullptr) return;
    // Taken before the queue is cleared; it is 0 when nothing was queued.
    const uint16_t first = link->prepared.empty() ? 0 : link->prepared.front().handle;
    // A zero commit cancels and reports success; the queue is emptied either way, so a failed
    // commit leaves nothing to retry.
    const uint16_t result = commit ? CommitPrepared(*link) : bgapi::kSuccess;
    link->prepared.clear();
    Completed(link->procedure_output, handle, result, first);
    StartProcedure(*link);
}

// The parts of each attribute, in order, must join up from offset 0; the joined bytes become its
// value. Nothing is written unless every attribute's value is acceptable.
uint16_t Engine::CommitPrepared(Connection& link) {
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> values;
    for (const PreparedWrite& part : link.prepared) {
        // Values are assembled per handle, in the order each handle first appears.
        auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == part.handle; });
        if (it == values.end()) it = values.insert(values.end(), {part.handle, {}});
        std::vector<uint8_t>& value = it->second;
        // A part may start at most at the current end: parts at 0 (5 bytes) then 5 (3 bytes) give
        // 8 bytes; a part at offset 9 after them fails with invalid_offset, while one at 2 (2
        // bytes) overwrites bytes 2 and 3 and the size stays 8.
        if (part.offset > value.size()) return bgapi::kAttInvalidOffset;
        value.resize(std::max(value.size(), part.offset + part.bytes.size()));
        std::copy(part.bytes.begin(), part.bytes.end(), value.begin() + part.offset);
    }
    for (const auto& [attribute, value] : values) {
        const uint16_t result = CheckWrite(*link.device, attribute, value);
        if (result != bgapi::kSuccess) return result;
    }
    // Writes are applied only after every joined value passed CheckWrite; an empty queue writes
    // nothing and succeeds.
    for (const auto& [attribute, value] : values)
        ApplyWrite(*link.device, attribute, value, WriteKind::kLong);
    return bgapi::kSuccess;
}

}  // namespace bled112sim
