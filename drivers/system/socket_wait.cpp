/*
 * Waits with poll on a socket and an optional stop descriptor within a steady-clock deadline, and
 * finishes non-blocking connects on top of that wait.
 */
#include "drivers/system/socket_wait.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace zorBluetooth {

zorSocketWait WaitForSocket(int fd, short events, int stopFd, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    // poll ignores a negative descriptor, so stopFd -1 never fires. The stop entry is checked
    // first, so it wins over a ready socket.
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, events, 0}};
    for (;;) {
        int timeout = -1;
        if (deadline != steady_clock::time_point::max()) {
            // Rounded up so poll never wakes before the deadline, and clamped to fit an int; a
            // deadline already past gives 0, one poll that does not wait.
            const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
        }
        const int n = poll(fds, 2, timeout);
        // An interrupted poll retries with the time left recomputed.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return zorSocketWait::Failed;
        if (fds[0].revents != 0) return zorSocketWait::Stopped;
        if (fds[1].revents != 0) return zorSocketWait::Ready;
        // Nothing ready and the deadline not yet reached loops again; with no deadline the timeout
        // is -1 and this check never applies.
        if (timeout >= 0 && steady_clock::now() >= deadline) return zorSocketWait::TimedOut;
    }
}

int FinishConnect(int fd, int started, int stopFd, std::chrono::steady_clock::time_point deadline) {
    if (started != -EINPROGRESS) return started;
    switch (WaitForSocket(fd, POLLOUT, stopFd, deadline)) {
    case zorSocketWait::Ready:
        break;
    case zorSocketWait::Stopped:
        return -EINTR;
    case zorSocketWait::TimedOut:
        return -ETIMEDOUT;
    case zorSocketWait::Failed:
        return -errno;
    }
    int error = 0;
    socklen_t size = sizeof error;
    // Once the socket is writable, SO_ERROR holds the connect's outcome: 0 on success, else its
    // errno, returned negated.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -errno;
    return -error;
}

}  // namespace zorBluetooth
