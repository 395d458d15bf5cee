#pragma once

#include <cstdint>

#include "framework/communication/server_client_data_connection.h"

namespace zorBluetooth {

// The server's side of one accepted RFCOMM link.
class CzorRfCommServerClientConnection : public zorCommunication::CzorServerClientDataConnection {
public:
    // The remote device, once the driver has accepted the link.
    std::uint64_t Address() const noexcept { return address_; }

protected:
    void SetAddress(std::uint64_t address) noexcept { address_ = address; }

private:
    std::uint64_t address_ = 0;
};

}  // namespace zorBluetooth
