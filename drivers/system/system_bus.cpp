/*
 * Runs one thread that owns the system bus connection and does all sd-bus work. Start opens the
 * bus and an eventfd, queues `attach` as the first work and starts Loop. Other threads reach that
 * thread by putting work in the locked queue and writing the eventfd; Run and Call wait on the
 * result. Each loop round processes the bus, runs due timers, then polls the eventfd, the bus
 * descriptor and the watched descriptors. When the connection breaks, Lose fails the pending
 * calls, runs `lost` and reconnects on a timer whose delay doubles each time.
 */
#include "drivers/system/system_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "drivers/system/bluez_errors.h"
#include "framework/common/result_codes.h"
#include "framework/common/waitable_sync_object.h"
#include "platform/thread_check.h"

namespace zorBluetooth {

// Stop returns at once when the thread never started, so destroying an unstarted bus is harmless.
CzorSystemBus::~CzorSystemBus() {
    Stop();
}

// On failure nothing is kept: the bus is closed when the eventfd cannot be made, and neither the
// thread nor running_ is set.
std::int32_t CzorSystemBus::Start(Work attach, std::function<void()> lost) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) return TranslateErrno(r);
    // A non-blocking counter: every write adds to it and RunQueued's read resets it, so many Posts
    // between two polls cost one wake-up.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        sd_bus_flush_close_unref(bus);
        return TranslateErrno(errno);
    }
    bus_ = bus;
    attach_ = std::move(attach);
    lost_ = std::move(lost);
    {
        std::lock_guard hold(queueLock_);
        running_ = true;
        // Queued under the lock before the thread exists, so `attach` is the first work the thread
        // runs, ahead of anything posted after Start returns.
        queue_.push_back(attach_);
    }
    thread_ = std::thread([this] { Loop(); });
    std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    return ZOR_ERR_SUCCESS;
}

void CzorSystemBus::Stop() {
    if (!thread_.joinable()) return;
    // stopping_ is set by queued work, so it is only seen on the bus thread. Work queued ahead of
    // it still runs, and the loop ends after that round.
    Post([this](sd_bus*) { stopping_ = true; });
    thread_.join();
    {
        std::lock_guard hold(queueLock_);
        running_ = false;
        // Clearing destroys the work still queued. For Run this drops the last reference to its
        // promise, so a waiting caller gets false instead of hanging.
        queue_.clear();
    }
    close(wakeFd_);
    wakeFd_ = -1;
    // sd_bus_flush_close_unref returns null, so bus_ reads as lost after a stop.
    bus_ = sd_bus_flush_close_unref(bus_);
}

void CzorSystemBus::Post(Work work) {
    {
        std::lock_guard hold(queueLock_);
        if (!running_) return;
        queue_.push_back(std::move(work));
    }
    const std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
}

