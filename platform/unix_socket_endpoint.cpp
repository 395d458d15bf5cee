#include "platform/unix_socket_endpoint.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Only a socket of this user's, left by an earlier run, is replaced. Anything else is never
// followed or removed: a link may point at another file, and another user's socket is theirs.
bool Replaceable(const struct stat& st) {
    return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

bool RemoveStaleSocket(const std::filesystem::path& path, std::error_code& ec) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        ec = LastError();
        return false;
    }
    if (!Replaceable(st)) {
        ec = std::make_error_code(std::errc::file_exists);
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        ec = LastError();
        return false;
    }
    return true;
}

}  // namespace

bool UnixSocketEndpoint::Taken(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !Replaceable(st);
}

UnixSocketEndpoint::UnixSocketEndpoint() {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::system_error(LastError(), "eventfd");
}

UnixSocketEndpoint::~UnixSocketEndpoint() {
    Close();
    ::close(wakeFd_);
}

bool UnixSocketEndpoint::Listen(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(addr.sun_path)) {
        ec = std::make_error_code(std::errc::filename_too_long);
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ec = LastError();
        return false;
    }
    // On Linux the socket file takes the socket's own mode at bind, so it never exists wider
    // than 0600; the chmod afterwards restores bits a strict umask took away.
    if (::fchmod(fd, 0600) != 0 || !RemoveStaleSocket(path, ec) ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, 4) != 0) {
        if (!ec) ec = LastError();
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    return true;
}

void UnixSocketEndpoint::Close() {
    DropClient();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(path_.c_str());
        path_.clear();
    }
}

void UnixSocketEndpoint::DropClient() {
    if (clientFd_ >= 0) ::close(clientFd_);
    clientFd_ = -1;
    client_ = Client::None;
}

void UnixSocketEndpoint::Wait(int timeoutMs, std::unique_lock<std::mutex>* held) {
    Poll(0, timeoutMs, held);
}

bool UnixSocketEndpoint::Send(std::span<const std::uint8_t> data, std::error_code& ec) {
    ec.clear();
    std::size_t done = 0;
    while (done < data.size()) {
        if (clientFd_ < 0) {
            ec = std::make_error_code(std::errc::not_connected);
            return false;
        }
        ssize_t n = ::send(clientFd_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!Poll(POLLOUT, -1)) {
                ec = std::make_error_code(std::errc::operation_canceled);
                return false;
            }
        } else if (errno != EINTR) {
            ec = LastError();
            client_ = Client::Gone;
            return false;
        }
    }
    return true;
}

std::size_t UnixSocketEndpoint::TrySend(std::span<const std::uint8_t> data) noexcept {
    if (client_ != Client::Connected) return 0;
    ssize_t n;
    do {
        n = ::send(clientFd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void UnixSocketEndpoint::Wake() {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing is lost when this write fails.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
}

void UnixSocketEndpoint::Cancel() {
    cancelled_.store(true, std::memory_order_release);
    Wake();
}

// False once cancelled. The client is watched for hang-up always, and for clientEvents as asked.
bool UnixSocketEndpoint::Poll(short clientEvents, int timeoutMs, std::unique_lock<std::mutex>* held) {
    if (cancelled_.load(std::memory_order_acquire)) return false;
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wakeFd_, POLLIN, 0};
    const nfds_t listenAt = listenFd_ >= 0 ? count : 3;
    if (listenAt < 3) fds[count++] = {listenFd_, POLLIN, 0};
    const nfds_t clientAt = client_ == Client::Connected ? count : 3;
    if (clientAt < 3) fds[count++] = {clientFd_, clientEvents, 0};

    if (held != nullptr) held->unlock();
    const int ready = ::poll(fds, count, timeoutMs);
    if (held != nullptr) held->lock();
    if (ready <= 0) return !cancelled_.load(std::memory_order_acquire);

    if (fds[0].revents & POLLIN) {
        std::uint64_t drained;
        [[maybe_unused]] ssize_t n = ::read(wakeFd_, &drained, sizeof(drained));
    }
    if (clientAt < 3 && (fds[clientAt].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        client_ = Client::Gone;
    }
    if (listenAt < 3) {
        if (fds[listenAt].revents & (POLLERR | POLLNVAL)) {
            Close();
        } else if (fds[listenAt].revents & POLLIN) {
            AcceptPending();
        }
    }
    return !cancelled_.load(std::memory_order_acquire);
}

void UnixSocketEndpoint::AcceptPending() {
    // A client that has gone but is not yet dropped leaves newcomers waiting for their turn.
    while (client_ != Client::Gone) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: the pending connection would keep the listener readable
            // and the caller spinning, so the listener is given up and made again later.
            Close();
            return;
        }
        if (client_ == Client::Connected) {
            ::close(fd);
        } else {
            clientFd_ = fd;
            client_ = Client::Connected;
        }
    }
}

}  // namespace platform
