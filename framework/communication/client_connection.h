#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/common/event_list.h"
#include "framework/common/sync_event.h"
#include "framework/common/sync_thread.h"
#include "framework/communication/custom_connection.h"

namespace zorCommunication {

enum zorClientState : std::int32_t {
    ClientDisconnected = 0,
    ClientPreparing = 1,
    ClientConnecting = 2,
    ClientConnected = 3,
    ClientDisconnecting = 4,
};

// A link that connects in the background. Every attempt ends in exactly one OnConnect; only a
// link that got OnConnect(0) ends with OnDisconnect. Nothing of the link is delivered before
// OnConnect(0), because Run starts only once the owner thread has handled the connect result.
class CzorClientConnection : public CzorCustomConnection {
public:
    ~CzorClientConnection() override;

    // Owner thread. 0 means the attempt runs and its outcome will come as OnConnect.
    std::int32_t Connect(std::int32_t receiverMode, std::uint32_t timeoutMs);
    // Ends the attempt (OnConnect with ZOR_ERR_CONNECTION_TERMINATED) or the link (OnDisconnect(0)).
    std::int32_t Disconnect();

    zorClientState State() const noexcept { return state_.load(std::memory_order_acquire); }
    std::uint32_t Timeout() const noexcept { return timeoutMs_; }

    zorCommon::CzorEventList<CzorClientConnection*, std::int32_t> OnConnect;
    zorCommon::CzorEventList<CzorClientConnection*, std::int32_t> OnDisconnect;

protected:
    CzorClientConnection() = default;

    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;

    virtual void DoConnect(std::int32_t error);
    virtual void DoDisconnect(std::int32_t reason);
    // On the connection's thread once connected; returns when `terminate` is set.
    virtual void Run(zorSync::CzorManualResetEvent& terminate);
    // On the connection's thread. Must give up soon after `terminate` is set.
    virtual std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) = 0;
    // On the connection's thread after a successful ConnectProc; must never wait for the owner thread.
    virtual std::int32_t DisconnectProc() = 0;

    // Owner thread: stops the thread and raises the closing event; a reason of 0 while connecting
    // becomes ZOR_ERR_CONNECTION_TERMINATED. ZOR_ERR_CONNECTION_NOT_ACTIVE when there is nothing to end.
    std::int32_t Cleanup(std::int32_t reason);

private:
    void ThreadProc();

    std::atomic<zorClientState> state_{ClientDisconnected};
    std::uint32_t timeoutMs_ = 0;
    std::unique_ptr<zorSync::CzorManualResetEvent> connectedEvent_;
    std::unique_ptr<zorSync::CzorManualResetEvent> terminateEvent_;
    std::unique_ptr<zorSync::CzorThread> thread_;
};

}  // namespace zorCommunication
