/*
 * Drives a connected RFCOMM socket for one reading thread and any number of sending threads, with
 * a second descriptor that signals termination. Both sides use non-blocking calls. When there is
 * no data or no room, they wait in WaitForSocket on the socket and the termination descriptor
 * together. Senders and the buffer-size calls hold lifeLock_ shared. Attach and Close take it
 * exclusively, so Close waits for every sender still holding it, and a sender waiting for room
 * lets go only once termination is readable. The reader never takes the lock.
 */
#include "drivers/system/rfcomm_socket_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "drivers/system/socket_errors.h"
#include "drivers/system/socket_result_codes.h"
#include "drivers/system/socket_wait.h"
#include "framework/common/result_codes.h"
#include "framework/communication/custom_connection.h"

namespace zorBluetooth {

void CzorRfCommSocketLink::Attach(int fd, int terminateFd) {
    // Exclusive, so no sender or size call is using the old descriptor while it is replaced.
    std::unique_lock guard(lifeLock_);
    fd_ = fd;
    terminateFd_.store(terminateFd, std::memory_order_release);
}

void CzorRfCommSocketLink::Close() {
    std::unique_lock guard(lifeLock_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

std::int32_t CzorRfCommSocketLink::Read(std::span<std::uint8_t> buffer, std::uint32_t& length) {
    length = 0;
    for (;;) {
        // MSG_DONTWAIT keeps recv from blocking, so the wait below can also watch for termination.
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            length = static_cast<std::uint32_t>(n);
            return ZOR_ERR_SUCCESS;
        }
        // A zero-byte recv is the peer's orderly close.
        if (n == 0) return ZOR_ERR_CONNECTION_CLOSED;
        if (errno != EAGAIN && errno != EINTR) return ZOR_ERR_CONNECTION_BROKEN;
        switch (WaitForSocket(fd_, POLLIN, terminateFd_.load(std::memory_order_acquire),
                              std::chrono::steady_clock::time_point::max())) {
        case zorSocketWait::Ready:
            // Ready also covers an error or hang-up, which the next recv then reports.
            continue;
        case zorSocketWait::Stopped:
            // Termination is reported as success with length 0; Pump and its callers take that as
            // the end.
            return ZOR_ERR_SUCCESS;
        case zorSocketWait::TimedOut:
        case zorSocketWait::Failed:
            return ZOR_ERR_CONNECTION_BROKEN;
        }
    }
}

std::int32_t CzorRfCommSocketLink::Pump(std::vector<std::uint8_t>& buffer,
                                        zorCommunication::CzorCustomConnection& connection) {
    std::uint32_t length = 0;
    for (;;) {
        const std::int32_t result = Read(buffer, length);
        // Stops on any error code, or on success with length 0 after termination; until then each
        // chunk is posted in the order it arrived.
        if (result != ZOR_ERR_SUCCESS || length == 0) return result;
        connection.PostData(buffer.data(), length);
    }
}

std::int32_t CzorRfCommSocketLink::Write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent) {
    sent = 0;
    if (data == nullptr || length == 0) return ZOR_ERR_INVALID_ARGUMENT;
    // sendLock_ comes before lifeLock_, so one whole message goes out before the next sender
    // starts. The shared hold keeps Close from closing fd_ in the middle of a send.
    std::lock_guard sender(sendLock_);
    std::shared_lock guard(lifeLock_);
    if (fd_ < 0) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    while (sent < length) {
        // MSG_NOSIGNAL turns a write to a dead link into EPIPE rather than SIGPIPE. A partial send
        // advances `sent` and loops for the rest.
        const ssize_t n = send(fd_, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::uint32_t>(n);
            continue;
        }
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return ZOR_ERR_CONNECTION_BROKEN;
        if (errno != EAGAIN && errno != EINTR) return TranslateSocketErrno(errno);
        switch (WaitForSocket(fd_, POLLOUT, terminateFd_.load(std::memory_order_acquire),
                              std::chrono::steady_clock::time_point::max())) {
        case zorSocketWait::Ready:
            break;
        case zorSocketWait::Stopped:
            // When stopped with bytes left, `sent` still tells how many went out.
            return ZOR_ERR_CONNECTION_CLOSED;
        case zorSocketWait::TimedOut:
        case zorSocketWait::Failed:
            return ZOR_ERR_SOCKET_WAIT;
        }
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorRfCommSocketLink::GetSize(int option, std::int32_t failure, std::uint32_t& size) {
    size = 0;
    std::shared_lock guard(lifeLock_);
    int value = 0;
    socklen_t length = sizeof value;
    // A closed link and a failing getsockopt both report the option's own failure code.
    if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, option, &value, &length) != 0) return failure;
    size = static_cast<std::uint32_t>(value);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorRfCommSocketLink::SetSize(int option, std::int32_t failure, std::uint32_t size) {
    std::shared_lock guard(lifeLock_);
    const int value = static_cast<int>(size);
    return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, option, &value, sizeof value) == 0 ? ZOR_ERR_SUCCESS : failure;
}

std::int32_t CzorRfCommSocketLink::GetReceiveBufferSize(std::uint32_t& size) {
    return GetSize(SO_RCVBUF, ZOR_ERR_RECEIVE_BUFFER_GET, size);
}

std::int32_t CzorRfCommSocketLink::SetReceiveBufferSize(std::uint32_t size) {
    return SetSize(SO_RCVBUF, ZOR_ERR_RECEIVE_BUFFER_SET, size);
}

std::int32_t CzorRfCommSocketLink::GetSendBufferSize(std::uint32_t& size) {
    return GetSize(SO_SNDBUF, ZOR_ERR_SEND_BUFFER_GET, size);
}

std::int32_t CzorRfCommSocketLink::SetSendBufferSize(std::uint32_t size) {
    return SetSize(SO_SNDBUF, ZOR_ERR_SEND_BUFFER_SET, size);
}

}  // namespace zorBluetooth
