#include "app/headless/signal_loop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/message_pump.h"
#include "platform/stop_request.h"

namespace vondrel {

SignalLoop::SignalLoop() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    if (const int error = pthread_sigmask(SIG_BLOCK, &stop, &previousMask_); error != 0) {
        throw std::system_error(error, std::generic_category(), "blocking SIGINT and SIGTERM");
    }
    signalFd_ = ::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) {
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw std::system_error(error, std::generic_category(), "watching SIGINT and SIGTERM");
    }
    // Starts the watch that tells, without a system call, that a stop signal waits.
    platform::StopRequested();
}

SignalLoop::~SignalLoop() {
    // A stop signal that came while the command was ending is taken here: unblocked, it would end
    // the process by its default action instead of the command's own exit status.
    TakeStopSignals();
    ::close(signalFd_);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

bool SignalLoop::Wait(Clock::time_point until) {
    if (stopped_ || (platform::StopRequested() && TakeStopSignals())) return false;
    // What was delivered may have changed what the caller waits for, and `until` with it: the
    // caller decides again before any sleep.
    if (platform::PumpMessages() > 0) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    std::array<pollfd, 2> fds{{{signalFd_, POLLIN, 0}, {platform::MessageWakeFd(), POLLIN, 0}}};
    // Capped, so that a far deadline cannot overflow; the callers wait again.
    const int timeoutMs = static_cast<int>(std::clamp<decltype(left)>(left, 0, 60000));
    if (::poll(fds.data(), fds.size(), timeoutMs) > 0 && fds[0].revents != 0 && TakeStopSignals()) return false;
    platform::PumpMessages();
    return true;
}

bool SignalLoop::StopRequested() {
    return stopped_ || TakeStopSignals();
}

bool SignalLoop::TakeStopSignals() {
    signalfd_siginfo info;
    while (::read(signalFd_, &info, sizeof(info)) == sizeof(info))
        stopped_ = true;
    // Taken here, the signal no longer waits where the drivers' own waits look for it.
    if (stopped_) platform::StopRequest()->Set();
    return stopped_;
}

bool SignalLoop::WaitUntil(Clock::time_point until) {
    while (Clock::now() < until) {
        if (!Wait(until)) return false;
    }
    return !stopped_;
}

}  // namespace vondrel
