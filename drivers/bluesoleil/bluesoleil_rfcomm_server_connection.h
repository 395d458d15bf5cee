#pragma once

#include <cstdint>
#include <memory>

#include "drivers/bluesoleil/bluesoleil_sdk.h"
#include "framework/bluetooth/rfcomm_server_connection.h"
#include "framework/common/sync_event.h"

namespace zorBluetooth {

// An RFCOMM server through the SDK's second library: the SDK publishes a serial port service and
// hands each link that comes in to the service's serial port. The connection callback tells of a
// link coming and going through the server's named events; one link at a time, as the port allows.
class CzorBlueSoleilRfCommServerConnection : public CzorRfCommServerConnection {
public:
    using CzorRfCommServerConnection::CzorRfCommServerConnection;
    ~CzorBlueSoleilRfCommServerConnection() override;

protected:
    std::int32_t ListenDriver() override;
    void ListenProc(zorSync::CzorManualResetEvent& terminate) override;
    void CloseDriver() override;
    std::unique_ptr<zorCommunication::CzorServerClientConnection> CreateClient(
        const zorCommunication::CzorClientConnectionAcceptMessage& message) override;

private:
    BTSVCHDL server_ = BTSDK_INVALID_HANDLE;
    std::uint8_t port_ = 0;
    std::unique_ptr<zorSync::CzorEvent> connected_;
    std::unique_ptr<zorSync::CzorEvent> disconnected_;
};

}  // namespace zorBluetooth
