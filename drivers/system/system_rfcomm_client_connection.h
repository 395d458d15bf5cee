#pragma once

#include <chrono>
#include <cstdint>

#include "drivers/system/rfcomm_socket_link.h"
#include "framework/bluetooth/rfcomm_client_connection.h"

namespace zorBluetooth {

// An RFCOMM client link through the system stack: a Bluetooth socket to the channel given, or to
// the channel an SDP search for the service finds. The connect is tried again while the time
// limit lasts and the device has not answered; the termination event ends it at once.
class CzorSystemRfCommClientConnection : public CzorRfCommClientConnection {
public:
    using CzorRfCommClientConnection::CzorRfCommClientConnection;

protected:
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    void Run(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;
    std::int32_t WriteDriver(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent) override;
    std::int32_t GetReceiveBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetReceiveBufferSizeDriver(std::uint32_t size) override;
    std::int32_t GetSendBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetSendBufferSizeDriver(std::uint32_t size) override;

private:
    std::int32_t FindChannel(std::chrono::steady_clock::time_point deadline, int stopFd, std::uint8_t& channel);

    CzorRfCommSocketLink link_;
};

}  // namespace zorBluetooth
