/*
 * Turns the dongle's link, bonding and passkey events, which arrive on the reader thread, into the
 * device list, connection accounting and posted messages. Anything that must wait for the dongle's
 * answer is sent to the owner thread as a link-completed message, which MessageHandler hands to
 * LinkCompleted. Connects the radio makes itself are bracketed by BeginOwnConnect and
 * EndOwnConnect; links that complete in between under an unknown handle are parked in undecided_
 * until EndOwnConnect decides whose they are. counted_ makes sure a disconnect gives back a free
 * connection only for a link that took one.
 */
#include <algorithm>
#include <utility>

#include "drivers/bled112/bled112_enumeration.h"
#include "drivers/bled112/bled112_radio.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/hardware_change_message.h"
#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"

// What the dongle reports about links and pairing, and the dongle coming and going.
namespace zorBluetooth {

using zorSync::CzorLock;

namespace {

constexpr std::uint8_t kConnected = 0x01;
constexpr std::uint8_t kEncrypted = 0x02;
constexpr std::uint8_t kCompleted = 0x04;

// A link came up: the radio scans again, and first closes the link if it is not its own. Sent
// to the owner thread because the reader thread cannot wait for the dongle's answers.
class CzorBled112LinkCompletedMessage final : public CzorBluetoothMessage {
public:
    static constexpr std::int32_t kId = 91;

    CzorBled112LinkCompletedMessage(std::uint8_t connection, bool foreign) noexcept
        : CzorBluetoothMessage(kId, ApiBled112), connection_(connection), foreign_(foreign) {}

