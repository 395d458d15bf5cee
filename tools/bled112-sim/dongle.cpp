/*
 * Runs a simulated dongle on a thread of its own. The constructor opens a pseudo-terminal port and
 * a wake eventfd, then starts Run. Run holds mutex_ except while it sleeps in ppoll on three
 * descriptors: the eventfd, the port's watch descriptor and the pty master. Each pass checks
 * whether a host is attached, reads host bytes into the frame parser, lets the engine advance
 * time, executes complete frames and writes the outbox back under the split and coalesce settings.
 * Public members take the same mutex, call the engine with the current time and write the eventfd
 * so the loop recomputes its poll set and deadline. Threads in WaitUntil are woken through
 * changed_ whenever the engine's change counter moves.
 */
#include "tools/bled112-sim/dongle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "tools/bled112-sim/bgapi.h"

namespace bled112sim {

Dongle::Dongle(DongleOptions options)
    : options_(std::move(options)), engine_(options_.address, options_.max_connections) {
    // This check runs before the port, the eventfd and the thread exist, so a rejected option
    // leaves nothing to release. engine_ has already been built by then, with no connection slots.
    if (options_.max_connections == 0) throw std::invalid_argument("a dongle has at least one connection");
    port_ = std::make_unique<PtyPort>(options_.link_path);
    path_ = port_->path();
    // The eventfd is non-blocking so that Wake never blocks, and so that the drain reads in Run
    // and SleepThroughStall return at once.
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    // The thread starts last, once every member that Run reads has been set up.
    thread_ = std::thread([this] { Run(); });
}

// stopping_ is set under the lock so Run sees it at its next loop check. Wake then cuts short a
// ppoll that may be waiting with no timeout. The join comes before close so the thread never polls
// a closed descriptor.
Dongle::~Dongle() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Wake();
    thread_.join();
    close(wake_);
}

// This adds 1 to the eventfd counter. Several wakes before one drain merge into a single readable
// event, which is all the loop needs.
void Dongle::Wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

// The lock is released only around ppoll, so members called from other threads run between passes
// and never during Service.
void Dongle::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // While stalled nothing is serviced. The continue sends control back to the stopping_
        // check after every sleep.
        if (SleepThroughStall(lock)) continue;
        const Time now = Clock::now();
        Service(now);
        // Waiters are notified only when the engine's counter moved since the last notification,
        // so an idle pass does not wake them.
        if (engine_.changes() != notified_) {
            notified_ = engine_.changes();
            changed_.notify_all();
        }

        // Entries with descriptor -1 are ignored by ppoll. With no port, or no host attached,
        // those slots stay inert and the array keeps its fixed size of 3.
        pollfd fds[3] = {{wake_, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        PtyPort* polled = port_.get();
        if (polled != nullptr) {
            fds[1] = {polled->watch(), POLLIN, 0};
            if (attached_) {
                // POLLIN is asked only while the parser has room, and POLLOUT only when a write is
                // allowed now. Otherwise a readable or writable master would end every ppoll at
                // once without anything being done, and the loop would spin.
                const short events =
                    static_cast<short>((parser_.Space() > 0 ? POLLIN : 0) | (WriteWanted(now) ? POLLOUT : 0));
                fds[2] = {polled->master(), events, 0};
            }
        }
        // Time::max means nothing is due, and the null timeout below then waits until a descriptor
        // fires. A deadline at or before now leaves timeout at zero, so ppoll only checks the
        // descriptors. Example: a deadline 1.5 s away gives 1500000000 ns, which becomes {1,
        // 500000000}.
        const Time deadline = Deadline(now);
        timespec timeout{};
        if (deadline > now) {
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
            timeout = {static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        }

        lock.unlock();
        ppoll(fds, 3, deadline == Time::max() ? nullptr : &timeout, nullptr);
        lock.lock();

        // Draining the counter keeps the next ppoll from returning at once on an old wake.
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] const ssize_t drained = read(wake_, &count, sizeof count);
        }
        // The poll results are used only if Unplug or Replug did not replace the port while the
        // lock was released.
        if (polled != nullptr && polled == port_.get()) {
            if (fds[1].revents & POLLIN) {
                polled->DrainWatch();
                recheck_host_ = true;
            }
            if (fds[2].revents & (POLLHUP | POLLERR)) recheck_host_ = true;
        }
    }
}

