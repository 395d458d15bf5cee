#include "framework/communication/server_connection.h"

#include <algorithm>
#include <new>

#include "framework/common/exceptions.h"
#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "framework/communication/server_client_connection.h"

namespace zorCommunication {

CzorServerConnection::~CzorServerConnection() {
    StopDelivery();
    for (CzorServerClientConnection* client : clients_) {
        delete client;
    }
}

std::int32_t CzorServerConnection::Listen(std::int32_t receiverMode) {
    if (state_ != ServerClosed) {
        return ZOR_ERR_CONNECTION_ACTIVE;
    }
    std::int32_t result = Receiver().Open(receiverMode);
    if (result != ZOR_ERR_SUCCESS) {
        return result;
    }
    receiverMode_ = receiverMode;
    terminateEvent_ = zorSync::CreateManualResetEvent();
    if (!terminateEvent_) {
        Receiver().Close();
        return ZOR_ERR_CONNECTION_EVENT1;
    }
    result = ListenDriver();
    if (result == ZOR_ERR_SUCCESS) {
        // Accepts may be handled as soon as the thread runs.
        state_ = ServerListening;
        thread_ = zorSync::CzorThread::Start([this] { ListenProc(*terminateEvent_); });
        if (thread_) {
            DoListen();
            return ZOR_ERR_SUCCESS;
        }
        state_ = ServerClosed;
        CloseDriver();
        result = ZOR_ERR_CONNECTION_THREAD;
    }
    terminateEvent_.reset();
    Receiver().Close();
    return result;
}

std::int32_t CzorServerConnection::Close() {
    return Cleanup(ZOR_ERR_SUCCESS);
}

std::int32_t CzorServerConnection::Accept(const std::uint8_t* data, std::uint32_t length) {
    std::unique_ptr<zorSync::CzorManualResetEvent> done = zorSync::CreateManualResetEvent();
    if (!done) {
        return ZOR_ERR_ACCEPT_EVENT;
    }
    std::int32_t result = ZOR_ERR_SUCCESS;
    CzorClientConnectionAcceptMessage* message = nullptr;
    try {
        message = new CzorClientConnectionAcceptMessage(*done, data, length, result);
    } catch (const zorCommon::zorEOutOfMemory&) {
        return ZOR_ERR_OUT_OF_MEMORY;
    } catch (const std::bad_alloc&) {
        return ZOR_ERR_OUT_OF_MEMORY;
    }
    const std::int32_t posted = Receiver().Post(message);
    if (posted != ZOR_ERR_SUCCESS) {
        message->Release();
        return posted;
    }
    // The terminate event is set only after the receiver closed, so the owner no longer touches
    // `result` or `done` once it wins.
    zorSync::CzorWaitableSyncObject* const events[] = {done.get(), terminateEvent_.get()};
    switch (zorSync::WaitForAny(2, events)) {
    case 0:
        break;
    case 1:
        result = ZOR_ERR_CONNECTION_BROKEN;
        break;
    default:
        result = ZOR_ERR_WAIT_FAILED;
        break;
    }
    message->Release();
    return result;
}

void CzorServerConnection::MessageHandler(zorCommon::CzorMessageReceiver*, zorCommon::CzorMessage* message) {
    if (message->Category() != zorCommon::kConnectionCategory) {
        return;
    }
    switch (message->Id()) {
    case CzorClientConnectionAcceptMessage::kId:
        AcceptMessage(*static_cast<CzorClientConnectionAcceptMessage*>(message));
        return;
    case CzorClientDisconnectMessage::kId:
        Cleanup(static_cast<CzorClientDisconnectMessage*>(message)->Reason());
        return;
    default:
        return;
    }
}

void CzorServerConnection::AcceptMessage(CzorClientConnectionAcceptMessage& message) {
    std::int32_t result = ZOR_ERR_CONNECTION_NOT_ACTIVE;
    if (state_ == ServerListening) {
        std::unique_ptr<CzorServerClientConnection> client = CreateClient(message);
        if (!client) {
            result = ZOR_ERR_ACCEPT_NO_CLIENT;
        } else {
            HookClient(client.get());
            try {
                result = client->Initialize(this, message.Data(), message.Length());
            } catch (...) {
                result = ZOR_ERR_ACCEPT_EXCEPTION;
            }
            if (result == ZOR_ERR_SUCCESS) {
                CzorServerClientConnection* const accepted = client.release();
                // A connect handler that disconnected the client has already parked it.
                if (parked_.get() != accepted) {
                    clients_.push_back(accepted);
                }
            } else {
                ReleaseClient(client.get());
            }
        }
    }
    message.ResultSlot() = result;
    message.Done().Set();
}

void CzorServerConnection::HookClient(CzorServerClientConnection* client) {
    client->OnConnect.Hook(this, &CzorServerConnection::DoClientConnect);
    client->OnDisconnect.Hook(this, &CzorServerConnection::DoClientDisconnect);
}

void CzorServerConnection::ReleaseClient(CzorServerClientConnection* client) {
    client->OnConnect.UnhookAll(this);
    client->OnDisconnect.UnhookAll(this);
}

void CzorServerConnection::DetachClient(CzorServerClientConnection* client) {
    std::erase(clients_, client);
}

void CzorServerConnection::ParkClient(CzorServerClientConnection* client) {
    parked_.reset(client);
}

std::int32_t CzorServerConnection::Cleanup(std::int32_t reason) {
    if (state_ != ServerListening) {
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    state_ = ServerClosing;
    Receiver().Close();
    // Each client takes itself off the list as it goes.
    while (!clients_.empty()) {
        clients_.back()->Disconnect(reason);
    }
    terminateEvent_->Set();
    thread_->WaitForever();
    thread_.reset();
    CloseDriver();
    terminateEvent_.reset();
    state_ = ServerClosed;
    DoClosed(reason);
    return ZOR_ERR_SUCCESS;
}

void CzorServerConnection::DoClosed(std::int32_t reason) {
    OnClosed.Raise(this, reason);
}

void CzorServerConnection::DoClientConnect(CzorServerClientConnection* client, std::int32_t error) {
    OnClientConnect.Raise(this, client, error);
}

void CzorServerConnection::DoClientDisconnect(CzorServerClientConnection* client, std::int32_t reason) {
    OnClientDisconnect.Raise(this, client, reason);
}

void CzorServerConnection::DoListen() {
    OnListen.Raise(this);
}

}  // namespace zorCommunication
