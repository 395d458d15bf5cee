#include "app/relay_thread.h"

#include <array>
#include <system_error>
#include <utility>

#include "platform/runtime_dir.h"

namespace vondrel {

namespace {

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
        // What stands in the socket's place stays there until a person removes it: told now, where
        // the failure can be shown, rather than tried again unseen.
        std::error_code ec;
        const std::filesystem::path path = SocketPath(ec);
        if (!ec && !TryListen(path, ec) && ec == std::errc::file_exists) {
            trace_("The socket " + path.string() + " is refused: a link, a file or another user's socket stands there");
            return false;
        }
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
    if (SendNow(value)) return;
    packetQueue_.Enqueue(MakePacket(value));
    // Both sides exchange the flag, so one of them sees the other: either the worker, going idle,
    // finds this Packet, or this thread finds the worker idle and wakes it.
    if (idle_.exchange(false, std::memory_order_acq_rel)) endpoint_->Wake();
}

// Saves the worker's wake-up, which at a device's pace is most of a record's cost. Only with the
// lock, so that the worker is neither writing nor holding Packets it took, and only with nothing
// queued or carried, so that this record cannot overtake one.
bool RelayThread::SendNow(std::span<const std::uint8_t> value) {
    std::unique_lock lock(clientLock_, std::try_to_lock);
    if (!lock.owns_lock() || !endpoint_ || carrySize_ != 0 || packetQueue_.queuedCount() != 0) return false;
    std::array<std::uint8_t, Packet::kRecordSize> record;
    CopyRecord(value, record);
    const std::size_t sent = endpoint_->TrySend(record);
    if (sent == 0) return false;
    if (sent == record.size()) return true;
    carrySize_ = record.size() - sent;
    std::copy(record.begin() + static_cast<std::ptrdiff_t>(sent), record.end(), carry_.begin());
    lock.unlock();
    if (idle_.exchange(false, std::memory_order_acq_rel)) endpoint_->Wake();
    return true;
}

void RelayThread::Run() {
    std::unique_lock lock(clientLock_);
    while (relayRunning_.load(std::memory_order_acquire)) {
        if (!endpoint_->listening()) {
            pipeReady_.store(false, std::memory_order_release);
            Listen(lock);
            continue;
        }
        switch (endpoint_->client()) {
        case platform::UnixSocketEndpoint::Client::None:
            SetReaderConnected(false);
            endpoint_->Wait(-1, &lock);
            break;
        case platform::UnixSocketEndpoint::Client::Gone:
            SetReaderConnected(false);
            trace_("2. IPC Connect fail");
            endpoint_->DropClient();
            // The next client starts at a record's beginning.
            carrySize_ = 0;
            break;
        case platform::UnixSocketEndpoint::Client::Connected:
            SetReaderConnected(true);
            Relay(lock);
            break;
        }
    }
    endpoint_->Close();
    SetReaderConnected(false);
    pipeReady_.store(false, std::memory_order_release);
}

void RelayThread::SetReaderConnected(bool connected) {
    if (readerConnected_.exchange(connected, std::memory_order_relaxed) != connected && readerChange_)
        readerChange_(connected);
}

std::filesystem::path RelayThread::SocketPath(std::error_code& ec) const {
    ec.clear();
    return socketPath_ ? *socketPath_ : platform::RuntimeDirectory(ec) / kSocketName;
}

bool RelayThread::TryListen(const std::filesystem::path& path, std::error_code& ec) {
    if (!endpoint_->Listen(path, ec)) return false;
    pipeReady_.store(true, std::memory_order_release);
    return true;
}

void RelayThread::Listen(std::unique_lock<std::mutex>& held) {
    std::error_code ec;
    const std::filesystem::path path = SocketPath(ec);
    if (ec || !TryListen(path, ec)) endpoint_->Wait(kRetryPauseMs, &held);
}

void RelayThread::Relay(std::unique_lock<std::mutex>& held) {
    if (carrySize_ != 0) {
        SendCarry();
        return;
    }
    std::shared_ptr<Packet> packet = packetQueue_.TryPop();
    if (!packet) {
        idle_.exchange(true, std::memory_order_acq_rel);
        packet = packetQueue_.TryPop();
        // A Packet or a carried record wakes the worker; so does the client leaving.
        if (!packet && carrySize_ == 0) endpoint_->Wait(-1, &held);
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

void RelayThread::SendCarry() {
    std::error_code ec;
    const bool sent = endpoint_->Send({carry_.data(), carrySize_}, ec);
    carrySize_ = 0;
    if (!sent && ec != std::errc::operation_canceled) trace_(TraceJoin("WriteFile failed GLE=", ec.value()));
}

}  // namespace vondrel
