#pragma once

#include <cstdint>
#include <memory>

#include "drivers/bluesoleil/bluesoleil_sdk.h"
#include "drivers/bluesoleil/bluesoleil_serial_port.h"
#include "framework/bluetooth/rfcomm_client_connection.h"
#include "framework/common/sync_event.h"

namespace zorBluetooth {

class CzorBlueSoleilRadio;

// An RFCOMM client link through the SDK: the SDK connects its serial port service to the
// device's channel and hands the link to a free serial port, which the data then goes through.
// The SDK's connection callback ends the link through a named event.
class CzorBlueSoleilRfCommClientConnection : public CzorRfCommClientConnection {
public:
    explicit CzorBlueSoleilRfCommClientConnection(CzorBlueSoleilRadio* radio);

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
    std::int32_t Link(BTDEVHDL device, std::uint8_t channel, std::uint8_t port,
                      zorSync::CzorManualResetEvent& terminate);
    void Release();

    CzorBlueSoleilRadio* const soleil_;
    CzorBlueSoleilSerialPort port_;
    BTCONNHDL connection_ = BTSDK_INVALID_HANDLE;
    std::unique_ptr<zorSync::CzorEvent> disconnected_;
};

}  // namespace zorBluetooth
