#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

#include "framework/common/sync_event.h"
#include "platform/stop_request.h"

namespace zorBluetooth {

// The driver's connection to the system bus and the one thread that owns it. The thread runs a
// poll loop over the bus, an eventfd that wakes it for queued work, time-outs, and descriptors
// the driver watches (acquired notification sockets). Everything that touches sd-bus runs on
// that thread; other threads queue work or make calls and wait for their replies.
class CzorSystemBus {
public:
    using Work = std::function<void(sd_bus*)>;
    using Appender = std::function<int(sd_bus_message*)>;
    // Reads a successful reply on the bus thread; its result is the call's.
    using Reader = std::function<std::int32_t(sd_bus_message*)>;
    // Result code and, on success, the reply.
    using Done = std::function<void(std::int32_t, sd_bus_message*)>;

    static constexpr const char* kService = "org.bluez";
    static constexpr std::chrono::milliseconds kFirstRetry{250};
    static constexpr std::chrono::milliseconds kLastRetry{8000};

    CzorSystemBus() = default;
    ~CzorSystemBus();
    CzorSystemBus(const CzorSystemBus&) = delete;
    CzorSystemBus& operator=(const CzorSystemBus&) = delete;

    // Connects to the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set) and starts the thread.
    // `attach` runs on the bus thread for each connection: this first one, and every one made
    // again after the connection was lost. `lost` runs there when it is lost, before the bus is
    // tried again: after kFirstRetry, then each time after twice as long up to kLastRetry.
    std::int32_t Start(Work attach, std::function<void()> lost);
    // Ends the thread; calls still waiting get ZOR_ERR_RADIO_NOT_AVAILABLE.
    void Stop();

    bool OnBusThread() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }

    // Any thread; dropped once stopped.
    void Post(Work work);
    // Not the bus thread: runs `work` there and waits for it; false when the bus is stopped.
    bool Run(const Work& work);

    // Not the bus thread: a method call to the stack's service, waited for; its reply read by
    // `read` (may be empty) on the bus thread. The time-out is the call's own. A stop request of
    // the program, or `cancel` when given and set, ends the wait at once with
    // ZOR_ERR_LOCAL_HOST_TERMINATED; the call still goes out.
    std::int32_t Call(const std::string& path, const char* interface, const char* member, const Appender& append,
                      const Reader& read, std::chrono::milliseconds timeout,
                      zorSync::CzorManualResetEvent* cancel = nullptr);

    // Bus thread only from here; while the connection is lost, calls fail with
    // ZOR_ERR_RADIO_NOT_AVAILABLE and no match can be added.
    void CallAsync(const std::string& path, const char* interface, const char* member, const Appender& append,
                   Done done, std::chrono::milliseconds timeout);
    // A match rule; `handler` gets each signal it matches. Null when it could not be added.
    sd_bus_slot* AddMatch(const std::string& rule, sd_bus_message_handler_t handler, void* userdata);
    // `readable` runs when the descriptor has input or hung up; the caller keeps the descriptor.
    void WatchFd(int fd, std::function<void(short events)> readable);
    void UnwatchFd(int fd);
    std::uint64_t AddTimer(std::chrono::milliseconds delay, std::function<void()> due);
    void CancelTimer(std::uint64_t id);
    // Null while the connection is lost.
    sd_bus* Bus() const noexcept { return bus_; }

private:
    struct PendingCall {
        CzorSystemBus* Owner;
        sd_bus_slot* Slot;
        Done Finished;
    };
    struct Timer {
        std::chrono::steady_clock::time_point Due;
        std::function<void()> Work;
    };

    static int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    void Loop();
    void Process();
    void Lose();
    void RetryLater();
    void Reconnect();
    void RunQueued();
    void RunTimers();
    int PollTimeout() const;
    void FailPending();

    sd_bus* bus_ = nullptr;
    int wakeFd_ = -1;
    std::thread thread_;
    Work attach_;
    std::function<void()> lost_;
    // Bus thread.
    bool stopping_ = false;
    bool ready_ = false;                                  // the bus has taken the connection up
    std::chrono::milliseconds retryDelay_ = kFirstRetry;  // until the next try, once lost
    zorSync::CzorManualResetEvent stopRequest_{platform::StopRequest()};

    std::mutex queueLock_;
    std::vector<Work> queue_;  // guarded by queueLock_
    bool running_ = false;     // guarded by queueLock_

    std::set<PendingCall*> pending_;
    std::map<int, std::shared_ptr<std::function<void(short)>>> watches_;
    std::map<std::uint64_t, Timer> timers_;
    std::uint64_t nextTimer_ = 1;
};

}  // namespace zorBluetooth
