#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/common/event_list.h"
#include "framework/common/guid.h"
#include "framework/communication/server_data_connection.h"

namespace zorBluetooth {

class CzorBluetoothRadio;

// A profile the service record names, with its version.
struct zorSdpProfile {
    std::uint16_t Uuid = 0;
    std::uint16_t Version = 0;
};

// What every stack's RFCOMM server shares: the service it offers and the questions its service
// record asks. It closes by itself when its radio becomes unusable.
class CzorRfCommServerConnection : public zorCommunication::CzorServerDataConnection {
public:
    // Throws zorEInvalidArgument without a radio.
    explicit CzorRfCommServerConnection(CzorBluetoothRadio* radio);

    CzorBluetoothRadio* Radio() const noexcept { return radio_; }
    bool Authentication() const noexcept { return authentication_; }
    void SetAuthentication(bool authentication) noexcept { authentication_ = authentication; }
    // The channel really listened on, once listening.
    std::uint8_t ListenChannel() const noexcept { return listenChannel_; }
    // The channel asked for; 0 takes any free one.
    std::uint8_t Channel() const noexcept { return channel_; }
    void SetChannel(std::uint8_t channel) noexcept { channel_ = channel; }
    bool Encryption() const noexcept { return encryption_; }
    void SetEncryption(bool encryption) noexcept { encryption_ = encryption; }
    const zorCommon::zorGuid& Service() const noexcept { return service_; }
    void SetService(const zorCommon::zorGuid& service) noexcept { service_ = service; }
    // UTF-8.
    const std::string& ServiceName() const noexcept { return serviceName_; }
    void SetServiceName(std::string name) { serviceName_ = std::move(name); }

    // Lets the application add to the service record: extra protocol UUIDs, profiles, supported
    // formats and class-of-device service bits. All start empty or 0.
    zorCommon::CzorEventList<CzorRfCommServerConnection*, std::vector<std::uint16_t>&, std::vector<zorSdpProfile>&,
                             std::vector<std::uint8_t>&, std::uint32_t&>
        OnGetServiceDescription;

protected:
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;

    // The driver asks while it builds the service record.
    virtual void DoGetServiceDescription(std::vector<std::uint16_t>& protocols, std::vector<zorSdpProfile>& profiles,
                                         std::vector<std::uint8_t>& formats, std::uint32_t& codServiceBits);

    void SetListenChannel(std::uint8_t channel) noexcept { listenChannel_ = channel; }

private:
    CzorBluetoothRadio* const radio_;
    const std::int32_t apiKind_;
    bool authentication_ = true;
    std::uint8_t listenChannel_ = 0;
    std::uint8_t channel_ = 0;
    bool encryption_ = false;
    // The serial port service.
    zorCommon::zorGuid service_{0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    std::string serviceName_;
};

}  // namespace zorBluetooth
