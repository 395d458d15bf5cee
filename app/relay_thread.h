#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "app/packet_queue.h"
#include "app/trace.h"
#include "platform/unix_socket_endpoint.h"

namespace vondrel {

// The data relay: Packets queued by the notification dispatch are written, as 62-byte records,
// to the one local client of the socket "RawData_pipe" by a worker thread of their own.
class RelayThread {
public:
    static constexpr const char* kSocketName = "RawData_pipe";

    // The socket in the runtime directory.
    explicit RelayThread(TraceSink trace = TraceLine);
    // The socket at a given path.
    explicit RelayThread(std::filesystem::path socketPath, TraceSink trace = TraceLine);
    // Stops the worker.
    ~RelayThread();
    RelayThread(const RelayThread&) = delete;
    RelayThread& operator=(const RelayThread&) = delete;

    // Starts the worker once; false when it cannot be started.
    bool Start();
    // Ends the worker and waits for it; the socket is closed and removed.
    void Stop();

    // True while the socket exists; data arriving before that is to be dropped.
    bool pipeReady() const { return pipeReady_.load(std::memory_order_acquire); }

    // Queues a data notification for the client (dispatch thread).
    void Enqueue(std::span<const std::uint8_t> value);

    std::int64_t queuedCount() const { return packetQueue_.queuedCount(); }

private:
    void Run();
    void Listen();
    void Relay();

    const std::optional<std::filesystem::path> socketPath_;
    const TraceSink trace_;
    PacketQueue packetQueue_;
    std::unique_ptr<platform::UnixSocketEndpoint> endpoint_;
    std::atomic<bool> pipeReady_{false};
    std::atomic<bool> relayRunning_{true};
    // Set while the worker sleeps for want of Packets, so that only then does a producer wake it.
    std::atomic<bool> idle_{false};
    std::thread thread_;
};

}  // namespace vondrel
