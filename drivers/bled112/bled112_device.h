#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "drivers/bled112/bled112_commands.h"
#include "drivers/bled112/bled112_event.h"

namespace zorBluetooth {

// The object of one dongle, owned by its radio. Its events are raised on the port's reader
// thread: handlers store, signal and post, and never wait for a response of this dongle (the
// reader cannot receive it meanwhile). Arrays are passed without their length byte and are only
// valid during the call; address types are the framework's (1 public, 2 random, 3 other).
// The destructor closes an open port; a class derived from this one must close it in its own
// destructor, as the reader thread calls into every layer until then.
class CzorBled112Device : public CzorBled112Commands {
public:
    explicit CzorBled112Device(std::string portName);
    ~CzorBled112Device() override;

    // Notifications (type 1) and indications (2, and 5 when a confirmation is due), whatever
    // procedure runs: connection, attribute handle, type, value.
    CzorBled112Event<CzorBled112Device, std::uint8_t, std::uint16_t, std::uint8_t, std::span<const std::uint8_t>>
        AttClientValueEventHandler{subscriptionLock_};
    // connection
    CzorBled112Event<CzorBled112Device, std::uint8_t> ConDisconnectEventHandler{subscriptionLock_};
    // connection, address, address type, bonding (0xFF none), interval, flags, latency, supervision time-out
    CzorBled112Event<CzorBled112Device, std::uint8_t, std::uint64_t, std::int32_t, std::uint8_t, std::uint16_t,
                     std::uint8_t, std::uint16_t, std::uint16_t>
        ConStatusEventHandler{subscriptionLock_};
    // address, address type, bond (0xFF none), advertising data, packet type, RSSI
    CzorBled112Event<CzorBled112Device, std::uint64_t, std::int32_t, std::uint8_t, std::span<const std::uint8_t>,
                     std::uint8_t, std::int8_t>
        GapScanResponseEventHandler{subscriptionLock_};
    // connection, framework code of the failure
    CzorBled112Event<CzorBled112Device, std::uint8_t, std::int32_t> SmBondingFailEventHandler{subscriptionLock_};
    // connection, passkey
    CzorBled112Event<CzorBled112Device, std::uint8_t, std::uint32_t> SmPasskeyDisplayEventHandler{subscriptionLock_};
    // connection
    CzorBled112Event<CzorBled112Device, std::uint8_t> SmPasskeyRequestEventHandler{subscriptionLock_};

    // Unhooks every handler of `subscriber` from the seven events and from OnDisconnect.
    void RemoveSubscriber(const void* subscriber);

protected:
    void HandleAttributeValue(std::uint8_t connection, std::uint16_t handle, std::uint8_t type,
                              std::span<const std::uint8_t> value) override;
    void HandleConnectionDisconnected(std::uint8_t connection, std::uint16_t reason) override;
    void HandleConnectionStatus(const zorBled112ConnectionStatus& status) override;
    void HandleScanResponse(std::int8_t rssi, std::uint8_t packetType, std::uint64_t address, std::uint8_t addressType,
                            std::uint8_t bond, std::span<const std::uint8_t> data) override;
    void HandleBondingFail(std::uint8_t connection, std::uint16_t result) override;
    void HandlePasskeyDisplay(std::uint8_t connection, std::uint32_t passkey) override;
    void HandlePasskeyRequest(std::uint8_t connection) override;
};

}  // namespace zorBluetooth