// `work` is captured by reference; this is valid because the caller waits here until the work has
// run or been dropped.
bool CzorSystemBus::Run(const Work& work) {
    VONDREL_THREAD_CONTRACT(!OnBusThread(), "not the bus thread, which it waits for");
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard hold(queueLock_);
        if (!running_) return false;
    }
    // The promise is kept alive by the queued work; a stopping bus drops it and breaks the future.
    Post([done, &work](sd_bus* bus) {
        work(bus);
        done->set_value();
    });
    // Only the queued copy keeps the promise now. Without this reset, a dropped work item would
    // leave the future unbroken and get() would block forever.
    done.reset();
    try {
        finished.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

std::int32_t CzorSystemBus::Call(const std::string& path, const char* interface, const char* member,
                                 const Appender& append, const Reader& read, std::chrono::milliseconds timeout,
                                 zorSync::CzorManualResetEvent* cancel) {
    VONDREL_THREAD_CONTRACT(!OnBusThread(), "not the bus thread, which it waits for");
    // Shared with the reply callback, so a reply that arrives after the caller has given up still
    // writes into live memory.
    struct Answer {
        zorSync::CzorManualResetEvent Given{std::make_shared<platform::Event>(true)};
        std::int32_t Result = ZOR_ERR_RADIO_NOT_AVAILABLE;
        bool Abandoned = false;  // bus thread
    };
    auto answer = std::make_shared<Answer>();
    // Run waits only until the call is sent, not for its reply. CallAsync may call back at once
    // (no bus, bad arguments), and then Given is already set.
    const bool queued = Run([&](sd_bus*) {
        CallAsync(
            path, interface, member, append,
            [answer, read](std::int32_t code, sd_bus_message* reply) {
                if (answer->Abandoned) return;
                if (code == ZOR_ERR_SUCCESS && read) code = read(reply);
                answer->Result = code;
                answer->Given.Set();
            },
            timeout);
    });
    if (!queued) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    // The order sets the indices: Given is index 0, so kWaitSignalled means the reply arrived.
    // With no `cancel`, the count 2 leaves out the null entry.
    zorSync::CzorWaitableSyncObject* const ends[] = {&answer->Given, &stopRequest_, cancel};
    if (zorSync::WaitForAny(cancel != nullptr ? 3 : 2, ends) == zorSync::kWaitSignalled) return answer->Result;
    // Given up: a late reply must not reach `read`, whose caller is gone. The bus thread takes the
    // reply and this in turn, so after this one the reply is either in or never read.
    Run([&](sd_bus*) { answer->Abandoned = true; });
    // The reply may have landed between the wait and the abandonment; its result is used rather
    // than reporting termination.
    return answer->Given.Wait(0) == zorSync::kWaitSignalled ? answer->Result : ZOR_ERR_LOCAL_HOST_TERMINATED;
}

void CzorSystemBus::CallAsync(const std::string& path, const char* interface, const char* member,
                              const Appender& append, Done done, std::chrono::milliseconds timeout) {
    // `done` runs exactly once for each call: here at once on failure, or later from OnReply or
    // FailPending.
    VONDREL_THREAD_CONTRACT(OnBusThread(), "bus thread only");
    if (bus_ == nullptr) {
        done(ZOR_ERR_RADIO_NOT_AVAILABLE, nullptr);
        return;
    }
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &call, kService, path.c_str(), interface, member);
    if (r >= 0 && append) r = append(call);
    if (r < 0) {
        sd_bus_message_unref(call);
        done(TranslateErrno(r), nullptr);
        return;
    }
    // Heap-held until OnReply or FailPending deletes it. The slot is kept so that a lost bus can
    // release the call.
    auto* pending = new PendingCall{this, nullptr, std::move(done)};
    // sd-bus takes microseconds: a 10 s time-out becomes 10,000,000.
    const auto usec =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    r = sd_bus_call_async(bus_, &pending->Slot, call, &CzorSystemBus::OnReply, pending, usec);
    sd_bus_message_unref(call);
    if (r < 0) {
        // Taken out before the delete, so the callback does not run from freed memory.
        Done finished = std::move(pending->Finished);
        delete pending;
        finished(TranslateErrno(r), nullptr);
        return;
    }
    pending_.insert(pending);
}

// The entry is erased and freed before `finished` runs, so a callback that makes new calls or
// triggers FailPending never meets it again.
int CzorSystemBus::OnReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* pending = static_cast<PendingCall*>(userdata);
    pending->Owner->pending_.erase(pending);
    Done finished = std::move(pending->Finished);
    sd_bus_slot_unref(pending->Slot);
    delete pending;
    // A time-out also arrives here as an error reply, so it goes through TranslateBusError.
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        finished(TranslateBusError(error->name != nullptr ? error->name : "",
                                   error->message != nullptr ? error->message : ""),
                 nullptr);
    } else {
        finished(ZOR_ERR_SUCCESS, reply);
    }
    return 0;
}

