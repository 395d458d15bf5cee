#pragma once

#include <cstdint>

#include "framework/common/event_list.h"
#include "framework/communication/server_client_data_connection.h"
#include "framework/communication/server_connection.h"

namespace zorCommunication {

// A server whose clients carry byte streams; their data is raised here too while listening.
class CzorServerDataConnection : public CzorServerConnection {
public:
    zorCommon::CzorEventList<CzorServerDataConnection*, CzorServerClientDataConnection*, const std::uint8_t*,
                             std::uint32_t>
        OnClientData;

protected:
    void ReleaseClient(CzorServerClientConnection* client) override;
    void HookClient(CzorServerClientConnection* client) override;

    virtual void DoClientData(CzorServerClientDataConnection* client, const std::uint8_t* data, std::uint32_t length);
};

}  // namespace zorCommunication
