/*
 * Handles the security manager commands of the simulated dongle: starting encryption, bondable
 * mode, deleting bonds, pairing parameters, passkey entry and out-of-band data. SmEncryptStart
 * answers at once and schedules the outcome after kLinkDelay. Without a passkey in the
 * peripheral's config it just finishes pairing. With one, the IO capabilities stored by
 * SmSetParameters decide whether the dongle shows the passkey or asks the host, who answers with
 * SmPasskeyEntry. Each scheduled step carries the connection's handle and serial and checks Live
 * first, so a link that ended or was replaced in the meantime gets nothing. Bonds live in the
 * slots of bonds_, and each connection records its slot index in its bond field.
 */
#include <algorithm>

#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/engine.h"
#include "tools/bled112-sim/packet_writer.h"

namespace bled112sim {
namespace {

// IO capability values as SmSetParameters stores them; 3 and any other unlisted value reach the
// default branch of SmEncryptStart, so a passkey pairing then fails.
enum : uint8_t { kDisplayOnly = 0, kDisplayYesNo = 1, kKeyboardOnly = 2, kKeyboardDisplay = 4 };

}  // namespace

void Engine::SmEncryptStart(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint8_t bonding = in.U8();
    // Parameters are checked before any state changes, so a malformed command leaves the link
    // untouched.
    if (!in.Done()) return Malformed();
    Connection* link = OpenConnection(handle);
    if (link == nullptr) return RespondConnection(bgapi::kSmEncryptStart, handle, bgapi::kNotConnected);
    // The response goes out before any pairing event, since every later step is only scheduled.
    RespondConnection(bgapi::kSmEncryptStart, handle, bgapi::kSuccess);
    link->bonding_requested = bonding != 0;
    // The serial lets each scheduled step tell, through Live, whether the same connection still
    // holds this handle.
    const uint32_t serial = link->serial;
    // The passkey is optional; without one, pairing completes one delay later with no passkey
    // event at all.
    const auto passkey = link->device->config.passkey;
    if (!passkey) {
        Schedule(kLinkDelay, [this, handle, serial] { FinishPairing(handle, serial); });
        return;
    }
    // The peripheral insists on a passkey: the dongle asks for it, shows it, or cannot pair.
    switch (io_capabilities_) {
    case kKeyboardOnly:
    case kKeyboardDisplay:
        Schedule(kLinkDelay, [this, handle, serial] {
            Connection* asking = Live(handle, serial);
            if (asking == nullptr) return;
            // The flag is set only when the request event goes out, so a SmPasskeyEntry sent
            // before it is refused with kWrongState.
            asking->awaiting_passkey = true;
            PacketWriter(Sink(), true, bgapi::kEvtSmPasskeyRequest).U8(handle);
        });
        break;
    case kDisplayOnly:
    case kDisplayYesNo:
        Schedule(kLinkDelay, [this, handle, serial, passkey] {
            if (Live(handle, serial) == nullptr) return;
            PacketWriter(Sink(), true, bgapi::kEvtSmPasskeyDisplay).U8(handle).U32(*passkey);
            // Pairing finishes one more kLinkDelay after the display event, two delays after the
            // response.
            Schedule(kLinkDelay, [this, handle, serial] { FinishPairing(handle, serial); });
        });
        break;
    default:
        Schedule(kLinkDelay,
                 [this, handle, serial] { FailPairing(handle, serial, bgapi::kAuthenticationRequirements); });
        break;
    }
}

void Engine::FinishPairing(uint8_t handle, uint32_t serial) {
    Connection* link = Live(handle, serial);
    if (link == nullptr) return;
    // 0xFF means no bond; a link already holding a slot keeps it and takes no second one.
    if (link->bonding_requested && bondable_ && link->bond == 0xFF) {
        const auto free = std::find(bonds_.begin(), bonds_.end(), std::nullopt);
        // With every slot taken, encryption is not turned on and the host gets a bonding failure
        // with kOutOfBonds instead.
        if (free == bonds_.end()) return FailPairing(handle, serial, bgapi::kOutOfBonds);
        *free = link->address;
        // The slot index becomes the link's bond; with slots 0 and 1 taken and 2 free, bond
        // becomes 2.
        link->bond = static_cast<uint8_t>(free - bonds_.begin());
    }
    link->encrypted = true;
    SendStatus(*link, handle, bgapi::kFlagConnected);
}

void Engine::FailPairing(uint8_t handle, uint32_t serial, uint16_t reason) {
    // As in FinishPairing, a failure for a link that has gone is dropped silently.
    if (Live(handle, serial) == nullptr) return;
    PacketWriter(Sink(), true, bgapi::kEvtSmBondingFail).U8(handle).U16(reason);
}

void Engine::SmSetBondableMode(ParamReader& in) {
    const uint8_t bondable = in.U8();
    if (!in.Done()) return Malformed();
    bondable_ = bondable != 0;
    Respond(bgapi::kSmSetBondableMode, {});
}

void Engine::SmDeleteBonding(ParamReader& in) {
    const uint8_t bond = in.U8();
    if (!in.Done()) return Malformed();
    // 0xFF deletes every bond; otherwise the index must name an occupied slot, so deleting 3 when
    // slot 3 is empty, or when there are only three slots, gives kInvalidParameter.
    if (bond != 0xFF && (bond >= bonds_.size() || !bonds_[bond])) {
        return RespondResult(bgapi::kSmDeleteBonding, bgapi::kInvalidParameter);
    }
    for (size_t i = 0; i < bonds_.size(); ++i) {
        if (bond == 0xFF || bond == i) bonds_[i].reset();
    }
    // Connections that used a deleted slot go back to 0xFF, so a later bonding pairing takes a
    // fresh slot.
    for (auto& link : connections_) {
        if (link && (bond == 0xFF || link->bond == bond)) link->bond = 0xFF;
    }
    RespondResult(bgapi::kSmDeleteBonding, bgapi::kSuccess);
}

void Engine::SmSetParameters(ParamReader& in) {
    in.U8();  // MITM: the peripheral decides whether a passkey is needed
    in.U8();  // minimum key size
    const uint8_t io_capabilities = in.U8();
    if (!in.Done()) return Malformed();
    // Any value is stored; an unlisted one only shows up later, when a passkey pairing fails.
    io_capabilities_ = io_capabilities;
    Respond(bgapi::kSmSetParameters, {});
}

void Engine::SmPasskeyEntry(ParamReader& in) {
    const uint8_t handle = in.U8();
    const uint32_t passkey = in.U32();
    if (!in.Done()) return Malformed();
    Connection* link = OpenConnection(handle);
    if (link == nullptr) return RespondResult(bgapi::kSmPasskeyEntry, bgapi::kNotConnected);
    // Entry is accepted only between the request event and the first accepted entry.
    if (!link->awaiting_passkey) return RespondResult(bgapi::kSmPasskeyEntry, bgapi::kWrongState);
    // Passkeys have six decimal digits; 1000000 or more is refused while the link keeps waiting,
    // since the flag is cleared only after this check.
    if (passkey > 999999) return RespondResult(bgapi::kSmPasskeyEntry, bgapi::kInvalidParameter);
    link->awaiting_passkey = false;
    RespondResult(bgapi::kSmPasskeyEntry, bgapi::kSuccess);
    const uint32_t serial = link->serial;
    // The comparison is made now, but its outcome is delivered after kLinkDelay; a wrong key ends
    // in kPasskeyEntryFailed with no second try, because awaiting_passkey is already cleared.
    const bool right = passkey == link->device->config.passkey;
    Schedule(kLinkDelay, [this, handle, serial, right] {
        if (right) {
            FinishPairing(handle, serial);
        } else {
            FailPairing(handle, serial, bgapi::kPasskeyEntryFailed);
        }
    });
}

void Engine::SmSetOobData(ParamReader& in) {
    // Out-of-band data is read and discarded; only the command's framing is checked.
    in.Array();
    if (!in.Done()) return Malformed();
    Respond(bgapi::kSmSetOobData, {});
}

}  // namespace bled112sim
