#include "framework/communication/server_client_connection.h"

#include <new>

#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "framework/communication/connection_messages.h"
#include "framework/communication/server_connection.h"

namespace zorCommunication {

CzorServerClientConnection::~CzorServerClientConnection() {
    StopDelivery();
}

std::int32_t CzorServerClientConnection::Initialize(CzorServerConnection* server, const std::uint8_t* data,
                                                    std::uint32_t length) {
    if (server == nullptr) {
        return ZOR_ERR_INVALID_ARGUMENT;
    }
    server_ = server;
    initializer_ = std::this_thread::get_id();
    SetStarted(false);
    try {
        data_.assign(data, data + (data != nullptr ? length : 0));
    } catch (const std::bad_alloc&) {
        return ZOR_ERR_OUT_OF_MEMORY;
    }
    disconnected_.store(false, std::memory_order_release);
    std::int32_t result = Receiver().Open(server->ReceiverMode());
    if (result != ZOR_ERR_SUCCESS) {
        disconnected_.store(true, std::memory_order_release);
        return result;
    }
    terminateEvent_ = zorSync::CreateManualResetEvent();
    startedEvent_ = terminateEvent_ ? zorSync::CreateManualResetEvent() : nullptr;
    if (!terminateEvent_) {
        result = ZOR_ERR_CONNECTION_EVENT1;
    } else if (!startedEvent_) {
        result = ZOR_ERR_CONNECTION_EVENT3;
    } else {
        // Started suspended: the driver may report the link closed at once, and its Disconnect,
        // on a delivery thread of its own in thread mode, waits for thread_.
        thread_ = zorSync::CzorThread::StartSuspended([this] { ThreadProc(); });
        if (!thread_) {
            result = ZOR_ERR_CONNECTION_THREAD;
        } else {
            thread_->Resume();
            startedEvent_->WaitForever();
            result = startResult_;
        }
    }
    startedEvent_.reset();
    if (result == ZOR_ERR_SUCCESS) {
        DoConnect(ZOR_ERR_SUCCESS);
        SetStarted(true);
        return ZOR_ERR_SUCCESS;
    }
    if (thread_) {
        // A refused link ends its thread at once; do not leave it behind.
        thread_->WaitForever();
        thread_.reset();
    }
    terminateEvent_.reset();
    Receiver().Close();
    disconnected_.store(true, std::memory_order_release);
    SetStarted(true);
    return result;
}

void CzorServerClientConnection::SetStarted(bool started) {
    std::lock_guard guard(startLock_);
    started_.store(started, std::memory_order_release);
    startChanged_.notify_all();
}

void CzorServerClientConnection::WaitUntilStarted() {
    if (started_.load(std::memory_order_acquire) || std::this_thread::get_id() == initializer_) {
        return;
    }
    std::unique_lock guard(startLock_);
    startChanged_.wait(guard, [&] { return started_.load(std::memory_order_relaxed) || Disconnected(); });
}

void CzorServerClientConnection::ThreadProc() {
    startResult_ = AcceptProc();
    const bool accepted = startResult_ == ZOR_ERR_SUCCESS;
    startedEvent_->Set();
    if (accepted) {
        Run(*terminateEvent_);
        DisconnectProc();
    }
}

void CzorServerClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    terminate.WaitForever();
}

std::int32_t CzorServerClientConnection::Disconnect(std::int32_t reason) {
    if (Disconnected()) {
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    // Announced before the link is claimed, so a closing server that finds it claimed waits for it.
    server_->ClientLeaving();
    if (disconnected_.exchange(true, std::memory_order_acq_rel)) {
        server_->ClientStays();
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    {
        // Frees a delivery thread held for OnConnect: its receiver is closed below.
        std::lock_guard guard(startLock_);
        startChanged_.notify_all();
    }
    Receiver().Close();
    terminateEvent_->Set();
    thread_->WaitForever();
    thread_.reset();
    terminateEvent_.reset();
    server_->DetachClient(this);
    DoDisconnect(reason);
    server_->ReleaseClient(this);
    // Parked, not destroyed: this object may still be inside its own event. From here on it may be
    // destroyed by the next client that goes, so nothing of it is touched any more.
    server_->ClientGone(this);
    return ZOR_ERR_SUCCESS;
}

void CzorServerClientConnection::MessageHandler(zorCommon::CzorMessageReceiver*, zorCommon::CzorMessage* message) {
    WaitUntilStarted();
    if (message->Category() == zorCommon::kConnectionCategory && message->Id() == CzorClientDisconnectMessage::kId) {
        Disconnect(static_cast<CzorClientDisconnectMessage*>(message)->Reason());
    }
}

void CzorServerClientConnection::DoConnect(std::int32_t error) {
    OnConnect.Raise(this, error);
}

void CzorServerClientConnection::DoDisconnect(std::int32_t reason) {
    OnDisconnect.Raise(this, reason);
}

}  // namespace zorCommunication
