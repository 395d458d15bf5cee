/*
 * Adds data events to the server, so that the data a client receives is also raised on the server.
 * The data hook is added and removed alongside the base connect and disconnect hooks, and only for
 * clients that are data connections.
 */
#include "framework/communication/server_data_connection.h"

namespace zorCommunication {

void CzorServerDataConnection::HookClient(CzorServerClientConnection* client) {
    CzorServerConnection::HookClient(client);
    if (auto* data = dynamic_cast<CzorServerClientDataConnection*>(client)) {
        data->OnData.Hook(this, &CzorServerDataConnection::DoClientData);
    }
}

void CzorServerDataConnection::ReleaseClient(CzorServerClientConnection* client) {
    CzorServerConnection::ReleaseClient(client);
    if (auto* data = dynamic_cast<CzorServerClientDataConnection*>(client)) {
        data->OnData.UnhookAll(this);
    }
}

void CzorServerDataConnection::DoClientData(CzorServerClientDataConnection* client, const std::uint8_t* data,
                                            std::uint32_t length) {
    // Data that comes in once the server has left listening is dropped here, for example while
    // Close is ending its clients.
    if (State() == ServerListening) {
        OnClientData.Raise(this, client, data, length);
    }
}

}  // namespace zorCommunication
