#pragma once

#include <cstdint>

#include "drivers/toshiba/toshiba_comm_link.h"
#include "framework/bluetooth/rfcomm_client_connection.h"

namespace zorBluetooth {

class CzorToshibaRadio;

// An RFCOMM client link through the Toshiba stack: a serial port of the stack connected to the
// device's channel (found by a service search when none is given), its data through the port.
class CzorToshibaRfCommClientConnection : public CzorRfCommClientConnection {
public:
    static constexpr const char* kWindowName = "WindowForToshibaRfCommClient";

    explicit CzorToshibaRfCommClientConnection(CzorToshibaRadio* radio);
    ~CzorToshibaRfCommClientConnection() override;

protected:
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    void Run(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;
    std::int32_t WriteDriver(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent) override;
    // A serial port has no buffers of its own to size: the sizes are kept for the reading buffer.
    std::int32_t GetReceiveBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetReceiveBufferSizeDriver(std::uint32_t size) override;
    std::int32_t GetSendBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetSendBufferSizeDriver(std::uint32_t size) override;

private:
    CzorToshibaRadio* const toshiba_;
    CzorToshibaCommLink link_;
    std::uint32_t receiveSize_ = 4096;
    std::uint32_t sendSize_ = 4096;
};

}  // namespace zorBluetooth
