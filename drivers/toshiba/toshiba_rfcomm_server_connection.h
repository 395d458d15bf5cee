#pragma once

#include <cstdint>
#include <memory>

#include "drivers/toshiba/toshiba_comm_link.h"
#include "framework/bluetooth/rfcomm_server_connection.h"

namespace zorBluetooth {

class CzorToshibaRadio;

// An RFCOMM server through the Toshiba stack: a channel the stack assigns, a service record for
// it, and a serial port of the stack that waits for clients, one at a time.
class CzorToshibaRfCommServerConnection : public CzorRfCommServerConnection {
public:
    static constexpr const char* kWindowName = "MToshibaRfCommServerWindow";

    explicit CzorToshibaRfCommServerConnection(CzorToshibaRadio* radio);
    ~CzorToshibaRfCommServerConnection() override;

protected:
    std::int32_t ListenDriver() override;
    void ListenProc(zorSync::CzorManualResetEvent& terminate) override;
    void CloseDriver() override;
    std::unique_ptr<zorCommunication::CzorServerClientConnection> CreateClient(
        const zorCommunication::CzorClientConnectionAcceptMessage& message) override;

private:
    // The device linked to the port, as the stack lists it; 0 when it does not say.
    std::uint64_t LinkedDevice();

    CzorToshibaCommLink link_;
    std::uint8_t channel_ = 0;
    std::uint32_t record_ = 0;
};

}  // namespace zorBluetooth
