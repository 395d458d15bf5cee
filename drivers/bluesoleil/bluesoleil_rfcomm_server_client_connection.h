#pragma once

#include <cstdint>
#include <vector>

#include "drivers/bluesoleil/bluesoleil_serial_port.h"
#include "framework/bluetooth/rfcomm_server_client_connection.h"

namespace zorBluetooth {

// The one link an RFCOMM server has at a time: the server's serial port, ended by the server's
// disconnect event.
class CzorBlueSoleilRfCommServerClientConnection : public CzorRfCommServerClientConnection {
public:
    // The accept data the server hands over: the serial port and the server's SDK handle.
    static std::vector<std::uint8_t> AcceptData(std::uint8_t port, std::uint32_t server);

protected:
    std::int32_t AcceptProc() override;
    void Run(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;
    std::int32_t WriteDriver(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent) override;
    std::int32_t GetReceiveBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetReceiveBufferSizeDriver(std::uint32_t size) override;
    std::int32_t GetSendBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetSendBufferSizeDriver(std::uint32_t size) override;

private:
    CzorBlueSoleilSerialPort port_;
    std::uint32_t server_ = 0;
};

}  // namespace zorBluetooth