    std::uint8_t Connection() const noexcept { return connection_; }
    bool Foreign() const noexcept { return foreign_; }

private:
    const std::uint8_t connection_;
    const bool foreign_;
};

}  // namespace

// The message is released right after posting, so callers hand over a freshly created one and keep
// no pointer to it.
void CzorBled112Radio::Post(zorCommon::CzorMessage* message) {
    Receiver().Post(message);
    message->Release();
}

// Looks the address up under the lock, then builds and posts the message after the lock is
// released. An unknown handle posts nothing.
void CzorBled112Radio::PostAddressOf(std::uint8_t connection, const auto& makeMessage) {
    std::uint64_t address = 0;
    {
        CzorLock hold(devicesLock_);
        const RemoteDevice* device = FindConnection(connection);
        if (!device) return;
        address = device->Address;
    }
    Post(makeMessage(address));
}

void CzorBled112Radio::PostLinkCompleted(std::uint8_t connection, bool foreign) {
    Post(new CzorBled112LinkCompletedMessage(connection, foreign));
}

// Caller holds devicesLock_.
bool CzorBled112Radio::IsOwn(std::uint8_t connection) const {
    return std::ranges::find(ownConnections_, connection) != ownConnections_.end();
}

// A handle takes a free connection only the first time it is counted, and the count never goes
// below 0. For example, with 3 free, two completions on handle 0 leave 2. An address never scanned
// gets a new entry with an empty name and an RSSI of 0.
void CzorBled112Radio::CountOwnLink(const Completion& link) {
    if (!counted_.test(link.Connection)) {
        counted_.set(link.Connection);
        if (freeConnections_ > 0) --freeConnections_;
    }
    if (RemoteDevice* device = FindDevice(link.Address))
        device->Connection = link.Connection;
    else
        devices_.push_back({link.Address, link.AddressType, link.Bond, {}, 0, link.Connection});
}

// While this is above 0, OnConnectionStatus parks links it cannot place instead of closing them.
void CzorBled112Radio::BeginOwnConnect() {
    CzorLock hold(devicesLock_);
    ++pendingConnects_;
}

// With two connects pending and links 0 and 1 parked, EndOwnConnect(0) claims link 0 and leaves 1
// parked. A later EndOwnConnect(0xFF) drops pending to 0 and sends 1 off as foreign. The messages
// are posted after the lock is released.
void CzorBled112Radio::EndOwnConnect(std::uint8_t connection) {
    std::vector<std::pair<std::uint8_t, bool>> completed;
    {
        CzorLock hold(devicesLock_);
        if (pendingConnects_ > 0) --pendingConnects_;
        if (connection != kNone && !IsOwn(connection)) ownConnections_.push_back(connection);
        for (auto link = undecided_.begin(); link != undecided_.end();) {
            if (link->Connection == connection) {
                CountOwnLink(*link);
                completed.emplace_back(link->Connection, false);
            } else if (pendingConnects_ == 0) {
                completed.emplace_back(link->Connection, true);
            } else {
                ++link;
                continue;
            }
            link = undecided_.erase(link);
        }
    }
    for (const auto& [handle, foreign] : completed)
        PostLinkCompleted(handle, foreign);
}

void CzorBled112Radio::RemoveOwnConnection(std::uint8_t connection) {
    CzorLock hold(devicesLock_);
    std::erase(ownConnections_, connection);
}

// On the owner thread. Ownership is checked again because the handle may have been claimed as own
// after the message was posted. A foreign link is disconnected before scanning resumes.
void CzorBled112Radio::LinkCompleted(std::uint8_t connection, bool foreign) {
    if (foreign) {
        bool own = false;
        {
            CzorLock hold(devicesLock_);
            own = IsOwn(connection);
        }
        if (!own) device_.ConnectionDisconnect(connection);
    }
    ResumeScan();
}

void CzorBled112Radio::OnConnectionStatus(CzorBled112Device*, std::uint8_t connection, std::uint64_t address,
                                          std::int32_t addressType, std::uint8_t bonding, std::uint16_t,
                                          std::uint8_t flags, std::uint16_t, std::uint16_t) {
    // Reports without the connected bit are ignored.
    if ((flags & kConnected) == 0) return;
    if (flags & kCompleted) {
        const Completion link{connection, address, addressType, bonding};
        bool post = false;
        bool foreign = false;
        {
            CzorLock hold(devicesLock_);
            if (IsOwn(connection)) {
                CountOwnLink(link);
                post = true;
            } else if (pendingConnects_ > 0) {
                // Any earlier parked entry for the handle is dropped, so each handle is parked
                // once with its latest status.
                std::erase_if(undecided_, [connection](const Completion& c) { return c.Connection == connection; });
                undecided_.push_back(link);
            } else {
                post = foreign = true;
            }
        }
        if (post) PostLinkCompleted(connection, foreign);
    }
    // Only an entry for this address that is not yet bonded takes the bond, so
    // authentication-completed is posted once and later encrypted reports post nothing.
    if ((flags & kEncrypted) && bonding != kNone) {
        bool bonded = false;
        {
            CzorLock hold(devicesLock_);
            const auto device = std::ranges::find_if(
                devices_, [address](const RemoteDevice& d) { return d.Address == address && d.Bond == kNone; });
            if (device != devices_.end()) {
                device->Bond = bonding;
                bonded = true;
            }
        }
        if (bonded) Post(new CzorBluetoothAuthenticationCompletedMessage(ApiBled112, address, ZOR_ERR_SUCCESS));
    }
}

// No message is posted. Clearing the parked entry keeps a later EndOwnConnect from claiming a link
// that is already gone.
void CzorBled112Radio::OnConnectionDisconnected(CzorBled112Device*, std::uint8_t connection) {
    CzorLock hold(devicesLock_);
    if (counted_.test(connection)) {
        counted_.reset(connection);
        ++freeConnections_;
    }
    if (RemoteDevice* device = FindConnection(connection)) device->Connection = kNone;
    std::erase_if(undecided_, [connection](const Completion& c) { return c.Connection == connection; });
}

void CzorBled112Radio::OnBondingFail(CzorBled112Device*, std::uint8_t connection, std::int32_t result) {
    PostAddressOf(connection, [result](std::uint64_t address) {
        return new CzorBluetoothAuthenticationCompletedMessage(ApiBled112, address, result);
    });
}

void CzorBled112Radio::OnPasskeyDisplay(CzorBled112Device*, std::uint8_t connection, std::uint32_t passkey) {
    PostAddressOf(connection, [passkey](std::uint64_t address) {
        return new CzorBluetoothPasskeyNotificationMessage(ApiBled112, address, passkey);
    });
}

void CzorBled112Radio::OnPasskeyRequest(CzorBled112Device*, std::uint8_t connection) {
    PostAddressOf(connection,
                  [](std::uint64_t address) { return new CzorBluetoothPasskeyRequestMessage(ApiBled112, address); });
}

// Ends any discovery so its thread stops and its scan reference is released.
void CzorBled112Radio::OnPortDisconnect(CzorBled112Port*, std::int32_t) {
    FinishDiscovery();
    Post(new CzorBluetoothStatusChangedMessage(ApiBled112));
}

// System messages go only to HardwareChanged and never reach the base handler. Link-completed
// messages are consumed here. A discovery-completed message joins the discovery thread before the
// base class handles it.
void CzorBled112Radio::MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) {
    if (message->Category() == zorCommon::kSystemCategory) {
        if (const auto* change = dynamic_cast<const zorCommon::CzorHardwareChangeMessage*>(message))
            HardwareChanged(*change);
        return;
    }
    if (message->Category() == zorCommon::kBluetoothCategory) {
        if (const auto* link = dynamic_cast<const CzorBled112LinkCompletedMessage*>(message)) {
            LinkCompleted(link->Connection(), link->Foreign());
            return;
        }
        if (message->Id() == CzorBluetoothDiscoveringCompletedMessage::kId) FinishDiscovery();
    }
    CzorBluetoothRadio::MessageHandler(sender, message);
}

// The dongle's node is named by udev while the dongle is there; the message names it too, which
// is all there is once it has gone.
void CzorBled112Radio::HardwareChanged(const zorCommon::CzorHardwareChangeMessage& change) {
    // A port of another class, or an instance that GetBled112PortName rejects, is ignored.
    if (change.InterfaceClass() != zorCommon::kPortsClassGuid) return;
    std::string portName;
    if (!GetBled112PortName(change.InstanceId(), portName)) return;
    if (portName.empty()) portName = change.PortName();
    if (portName != device_.PortName()) return;
    if (change.Arrived()) {
        // An arrival opens the dongle only if it is not already open; FreeLibraries undoes
        // LoadLibraries when InitApi fails. A removal posts a disconnect, which reaches
        // OnPortDisconnect.
        if (IsAvailableDriver()) return;
        std::int32_t code = LoadLibraries();
        if (code == ZOR_ERR_SUCCESS) {
            code = InitApi();
            if (code != ZOR_ERR_SUCCESS) FreeLibraries();
        }
        if (code == ZOR_ERR_SUCCESS) Post(new CzorBluetoothStatusChangedMessage(ApiBled112));
    } else if (IsAvailableDriver()) {
        device_.PostDisconnect(ZOR_ERR_CONNECTION_CLOSED);
    }
}

}  // namespace zorBluetooth
