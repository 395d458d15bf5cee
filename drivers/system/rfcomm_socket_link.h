#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

namespace zorCommunication {
class CzorCustomConnection;
}

namespace zorBluetooth {

// The connected RFCOMM socket under a client or an accepted link: the reading thread waits for
// data or the link's termination, senders from any thread wait for room.
class CzorRfCommSocketLink {
public:
    CzorRfCommSocketLink() = default;
    ~CzorRfCommSocketLink() { Close(); }
    CzorRfCommSocketLink(const CzorRfCommSocketLink&) = delete;
    CzorRfCommSocketLink& operator=(const CzorRfCommSocketLink&) = delete;

    // Takes the connected descriptor; `terminateFd` (-1: none yet) polls readable once the link is
    // being ended.
    void Attach(int fd, int terminateFd);
    // The reading thread: the termination descriptor once there is one; a sender waiting for room
    // now also gives up when it is readable.
    void SetTerminate(int terminateFd) noexcept { terminateFd_.store(terminateFd, std::memory_order_release); }
    // The reading thread, once the termination descriptor is readable: closes the socket after
    // the senders still waiting have given up.
    void Close();

    // The reading thread: waits for bytes. 0 with `length` > 0 for data, 0 with `length` 0 once
    // terminated, ZOR_ERR_CONNECTION_CLOSED when the peer closed in order, ZOR_ERR_CONNECTION_BROKEN
    // when the link failed.
    std::int32_t Read(std::span<std::uint8_t> buffer, std::uint32_t& length);
    // The reading thread: posts what arrives to `connection` until the link ends. 0 once
    // terminated, else the reason the link ended with.
    std::int32_t Pump(std::vector<std::uint8_t>& buffer, zorCommunication::CzorCustomConnection& connection);
    // Sends all of it unless the link ends first; `sent` is what went out.
    std::int32_t Write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent);
    std::int32_t GetReceiveBufferSize(std::uint32_t& size);
    std::int32_t SetReceiveBufferSize(std::uint32_t size);
    std::int32_t GetSendBufferSize(std::uint32_t& size);
    std::int32_t SetSendBufferSize(std::uint32_t size);

private:
    std::int32_t GetSize(int option, std::int32_t failure, std::uint32_t& size);
    std::int32_t SetSize(int option, std::int32_t failure, std::uint32_t size);

    int fd_ = -1;
    std::atomic<int> terminateFd_{-1};
    // Shared by senders and the buffer-size calls, taken alone by Attach and Close, never by the
    // reader: no one uses a descriptor that was closed and perhaps given out again.
    std::shared_mutex lifeLock_;
    // One sender at a time, so that two messages never interleave.
    std::mutex sendLock_;
};

}  // namespace zorBluetooth
