/*
 * Fake drivers for a client, a server and the server's per-link clients, used to test the
 * connection framework. Their driver procedures return fixed results or the values set in public
 * fields, and their event handlers record each raised event as text in a Log. Work that has to run
 * on a driver's own thread is queued in DriverJobs, and that driver's Run or ListenProc loop runs
 * it until the framework sets the terminate event. FakeServer names each client by its index in
 * made, so logged events read "client0", "client1" in order of creation.
 */
#include "tests/communication/connection_fakes.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "platform/message_pump.h"

namespace fakeconn {

using namespace zorCommunication;

// The cast prints the code's 32-bit pattern in upper-case hex, so 0 gives "0x0" and a negative
// code prints as its two's complement; 16 chars fit "0x", eight digits and the terminator.
std::string Hex(std::int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
    return text;
}

namespace {

// Each byte becomes a space and two hex digits, so {0x10, 0x20} gives " 10 20" and an empty buffer
// gives "". Callers append this directly after an event name.
std::string Bytes(const std::uint8_t* data, std::uint32_t length) {
    std::string text;
    for (std::uint32_t i = 0; i < length; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", data[i]);
        text += byte;
    }
    return text;
}

// Initialisation that throws, as a driver's might.
class ThrowingServerClient : public FakeServerClient {
public:
    using FakeServerClient::FakeServerClient;
    // CreateClient returns this when initializeThrows is set, and the server test expects that
    // accept to end with ZOR_ERR_ACCEPT_EXCEPTION.
    std::int32_t Initialize(CzorServerConnection*, const std::uint8_t*, std::uint32_t) override {
        throw std::runtime_error("driver failure");
    }
};

}  // namespace

// Every Log method takes the lock because events are added on driver or receiver threads while
// tests read them on their own thread.
void Log::Add(std::string event) {
    std::lock_guard guard(lock_);
    events_.push_back(std::move(event));
}

// Returns a copy taken under the lock, so the caller can iterate it while other threads keep
// adding.
std::vector<std::string> Log::Events() const {
    std::lock_guard guard(lock_);
    return events_;
}

std::size_t Log::Count() const {
    std::lock_guard guard(lock_);
    return events_.size();
}

// wake_ is auto-reset, so one Set wakes RunUntil once however many jobs were queued before it ran;
// the swap below takes them all.
DriverJobs::DriverJobs() : wake_(zorSync::CreateAutoResetEvent()) {}

void DriverJobs::Add(std::function<void()> job) {
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
    }
    // Set comes after the lock is released, so the runner always finds the job already queued when
    // it wakes.
    wake_->Set();
}

// Index 1 of objects is wake_, so the loop runs a batch each time the wake event fires and stops
// once the wait reports terminate (index 0) or any other value.
void DriverJobs::RunUntil(zorSync::CzorManualResetEvent& terminate) {
    zorSync::CzorWaitableSyncObject* const objects[] = {&terminate, wake_.get()};
    while (zorSync::WaitForAny(2, objects) == 1) {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard guard(lock_);
            // The queue is swapped out under the lock and run unlocked, so a job may call Add
            // without deadlocking; jobs added meanwhile wait for the next wake.
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) {
            job();
        }
    }
}

// Hooked in the constructor so events from the first Connect are already logged.
FakeClient::FakeClient() {
    OnConnect.Hook(this, &FakeClient::Connected);
    OnDisconnect.Hook(this, &FakeClient::Disconnected);
    OnData.Hook(this, &FakeClient::Data);
}

// The body runs before this class's members are destroyed, so jobs and log still exist while
// Disconnect runs.
FakeClient::~FakeClient() {
    Disconnect();
}

// Optionally posts data while still connecting, then optionally blocks until terminate is set
// (letting a test end a pending connect), and finally returns connectResult, which is 0 unless
// set.
std::int32_t FakeClient::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    if (!postedWhileConnecting.empty()) {
        PostData(postedWhileConnecting.data(), static_cast<std::uint32_t>(postedWhileConnecting.size()));
    }
    if (connectWaitsForTerminate) {
        terminate.WaitForever();
    }
    return connectResult;
}

void FakeClient::Run(zorSync::CzorManualResetEvent& terminate) {
    ++runs;
    jobs.RunUntil(terminate);
}

std::int32_t FakeClient::DisconnectProc() {
    ++disconnectProcs;
    return ZOR_ERR_SUCCESS;
}

