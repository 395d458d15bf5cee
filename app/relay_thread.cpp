#include "app/relay_thread.h"

#include <array>
#include <system_error>
#include <utility>

#include "platform/runtime_dir.h"

namespace vondrel {

namespace {

// Longest sleep of a connected worker with nothing to write; a queued Packet wakes it earlier.
constexpr int kIdlePollMs = 10;
// Pause before another attempt when the socket cannot be made.
constexpr int kRetryPauseMs = 500;
// More than the queue ever holds.
constexpr std::size_t kRecordsPerWrite = 16;

}  // namespace

RelayThread::RelayThread(TraceSink trace) : trace_(std::move(trace)) {}

RelayThread::RelayThread(std::filesystem::path socketPath, TraceSink trace)
    : socketPath_(std::move(socketPath)), trace_(std::move(trace)) {}

RelayThread::~RelayThread() {
    Stop();
}

bool RelayThread::Start() {
    if (thread_.joinable() || endpoint_) return false;
    try {
        endpoint_ = std::make_unique<platform::UnixSocketEndpoint>();
        thread_ = std::thread(&RelayThread::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void RelayThread::Stop() {
    relayRunning_.store(false, std::memory_order_release);
    if (endpoint_) endpoint_->Cancel();
    if (thread_.joinable()) thread_.join();
}

void RelayThread::Enqueue(std::span<const std::uint8_t> value) {
    packetQueue_.Enqueue(MakePacket(value));
    // Both sides exchange the flag, so one of them sees the other: either the worker, going idle,
    // finds this Packet, or this thread finds the worker idle and wakes it.
    if (idle_.exchange(false, std::memory_order_acq_rel)) endpoint_->Wake();
}

void RelayThread::Run() {
    while (relayRunning_.load(std::memory_order_acquire)) {
        if (!endpoint_->listening()) {
            pipeReady_.store(false, std::memory_order_release);
            Listen();
            continue;
        }
        switch (endpoint_->client()) {
        case platform::UnixSocketEndpoint::Client::None:
            endpoint_->Wait(-1);
            break;
        case platform::UnixSocketEndpoint::Client::Gone:
            trace_("2. IPC Connect fail");
            endpoint_->DropClient();
            break;
        case platform::UnixSocketEndpoint::Client::Connected:
            Relay();
            break;
        }
    }
    endpoint_->Close();
    pipeReady_.store(false, std::memory_order_release);
}

void RelayThread::Listen() {
    std::error_code ec;
    std::filesystem::path path = socketPath_ ? *socketPath_ : platform::RuntimeDirectory(ec) / kSocketName;
    if (!ec && endpoint_->Listen(path, ec)) {
        pipeReady_.store(true, std::memory_order_release);
    } else {
        endpoint_->Wait(kRetryPauseMs);
    }
}

void RelayThread::Relay() {
    std::shared_ptr<Packet> packet = packetQueue_.TryPop();
    if (!packet) {
        idle_.exchange(true, std::memory_order_acq_rel);
        packet = packetQueue_.TryPop();
        if (!packet) endpoint_->Wait(kIdlePollMs);
        idle_.store(false, std::memory_order_relaxed);
        if (!packet) return;
    }
    // Whatever else waits goes out in the same write: the reader sees the same stream of records,
    // with fewer system calls when notifications come fast.
    std::array<std::uint8_t, kRecordsPerWrite * Packet::kRecordSize> records;
    std::size_t size = 0;
    do {
        packet->CopyRecord(std::span<std::uint8_t, Packet::kRecordSize>(records.data() + size, Packet::kRecordSize));
        size += Packet::kRecordSize;
    } while (size < records.size() && (packet = packetQueue_.TryPop()));
    packet.reset();
    std::error_code ec;
    if (!endpoint_->Send({records.data(), size}, ec) && ec != std::errc::operation_canceled) {
        trace_(TraceJoin("WriteFile failed GLE=", ec.value()));
    }
}

}  // namespace vondrel
