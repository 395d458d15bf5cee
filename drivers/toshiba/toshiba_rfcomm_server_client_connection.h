#pragma once

#include <cstdint>
#include <vector>

#include "drivers/toshiba/toshiba_comm_link.h"
#include "framework/bluetooth/rfcomm_server_client_connection.h"

namespace zorBluetooth {

// The one client linked to the server's serial port; ending it drops the link and leaves the
// port to the next client.
class CzorToshibaRfCommServerClientConnection : public CzorRfCommServerClientConnection {
public:
    explicit CzorToshibaRfCommServerClientConnection(CzorToshibaCommLink& link) : link_(link) {}
    ~CzorToshibaRfCommServerClientConnection() override;

    // The accept data the server hands over: the remote address.
    static std::vector<std::uint8_t> AcceptData(std::uint64_t address);

protected:
    std::int32_t AcceptProc() override;
    void Run(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;
    std::int32_t WriteDriver(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent) override;
    // A serial port has no buffers of its own to size: the sizes are kept for the reading buffer.
    std::int32_t GetReceiveBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetReceiveBufferSizeDriver(std::uint32_t size) override;
    std::int32_t GetSendBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetSendBufferSizeDriver(std::uint32_t size) override;

private:
    CzorToshibaCommLink& link_;
    std::uint32_t receiveSize_ = 4096;
    std::uint32_t sendSize_ = 4096;
};

}  // namespace zorBluetooth
