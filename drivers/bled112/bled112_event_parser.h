#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drivers/bled112/bled112_converter.h"

namespace zorBluetooth {

// A connection status event as the dongle reports it.
struct zorBled112ConnectionStatus {
    std::uint8_t Connection;
    // Bit 0 connected, bit 1 encrypted, bit 2 connection completed, bit 3 parameters changed.
    std::uint8_t Flags;
    std::uint64_t Address;
    std::uint8_t AddressType;  // the dongle's: 0 public, 1 random
    std::uint16_t Interval;
    std::uint16_t Timeout;
    std::uint16_t Latency;
    std::uint8_t Bonding;  // 0xFF: none
};

// Decodes the dongle's events and hands each to its handler, on the reader thread. An event
// that is too short, too long, whose byte array does not fit in it, or that nothing here needs
// is dropped. Arrays are passed without their length byte.
class CzorBled112EventParser : public CzorBled112Converter {
public:
    using CzorBled112Converter::CzorBled112Converter;

protected:
    void ProcessEvent(std::uint16_t identifier, const std::uint8_t* payload, std::size_t length) override;

    virtual void HandleAttributeValue(std::uint8_t connection, std::uint16_t handle, std::uint8_t type,
                                      std::span<const std::uint8_t> value) = 0;
    virtual void HandleFindInformationFound(std::uint8_t connection, std::uint16_t handle,
                                            std::span<const std::uint8_t> uuid) = 0;
    virtual void HandleGroupFound(std::uint8_t connection, std::uint16_t first, std::uint16_t last,
                                  std::span<const std::uint8_t> uuid) = 0;
    virtual void HandleProcedureCompleted(std::uint8_t connection, std::uint16_t result, std::uint16_t handle) = 0;
    virtual void HandleConnectionDisconnected(std::uint8_t connection, std::uint16_t reason) = 0;
    virtual void HandleFeatureInd(std::uint8_t connection, std::span<const std::uint8_t> features) = 0;
    virtual void HandleConnectionStatus(const zorBled112ConnectionStatus& status) = 0;
    virtual void HandleVersionInd(std::uint8_t connection, std::uint8_t version, std::uint16_t companyId,
                                  std::uint16_t subVersion) = 0;
    virtual void HandleScanResponse(std::int8_t rssi, std::uint8_t packetType, std::uint64_t address,
                                    std::uint8_t addressType, std::uint8_t bond,
                                    std::span<const std::uint8_t> data) = 0;
    virtual void HandleBondingFail(std::uint8_t connection, std::uint16_t result) = 0;
    virtual void HandlePasskeyDisplay(std::uint8_t connection, std::uint32_t passkey) = 0;
    virtual void HandlePasskeyRequest(std::uint8_t connection) = 0;
    virtual void HandleProtocolError(std::uint16_t reason) = 0;
};

}  // namespace zorBluetooth
