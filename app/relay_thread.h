#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "app/packet_queue.h"
#include "app/trace.h"
#include "platform/unix_socket_endpoint.h"

namespace vondrel {

// The data relay: data notifications go, as 62-byte records, to the one local client of the socket
// "RawData_pipe". The dispatch thread writes a record itself when nothing waits before it and the
// client takes it at once; otherwise it queues a Packet, which a worker thread of its own writes.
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

    // Makes the socket and starts the worker, once. False when the worker cannot be started, or when
    // a link, a file or another user's socket stands where the socket belongs (traced; nothing
    // there is followed or removed). A socket that cannot be made for another reason is tried
    // again by the worker.
    bool Start();
    // Ends the worker and waits for it; the socket is closed and removed.
    void Stop();

    // True while the socket exists; data arriving before that is to be dropped.
    bool pipeReady() const { return pipeReady_.load(std::memory_order_acquire); }

    // Queues a data notification for the client (dispatch thread).
    void Enqueue(std::span<const std::uint8_t> value);

    // True while a reader is connected to the socket (any thread; as the worker last saw it).
    bool readerConnected() const { return readerConnected_.load(std::memory_order_relaxed); }
    // Told on the worker thread whenever a reader connects or leaves; set before Start.
    void OnReaderChange(std::function<void(bool connected)> sink) { readerChange_ = std::move(sink); }

    std::int64_t queuedCount() const { return packetQueue_.queuedCount(); }

private:
    bool SendNow(std::span<const std::uint8_t> value);
    void Run();
    std::filesystem::path SocketPath(std::error_code& ec) const;
    bool TryListen(const std::filesystem::path& path, std::error_code& ec);
    void Listen(std::unique_lock<std::mutex>& held);
    void Relay(std::unique_lock<std::mutex>& held);
    void SendCarry();
    void SetReaderConnected(bool connected);

    const std::optional<std::filesystem::path> socketPath_;
    const TraceSink trace_;
    std::function<void(bool)> readerChange_;
    PacketQueue packetQueue_;
    std::unique_ptr<platform::UnixSocketEndpoint> endpoint_;
    // Held by the worker except while it sleeps, and by the dispatch thread while it writes: over
    // the client and over the order of what reaches it.
    std::mutex clientLock_;
    // The end of a record that the dispatch thread began and the client could not take at once;
    // the worker writes it before anything else. Guarded by clientLock_.
    std::array<std::uint8_t, Packet::kRecordSize> carry_{};
    std::size_t carrySize_ = 0;
    std::atomic<bool> pipeReady_{false};
    std::atomic<bool> relayRunning_{true};
    std::atomic<bool> readerConnected_{false};
    // Set while the worker sleeps for want of Packets, so that only then does a producer wake it.
    std::atomic<bool> idle_{false};
    std::thread thread_;
};

}  // namespace vondrel
