/*
 * Turns the command layer's handlers into public events that subscribers hook from their own
 * threads, converting the dongle's address types and result codes to the framework's on the way.
 * Attribute values take two paths: notifications and indications go straight to subscribers, while
 * other values stay with the command layer's running procedure. Every event shares
 * subscriptionLock_, which RemoveSubscriber holds across all of its unhooks.
 */
#include "drivers/bled112/bled112_device.h"

#include <utility>

#include "drivers/bled112/bgapi_encoding.h"
#include "framework/common/critical_section.h"

namespace zorBluetooth {

CzorBled112Device::CzorBled112Device(std::string portName) : CzorBled112Commands(std::move(portName)) {}

// Closed here, while every layer still exists: the reader thread calls into all of them.
CzorBled112Device::~CzorBled112Device() {
    if (IsOpen()) Close(0);
}

void CzorBled112Device::RemoveSubscriber(const void* subscriber) {
    // Holding the shared lock over all eight unhooks keeps any event from being raised between
    // them, so the reader never sees a subscriber that is only half removed.
    zorSync::CzorLock hold(subscriptionLock_);
    AttClientValueEventHandler.UnhookAll(subscriber);
    ConDisconnectEventHandler.UnhookAll(subscriber);
    ConStatusEventHandler.UnhookAll(subscriber);
    GapScanResponseEventHandler.UnhookAll(subscriber);
    SmBondingFailEventHandler.UnhookAll(subscriber);
    SmPasskeyDisplayEventHandler.UnhookAll(subscriber);
    SmPasskeyRequestEventHandler.UnhookAll(subscriber);
    OnDisconnect.UnhookAll(subscriber);
}

void CzorBled112Device::HandleAttributeValue(std::uint8_t connection, std::uint16_t handle, std::uint8_t type,
                                             std::span<const std::uint8_t> value) {
    // The data path: notifications go straight to the subscribers, past the procedure state.
    if (type == 1 || type == 2 || type == 5)
        AttClientValueEventHandler.Raise(this, connection, handle, type, value);
    else
        CzorBled112Commands::HandleAttributeValue(connection, handle, type, value);
}

void CzorBled112Device::HandleConnectionDisconnected(std::uint8_t connection, std::uint16_t reason) {
    // The command layer handles the disconnect before subscribers hear of it.
    CzorBled112Commands::HandleConnectionDisconnected(connection, reason);
    ConDisconnectEventHandler.Raise(this, connection);
}

void CzorBled112Device::HandleConnectionStatus(const zorBled112ConnectionStatus& s) {
    // The event's argument order differs from the struct's: interval, flags, latency, then
    // time-out. The address type is converted to the framework's value.
    ConStatusEventHandler.Raise(this, s.Connection, s.Address, AddressTypeFromDongle(s.AddressType), s.Bonding,
                                s.Interval, s.Flags, s.Latency, s.Timeout);
}

void CzorBled112Device::HandleScanResponse(std::int8_t rssi, std::uint8_t packetType, std::uint64_t address,
                                           std::uint8_t addressType, std::uint8_t bond,
                                           std::span<const std::uint8_t> data) {
    GapScanResponseEventHandler.Raise(this, address, AddressTypeFromDongle(addressType), bond, data, packetType, rssi);
}

void CzorBled112Device::HandleBondingFail(std::uint8_t connection, std::uint16_t result) {
    // Subscribers receive the framework code produced by MapResult, not the dongle's 16-bit
    // result.
    SmBondingFailEventHandler.Raise(this, connection, MapResult(result));
}

void CzorBled112Device::HandlePasskeyDisplay(std::uint8_t connection, std::uint32_t passkey) {
    SmPasskeyDisplayEventHandler.Raise(this, connection, passkey);
}

void CzorBled112Device::HandlePasskeyRequest(std::uint8_t connection) {
    SmPasskeyRequestEventHandler.Raise(this, connection);
}

}  // namespace zorBluetooth
