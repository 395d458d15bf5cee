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
    // Clients of a driver that did not close: each parks itself as it goes.
    EndClients(ZOR_ERR_SUCCESS);
}

std::int32_t CzorServerConnection::Listen(std::int32_t receiverMode) {
    if (State() != ServerClosed) {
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
        state_.store(ServerListening, std::memory_order_release);
        thread_ = zorSync::CzorThread::Start([this] { ListenProc(*terminateEvent_); });
        if (thread_) {
            DoListen();
            return ZOR_ERR_SUCCESS;
        }
        state_.store(ServerClosed, std::memory_order_release);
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
    std::shared_ptr<zorSync::CzorManualResetEvent> done = zorSync::CreateManualResetEvent();
    if (!done) {
        return ZOR_ERR_ACCEPT_EVENT;
    }
    CzorClientConnectionAcceptMessage* message = nullptr;
    try {
        message = new CzorClientConnectionAcceptMessage(done, data, length);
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
    // The owner writes the result into the message, which it holds while handling it, so giving up
    // on the terminate event leaves it nothing dangling.
    std::int32_t result = ZOR_ERR_SUCCESS;
    zorSync::CzorWaitableSyncObject* const events[] = {done.get(), terminateEvent_.get()};
    switch (zorSync::WaitForAny(2, events)) {
    case 0:
        result = message->Result();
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
    if (State() == ServerListening) {
        std::unique_ptr<CzorServerClientConnection> client = CreateClient(message);
        if (!client) {
            result = ZOR_ERR_ACCEPT_NO_CLIENT;
        } else {
            HookClient(client.get());
            {
                zorSync::CzorLock guard(lock_);
                accepting_ = client.get();
                acceptingLeft_ = false;
            }
            try {
                result = client->Initialize(this, message.Data(), message.Length());
            } catch (...) {
                result = ZOR_ERR_ACCEPT_EXCEPTION;
            }
            if (result != ZOR_ERR_SUCCESS) {
                zorSync::CzorLock guard(lock_);
                accepting_ = nullptr;
                ReleaseClient(client.get());
            } else {
                // A connect handler may have ended the link, or closed the server, which ends it too.
                std::unique_ptr<CzorServerClientConnection> left;
                {
                    zorSync::CzorLock guard(lock_);
                    accepting_ = nullptr;
                    if (acceptingLeft_) {
                        left = std::move(client);
                    } else if (client->Disconnected()) {
                        // Still ending on another thread, which parks it when done.
                        static_cast<void>(client.release());
                    } else {
                        clients_.push_back(client.get());
                        static_cast<void>(client.release());  // the list owns it now
                    }
                }
                if (left) {
                    Park(std::move(left));
                }
            }
        }
    }
    message.SetResult(result);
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

std::size_t CzorServerConnection::ClientCount() {
    zorSync::CzorLock guard(lock_);
    return clients_.size();
}

void CzorServerConnection::Park(std::unique_ptr<CzorServerClientConnection> client) {
    std::unique_ptr<CzorServerClientConnection> previous;
    {
        zorSync::CzorLock guard(lock_);
        previous = std::move(parked_);
        parked_ = std::move(client);
    }
    // Outside the lock: destroying a client waits for its delivery thread, which may want the lock.
    previous.reset();
}

void CzorServerConnection::ClientLeaving() {
    std::lock_guard guard(leaveLock_);
    leaving_.push_back(std::this_thread::get_id());
}

void CzorServerConnection::ClientStays() {
    LeavingChanged(true);
}

void CzorServerConnection::DetachClient(CzorServerClientConnection* client) {
    {
        zorSync::CzorLock guard(lock_);
        std::erase(clients_, client);
    }
    LeavingChanged(false);
}

void CzorServerConnection::ClientGone(CzorServerClientConnection* client) {
    bool park = true;
    {
        zorSync::CzorLock guard(lock_);
        if (client == accepting_) {
            acceptingLeft_ = true;
            park = false;
        }
    }
    if (park) {
        Park(std::unique_ptr<CzorServerClientConnection>(client));
    }
    // The last touch of the server: a Close waiting for this client may return, and the server go.
    LeavingChanged(true);
}

void CzorServerConnection::LeavingChanged(bool left) {
    std::lock_guard guard(leaveLock_);
    if (left) {
        const auto self = std::find(leaving_.begin(), leaving_.end(), std::this_thread::get_id());
        if (self != leaving_.end()) {
            leaving_.erase(self);
        }
    }
    ++leaveChanges_;
    leaveChanged_.notify_all();
}

std::int32_t CzorServerConnection::Cleanup(std::int32_t reason) {
    // Claimed once: in thread mode the driver's disconnect and the owner's Close may meet here.
    zorServerState listening = ServerListening;
    if (!state_.compare_exchange_strong(listening, ServerClosing, std::memory_order_acq_rel)) {
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    Receiver().Close();
    EndClients(reason);
    terminateEvent_->Set();
    thread_->WaitForever();
    thread_.reset();
    CloseDriver();
    terminateEvent_.reset();
    state_.store(ServerClosed, std::memory_order_release);
    DoClosed(reason);
    return ZOR_ERR_SUCCESS;
}

void CzorServerConnection::EndClients(std::int32_t reason) {
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard guard(leaveLock_);
            seen = leaveChanges_;
        }
        CzorServerClientConnection* next = nullptr;
        {
            zorSync::CzorLock guard(lock_);
            if (!clients_.empty()) {
                next = clients_.back();
            } else if (accepting_ != nullptr && !accepting_->Disconnected()) {
                // Closed from the handler of the client being accepted.
                next = accepting_;
            }
        }
        // Each client takes itself off the list as it goes.
        if (next != nullptr && next->Disconnect(reason) == ZOR_ERR_SUCCESS) {
            continue;
        }
        // Left are clients ending on other threads: they are waited for, so that none of them still
        // runs in the server once it is closed. One ending on this thread is further up the stack.
        std::unique_lock guard(leaveLock_);
        const bool othersLeaving =
            std::any_of(leaving_.begin(), leaving_.end(), [&](std::thread::id id) { return id != self; });
        if (next == nullptr && !othersLeaving) {
            return;
        }
        leaveChanged_.wait(guard, [&] { return leaveChanges_ != seen; });
    }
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