sd_bus_slot* CzorSystemBus::AddMatch(const std::string& rule, sd_bus_message_handler_t handler, void* userdata) {
    VONDREL_THREAD_CONTRACT(OnBusThread(), "bus thread only");
    sd_bus_slot* slot = nullptr;
    if (bus_ == nullptr) return nullptr;
    // Added asynchronously so the loop does not block on the bus daemon. The caller owns the slot,
    // and unreferencing it removes the match.
    if (sd_bus_add_match_async(bus_, &slot, rule.c_str(), handler, nullptr, userdata) < 0) return nullptr;
    return slot;
}

void CzorSystemBus::WatchFd(int fd, std::function<void(short)> readable) {
    VONDREL_THREAD_CONTRACT(OnBusThread(), "bus thread only");
    // A second WatchFd on the same descriptor replaces its handler. The shared_ptr lets Loop keep
    // a handler alive while it runs.
    watches_[fd] = std::make_shared<std::function<void(short)>>(std::move(readable));
}

void CzorSystemBus::UnwatchFd(int fd) {
    VONDREL_THREAD_CONTRACT(OnBusThread(), "bus thread only");
    watches_.erase(fd);
}

std::uint64_t CzorSystemBus::AddTimer(std::chrono::milliseconds delay, std::function<void()> due) {
    VONDREL_THREAD_CONTRACT(OnBusThread(), "bus thread only");
    // Ids start at 1 and only rise, so a cancelled id never matches a later timer.
    const std::uint64_t id = nextTimer_++;
    timers_[id] = Timer{std::chrono::steady_clock::now() + delay, std::move(due)};
    return id;
}

void CzorSystemBus::CancelTimer(std::uint64_t id) {
    VONDREL_THREAD_CONTRACT(OnBusThread(), "bus thread only");
    timers_.erase(id);
}

void CzorSystemBus::RunQueued() {
    std::uint64_t count = 0;
    (void)!read(wakeFd_, &count, sizeof count);
    std::vector<Work> work;
    {
        std::lock_guard hold(queueLock_);
        // The queue is swapped out so the work runs without the lock. Work that posts more lands
        // in the next batch.
        work.swap(queue_);
    }
    for (Work& item : work)
        item(bus_);
}

void CzorSystemBus::RunTimers() {
    const auto now = std::chrono::steady_clock::now();
    // Due ids are collected first, and each one is looked up again. A timer may add or cancel
    // others, and one cancelled by an earlier timer is skipped.
    std::vector<std::uint64_t> due;
    for (const auto& [id, timer] : timers_) {
        if (timer.Due <= now) due.push_back(id);
    }
    for (const std::uint64_t id : due) {
        const auto found = timers_.find(id);
        if (found == timers_.end()) continue;
        std::function<void()> work = std::move(found->second.Work);
        // The timer is removed before it runs, so it can add a new timer, as RetryLater does.
        timers_.erase(found);
        work();
    }
}

int CzorSystemBus::PollTimeout() const {
    std::int64_t ms = -1;
    std::uint64_t usec = 0;
    // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC time. It is rounded up to whole
    // milliseconds: 1,500 µs left gives (1500+999)/1000 = 2 ms, so poll never wakes early and
    // spins.
    if (bus_ != nullptr && sd_bus_get_timeout(bus_, &usec) > 0 && usec != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + now.tv_nsec / 1000;
        ms = usec > nowUsec ? static_cast<std::int64_t>((usec - nowUsec + 999) / 1000) : 0;
    }
    if (!timers_.empty()) {
        auto first = std::chrono::steady_clock::time_point::max();
        for (const auto& [id, timer] : timers_)
            first = std::min(first, timer.Due);
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(first - std::chrono::steady_clock::now()).count();
        const std::int64_t timerMs = std::max<std::int64_t>(0, left);
        ms = ms < 0 ? timerMs : std::min(ms, timerMs);
    }
    // -1 (nothing due) stays -1, since min(-1, 60000) = -1, so poll waits without limit. Any set
    // time is capped at one minute.
    return static_cast<int>(std::min<std::int64_t>(ms, 60000));
}

