/*
 * Tests the message broadcaster behind CzorMessageReceiver. The broadcaster exists only while at
 * least one receiver is open; it delivers Broadcast and SendTo messages to open receivers and
 * passes on arrival and removal events from a fake device source. Receivers register on Open and
 * unregister on Close. Window-mode receivers get messages when their owning thread pumps, while
 * thread-mode ones get them without the test pumping. Sinks record deliveries, each ProbeMessage
 * counts its destruction into the fixture, and ForeignOwner keeps a receiver on another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/common/hardware_change_message.h"
#include "framework/common/hidden_window.h"
#include "framework/common/message_broadcaster.h"
#include "framework/common/message_receiver.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"
#include "tests/common/message_test_support.h"
#include "tests/support/wait.h"

namespace {

using messagetest::FakeDevices;
using messagetest::ProbeMessage;
using messagetest::Sink;
using testsupport::WaitUntil;
using zorCommon::CzorHardwareChangeMessage;
using zorCommon::CzorMessage;
using zorCommon::CzorMessageReceiver;
using zorCommon::kReceiverThreadMode;
using zorCommon::kReceiverWindowMode;

class Broadcaster : public messagetest::WithFakeDevices {
protected:
    // Raised by each ProbeMessage as it is destroyed, so a test can see when the last reference
    // was released.
    std::atomic<int> destroyed_{0};

    // A probe with only the test's reference.
    ProbeMessage* Probe(int sequence) { return new ProbeMessage(sequence, destroyed_); }
};

// A window-mode receiver owned by a thread of its own, which pumps only when told to.
class ForeignOwner {
public:
    // The thread opens the receiver itself, which makes it the owner, and reports the result
    // through opened_. It then sleeps until asked to pump or quit, and it closes the receiver on
    // the same thread before it exits.
    explicit ForeignOwner(std::int32_t mode = kReceiverWindowMode)
        : thread_([this, mode] {
              sink.Attach(receiver);
              opened_.set_value(receiver.Open(mode));
              std::unique_lock guard(lock_);
              for (;;) {
                  wake_.wait(guard, [&] { return pump_ || quit_; });
                  if (quit_) break;
                  pump_ = false;
                  // The lock is dropped while pumping, so the test thread can set flags without
                  // waiting for delivery to finish.
                  guard.unlock();
                  processed_.set_value(zorCommon::ProcessMessages());
                  guard.lock();
              }
              receiver.Close();
          }) {}
    // quit_ is set under the lock so the wait's predicate sees it, and the join waits for the
    // thread to close the receiver itself.
    ~ForeignOwner() {
        {
            std::lock_guard guard(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Blocks until the thread has opened the receiver. A promise yields its future only once, so
    // this may be called only once.
    std::int32_t Opened() { return opened_.get_future().get(); }
    std::int32_t ProcessMessages() {
        // Each request needs a fresh promise because a promise can be fulfilled only once. It is
        // replaced before pump_ is set, so the thread never fulfils the old one.
        processed_ = std::promise<std::int32_t>();
        std::future<std::int32_t> done = processed_.get_future();
        {
            std::lock_guard guard(lock_);
            pump_ = true;
        }
        wake_.notify_all();
        return done.get();
    }

    Sink sink;
    CzorMessageReceiver receiver;

private:
    std::promise<std::int32_t> opened_;
    std::promise<std::int32_t> processed_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool pump_ = false;
    bool quit_ = false;
    // thread_ is declared last, so every member the thread uses is constructed before it starts.
    std::thread thread_;
};

TEST_F(Broadcaster, LivesFromTheFirstOpenReceiverToTheLastClose) {
    // Earlier tests may already have opened the fake source, so counts are taken relative to this
    // starting value.
    const int sourcesBefore = FakeDevices::Get().Opened();
    ProbeMessage* message = Probe(0);
    // With no receiver open there is no broadcaster, and Broadcast refuses while the test still
    // owns the probe.
    EXPECT_EQ(zorCommon::Broadcast(message), ZOR_ERR_BROADCASTER_NOT_CREATED);
    EXPECT_EQ(zorCommon::HiddenWindowCount(), 0);

    auto first = std::make_unique<CzorMessageReceiver>();
    CzorMessageReceiver second;
    ASSERT_EQ(first->Open(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(second.Open(kReceiverThreadMode), ZOR_ERR_SUCCESS);
    // One worker with its window and its device source, whatever the number of receivers.
    EXPECT_EQ(FakeDevices::Get().Opened(), sourcesBefore + 1);
    EXPECT_TRUE(FakeDevices::Get().WaitUntilLive(1));
    EXPECT_EQ(zorCommon::HiddenWindowCount(), 2);

    EXPECT_EQ(first->Close(), ZOR_ERR_SUCCESS);
    first.reset();
    // Closing one of the two receivers keeps the broadcaster alive.
    EXPECT_EQ(zorCommon::Broadcast(message), ZOR_ERR_SUCCESS);
    EXPECT_EQ(second.Close(), ZOR_ERR_SUCCESS);

    // Closing the last receiver ends the broadcaster. The windows go and the source stops being
    // live, while its open count stays where it was.
    EXPECT_EQ(zorCommon::Broadcast(message), ZOR_ERR_BROADCASTER_NOT_CREATED);
    EXPECT_EQ(zorCommon::HiddenWindowCount(), 0);
    EXPECT_EQ(FakeDevices::Get().Opened(), sourcesBefore + 1);
    EXPECT_TRUE(FakeDevices::Get().WaitUntilLive(0));

    // Opening again builds a new broadcaster with a second device source.
    ASSERT_EQ(second.Open(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(FakeDevices::Get().Opened(), sourcesBefore + 2);
    EXPECT_EQ(second.Close(), ZOR_ERR_SUCCESS);
    // No queued copy kept a reference to the probe, so only the test's own reference is left, and
    // Release drops it.
    EXPECT_EQ(message->RefCount(), 1);
    message->Release();
}

TEST_F(Broadcaster, BroadcastReachesEveryOpenReceiverInRegistrationOrder) {
    std::vector<int> seen;
    Sink sinkA, sinkB, sinkClosed;
    CzorMessageReceiver a, b, closed;
    sinkA.Attach(a);
    sinkB.Attach(b);
    sinkClosed.Attach(closed);
    sinkA.hook = [&](Sink&, CzorMessage*) { seen.push_back(1); };
    sinkB.hook = [&](Sink&, CzorMessage*) { seen.push_back(2); };
    // b opens before a and the third receiver unregisters, so delivery runs b then a and records
    // 2, 1.
    ASSERT_EQ(b.Open(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(closed.Open(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(a.Open(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(closed.Close(), ZOR_ERR_SUCCESS);

    ProbeMessage* message = Probe(5);
    EXPECT_EQ(zorCommon::Broadcast(message), ZOR_ERR_SUCCESS);
    // The count is the test's reference plus one queued for each of the two open receivers.
    // Pumping delivers both copies and releases them, so the probe is destroyed exactly once.
    EXPECT_EQ(message->RefCount(), 3);
    message->Release();
    platform::PumpMessages();

    EXPECT_EQ(seen, (std::vector<int>{2, 1}));
    EXPECT_TRUE(sinkClosed.Got().empty());
    EXPECT_EQ(destroyed_.load(), 1);
    EXPECT_EQ(zorCommon::Broadcast(nullptr), ZOR_ERR_INVALID_ARGUMENT);
    a.Close();
    b.Close();
}

TEST_F(Broadcaster, SendToFindsOnlyRegisteredReceivers) {
    Sink keeperSink;
    CzorMessageReceiver keeper;
    keeperSink.Attach(keeper);
    ASSERT_EQ(keeper.Open(), ZOR_ERR_SUCCESS);
    auto gone = std::make_unique<CzorMessageReceiver>();
    ASSERT_EQ(gone->Open(), ZOR_ERR_SUCCESS);
    const std::int32_t goneId = gone->Id();
    ProbeMessage* message = Probe(1);

    // The message is queued for gone, and destroying gone releases that queued reference.
    EXPECT_EQ(zorCommon::SendTo(goneId, message), ZOR_ERR_SUCCESS);
    gone.reset();  // closes with the message queued, then frees the receiver
    EXPECT_EQ(message->RefCount(), 1);
    // The number outlives the object: the broadcaster must not reach freed memory through it.
    EXPECT_EQ(zorCommon::SendTo(goneId, message), ZOR_ERR_RECEIVER_ID_UNKNOWN);
    EXPECT_EQ(zorCommon::SendTo(keeper.Id(), message), ZOR_ERR_SUCCESS);
    EXPECT_EQ(zorCommon::SendTo(keeper.Id(), nullptr), ZOR_ERR_INVALID_ARGUMENT);
    platform::PumpMessages();
    EXPECT_EQ(keeperSink.Got().size(), 1u);

    EXPECT_EQ(keeper.Close(), ZOR_ERR_SUCCESS);
    // Once the last receiver has closed, any id meets no broadcaster, even one that was valid.
    EXPECT_EQ(zorCommon::SendTo(keeper.Id(), message), ZOR_ERR_BROADCASTER_NOT_CREATED);
    message->Release();
    EXPECT_EQ(destroyed_.load(), 1);
}

TEST_F(Broadcaster, ProcessMessagesDeliversOnlyTheCallingThreadsReceivers) {
    Sink mySink;
    CzorMessageReceiver mine;
    mySink.Attach(mine);
    ASSERT_EQ(mine.Open(), ZOR_ERR_SUCCESS);
    ForeignOwner other;
    // other's receiver belongs to its own thread, so this thread's ProcessMessages leaves other's
    // copy queued until other pumps.
    ASSERT_EQ(other.Opened(), ZOR_ERR_SUCCESS);

    ProbeMessage* message = Probe(3);
    EXPECT_EQ(zorCommon::Broadcast(message), ZOR_ERR_SUCCESS);
    message->Release();

    EXPECT_EQ(zorCommon::ProcessMessages(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(mySink.Got().size(), 1u);
    EXPECT_EQ(mySink.Got()[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(other.sink.Got().empty());

    EXPECT_EQ(other.ProcessMessages(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(other.sink.Got().size(), 1u);
    EXPECT_NE(other.sink.Got()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(mySink.Got().size(), 1u);
    EXPECT_EQ(mine.Close(), ZOR_ERR_SUCCESS);
}

TEST_F(Broadcaster, DeviceArrivalAndRemovalReachEveryOpenReceiver) {
    struct Seen {
        std::int32_t category, id;
        zorCommon::zorGuid interfaceClass, deviceClass;
        std::string instanceId, portName;
        bool arrived;
    };
    std::mutex lock;
    std::vector<Seen> seen;
    // Hooks run on this thread for the window receiver and on another thread for the thread
    // receiver, so seen is guarded by lock.
    const auto record = [&](Sink&, CzorMessage* message) {
        const auto* change = dynamic_cast<CzorHardwareChangeMessage*>(message);
        ASSERT_NE(change, nullptr);
        std::lock_guard guard(lock);
        seen.push_back({change->Category(), change->Id(), change->InterfaceClass(), change->DeviceClass(),
                        change->InstanceId(), change->PortName(), change->Arrived()});
    };
    Sink windowSink, threadSink, closedSink;
    CzorMessageReceiver window, thread, closed;
    windowSink.Attach(window);
    threadSink.Attach(thread);
    closedSink.Attach(closed);
    windowSink.hook = threadSink.hook = closedSink.hook = record;
    ASSERT_EQ(window.Open(kReceiverWindowMode), ZOR_ERR_SUCCESS);
    ASSERT_EQ(thread.Open(kReceiverThreadMode), ZOR_ERR_SUCCESS);
    ASSERT_EQ(closed.Open(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(closed.Close(), ZOR_ERR_SUCCESS);

    FakeDevices::Get().Raise(true, "USB\\VID_2458&PID_0001\\1", "/dev/ttyACM0");
    FakeDevices::Get().Raise(false, "USB\\VID_2458&PID_0001\\1", "/dev/ttyACM0");
    // The thread-mode receiver gets both events without pumping, while the window-mode one needs
    // this thread to pump until both arrive.
    ASSERT_TRUE(threadSink.WaitFor(2));
    ASSERT_TRUE(WaitUntil([&] {
        platform::PumpMessages();
        return windowSink.Got().size() == 2;
    }));

    // The sinks count a delivery before their hook records it.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard guard(lock);
        return seen.size() == 4;
    }));
    std::lock_guard guard(lock);
    int arrivals = 0;
    // There are four records, two events for each of the two open receivers, and each receiver
    // sees one arrival, so arrivals totals 2.
    for (const Seen& s : seen) {
        EXPECT_EQ(s.category, 6);
        EXPECT_EQ(s.id, 1);
        EXPECT_EQ(s.interfaceClass, zorCommon::kPortsClassGuid);
        EXPECT_EQ(s.deviceClass, zorCommon::kPortsClassGuid);
        EXPECT_EQ(s.instanceId, "USB\\VID_2458&PID_0001\\1");
        EXPECT_EQ(s.portName, "/dev/ttyACM0");
        arrivals += s.arrived;
    }
    EXPECT_EQ(arrivals, 2);
    EXPECT_TRUE(windowSink.Got().size() == 2 && threadSink.Got().size() == 2 && closedSink.Got().empty());
    window.Close();
    thread.Close();
}

TEST_F(Broadcaster, ReceiversOpenWhereNoDeviceMonitorCanBeOpened) {
    // The factory yields a null source, as when no device monitor can be opened; receivers must
    // still open and get broadcasts.
    zorCommon::SetDeviceEventSourceFactory([] { return std::unique_ptr<platform::DeviceEventSource>(); });
    Sink sink;
    CzorMessageReceiver receiver;
    sink.Attach(receiver);
    ASSERT_EQ(receiver.Open(), ZOR_ERR_SUCCESS);
    ProbeMessage* message = Probe(2);
    EXPECT_EQ(zorCommon::Broadcast(message), ZOR_ERR_SUCCESS);
    message->Release();
    platform::PumpMessages();
    EXPECT_EQ(sink.Got().size(), 1u);
    EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
}

TEST_F(Broadcaster, ClosingTheLastReceiverWhileADeviceEventIsBroadcast) {
    // The worker's own broadcast may be the last user, so the broadcaster can end on its own
    // thread; every round must still leave nothing behind.
    for (int round = 0; round < 200; ++round) {
        CzorMessageReceiver receiver;
        ASSERT_EQ(receiver.Open(kReceiverThreadMode), ZOR_ERR_SUCCESS);
        FakeDevices::Get().Raise(true, "USB\\VID_0403&PID_6001\\A1", "/dev/ttyUSB0");
        ASSERT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
    }
    EXPECT_TRUE(FakeDevices::Get().WaitUntilLive(0));
    EXPECT_TRUE(WaitUntil([] { return zorCommon::HiddenWindowCount() == 0; }));
}

TEST_F(Broadcaster, RegisterAndUnregisterRefuseBadRequests) {
    CzorMessageReceiver receiver, stranger;
    // Null is refused before anything else. With no broadcaster even a stranger gets NOT_CREATED,
    // and it gets NOT_REGISTERED only once a broadcaster exists.
    EXPECT_EQ(zorCommon::Register(nullptr), ZOR_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(zorCommon::Unregister(nullptr), ZOR_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(zorCommon::Unregister(&stranger), ZOR_ERR_BROADCASTER_NOT_CREATED);
    ASSERT_EQ(receiver.Open(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(zorCommon::Register(&receiver), ZOR_ERR_RECEIVER_ALREADY_REGISTERED);
    EXPECT_EQ(zorCommon::Unregister(&stranger), ZOR_ERR_RECEIVER_NOT_REGISTERED);
    EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(zorCommon::ProcessMessages(), ZOR_ERR_BROADCASTER_NOT_CREATED);
}

}  // namespace
