#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/common/event_list.h"
#include "framework/common/sync_event.h"
#include "framework/common/sync_thread.h"
#include "framework/communication/custom_connection.h"

namespace zorCommunication {

class CzorServerConnection;

// The server's side of one accepted link, made by the server's driver and owned by the server.
class CzorServerClientConnection : public CzorCustomConnection {
public:
    ~CzorServerClientConnection() override;

    // Owner thread, by the server: starts the link's thread and waits for AcceptProc; on success
    // raises OnConnect(0) before returning.
    virtual std::int32_t Initialize(CzorServerConnection* server, const std::uint8_t* data, std::uint32_t length);
    // Owner thread. Ends the link once, raising OnDisconnect(reason), and hands the object back to
    // its server.
    std::int32_t Disconnect(std::int32_t reason);

    bool Disconnected() const noexcept { return disconnected_.load(std::memory_order_acquire); }
    CzorServerConnection* Server() const noexcept { return server_; }

    zorCommon::CzorEventList<CzorServerClientConnection*, std::int32_t> OnConnect;
    zorCommon::CzorEventList<CzorServerClientConnection*, std::int32_t> OnDisconnect;

protected:
    CzorServerClientConnection() = default;

    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;

    virtual void DoConnect(std::int32_t error);
    virtual void DoDisconnect(std::int32_t reason);
    // On the link's thread: takes over the accepted link.
    virtual std::int32_t AcceptProc() = 0;
    // On the link's thread after a successful AcceptProc; returns when `terminate` is set.
    virtual void Run(zorSync::CzorManualResetEvent& terminate);
    // On the link's thread; must never wait for the owner thread.
    virtual std::int32_t DisconnectProc() = 0;

    // The driver's data from the accept.
    const std::vector<std::uint8_t>& AcceptData() const noexcept { return data_; }

private:
    void ThreadProc();
    void SetStarted(bool started);
    void WaitUntilStarted();

    std::atomic<bool> disconnected_{true};
    CzorServerConnection* server_ = nullptr;
    std::vector<std::uint8_t> data_;
    std::unique_ptr<zorSync::CzorManualResetEvent> terminateEvent_;
    std::unique_ptr<zorSync::CzorManualResetEvent> startedEvent_;
    std::int32_t startResult_ = 0;
    std::unique_ptr<zorSync::CzorThread> thread_;
    // In thread mode the link's delivery thread holds its messages until Initialize has raised
    // OnConnect on the server's thread, or the link has ended, so that one event runs at a time.
    std::atomic<bool> started_{false};
    std::thread::id initializer_;
    std::mutex startLock_;
    std::condition_variable startChanged_;
};

}  // namespace zorCommunication