// After one sleep it returns true. The caller loops back, so a stall that another Stall call
// extended, or a stop, is seen on the next pass.
bool Dongle::SleepThroughStall(std::unique_lock<std::mutex>& lock) {
    if (!stalled_until_) return false;
    const Time now = Clock::now();
    if (now >= *stalled_until_) {
        stalled_until_.reset();
        // Whatever the host did with the port meanwhile is seen now, as the host left it.
        recheck_host_ = true;
        return false;
    }
    // The remaining stall time is split into seconds and nanoseconds, the same way as in Run. A
    // Wake ends the sleep early.
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*stalled_until_ - now).count();
    const timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    pollfd wake{wake_, POLLIN, 0};
    lock.unlock();
    ppoll(&wake, 1, &timeout, nullptr);
    lock.lock();
    if (wake.revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] const ssize_t drained = read(wake_, &count, sizeof count);
    }
    return true;
}

// Steps run in this order: attach state, input, time, commands, output. While no host is attached
// the outbox is emptied each pass, so output produced meanwhile never reaches a later host.
void Dongle::Service(Time now) {
    if (port_ && recheck_host_) {
        recheck_host_ = false;
        UpdateHost(port_->HostAttached());
    }
    if (attached_) ReadHost();
    // Time first: a late response released now lets the command waiting behind it run.
    engine_.Tick(now);
    ExecuteFrames(now);
    if (attached_) {
        WriteHost(now);
    } else {
        engine_.outbox().Clear();
    }
}

// A host that closes the port takes its half-sent command with it and gets nothing of what was
// meant for it: the next host to open the port starts on a clean stream.
void Dongle::UpdateHost(bool attached) {
    // A repeat of the current state is ignored, so rechecks triggered by the watch descriptor or a
    // hang-up do not reset a live stream.
    if (attached == attached_) return;
    attached_ = attached;
    engine_.SetHostAttached(attached);
    if (!attached) {
        parser_.Reset();
        partial_since_.reset();
        pending_since_.reset();
        engine_.outbox().Clear();
        if (port_) port_->Discard();
    }
}

// Reading goes on until the parser is full or the port returns 0 (nothing more for now). A
// negative count detaches the host, which also resets the parser.
void Dongle::ReadHost() {
    while (parser_.Space() > 0) {
        const ssize_t count = port_->Read(parser_.WriteArea());
        if (count == 0) return;
        if (count < 0) return UpdateHost(false);
        parser_.Commit(static_cast<size_t>(count));
    }
}

// One command at a time: while a late response is held back, the next command waits. A command
// left incomplete for a second is dropped with a protocol error, as the dongle's parser does.
void Dongle::ExecuteFrames(Time now) {
    // While the engine is busy, complete frames stay in the parser and run on a later pass, once
    // the held response has been released by Tick.
    while (!engine_.Busy()) {
        const auto frame = parser_.Next();
        if (!frame) break;
        engine_.Execute(*frame, now);
        partial_since_.reset();
    }
    // The one-second clock runs only while the engine is idle and the parser holds part of a
    // frame. It counts from the first pass that saw the partial frame, not from its first byte.
    // Example: partial bytes seen at t=0 and still there at a pass at t=1.0 s lead to a reset and
    // one kTimeout protocol error.
    if (engine_.Busy() || !parser_.HasPartial()) {
        partial_since_.reset();
    } else if (!partial_since_) {
        partial_since_ = now;
    } else if (now - *partial_since_ >= kCommandTimeout) {
        parser_.Reset();
        partial_since_.reset();
        engine_.SendProtocolError(bgapi::kTimeout);
    }
}

// next_write_ holds back the next piece while a split pause runs. With coalescing on, output waits
// coalesce_ from when the backlog was first seen. Example: a window of 50 ms and a backlog pending
// since t=100 ms allow writing from t=150 ms.
bool Dongle::WriteWanted(Time now) const {
    if (!attached_ || engine_.outbox().Backlog() == 0 || now < next_write_) return false;
    return coalesce_.count() == 0 || (pending_since_ && now >= *pending_since_ + coalesce_);
}

