/*
 * Runs a client link's connect attempt on its own thread and brings the outcome back to the owner
 * thread. Connect opens the receiver, makes two events and starts the thread; ThreadProc runs
 * ConnectProc and posts the result, which MessageHandler turns into OnConnect or Cleanup. Cleanup,
 * reached from Disconnect or a posted disconnect message, claims the state, stops the thread,
 * frees the events and raises the closing event.
 */
#include "framework/communication/client_connection.h"

#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "framework/communication/connection_messages.h"

namespace zorCommunication {

CzorClientConnection::~CzorClientConnection() {
    StopDelivery();
}

std::int32_t CzorClientConnection::Connect(std::int32_t receiverMode, std::uint32_t timeoutMs) {
    if (timeoutMs == 0) {
        return ZOR_ERR_INVALID_ARGUMENT;
    }
    if (State() != ClientDisconnected) {
        return ZOR_ERR_CONNECTION_ACTIVE;
    }
    // Preparing keeps a second Connect out while the receiver and events are being made; every
    // failure below returns the state to disconnected.
    state_.store(ClientPreparing, std::memory_order_release);
    std::int32_t result = Receiver().Open(receiverMode);
    if (result != ZOR_ERR_SUCCESS) {
        state_.store(ClientDisconnected, std::memory_order_release);
        return result;
    }
    terminateEvent_ = zorSync::CreateManualResetEvent();
    connectedEvent_ = terminateEvent_ ? zorSync::CreateManualResetEvent() : nullptr;
    timeoutMs_ = timeoutMs;
    if (!terminateEvent_) {
        result = ZOR_ERR_CONNECTION_EVENT1;
    } else if (!connectedEvent_) {
        result = ZOR_ERR_CONNECTION_EVENT2;
    } else {
        // Started suspended: its result may be handled on a delivery thread of its own, whose
        // clean-up waits for thread_, so thread_ and the state are in place before it runs.
        thread_ = zorSync::CzorThread::StartSuspended([this] { ThreadProc(); });
        if (thread_) {
            state_.store(ClientConnecting, std::memory_order_release);
            thread_->Resume();
            return ZOR_ERR_SUCCESS;
        }
        result = ZOR_ERR_CONNECTION_THREAD;
    }
    connectedEvent_.reset();
    terminateEvent_.reset();
    Receiver().Close();
    state_.store(ClientDisconnected, std::memory_order_release);
    return result;
}

std::int32_t CzorClientConnection::Disconnect() {
    return Cleanup(ZOR_ERR_SUCCESS);
}

void CzorClientConnection::ThreadProc() {
    const std::int32_t result = ConnectProc(*terminateEvent_);
    auto* message = new CzorClientConnectMessage(result);
    Receiver().Post(message);
    message->Release();
    // A failed attempt ends here: the handler's Cleanup for the posted result waits for this
    // thread to return.
    if (result != ZOR_ERR_SUCCESS) {
        return;
    }
    zorSync::CzorWaitableSyncObject* const events[] = {connectedEvent_.get(), terminateEvent_.get()};
    // Index 0 is connectedEvent_, set only after the handler moved the state to connected;
    // terminate (index 1) or a failed wait skips Run, but DisconnectProc still runs.
    if (zorSync::WaitForAny(2, events) == 0) {
        Run(*terminateEvent_);
    }
    DisconnectProc();
}

void CzorClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    terminate.WaitForever();
}

std::int32_t CzorClientConnection::Cleanup(std::int32_t reason) {
    // Claimed atomically: with a thread-mode receiver the owner's Disconnect and the delivery
    // thread's disconnect message may meet here.
    zorClientState old = State();
    // compare_exchange_weak reloads old on failure, so the check is repeated and only one caller
    // goes on to close.
    do {
        if (old != ClientConnecting && old != ClientConnected) {
            return ZOR_ERR_CONNECTION_NOT_ACTIVE;
        }
    } while (!state_.compare_exchange_weak(old, ClientDisconnecting, std::memory_order_acq_rel));
    Receiver().Close();
    // Terminate makes ConnectProc give up or Run return, so the wait on the thread below ends.
    terminateEvent_->Set();
    thread_->WaitForever();
    thread_.reset();
    connectedEvent_.reset();
    terminateEvent_.reset();
    state_.store(ClientDisconnected, std::memory_order_release);
    // An attempt that never connected still owes its single OnConnect; a success reason becomes
    // ZOR_ERR_CONNECTION_TERMINATED.
    if (old == ClientConnecting) {
        DoConnect(reason != ZOR_ERR_SUCCESS ? reason : ZOR_ERR_CONNECTION_TERMINATED);
    } else {
        DoDisconnect(reason);
    }
    return ZOR_ERR_SUCCESS;
}

void CzorClientConnection::MessageHandler(zorCommon::CzorMessageReceiver*, zorCommon::CzorMessage* message) {
    if (message->Category() != zorCommon::kConnectionCategory) {
        return;
    }
    switch (message->Id()) {
    case CzorClientConnectMessage::kId: {
        // A result that arrives after Disconnect already ended the attempt is dropped.
        if (State() != ClientConnecting) {
            return;
        }
        const std::int32_t result = static_cast<CzorClientConnectMessage*>(message)->Result();
        if (result != ZOR_ERR_SUCCESS) {
            Cleanup(result);
            return;
        }
        zorClientState connecting = ClientConnecting;
        // Fails when a Cleanup claimed the state in between; that Cleanup then raises OnConnect
        // instead.
        if (!state_.compare_exchange_strong(connecting, ClientConnected, std::memory_order_acq_rel)) {
            return;
        }
        connectedEvent_->Set();
        DoConnect(ZOR_ERR_SUCCESS);
        return;
    }
    case CzorClientDisconnectMessage::kId:
        Cleanup(static_cast<CzorClientDisconnectMessage*>(message)->Reason());
        return;
    default:
        return;
    }
}

void CzorClientConnection::DoConnect(std::int32_t error) {
    OnConnect.Raise(this, error);
}

void CzorClientConnection::DoDisconnect(std::int32_t reason) {
    OnDisconnect.Raise(this, reason);
}

}  // namespace zorCommunication
