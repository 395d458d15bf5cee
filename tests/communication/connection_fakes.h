#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/common/sync_event.h"
#include "framework/communication/client_data_connection.h"
#include "framework/communication/server_client_data_connection.h"
#include "framework/communication/server_data_connection.h"

namespace fakeconn {

std::string Hex(std::int32_t code);

// What a connection raised, in order, as text: "Connect 0x30006", "Data 01 02".
class Log {
public:
    void Add(std::string event);
    std::vector<std::string> Events() const;
    std::size_t Count() const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> events_;
};

// Work handed to a driver's own thread, which runs it until its terminate event is set.
class DriverJobs {
public:
    DriverJobs();
    void Add(std::function<void()> job);
    void RunUntil(zorSync::CzorManualResetEvent& terminate);

private:
    std::unique_ptr<zorSync::CzorAutoResetEvent> wake_;
    std::mutex lock_;
    std::vector<std::function<void()>> jobs_;
};

// A client driver that behaves like a stack: its procedures run on the connection's thread and
// it reports only by posting.
class FakeClient : public zorCommunication::CzorClientDataConnection {
public:
    FakeClient();
    ~FakeClient() override;

    // Set before Connect.
    std::int32_t connectResult = 0;
    bool connectWaitsForTerminate = false;
    std::vector<std::uint8_t> postedWhileConnecting;
    std::uint32_t receiveBufferSize = 0;

    DriverJobs jobs;  // run by Run
    std::atomic<int> runs{0};
    std::atomic<int> disconnectProcs{0};
    std::atomic<int> writes{0};
    Log log;
    std::vector<std::thread::id> eventThreads;

    using CzorClientDataConnection::AllocateReadBuffer;

protected:
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    void Run(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;
    std::int32_t WriteDriver(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent) override;
    std::int32_t GetReceiveBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetReceiveBufferSizeDriver(std::uint32_t) override { return 0; }
    std::int32_t GetSendBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetSendBufferSizeDriver(std::uint32_t) override { return 0; }

private:
    void Connected(zorCommunication::CzorClientConnection*, std::int32_t error);
    void Disconnected(zorCommunication::CzorClientConnection*, std::int32_t reason);
    void Data(zorCommunication::CzorClientDataConnection*, const std::uint8_t* data, std::uint32_t length);
};

// What happened to a server's clients, kept by the server as they come and go.
struct ClientCounters {
    std::atomic<int> disconnectProcs{0};
    std::atomic<int> destroyed{0};
};

// The server's side of one accepted link. An accept whose data starts with a non-zero byte makes
// AcceptProc fail with 0x30000 plus that byte; a non-zero second byte makes the driver report the
// link closed as soon as it runs.
class FakeServerClient : public zorCommunication::CzorServerClientDataConnection {
public:
    explicit FakeServerClient(ClientCounters& counters) : counters_(counters) {}
    ~FakeServerClient() override;

    DriverJobs jobs;  // run by Run

protected:
    std::int32_t AcceptProc() override;
    void Run(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;
    std::int32_t WriteDriver(const std::uint8_t*, std::uint32_t, std::uint32_t& sent) override;
    std::int32_t GetReceiveBufferSizeDriver(std::uint32_t& size) override;
    std::int32_t SetReceiveBufferSizeDriver(std::uint32_t) override { return 0; }
    std::int32_t GetSendBufferSizeDriver(std::uint32_t&) override { return 0; }
    std::int32_t SetSendBufferSizeDriver(std::uint32_t) override { return 0; }

private:
    ClientCounters& counters_;
};

class FakeServer : public zorCommunication::CzorServerDataConnection {
public:
    FakeServer();
    ~FakeServer() override;

    // Hands an incoming link to Accept on the listening thread; the future holds Accept's result.
    std::future<std::int32_t> AcceptFromListener(std::vector<std::uint8_t> data);

    bool refuseClients = false;
    bool initializeThrows = false;
    ClientCounters clients;
    std::atomic<int> closeDrivers{0};
    std::vector<FakeServerClient*> made;  // guarded by madeLock while clients come on other threads
    mutable std::mutex madeLock;
    DriverJobs jobs;  // run by the listening loop
    Log log;

protected:
    void ListenProc(zorSync::CzorManualResetEvent& terminate) override { jobs.RunUntil(terminate); }
    void CloseDriver() override { ++closeDrivers; }
    std::unique_ptr<zorCommunication::CzorServerClientConnection> CreateClient(
        const zorCommunication::CzorClientConnectionAcceptMessage& message) override;
    std::int32_t ListenDriver() override { return 0; }

private:
    void Closed(zorCommunication::CzorServerConnection*, std::int32_t reason);
    void ClientConnected(zorCommunication::CzorServerConnection*, zorCommunication::CzorServerClientConnection* client,
                         std::int32_t error);
    void ClientDisconnected(zorCommunication::CzorServerConnection*,
                            zorCommunication::CzorServerClientConnection* client, std::int32_t reason);
    void ClientData(zorCommunication::CzorServerDataConnection*,
                    zorCommunication::CzorServerClientDataConnection* client, const std::uint8_t* data,
                    std::uint32_t length);
    std::string NameOf(zorCommunication::CzorServerClientConnection* client) const;
};

}  // namespace fakeconn
