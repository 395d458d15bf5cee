#pragma once

#include <cstdint>

#include "framework/common/guid.h"
#include "framework/communication/client_data_connection.h"

namespace zorBluetooth {

class CzorBluetoothRadio;

// What every stack's RFCOMM client shares: where to connect and how. It disconnects by itself
// when its radio becomes unusable.
class CzorRfCommClientConnection : public zorCommunication::CzorClientDataConnection {
public:
    // Throws zorEInvalidArgument without a radio.
    explicit CzorRfCommClientConnection(CzorBluetoothRadio* radio);

    CzorBluetoothRadio* Radio() const noexcept { return radio_; }
    std::uint64_t Address() const noexcept { return address_; }
    void SetAddress(std::uint64_t address) noexcept { address_ = address; }
    bool Authentication() const noexcept { return authentication_; }
    void SetAuthentication(bool authentication) noexcept { authentication_ = authentication; }
    // 0 lets the stack find the service's channel.
    std::uint8_t Channel() const noexcept { return channel_; }
    void SetChannel(std::uint8_t channel) noexcept { channel_ = channel; }
    bool Encryption() const noexcept { return encryption_; }
    void SetEncryption(bool encryption) noexcept { encryption_ = encryption; }
    const zorCommon::zorGuid& Service() const noexcept { return service_; }
    void SetService(const zorCommon::zorGuid& service) noexcept { service_ = service; }

protected:
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;

private:
    CzorBluetoothRadio* const radio_;
    const std::int32_t apiKind_;
    std::uint64_t address_ = 0;
    bool authentication_ = false;
    std::uint8_t channel_ = 0;
    bool encryption_ = false;
    zorCommon::zorGuid service_{0x00000000, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
};

}  // namespace zorBluetooth