void Dongle::WriteHost(Time now) {
    Outbox& out = engine_.outbox();
    if (out.Backlog() == 0) {
        pending_since_.reset();
        return;
    }
    // pending_since_ marks when the current backlog was first seen. It is cleared only once the
    // backlog has fully drained, so the coalesce window measures from the oldest unsent byte.
    if (!pending_since_) pending_since_ = now;
    while (out.Backlog() > 0 && WriteWanted(now)) {
        auto bytes = out.Pending();
        // Example: with split_bytes_ 4 and 10 bytes pending, 4 bytes are written. next_write_ then
        // moves to now plus the pause, and WriteWanted stops the loop until that time.
        if (split_bytes_ > 0 && bytes.size() > split_bytes_) bytes = bytes.first(split_bytes_);
        const ssize_t count = port_->Write(bytes);
        if (count < 0) return UpdateHost(false);
        // A count of 0 means the pty accepted nothing. The rest waits for POLLOUT on a later pass.
        if (count == 0) return;
        out.Consume(static_cast<size_t>(count));
        if (split_bytes_ > 0) next_write_ = now + split_pause_;
    }
    if (out.Backlog() == 0) pending_since_.reset();
}

// The result is the earliest of three times: the engine's next event, the timeout for a partial
// frame, and the moment a held-back write becomes allowed. Run turns it into the ppoll timeout.
Dongle::Time Dongle::Deadline(Time now) const {
    Time deadline = engine_.NextDeadline();
    if (partial_since_) deadline = std::min(deadline, *partial_since_ + kCommandTimeout);
    if (attached_ && engine_.outbox().Backlog() > 0 && !WriteWanted(now)) {
        Time resume = next_write_;
        if (coalesce_.count() > 0 && pending_since_) resume = std::max(resume, *pending_since_ + coalesce_);
        // A resume time already past is skipped, because WriteWanted being false then has another
        // cause (no coalesce start yet), and a deadline of now would make the loop spin.
        if (resume > now) deadline = std::min(deadline, resume);
    }
    return deadline;
}

std::string Dongle::port_path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

// Each simulation control follows the same pattern: it locks, passes Clock::now() to the engine,
// and wakes the loop so that new output or timers are picked up at once. Exceptions from the
// engine leave through the lock_guard, which unlocks.
void Dongle::AddDevice(DeviceConfig device) {
    std::lock_guard lock(mutex_);
    engine_.AddDevice(std::move(device), Clock::now());
    Wake();
}

void Dongle::RemoveDevice(uint64_t address) {
    std::lock_guard lock(mutex_);
    engine_.RemoveDevice(address, Clock::now());
    Wake();
}

void Dongle::ConfigureStream(uint64_t address, const simdevices::Stream& config) {
    std::lock_guard lock(mutex_);
    engine_.ConfigureStream(address, config, Clock::now());
    Wake();
}

void Dongle::SetBatteryLevel(uint64_t address, uint8_t level) {
    std::lock_guard lock(mutex_);
    engine_.SetBatteryLevel(address, level, Clock::now());
    Wake();
}

void Dongle::SetCharging(uint64_t address, bool charging) {
    std::lock_guard lock(mutex_);
    engine_.SetCharging(address, charging, Clock::now());
    Wake();
}

bool Dongle::SendEmptyNotification(uint64_t address, uint16_t characteristic) {
    std::lock_guard lock(mutex_);
    const bool sent = engine_.SendEmptyNotification(address, characteristic, Clock::now());
    Wake();
    return sent;
}

bool Dongle::DisconnectDevice(uint64_t address, uint16_t reason) {
    std::lock_guard lock(mutex_);
    const bool disconnected = engine_.DisconnectDevice(address, reason, Clock::now());
    Wake();
    return disconnected;
}

uint8_t Dongle::ConnectUnsolicited(uint64_t address) {
    std::lock_guard lock(mutex_);
    const uint8_t handle = engine_.ConnectUnsolicited(address, Clock::now());
    Wake();
    return handle;
}

// There is no Wake here, since nothing new is due; the delay applies to procedures started later.
void Dongle::SetAttDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    engine_.SetAttDelay(delay);
}

std::vector<CommandRecord> Dongle::Commands() const {
    std::lock_guard lock(mutex_);
    return {engine_.commands().begin(), engine_.commands().end()};
}

std::vector<WriteRecord> Dongle::Writes() const {
    std::lock_guard lock(mutex_);
    return {engine_.writes().begin(), engine_.writes().end()};
}

