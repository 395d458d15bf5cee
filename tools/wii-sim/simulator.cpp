/*
 * Runs a Controller behind a listening Unix sequenced-packet socket on a thread of its own. The
 * constructor binds the socket, creates an eventfd and starts Loop. Other threads never touch the
 * controller directly: under lock_ they queue work in changes_ or set gone_ or stop_, then write
 * the eventfd so Loop's poll returns. After each poll, Loop holds lock_ while it accepts one
 * client, hands each received packet to Controller::Receive and sends the replies, applies queued
 * changes, and sends data reports on the rate's schedule. The destructor stops and joins the
 * thread before closing the descriptors.
 */
#include "tools/wii-sim/simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace wiisim {

namespace {

std::system_error LastError(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Simulator::Simulator(std::string path, double rateHz, OutputObserver observer)
    : path_(std::move(path)), rateHz_(rateHz), observer_(std::move(observer)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, hence >=; the memcpy copies that zero too.
    if (path_.size() >= sizeof address.sun_path) throw std::system_error(ENAMETOOLONG, std::generic_category(), path_);
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    struct stat info {};
    // Only an existing socket is removed; any other file at the path stays, and bind then fails.
    if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) throw LastError("socket");
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        const auto error = LastError(path_.c_str());
        ::close(listenFd_);
        throw error;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        const auto error = LastError("eventfd");
        ::close(listenFd_);
        ::unlink(path_.c_str());
        throw error;
    }
    thread_ = std::thread([this] { Loop(); });
}

Simulator::~Simulator() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    Wake();
    // Joined before DropClient, so the loop no longer touches clientFd_.
    thread_.join();
    DropClient();
    // After Gone the loop has already closed and unlinked the listener and set listenFd_ to -1, so
    // this is skipped.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
    ::close(wakeFd_);
}

void Simulator::Wake() {
    const std::uint64_t one = 1;
    // Adds one to the eventfd counter. The loop's read resets it, so several wakes before the loop
    // runs cause a single wakeup.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void Simulator::Change(const std::function<void(Controller&)>& change) {
    {
        std::lock_guard guard(lock_);
        changes_.push_back(change);
    }
    Wake();
}

void Simulator::Plug(Extension extension) {
    Change([this, extension](Controller& controller) {
        controller.Plug(extension);
        // Queued in pending_, so the status report goes out after all queued changes are applied
        // and before the data report.
        pending_.push_back(controller.StatusReport());
    });
}

void Simulator::Gone() {
    {
        std::lock_guard guard(lock_);
        gone_ = true;
    }
    Wake();
}

bool Simulator::Connected() const {
    std::lock_guard guard(lock_);
    return clientFd_ >= 0;
}

std::vector<Report> Simulator::Received() const {
    std::lock_guard guard(lock_);
    return received_;
}

std::vector<std::uint8_t> Simulator::Memory(std::uint32_t address, std::size_t size) const {
    std::lock_guard guard(lock_);
    return controller_.Memory(address, size);
}

Controller Simulator::Snapshot() const {
    std::lock_guard guard(lock_);
    return controller_;
}

void Simulator::DropClient() {
    if (clientFd_ >= 0) ::close(clientFd_);
    clientFd_ = -1;
}

// Under lock_.
void Simulator::Send(const Report& report) {
    if (clientFd_ < 0) return;
    // On EAGAIN (a full socket) only this report is lost; any other error drops the client.
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (::send(clientFd_, report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) {
        DropClient();
    }
}

void Simulator::Loop() {
    using Clock = std::chrono::steady_clock;
    // Example: 100 Hz gives a 10 ms period.
    const auto period = rateHz_ > 0
                            ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rateHz_))
                            : std::chrono::duration_cast<Clock::duration>(std::chrono::hours(1));
    // Without a rate the period only keeps the arithmetic in range: nothing is sent on time.
    Clock::time_point next = Clock::now() + period;
    for (;;) {
        pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {-1, POLLIN, 0}};
        {
            std::lock_guard guard(lock_);
            // lock_ is released during poll so Change and Gone can queue work meanwhile; poll
            // ignores the -1 fd when there is no client.
            fds[2].fd = clientFd_;
        }
        int timeout = -1;
        if (rateHz_ > 0) {
            timeout =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count());
            if (timeout < 0) timeout = 0;
        }
        // A poll error other than an interrupted call ends the thread.
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR) return;
        std::lock_guard guard(lock_);
        if (stop_) return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        // Checked on every pass, but the listener is closed only once because listenFd_ becomes
        // -1.
        if (gone_) {
            DropClient();
            if (listenFd_ >= 0) {
                ::close(listenFd_);
                ::unlink(path_.c_str());
            }
            listenFd_ = -1;
        }
        if (listenFd_ >= 0 && (fds[1].revents & POLLIN)) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // A second client is accepted and closed at once, so it sees its connection end.
            if (fd >= 0 && clientFd_ >= 0) {
                ::close(fd);
            } else if (fd >= 0) {
                clientFd_ = fd;
            }
        }
        if (clientFd_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            Report report{};
            // A packet longer than 22 bytes is cut to 22. The observer gets the received length,
            // while received_ keeps all 22 bytes, zero-padded.
            const ssize_t n = ::recv(clientFd_, report.data(), report.size(), MSG_DONTWAIT);
            if (n > 0) {
                received_.push_back(report);
                if (observer_) observer_(report.data(), static_cast<std::size_t>(n));
                std::vector<Report> replies;
                controller_.Receive(report.data(), static_cast<std::size_t>(n), replies);
                for (const Report& reply : replies)
                    Send(reply);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                DropClient();
            }
        }
        if (!changes_.empty()) {
            for (const auto& change : changes_)
                change(controller_);
            changes_.clear();
            for (const Report& report : pending_)
                Send(report);
            pending_.clear();
            // One data report follows each batch of changes in any mode, so the client sees the
            // change at once.
            Send(controller_.DataReport());
        }
        if (rateHz_ > 0 && Clock::now() >= next) {
            next += period;
            // If the loop falls more than a period behind, the schedule restarts from now instead
            // of sending a burst to catch up.
            if (Clock::now() > next) next = Clock::now() + period;
            // Periodic reports go out only in a mode other than 0x30, or when the continuous flag
            // is set.
            if (controller_.Mode() != 0x30 || controller_.Continuous()) Send(controller_.DataReport());
        }
    }
}

}  // namespace wiisim
