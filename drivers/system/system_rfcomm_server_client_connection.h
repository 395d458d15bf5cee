#pragma once

#include <cstdint>
#include <vector>

#include "drivers/system/rfcomm_socket_link.h"
#include "framework/bluetooth/rfcomm_server_client_connection.h"

namespace zorBluetooth {

// One link the stack handed the RFCOMM server: the socket of a Profile1.NewConnection. The server
// ends it before it destroys it; the socket goes with it.
class CzorSystemRfCommServerClientConnection : public CzorRfCommServerClientConnection {
public:
    // The accept data the server hands over: the descriptor and the remote address.
    static std::vector<std::uint8_t> AcceptData(int fd, std::uint64_t address);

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
    CzorRfCommSocketLink link_;
};

}  // namespace zorBluetooth
