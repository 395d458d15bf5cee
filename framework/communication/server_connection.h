#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/common/event_list.h"
#include "framework/common/sync_event.h"
#include "framework/common/sync_thread.h"
#include "framework/communication/connection_messages.h"
#include "framework/communication/custom_connection.h"

namespace zorCommunication {

class CzorServerClientConnection;

enum zorServerState : std::int32_t {
    ServerClosed = 0,
    ServerListening = 2,
    ServerClosing = 3,
};

// Accepts links on a listening thread of its own and keeps one server-client object per accepted
// link. The server owns its clients: a client that disconnects waits, parked, until the next one
// disconnects or the server goes, so that it can finish the event it is raising.
class CzorServerConnection : public CzorCustomConnection {
public:
    // A driver closes the server in its own destructor.
    ~CzorServerConnection() override;

    // Owner thread. Opens the listening side and starts the listening thread; clients are
    // delivered with the same receiver mode.
    std::int32_t Listen(std::int32_t receiverMode);
    // Owner thread, or a handler of the server. Disconnects every client, including one still being
    // accepted, waits for clients ending on their own threads, stops listening and raises OnClosed(0).
    std::int32_t Close();

    // For the driver's listening thread, once per incoming link: blocks until the owner thread
    // has made and started the client. ZOR_ERR_CONNECTION_BROKEN when the server closes meanwhile.
    std::int32_t Accept(const std::uint8_t* data, std::uint32_t length);

    zorServerState State() const noexcept { return state_.load(std::memory_order_acquire); }
    std::int32_t ReceiverMode() const noexcept { return receiverMode_; }
    std::size_t ClientCount();

    zorCommon::CzorEventList<CzorServerConnection*, std::int32_t> OnClosed;
    zorCommon::CzorEventList<CzorServerConnection*, CzorServerClientConnection*, std::int32_t> OnClientConnect;
    zorCommon::CzorEventList<CzorServerConnection*, CzorServerClientConnection*, std::int32_t> OnClientDisconnect;
    zorCommon::CzorEventList<CzorServerConnection*> OnListen;

protected:
    CzorServerConnection() = default;

    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;

    // Unhooks the server from a client that is going.
    virtual void ReleaseClient(CzorServerClientConnection* client);
    virtual void DoClosed(std::int32_t reason);
    virtual void DoClientConnect(CzorServerClientConnection* client, std::int32_t error);
    virtual void DoClientDisconnect(CzorServerClientConnection* client, std::int32_t reason);
    virtual void DoListen();
    virtual void HookClient(CzorServerClientConnection* client);

    // On the listening thread: accepts links, handing each to Accept, until `terminate` is set.
    virtual void ListenProc(zorSync::CzorManualResetEvent& terminate) = 0;
    // Owner thread, after the listening thread has ended.
    virtual void CloseDriver() = 0;
    // The driver's client object for an accepted link; null refuses it.
    virtual std::unique_ptr<CzorServerClientConnection> CreateClient(
        const CzorClientConnectionAcceptMessage& message) = 0;
    // Owner thread, before the listening thread starts.
    virtual std::int32_t ListenDriver() = 0;

    // Owner thread; also what a driver's PostDisconnect leads to.
    std::int32_t Cleanup(std::int32_t reason);

private:
    friend class CzorServerClientConnection;

    void AcceptMessage(CzorClientConnectionAcceptMessage& message);
    void EndClients(std::int32_t reason);
    void Park(std::unique_ptr<CzorServerClientConnection> client);

    // A client's Disconnect, on whatever thread it runs: entered before it claims the link, then
    // off the list, then gone. Gone is the last the client does with the server and hands the
    // client back (parked), unless the accept that made it still holds it.
    void ClientLeaving();
    void ClientStays();
    void DetachClient(CzorServerClientConnection* client);
    void ClientGone(CzorServerClientConnection* client);
    void LeavingChanged(bool left);

    // Clients may come and go on their own delivery threads in thread mode: guarded by lock_.
    std::vector<CzorServerClientConnection*> clients_;
    std::unique_ptr<CzorServerClientConnection> parked_;
    CzorServerClientConnection* accepting_ = nullptr;  // owned by the accept under way
    bool acceptingLeft_ = false;                       // its Disconnect has finished

    // Threads inside a client's Disconnect, and a count of changes, for Close to wait on.
    std::mutex leaveLock_;
    std::condition_variable leaveChanged_;
    std::vector<std::thread::id> leaving_;
    std::uint64_t leaveChanges_ = 0;

    std::atomic<zorServerState> state_{ServerClosed};
    std::int32_t receiverMode_ = zorCommon::kReceiverWindowMode;
    std::unique_ptr<zorSync::CzorManualResetEvent> terminateEvent_;
    std::unique_ptr<zorSync::CzorThread> thread_;
};

}  // namespace zorCommunication
