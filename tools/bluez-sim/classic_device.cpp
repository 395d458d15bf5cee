/*
 * Simulates a classic device on Unix sockets in a folder. An SDP listener answers from the
 * device's two records, RFCOMM listeners echo bytes back, and a silent channel keeps its queue
 * full. A single loop thread owns every link and polls the listeners, the links and an eventfd.
 * Other threads hand it work through Do, which queues a function under the mutex, signals the
 * eventfd and waits for it to run. HangUp, Hold, Cut, Links and SdpRequests all go through Do, so
 * link state is touched only on the loop thread.
 */
#include "tools/bluez-sim/classic_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <stdexcept>

namespace bluezsim {
namespace {

// Builds names like 00A0500000C1-rfcomm-3: the address as twelve upper-case hex digits, then the
// kind, then the number.
std::string SocketName(uint64_t address, const char* kind, unsigned number) {
    char name[48];
    std::snprintf(name, sizeof name, "%012llX-%s-%u", static_cast<unsigned long long>(address), kind, number);
    return name;
}

sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL as well, so a path that fills it exactly is
    // refused.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int Listen(const std::string& path, int type, int backlog) {
    const sockaddr_un address = UnixAddress(path);
    // A socket file left behind by an earlier run would make bind fail, so it is removed first.
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
    }
    return fd;
}

std::string Repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t k = 0; k < times; ++k)
        out += text;
    return out;
}

}  // namespace

const std::array<uint8_t, 16> ClassicDevice::kDataClass = {0x5A, 0x0E, 0x1C, 0x00, 0x6B, 0x7A, 0x4C, 0x3E,
                                                           0x9A, 0x55, 0x00, 0xA0, 0x50, 0x00, 0x00, 0xC1};

ClassicDevice::ClassicDevice(std::string folder, uint64_t address) : folder_(std::move(folder)) {
    records_ = {
        RfcommRecord(kSerialPortHandle, BaseUuid(0x1101), kSerialPortChannel, "Serial Port",
                     Repeated("Echoes every byte it receives. ", 8)),
        RfcommRecord(kDataHandle, kDataClass, kDataChannel, "Vondrel data", Repeated("A stream of its own. ", 12)),
    };
    // Each path is recorded as it is made, so a failure part way through can still unlink those
    // already created.
    const auto path = [&](const char* kind, unsigned number) {
        paths_.push_back(folder_ + "/" + SocketName(address, kind, number));
        return paths_.back();
    };
    try {
        wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) throw std::runtime_error("cannot create an eventfd");
        sdp_listener_ = Listen(path("l2cap", 1), SOCK_SEQPACKET, 8);
        for (const uint8_t channel : {kSerialPortChannel, kDataChannel})
            rfcomm_listeners_.push_back(Listen(path("rfcomm", channel), SOCK_STREAM, 8));
        // A queue of one, filled by a connection of our own that nobody accepts.
        silent_listener_ = Listen(path("rfcomm", kSilentChannel), SOCK_STREAM, 0);
        silent_filler_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_un silent = UnixAddress(paths_.back());
        if (silent_filler_ < 0 ||
            connect(silent_filler_, reinterpret_cast<const sockaddr*>(&silent), sizeof silent) != 0)
            throw std::runtime_error("cannot fill the silent channel's queue");
    } catch (...) {
        // Descriptors not yet created still hold -1 and are skipped. The listeners vector holds
        // only those that were opened.
        for (const int fd : {wake_fd_, sdp_listener_, silent_listener_, silent_filler_})
            if (fd >= 0) close(fd);
        for (const int fd : rfcomm_listeners_)
            close(fd);
        for (const std::string& socket_path : paths_)
            unlink(socket_path.c_str());
        throw;
    }
    // The loop thread starts only after every socket exists, so a throw above never leaves a
    // thread running.
    thread_ = std::thread(&ClassicDevice::Loop, this);
}

ClassicDevice::~ClassicDevice() {
    // stopping_ is set on the loop thread, which owns it; the loop sees it at the start of its
    // next round and returns.
    Do([this] { stopping_ = true; });
    thread_.join();
    for (const auto& [fd, link] : links_)
        close(fd);
    for (const int fd : {wake_fd_, sdp_listener_, silent_listener_, silent_filler_})
        close(fd);
    for (const int fd : rfcomm_listeners_)
        close(fd);
    for (const std::string& socket_path : paths_)
        unlink(socket_path.c_str());
}

// Runs work on the loop thread and blocks until it has run. The queued lambda holds work and done
// by reference, which stays valid because this call waits. It must not be called from the loop
// thread, since that thread would be stuck here and never get back to poll to run it.
void ClassicDevice::Do(std::function<void()> work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back([&] {
            work();
            done.set_value();
        });
    }
    const uint64_t one = 1;
    // Writing to the eventfd wakes the loop's poll.
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
    finished.wait();
}