void CzorSystemBus::FailPending() {
    // Swapped out first, so a callback that issues a new call adds it to a fresh set instead of
    // the one being walked.
    std::set<PendingCall*> pending;
    pending.swap(pending_);
    for (PendingCall* call : pending) {
        sd_bus_slot_unref(call->Slot);
        call->Finished(ZOR_ERR_RADIO_NOT_AVAILABLE, nullptr);
        delete call;
    }
}

void CzorSystemBus::Process() {
    int r = 0;
    // sd_bus_process returns above zero while it has more to do, zero when done and below zero
    // when the connection failed.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) {
        Lose();
    } else if (!ready_ && sd_bus_is_ready(bus_) > 0) {
        // Once a connection is up, the retry delay starts again from kFirstRetry for the next
        // loss.
        ready_ = true;
        retryDelay_ = kFirstRetry;
    }
}

// The bus went away (its daemon stopped or restarted): what waited on the connection fails, and
// the bus is tried again later; queued work and descriptors go on meanwhile.
void CzorSystemBus::Lose() {
    FailPending();
    if (lost_) lost_();
    // After this bus_ is null, so CallAsync fails at once and AddMatch returns null until
    // Reconnect succeeds.
    bus_ = sd_bus_flush_close_unref(bus_);
    ready_ = false;
    RetryLater();
}

void CzorSystemBus::RetryLater() {
    // The current delay is used, then doubled up to the cap: 250, 500, 1000, 2000, 4000, 8000,
    // 8000 ms, and so on.
    AddTimer(retryDelay_, [this] { Reconnect(); });
    retryDelay_ = std::min(retryDelay_ * 2, kLastRetry);
}

void CzorSystemBus::Reconnect() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        RetryLater();
        return;
    }
    bus_ = bus;
    // ready_ stays false until Process sees the new bus ready, so a connection that fails again at
    // once keeps the longer delay.
    if (attach_) attach_(bus_);
}

void CzorSystemBus::Loop() {
    std::vector<pollfd> fds;
    std::vector<int> watched;
    while (!stopping_) {
        if (bus_ != nullptr) Process();
        RunTimers();
        fds.clear();
        watched.clear();
        // fds[0] is always the eventfd, fds[1] is the bus while connected, and the rest follow
        // `watched` in the same order.
        fds.push_back({wakeFd_, POLLIN, 0});
        const bool connected = bus_ != nullptr;
        if (connected) {
            const int events = sd_bus_get_events(bus_);
            // sd_bus_get_events says whether sd-bus wants to read, write or both. POLLIN is the
            // fallback when it reports nothing.
            fds.push_back({sd_bus_get_fd(bus_), static_cast<short>(events > 0 ? events : POLLIN), 0});
        }
        for (const auto& [fd, handler] : watches_) {
            fds.push_back({fd, POLLIN, 0});
            watched.push_back(fd);
        }
        const int ready = poll(fds.data(), fds.size(), PollTimeout());
        // EINTR just starts the next round; any other poll failure ends the thread.
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) RunQueued();
        const std::size_t first = connected ? 2 : 1;
        for (std::size_t i = first; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            // Looked up again because a handler run earlier in this round may have stopped
            // watching this descriptor.
            const auto found = watches_.find(watched[i - first]);
            if (found == watches_.end()) continue;
            // Kept alive while it runs: a handler may stop watching its own descriptor.
            const std::shared_ptr<std::function<void(short)>> handler = found->second;
            (*handler)(fds[i].revents);
        }
    }
    // Calls still pending fail. Timers and watches are dropped without running.
    FailPending();
    timers_.clear();
    watches_.clear();
}

}  // namespace zorBluetooth
