#include "platform/stop_request.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

namespace platform {
namespace {

// Watches the two signals from a thread of its own without taking them: poll only reports them.
class StopWatch {
public:
    StopWatch() {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGINT);
        sigaddset(&stop, SIGTERM);
        signals_ = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
        quit_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (signals_ < 0 || quit_ < 0) return;
        // The watcher takes no signal itself: with all of them blocked there, a signal that some
        // other thread accepts goes to that thread as before.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            thread_ = std::thread([this] { Watch(); });
        } catch (const std::system_error&) {
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    ~StopWatch() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            (void)!write(quit_, &one, sizeof one);
            thread_.join();
        }
        if (signals_ >= 0) close(signals_);
        if (quit_ >= 0) close(quit_);
    }

    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    const std::shared_ptr<Event> event = std::make_shared<Event>(true);
    std::atomic<bool> requested{false};

private:
    void Watch() {
        pollfd fds[2] = {{signals_, POLLIN, 0}, {quit_, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Once set there is nothing more to watch for; the signal stays pending, so polling
            // on would spin.
            if (fds[0].revents != 0) {
                requested.store(true, std::memory_order_relaxed);
                event->Set();
            }
            return;
        }
    }

    int signals_ = -1;
    int quit_ = -1;
    std::thread thread_;
};

StopWatch& TheWatch() {
    static StopWatch watch;
    return watch;
}

}  // namespace

std::shared_ptr<Event> StopRequest() {
    return TheWatch().event;
}

bool StopRequested() {
    return TheWatch().requested.load(std::memory_order_relaxed);
}

}  // namespace platform
