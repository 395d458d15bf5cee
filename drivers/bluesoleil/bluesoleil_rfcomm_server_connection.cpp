/*
 * Publishes an RFCOMM serial port service through the SDK's second library and hands each incoming
 * link to a client connection. ListenDriver starts the service and creates the server's named
 * connect and disconnect events, and ListenProc then waits on terminate and the connect event.
 * Each connect resets both events and passes the port and server handle to Accept as the client's
 * accept data. CloseDriver stops the service and drops the events; CreateClient makes a client
 * connection of this driver's kind.
 */
#include "drivers/bluesoleil/bluesoleil_rfcomm_server_connection.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "drivers/bluesoleil/bluesoleil_api.h"
#include "drivers/bluesoleil/bluesoleil_errors.h"
#include "drivers/bluesoleil/bluesoleil_event_names.h"
#include "drivers/bluesoleil/bluesoleil_named_lock.h"
#include "drivers/bluesoleil/bluesoleil_radio.h"
#include "drivers/bluesoleil/bluesoleil_rfcomm_server_client_connection.h"
#include "drivers/bluesoleil/bluesoleil_values.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

namespace zorBluetooth {

CzorBlueSoleilRfCommServerConnection::~CzorBlueSoleilRfCommServerConnection() {
    Close();
    StopDelivery();
}

std::int32_t CzorBlueSoleilRfCommServerConnection::ListenDriver() {
    BtsdkSPPExServiceRequest request{};
    request.uuid = GuidToSdk(Service());
    const std::string& name = ServiceName();
    // The zero-filled request keeps the last name byte zero: at most 79 bytes are copied, so a
    // 100-byte name is cut to its first 79.
    std::memcpy(request.name, name.data(), std::min<std::size_t>(name.size(), sizeof request.name - 1));

    // Held until both events exist, so that the callback cannot miss the first link.
    const CzorBlueSoleilNamedLock connections(CzorBlueSoleilRadio::kConnectionsMutex);
    BTSVCHDL server = BTSDK_INVALID_HANDLE;
    std::uint8_t port = 0;
    // On failure no member has been changed yet, so there is nothing to undo.
    const BTINT32 started = SdkCall(BlueSoleilApi().BT_StartSPPExService, &request, &server, &port);
    if (started != BTSDK_OK) return BlueSoleilResult(started);
    server_ = server;
    port_ = port;
    connected_ = zorSync::CreateNamedEvent(BlueSoleilConnectEventName(server), true);
    disconnected_ = zorSync::CreateNamedEvent(BlueSoleilDisconnectServerEventName(server), true);
    if (!connected_ || !disconnected_) {
        // Stops the service just started, so no SDK service outlives a failed listen.
        CloseDriver();
        return ZOR_ERR_CONNECTION_EVENT1;
    }
    return ZOR_ERR_SUCCESS;
}

void CzorBlueSoleilRfCommServerConnection::ListenProc(zorSync::CzorManualResetEvent& terminate) {
    zorSync::CzorWaitableSyncObject* const waits[] = {&terminate, connected_.get()};
    // WaitForAny gives the index of the signalled object; 0 (terminate) or any value other than 1
    // ends the loop.
    while (zorSync::WaitForAny(2, waits) == 1) {
        // Reset before Accept, so a connect signalled after this point sets the event anew and is
        // not lost.
        connected_->Reset();
        // What ends the link before was that link's; this one starts afresh.
        disconnected_->Reset();
        const std::vector<std::uint8_t> data = CzorBlueSoleilRfCommServerClientConnection::AcceptData(port_, server_);
        Accept(data.data(), static_cast<std::uint32_t>(data.size()));
    }
}

void CzorBlueSoleilRfCommServerConnection::CloseDriver() {
    // Guarded so that closing after a failed start, or closing twice, never passes an invalid
    // handle to the SDK.
    if (server_ != BTSDK_INVALID_HANDLE) SdkCall(BlueSoleilApi().BT_StopSPPExService, server_);
    server_ = BTSDK_INVALID_HANDLE;
    port_ = 0;
    connected_.reset();
    disconnected_.reset();
}

std::unique_ptr<zorCommunication::CzorServerClientConnection> CzorBlueSoleilRfCommServerConnection::CreateClient(
    const zorCommunication::CzorClientConnectionAcceptMessage&) {
    return std::make_unique<CzorBlueSoleilRfCommServerClientConnection>();
}

}  // namespace zorBluetooth
