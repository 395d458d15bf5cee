/*
 * Moves HID reports through one non-blocking descriptor, either an opened device node or a
 * connected sequenced-packet socket. Read and Write first try the call directly. Only when it
 * would block do they poll for readiness through Await, then try again.
 */
#include "platform/hid_report_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Retrying after EINTR restarts the full timeout. Returns Failed when poll reports only error or
// hang-up bits.
HidReportChannel::Result Await(int fd, short events, int timeoutMs) {
    pollfd ready{.fd = fd, .events = events, .revents = 0};
    int n;
    do {
        n = ::poll(&ready, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return HidReportChannel::Result::TimedOut;
    if (n < 0) return HidReportChannel::Result::Failed;
    // Input still waiting is read before a hang-up is believed.
    if ((ready.revents & events) != 0) return HidReportChannel::Result::Done;
    return HidReportChannel::Result::Failed;
}

}  // namespace

HidReportChannel::~HidReportChannel() {
    Close();
}

bool HidReportChannel::Open(const HidrawDevice& device) {
    Close();
    // The socket flag is kept so that Write can pick send over write.
    socket_ = device.Socket;
    if (!socket_) {
        fd_ = ::open(device.Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return fd_ >= 0;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating null must both fit in sun_path, and the memcpy copies that null
    // too.
    if (device.Path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, device.Path.c_str(), device.Path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    return true;
}

void HidReportChannel::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

HidReportChannel::Result HidReportChannel::Read(std::uint8_t* buffer, std::size_t size, std::size_t& length,
                                                int timeoutMs) {
    length = 0;
    for (;;) {
        // Each read takes one whole report, so a report longer than `size` is cut off.
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0) {
            length = static_cast<std::size_t>(n);
            return Result::Done;
        }
        // End of file: the socket's peer went, or the node's device.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return Result::Failed;
        if (errno == EINTR) continue;
        // The timeout applies to each wait, not to the call as a whole. A wakeup with nothing to
        // read waits again for the full time.
        const Result ready = Await(fd_, POLLIN, timeoutMs);
        if (ready != Result::Done) return ready;
    }
}

HidReportChannel::Result HidReportChannel::Write(const std::uint8_t* report, std::size_t size, std::size_t& written,
                                                 int timeoutMs) {
    written = 0;
    for (;;) {
        // MSG_NOSIGNAL makes a peer that has gone show up as an error here instead of as a signal.
        const ssize_t n = socket_ ? ::send(fd_, report, size, MSG_NOSIGNAL) : ::write(fd_, report, size);
        // A partial write still counts as Done; the caller checks `written`.
        if (n >= 0) {
            written = static_cast<std::size_t>(n);
            return Result::Done;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return Result::Failed;
        const Result ready = Await(fd_, POLLOUT, timeoutMs);
        if (ready != Result::Done) return ready;
    }
}

}  // namespace platform