// Reports every byte as sent.
std::int32_t FakeClient::WriteDriver(const std::uint8_t*, std::uint32_t length, std::uint32_t& sent) {
    ++writes;
    sent = length;
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeClient::GetReceiveBufferSizeDriver(std::uint32_t& size) {
    size = receiveBufferSize;
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeClient::GetSendBufferSizeDriver(std::uint32_t& size) {
    size = 512;
    return ZOR_ERR_SUCCESS;
}

void FakeClient::Connected(CzorClientConnection*, std::int32_t error) {
    // The thread id of each event is kept so tests can check which thread raised it.
    eventThreads.push_back(std::this_thread::get_id());
    log.Add("Connect " + Hex(error));
}

void FakeClient::Disconnected(CzorClientConnection*, std::int32_t reason) {
    eventThreads.push_back(std::this_thread::get_id());
    log.Add("Disconnect " + Hex(reason));
}

void FakeClient::Data(CzorClientDataConnection*, const std::uint8_t* data, std::uint32_t length) {
    eventThreads.push_back(std::this_thread::get_id());
    log.Add("Data" + Bytes(data, length));
}

// destroyed is counted last, so tests can tell a client that left but is still held from one that
// was freed.
FakeServerClient::~FakeServerClient() {
    Disconnect(ZOR_ERR_SUCCESS);
    ++counters_.destroyed;
}

// Empty data or a zero first byte accepts; otherwise the result is 0x30000 plus that byte, e.g.
// {5} gives 0x30005.
std::int32_t FakeServerClient::AcceptProc() {
    const std::vector<std::uint8_t>& data = AcceptData();
    return data.empty() || data[0] == 0 ? ZOR_ERR_SUCCESS : 0x30000 + data[0];
}

// A non-zero second byte, e.g. {0, 1}, posts ZOR_ERR_CONNECTION_CLOSED before any job runs, so the
// link ends itself as soon as it starts.
void FakeServerClient::Run(zorSync::CzorManualResetEvent& terminate) {
    const std::vector<std::uint8_t>& data = AcceptData();
    if (data.size() > 1 && data[1] != 0) {
        PostDisconnect(ZOR_ERR_CONNECTION_CLOSED);
    }
    jobs.RunUntil(terminate);
}

std::int32_t FakeServerClient::DisconnectProc() {
    ++counters_.disconnectProcs;
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeServerClient::WriteDriver(const std::uint8_t*, std::uint32_t length, std::uint32_t& sent) {
    sent = length;
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeServerClient::GetReceiveBufferSizeDriver(std::uint32_t& size) {
    size = 16;
    return ZOR_ERR_SUCCESS;
}

FakeServer::FakeServer() {
    OnClosed.Hook(this, &FakeServer::Closed);
    OnClientConnect.Hook(this, &FakeServer::ClientConnected);
    OnClientDisconnect.Hook(this, &FakeServer::ClientDisconnected);
    OnClientData.Hook(this, &FakeServer::ClientData);
}

FakeServer::~FakeServer() {
    Close();
}

// Accept must run on the listening thread, so it is queued on jobs, which ListenProc runs. The
// promise is held by shared_ptr because std::function needs a copyable callable. Empty data is
// passed as nullptr with length 0.
std::future<std::int32_t> FakeServer::AcceptFromListener(std::vector<std::uint8_t> data) {
    auto accepted = std::make_shared<std::promise<std::int32_t>>();
    std::future<std::int32_t> result = accepted->get_future();
    jobs.Add([this, accepted, data = std::move(data)] {
        accepted->set_value(Accept(data.empty() ? nullptr : data.data(), static_cast<std::uint32_t>(data.size())));
    });
    return result;
}

// refuseClients yields no client, which the accept reports as ZOR_ERR_ACCEPT_NO_CLIENT. Each
// client shares this server's counters, and made keeps only the raw pointer while ownership goes
// to the caller.
std::unique_ptr<CzorServerClientConnection> FakeServer::CreateClient(const CzorClientConnectionAcceptMessage&) {
    if (refuseClients) {
        return nullptr;
    }
    std::unique_ptr<FakeServerClient> client = initializeThrows ? std::make_unique<ThrowingServerClient>(clients)
                                                                : std::make_unique<FakeServerClient>(clients);
    std::lock_guard guard(madeLock);
    made.push_back(client.get());
    return client;
}

// Linear search, so the first client created is "client0"; a pointer never created here gives
// "unknown".
std::string FakeServer::NameOf(CzorServerClientConnection* client) const {
    std::lock_guard guard(madeLock);
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (made[i] == client) {
            return "client" + std::to_string(i);
        }
    }
    return "unknown";
}

void FakeServer::Closed(CzorServerConnection*, std::int32_t reason) {
    log.Add("Closed " + Hex(reason));
}

void FakeServer::ClientConnected(CzorServerConnection*, CzorServerClientConnection* client, std::int32_t error) {
    log.Add("ClientConnect " + NameOf(client) + " " + Hex(error));
}

void FakeServer::ClientDisconnected(CzorServerConnection*, CzorServerClientConnection* client, std::int32_t reason) {
    log.Add("ClientDisconnect " + NameOf(client) + " " + Hex(reason));
}

void FakeServer::ClientData(CzorServerDataConnection*, CzorServerClientDataConnection* client, const std::uint8_t* data,
                            std::uint32_t length) {
    log.Add("ClientData " + NameOf(client) + Bytes(data, length));
}

}  // namespace fakeconn