void ClassicDevice::HangUp() {
    Do([this] {
        for (auto it = links_.begin(); it != links_.end();) {
            // SDP links are left alone; only RFCOMM links end.
            if (it->second.sdp) {
                ++it;
                continue;
            }
            // Read what came, so that closing is an orderly end and not a reset.
            uint8_t scrap[4096];
            while (recv(it->first, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
            }
            shutdown(it->first, SHUT_RDWR);
            close(it->first);
            it = links_.erase(it);
        }
    });
}

void ClassicDevice::Hold() {
    Do([this] {
        // SDP links are never held.
        for (auto& [fd, link] : links_)
            link.held = !link.sdp;
    });
}

void ClassicDevice::Cut() {
    Do([this] {
        for (auto it = links_.begin(); it != links_.end();) {
            if (it->second.sdp) {
                ++it;
                continue;
            }
            close(it->first);
            it = links_.erase(it);
        }
    });
}

size_t ClassicDevice::Links() {
    size_t count = 0;
    Do([&] {
        for (const auto& [fd, link] : links_)
            count += link.sdp ? 0 : 1;
    });
    return count;
}

size_t ClassicDevice::SdpRequests() {
    size_t count = 0;
    Do([&] { count = sdp_requests_; });
    return count;
}

void ClassicDevice::Loop() {
    std::vector<pollfd> fds;
    // The poll set is rebuilt every round from the current links. A link with echo pending waits
    // for room to write and does not read until the echo drains. A held link asks for no events.
    while (!stopping_) {
        fds.clear();
        fds.push_back({wake_fd_, POLLIN, 0});
        fds.push_back({sdp_listener_, POLLIN, 0});
        for (const int fd : rfcomm_listeners_)
            fds.push_back({fd, POLLIN, 0});
        for (const auto& [fd, link] : links_) {
            const short events = !link.pending.empty() ? POLLOUT : link.held ? 0 : POLLIN;
            fds.push_back({fd, events, 0});
        }
        // A signal interrupting poll just starts another round; any other poll error ends the
        // loop.
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        for (const pollfd& entry : fds) {
            if (entry.revents == 0) continue;
            if (entry.fd == wake_fd_) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof count);
                std::deque<std::function<void()>> work;
                {
                    std::lock_guard lock(mutex_);
                    work.swap(queue_);
                }
                for (auto& item : work)
                    item();
                // The work may have closed links polled in this round.
                break;
            }
            if (entry.fd == sdp_listener_) {
                Accept(entry.fd, true);
            } else if (std::find(rfcomm_listeners_.begin(), rfcomm_listeners_.end(), entry.fd) !=
                       rfcomm_listeners_.end()) {
                Accept(entry.fd, false);
            } else if (const auto link = links_.find(entry.fd); link != links_.end()) {
                Serve(entry.fd, link->second);
            }
        }
    }
}

void ClassicDevice::Accept(int listener, bool sdp) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // A failed accept is ignored, and the listener stays in the poll set for the next round.
    if (fd >= 0) links_[fd].sdp = sdp;
}

void ClassicDevice::Serve(int fd, Link& link) {
    // While echo is still pending, the link only writes, so bytes leave in order and the peer's
    // further data waits in the socket.
    if (!link.pending.empty()) {
        const ssize_t n = send(fd, link.pending.data(), link.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // On EAGAIN the rest is kept for the next POLLOUT, and any other send error drops the
        // link. Example: with 10 bytes pending and 4 sent, the last 6 remain.
        if (n < 0 && errno != EAGAIN) return Drop(fd);
        if (n > 0) link.pending.erase(link.pending.begin(), link.pending.begin() + n);
        return;
    }
    uint8_t buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) return;
    // A zero return means the peer closed, so the link is dropped just as on an error.
    if (n <= 0) return Drop(fd);
    if (link.sdp) {
        ++sdp_requests_;
        // An SDP link gets the answer to its request; an RFCOMM link gets back exactly what it
        // sent.
        link.pending = AnswerSdp(records_, buffer, static_cast<size_t>(n));
    } else {
        link.pending.assign(buffer, buffer + n);
    }
    // Most answers go out at once; the rest waits for room.
    const ssize_t sent = send(fd, link.pending.data(), link.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN) return Drop(fd);
    if (sent > 0) link.pending.erase(link.pending.begin(), link.pending.begin() + sent);
}

void ClassicDevice::Drop(int fd) {
    // After the erase, the caller's Link reference is dead, so every caller returns right after
    // Drop.
    close(fd);
    links_.erase(fd);
}

}  // namespace bluezsim