uint64_t Dongle::NotificationsSent(uint64_t address, uint16_t characteristic) const {
    std::lock_guard lock(mutex_);
    return engine_.NotificationsSent(address, characteristic);
}

std::optional<uint8_t> Dongle::ConnectionOf(uint64_t address) const {
    std::lock_guard lock(mutex_);
    return engine_.ConnectionOf(address);
}

std::vector<AdvertisedRecord> Dongle::Advertised() const {
    std::lock_guard lock(mutex_);
    return {engine_.advertised().begin(), engine_.advertised().end()};
}

AdvertisingState Dongle::Advertising() const {
    std::lock_guard lock(mutex_);
    return engine_.advertising();
}

bool Dongle::Scanning() const {
    std::lock_guard lock(mutex_);
    return engine_.Scanning();
}

// The condition runs without the lock, so it may call members that lock mutex_. notified_ is read
// before the condition is evaluated, so a change that happens during the evaluation ends the wait
// at once instead of being missed. A stopping dongle also ends the wait. On timeout the condition
// is checked one last time and that result is returned.
bool Dongle::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
    const Time deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        const uint64_t seen = notified_;
        lock.unlock();
        if (condition()) return true;
        lock.lock();
        if (!changed_.wait_until(lock, deadline, [&] { return notified_ != seen || stopping_; })) {
            lock.unlock();
            return condition();
        }
    }
}

// The armed fault is consumed by a later Execute, so the loop does not need a wake.
void Dongle::Arm(const ResponseFault& fault) {
    std::lock_guard lock(mutex_);
    engine_.ArmFault(fault);
}

void Dongle::LoseNextResponse(uint16_t command) {
    Arm({.kind = ResponseFault::Kind::kLose, .command = command});
}

void Dongle::DelayNextResponse(std::chrono::milliseconds delay, uint16_t command) {
    Arm({.kind = ResponseFault::Kind::kDelay, .command = command, .delay = delay});
}

void Dongle::ProtocolErrorOnNext(uint16_t reason, uint16_t command) {
    Arm({.kind = ResponseFault::Kind::kProtocolError, .command = command, .reason = reason});
}

void Dongle::ResizeNextResponse(size_t length, uint16_t command) {
    Arm({.kind = ResponseFault::Kind::kResize, .command = command, .length = length});
}

void Dongle::LeaveProcedureIncomplete(uint16_t command) {
    Arm({.kind = ResponseFault::Kind::kNoCompletion, .command = command});
}

void Dongle::DropLinkDuringProcedure(uint16_t reason, uint16_t command) {
    Arm({.kind = ResponseFault::Kind::kDropLink, .command = command, .reason = reason});
}

void Dongle::SendProtocolError(uint16_t reason) {
    std::lock_guard lock(mutex_);
    engine_.SendProtocolError(reason);
    Wake();
}

void Dongle::SplitWrites(size_t bytes, std::chrono::microseconds pause) {
    std::lock_guard lock(mutex_);
    split_bytes_ = bytes;
    split_pause_ = pause;
    Wake();
}

void Dongle::CoalesceWrites(std::chrono::milliseconds window) {
    std::lock_guard lock(mutex_);
    coalesce_ = window;
    Wake();
}

void Dongle::Stall(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    const Time until = Clock::now() + duration;
    // Of two overlapping stalls, the later end wins. Example: at t=0 a stall of 500 ms, then at
    // t=100 ms a stall of 200 ms, still ends at 500 ms.
    if (!stalled_until_ || until > *stalled_until_) stalled_until_ = until;
    Wake();
}

// port_ is reset before UpdateHost, so no Discard is attempted on a closed port. The explicit
// parser reset covers the case where no host was attached. PowerOff then clears links, timers and
// output but keeps bonds.
void Dongle::Unplug() {
    std::lock_guard lock(mutex_);
    port_.reset();
    UpdateHost(false);
    parser_.Reset();
    engine_.PowerOff(Clock::now());
    Wake();
}

void Dongle::Replug() {
    std::lock_guard lock(mutex_);
    // recheck_host_ makes the next pass query the new port for a host, since none may have opened
    // it yet.
    if (port_) throw std::logic_error("the dongle is plugged in");
    port_ = std::make_unique<PtyPort>(options_.link_path);
    path_ = port_->path();
    recheck_host_ = true;
    Wake();
}

}  // namespace bled112sim
