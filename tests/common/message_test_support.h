#pragma once

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/common/broadcaster_worker.h"
#include "framework/common/message_categories.h"
#include "framework/common/message_receiver.h"
#include "platform/device_event_source.h"
#include "tests/support/deadline.h"

namespace messagetest {

using testsupport::kDeadline;

// A message that counts its own destruction.
class ProbeMessage final : public zorCommon::CzorSystemCategoryMessage {
public:
    ProbeMessage(int sequence, std::atomic<int>& destroyed) noexcept
        : CzorSystemCategoryMessage(99), sequence_(sequence), destroyed_(destroyed) {}
    ~ProbeMessage() override { destroyed_.fetch_add(1); }

    int Sequence() const noexcept { return sequence_; }

private:
    const int sequence_;
    std::atomic<int>& destroyed_;
};

// Records what a receiver delivers, and on which thread.
class Sink {
public:
    struct Delivery {
        int sequence;  // -1 for anything but a ProbeMessage
        std::thread::id thread;
        std::uint32_t createTime, queueTime, processTime;
    };

    // Declare the sink before the receiver: the receiver then goes first, after its delivery
    // thread has let go of it, and takes its handler nodes with it.
    void Attach(zorCommon::CzorMessageReceiver& receiver) { receiver.OnMessage.Hook(this, &Sink::OnMessage); }

    // Runs inside the handler after the delivery is recorded.
    std::function<void(Sink&, zorCommon::CzorMessage*)> hook;

    void OnMessage(zorCommon::CzorMessageReceiver*, zorCommon::CzorMessage* message) {
        const auto* probe = dynamic_cast<ProbeMessage*>(message);
        {
            std::lock_guard guard(lock_);
            got_.push_back({probe != nullptr ? probe->Sequence() : -1, std::this_thread::get_id(),
                            message->CreateTime(), message->QueueTime(), message->ProcessTime()});
            changed_.notify_all();
        }
        if (hook) hook(*this, message);
    }

    bool WaitFor(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kDeadline, [&] { return got_.size() >= count; });
    }

    std::vector<Delivery> Got() {
        std::lock_guard guard(lock_);
        return got_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Delivery> got_;
};

// Stands in for udev: tests raise arrivals and removals, the broadcaster's worker reads them.
class FakeDevices {
public:
    static FakeDevices& Get() {
        static FakeDevices devices;
        return devices;
    }

    static std::unique_ptr<platform::DeviceEventSource> Open() { return std::make_unique<Source>(); }

    void Raise(bool arrived, std::string instanceId, std::string portName) {
        std::lock_guard guard(lock_);
        events_.push_back({arrived, std::move(instanceId), std::move(portName)});
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    }

    int Opened() {
        std::lock_guard guard(lock_);
        return opened_;
    }

    // Sources are dropped by the worker thread, possibly after the broadcaster has gone.
    bool WaitUntilLive(int count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kDeadline, [&] { return live_ == count; });
    }

private:
    class Source final : public platform::DeviceEventSource {
    public:
        Source() { Get().Count(+1); }
        ~Source() override { Get().Count(-1); }
        int Fd() const noexcept override { return Get().fd_; }
        bool Next(platform::UsbSerialEvent& event) noexcept override { return Get().Take(event); }
    };

    FakeDevices() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void Count(int change) {
        // Notified under the lock: the waiter may return and the test end right after.
        std::lock_guard guard(lock_);
        live_ += change;
        if (change > 0) ++opened_;
        changed_.notify_all();
    }

    bool Take(platform::UsbSerialEvent& event) {
        std::lock_guard guard(lock_);
        if (events_.empty()) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t got = read(fd_, &count, sizeof count);
            return false;
        }
        event = std::move(events_.front());
        events_.pop_front();
        return true;
    }

    const int fd_;
    std::mutex lock_;
    std::deque<platform::UsbSerialEvent> events_;
    std::condition_variable changed_;
    int live_ = 0;
    int opened_ = 0;
};

// Every test that opens receivers uses the fake device source, so a real device plugged in
// during the run cannot add messages.
class WithFakeDevices : public testing::Test {
protected:
    void SetUp() override { zorCommon::SetDeviceEventSourceFactory(&FakeDevices::Open); }
    void TearDown() override { zorCommon::SetDeviceEventSourceFactory(nullptr); }
};

}  // namespace messagetest
