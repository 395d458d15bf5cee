/*
 * Exercises CzorMessageReceiver in two modes. In window mode, messages are delivered only while
 * the opening thread pumps platform messages. In thread mode, the receiver's own thread delivers
 * them. Each ProbeMessage is posted and then released by its poster, so a shared destroyed counter
 * shows exactly when the receiver lets go of it. A Sink hooked to OnMessage records the sequence,
 * thread and timestamps of every delivery, and its hook lets a handler block, post, pump, close or
 * reopen the receiver mid-delivery.
 */
#include "framework/common/message_receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "framework/common/hidden_window.h"
#include "framework/common/message_broadcaster.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "platform/message_pump.h"
#include "tests/common/message_test_support.h"
#include "tests/support/wait.h"

namespace {

using messagetest::ProbeMessage;
using messagetest::Sink;
using testsupport::WaitUntil;
using zorCommon::CzorMessage;
using zorCommon::CzorMessageReceiver;
using zorCommon::kReceiverThreadMode;
using zorCommon::kReceiverWindowMode;

// Posts a new probe and drops the poster's reference, as drivers do.
std::int32_t PostProbe(CzorMessageReceiver& receiver, int sequence, std::atomic<int>& destroyed) {
    // A new message starts with a single reference, held here. A successful Post keeps one of its
    // own, so after the Release below the message lives only as long as the receiver holds it.
    auto* message = new ProbeMessage(sequence, destroyed);
    const std::int32_t result = receiver.Post(message);
    // After a failed Post this Release destroys the message at once, since
    // ReportsMisuseWithItsCodes shows a failed Post leaves the count at 1.
    message->Release();
    return result;
}

// Takes a snapshot of the sink under its lock and keeps only the sequence numbers, in delivery
// order.
std::vector<int> Sequences(Sink& sink) {
    std::vector<int> sequences;
    for (const Sink::Delivery& d : sink.Got())
        sequences.push_back(d.sequence);
    return sequences;
}

class Receiver : public messagetest::WithFakeDevices {};

class ReceiverInMode : public Receiver, public testing::WithParamInterface<std::int32_t> {
protected:
    bool WindowMode() const { return GetParam() == kReceiverWindowMode; }
    // Window mode delivers from the owner's pump, thread mode by itself.
    bool Deliver(Sink& sink, std::size_t count) {
        // Window mode delivers only while this thread pumps, so this single pump has to drain
        // everything already queued and WaitFor only confirms the count. In thread mode WaitFor
        // does the waiting for the delivery thread.
        if (WindowMode()) platform::PumpMessages();
        return sink.WaitFor(count);
    }
};

// Instantiates every TEST_P for both modes, naming the cases Window and Thread rather than by
// index.
INSTANTIATE_TEST_SUITE_P(Modes, ReceiverInMode, testing::Values(kReceiverWindowMode, kReceiverThreadMode),
                         [](const testing::TestParamInfo<std::int32_t>& info) {
                             return info.param == kReceiverWindowMode ? "Window" : "Thread";
                         });

// Three producers post 3000 messages each, numbered p * 3000 + i, so a delivery's producer is
// sequence / 3000. For example, sequence 4500 belongs to producer 1 as its 1500th message.
TEST_P(ReceiverInMode, ThreeProducersEachMessageOnceInOrderOnTheDeliveryThread) {
    constexpr int kPerProducer = 3000;
    std::atomic<int> destroyed{0};
    Sink sink;
    CzorMessageReceiver receiver;
    sink.Attach(receiver);
    ASSERT_EQ(receiver.Open(GetParam()), ZOR_ERR_SUCCESS);

    std::vector<std::thread> producers;
    std::vector<std::thread::id> producerIds;
    for (int p = 0; p < 3; ++p) {
        // p is captured by value since the loop variable changes before the thread reads it; the
        // rest is shared by reference.
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                ASSERT_EQ(PostProbe(receiver, p * kPerProducer + i, destroyed), ZOR_ERR_SUCCESS);
            }
        });
        // Ids are taken while the threads are still joinable, because a joined std::thread reports
        // no id.
        producerIds.push_back(producers.back().get_id());
    }
    for (std::thread& t : producers)
        t.join();
    if (WindowMode()) {
        // Nothing runs before the owner pumps, and the receiver holds the only references.
        EXPECT_TRUE(sink.Got().empty());
        EXPECT_EQ(destroyed.load(), 0);
    }
    ASSERT_TRUE(Deliver(sink, 3 * kPerProducer));

    const std::vector<Sink::Delivery> got = sink.Got();
    ASSERT_EQ(got.size(), 3u * kPerProducer);
    // next holds each producer's expected sequence, starting at 0, 3000 and 6000. Every delivery
    // must match and advance its producer's entry, so order within a producer is kept and nothing
    // repeats, while producers may interleave freely.
    int next[3] = {0, kPerProducer, 2 * kPerProducer};
    for (const Sink::Delivery& d : got) {
        const int producer = d.sequence / kPerProducer;
        ASSERT_EQ(d.sequence, next[producer]) << "out of order or repeated";
        ++next[producer];
        // Every message arrives on one thread, the one that delivered the first.
        ASSERT_EQ(d.thread, got.front().thread);
        // Post stamps a non-zero queue time, and the stamps must not run backwards from creation
        // to queueing to processing.
        ASSERT_NE(d.queueTime, 0u);
        ASSERT_LE(d.createTime, d.queueTime);
        ASSERT_LE(d.queueTime, d.processTime);
    }
    if (WindowMode()) {
        // Window mode delivers on this thread, the one that opened the receiver and pumped.
        EXPECT_EQ(got.front().thread, std::this_thread::get_id());
    } else {
        // Thread mode delivers on a thread that is neither this one nor any producer.
        EXPECT_NE(got.front().thread, std::this_thread::get_id());
        for (std::thread::id id : producerIds)
            EXPECT_NE(got.front().thread, id);
    }
    // The sink records a delivery before the handler returns, so in thread mode destruction can
    // trail it; the count is polled until all 9000 are gone.
    EXPECT_TRUE(WaitUntil([&] { return destroyed.load() == 3 * kPerProducer; }));
    EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
}

// A handler closes the receiver while delivering sequence 1 of 5. Deliveries must stop there, yet
// all five messages must still be destroyed.
TEST_P(ReceiverInMode, CloseInAHandlerStopsTheDrainAfterThatMessage) {
    std::atomic<int> destroyed{0};
    std::promise<void> allPosted;
    // Shared so the hook can wait on it from the delivery thread while the promise is set here.
    std::shared_future<void> posted = allPosted.get_future().share();
    Sink sink;
    CzorMessageReceiver receiver;
    sink.Attach(receiver);
    sink.hook = [&](Sink&, CzorMessage* message) {
        const int sequence = static_cast<ProbeMessage*>(message)->Sequence();
        // A delivery thread waits here until the rest is queued behind it.
        if (sequence == 0) posted.wait();
        if (sequence == 1) {
            EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
        }
    };
    ASSERT_EQ(receiver.Open(GetParam()), ZOR_ERR_SUCCESS);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(PostProbe(receiver, i, destroyed), ZOR_ERR_SUCCESS);
    // In window mode nothing is delivered before Deliver pumps, so the wait at sequence 0 returns
    // at once.
    allPosted.set_value();
    ASSERT_TRUE(Deliver(sink, 2));

    // 0 and 1 are released after delivery and 2 to 4 are dropped by Close, five in all.
    EXPECT_TRUE(WaitUntil([&] { return destroyed.load() == 5; }));
    EXPECT_EQ(Sequences(sink), (std::vector<int>{0, 1}));
    EXPECT_FALSE(receiver.IsOpened());
}

TEST_P(ReceiverInMode, DestroyingAnOpenReceiverReleasesWhatItHolds) {
    // The hidden-window count must be back to this value once the receiver is destroyed.
    const std::int32_t windowsBefore = zorCommon::HiddenWindowCount();
    std::atomic<int> destroyed{0};
    {
        CzorMessageReceiver receiver;
        ASSERT_EQ(receiver.Open(GetParam()), ZOR_ERR_SUCCESS);
        // The receiver leaves scope with messages still queued; in window mode none is delivered,
        // since nothing pumps.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(PostProbe(receiver, i, destroyed), ZOR_ERR_SUCCESS);
    }
    // The receiver's memory is gone: a wake-up still queued for it must not reach it.
    platform::PumpMessages();
    // Each of the 100 is destroyed, whether it was delivered or dropped by the destructor.
    EXPECT_EQ(destroyed.load(), 100);
    EXPECT_EQ(zorCommon::HiddenWindowCount(), windowsBefore);
}

// Open without a mode is relied on here to deliver through this thread's pump, as window mode
// does.
TEST_F(Receiver, CloseDropsQueuedMessagesAndAReopenedReceiverStartsFresh) {
    std::atomic<int> destroyed{0};
    Sink sink;
    CzorMessageReceiver receiver;
    sink.Attach(receiver);
    ASSERT_EQ(receiver.Open(), ZOR_ERR_SUCCESS);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(PostProbe(receiver, i, destroyed), ZOR_ERR_SUCCESS);
    // Close with five messages queued and never pumped releases them before returning, so the
    // count is exact right away.
    EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(destroyed.load(), 5);

    // The reopened receiver holds none of the dropped messages, so one pump delivers only 7.
    ASSERT_EQ(receiver.Open(), ZOR_ERR_SUCCESS);
    ASSERT_EQ(PostProbe(receiver, 7, destroyed), ZOR_ERR_SUCCESS);
    platform::PumpMessages();
    EXPECT_EQ(Sequences(sink), (std::vector<int>{7}));
    EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
}

// Thread mode, with Close called from a second thread while a handler is blocked on sequence 0.
// Close must let that handler finish and must drop 1 to 4.
TEST_F(Receiver, CloseFromAnotherThreadLetsTheMessageInDeliveryFinish) {
    std::atomic<int> destroyed{0};
    std::promise<void> allPosted, entered, leave;
    std::shared_future<void> posted = allPosted.get_future().share();
    std::shared_future<void> mayLeave = leave.get_future().share();
    Sink sink;
    CzorMessageReceiver receiver;
    sink.Attach(receiver);
    sink.hook = [&](Sink&, CzorMessage* message) {
        const int sequence = static_cast<ProbeMessage*>(message)->Sequence();
        // 100 holds the delivery thread until 0 to 4 are queued, so they are drained as one batch.
        if (sequence == 100) posted.wait();
        // Signals that delivery of 0 has begun, then blocks until the test lets it return.
        if (sequence == 0) {
            entered.set_value();
            mayLeave.wait();
        }
    };
    ASSERT_EQ(receiver.Open(kReceiverThreadMode), ZOR_ERR_SUCCESS);
    ASSERT_EQ(PostProbe(receiver, 100, destroyed), ZOR_ERR_SUCCESS);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(PostProbe(receiver, i, destroyed), ZOR_ERR_SUCCESS);
    allPosted.set_value();
    ASSERT_EQ(entered.get_future().wait_for(messagetest::kDeadline), std::future_status::ready);

    std::thread closer([&] { EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS); });
    // The receiver reports closed while the handler is still blocked, so IsOpened flips before
    // Close waits for the delivery thread.
    ASSERT_TRUE(WaitUntil([&] { return !receiver.IsOpened(); }));
    leave.set_value();
    closer.join();

    // Close returned only after the delivery thread had let go of everything.
    EXPECT_EQ(destroyed.load(), 6);
    // 100 and 0 were delivered, 1 to 4 dropped, and all six released.
    EXPECT_EQ(Sequences(sink), (std::vector<int>{100, 0}));
}

// The handler for 0 posts 10 and pumps from inside itself. The nested pump must deliver the
// already queued 1 to 3 before 10.
TEST_F(Receiver, PumpingInsideAHandlerKeepsPostingOrder) {
    std::atomic<int> destroyed{0};
    Sink sink;
    CzorMessageReceiver receiver;
    sink.Attach(receiver);
    sink.hook = [&](Sink&, CzorMessage* message) {
        // Other sequences return at once, so the nested pump does not nest again.
        if (static_cast<ProbeMessage*>(message)->Sequence() != 0) return;
        PostProbe(receiver, 10, destroyed);
        EXPECT_EQ(zorCommon::ProcessMessages(), ZOR_ERR_SUCCESS);
    };
    ASSERT_EQ(receiver.Open(), ZOR_ERR_SUCCESS);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(PostProbe(receiver, i, destroyed), ZOR_ERR_SUCCESS);
    platform::PumpMessages();

    EXPECT_EQ(Sequences(sink), (std::vector<int>{0, 1, 2, 3, 10}));
    EXPECT_EQ(destroyed.load(), 5);
    EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
}

TEST_F(Receiver, ReportsMisuseWithItsCodes) {
    std::atomic<int> destroyed{0};
    CzorMessageReceiver receiver;
    auto* message = new ProbeMessage(0, destroyed);

    // 7 is neither mode, so Open refuses it and the receiver stays closed.
    EXPECT_EQ(receiver.Open(7), ZOR_ERR_RECEIVER_MODE);
    EXPECT_FALSE(receiver.IsOpened());
    EXPECT_EQ(receiver.Close(), ZOR_ERR_RECEIVER_NOT_OPENED);
    // Posting to a closed receiver fails without taking a reference or stamping a queue time, as
    // checked at the end.
    EXPECT_EQ(receiver.Post(message), ZOR_ERR_RECEIVER_NOT_OPENED_POST);
    ASSERT_EQ(receiver.Open(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(receiver.Open(), ZOR_ERR_RECEIVER_ALREADY_OPENED);
    EXPECT_EQ(receiver.Open(kReceiverThreadMode), ZOR_ERR_RECEIVER_ALREADY_OPENED);
    EXPECT_EQ(receiver.Post(nullptr), ZOR_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);

    // Only the caller's reference remains after the failed posts, so this Release destroys the
    // message.
    EXPECT_EQ(message->RefCount(), 1);
    EXPECT_EQ(message->QueueTime(), 0u);
    message->Release();
    EXPECT_EQ(destroyed.load(), 1);
}

// Once its opening thread has ended, a window-mode receiver refuses Post and hands the message
// back unchanged, yet Close still succeeds from here.
TEST_F(Receiver, PostToAWindowWhoseThreadHasEndedFailsAndGivesTheMessageBack) {
    std::atomic<int> destroyed{0};
    CzorMessageReceiver receiver;
    // Joined at once, so the opening thread has ended before anything is posted.
    std::thread([&] { ASSERT_EQ(receiver.Open(), ZOR_ERR_SUCCESS); }).join();
    auto* message = new ProbeMessage(0, destroyed);

    EXPECT_EQ(receiver.Post(message), ZOR_ERR_RECEIVER_POST);
    EXPECT_EQ(message->RefCount(), 1);
    EXPECT_EQ(message->QueueTime(), 0u);
    message->Release();
    EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
}

TEST_F(Receiver, PostToAWindowWhoseThreadEndedWithAWakeUpPendingFailsToo) {
    std::atomic<int> destroyed{0};
    CzorMessageReceiver receiver;
    std::thread([&] {
        ASSERT_EQ(receiver.Open(), ZOR_ERR_SUCCESS);
        // Queued with its wake-up, and lost with the thread.
        ASSERT_EQ(PostProbe(receiver, 0, destroyed), ZOR_ERR_SUCCESS);
    }).join();
    auto* message = new ProbeMessage(1, destroyed);

    EXPECT_EQ(receiver.Post(message), ZOR_ERR_RECEIVER_POST);
    EXPECT_EQ(message->RefCount(), 1);
    EXPECT_EQ(message->QueueTime(), 0u);
    message->Release();
    // Only the refused message is gone; the one queued before the thread ended is released by
    // Close.
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(destroyed.load(), 2);
}

// Holds the broadcaster's mutex for a while from a thread of its own, as a Register or a Broadcast
// elsewhere would, so that a Close under way stops in Unregister.
class BroadcasterBusy {
public:
    // Returns only once the helper thread holds the mutex, so anything started afterwards that
    // needs it waits up to 200 ms.
    BroadcasterBusy() {
        std::promise<void> held;
        std::future<void> isHeld = held.get_future();
        // The promise is moved into the thread, and mutable lets set_value be called on the
        // captured copy.
        thread_ = std::thread([held = std::move(held)]() mutable {
            // Named mutexes created under one name in one process are the same mutex, as the
            // NamedMutex test shows, so this holds the broadcaster's.
            std::unique_ptr<zorSync::CzorMutex> mutex = zorSync::CreateNamedMutex("ZOR_MESSAGE_BROADCASTER_MUTEX");
            mutex->WaitForever();
            held.set_value();
            // Held long enough for the receiver to be deleted while its delivery thread waits here,
            // inside Close: nothing marks the moment the deletion starts waiting for that thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            mutex->Release();
        });
        isHeld.wait();
    }
    ~BroadcasterBusy() { thread_.join(); }

private:
    std::thread thread_;
};

// Runs in a child process and reports by exit code. Open failing gives 2, and the handler's Close
// never marking the receiver closed gives 3. The message not destroyed exactly once gives 4, and
// success gives 0.
TEST_F(Receiver, DestroyedOnceItsHandlerClosedItWaitsForTheDeliveryThread) {
    // The threadsafe style starts the child afresh rather than forking this already threaded
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto scenario = [&] {
        std::atomic<int> destroyed{0};
        Sink sink;
        auto* receiver = new CzorMessageReceiver;
        sink.Attach(*receiver);
        sink.hook = [&](Sink&, CzorMessage*) { receiver->Close(); };
        if (receiver->Open(kReceiverThreadMode) != ZOR_ERR_SUCCESS) std::exit(2);
        {
            // Taken before posting, so the Close in the handler stalls on the mutex.
            BroadcasterBusy busy;
            PostProbe(*receiver, 0, destroyed);
            if (!WaitUntil([&] { return !receiver->IsOpened(); })) std::exit(3);
            // The delivery thread is still inside Close.
            delete receiver;
        }
        // By here busy has been destroyed, its mutex released and the delivery thread left free to
        // finish Close.
        std::exit(destroyed.load() == 1 ? 0 : 4);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// The handler for 0 closes the receiver, reopens it in thread mode and posts 1, then lingers up to
// 300 ms. The new delivery thread must hold 1 back until the old handler returns, or overlapped is
// set.
TEST_F(Receiver, ReopenedFromItsOwnHandlerDeliversOnlyOnceThatHandlerHasReturned) {
    std::atomic<int> destroyed{0};
    std::atomic<bool> firstReturned{false};
    std::atomic<bool> overlapped{false};
    Sink sink;
    CzorMessageReceiver receiver;
    sink.Attach(receiver);
    sink.hook = [&](Sink& self, CzorMessage* message) {
        if (static_cast<ProbeMessage*>(message)->Sequence() != 0) {
            if (!firstReturned) overlapped = true;
            return;
        }
        ASSERT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
        ASSERT_EQ(receiver.Open(kReceiverThreadMode), ZOR_ERR_SUCCESS);
        ASSERT_EQ(PostProbe(receiver, 1, destroyed), ZOR_ERR_SUCCESS);
        // Long enough for a new thread that does not wait to deliver meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // The loop ends early only if 1 is delivered while this handler is still running.
        while (self.Got().size() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        firstReturned = true;
    };
    ASSERT_EQ(receiver.Open(kReceiverThreadMode), ZOR_ERR_SUCCESS);
    ASSERT_EQ(PostProbe(receiver, 0, destroyed), ZOR_ERR_SUCCESS);

    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(Sequences(sink), (std::vector<int>{0, 1}));
    EXPECT_EQ(receiver.Close(), ZOR_ERR_SUCCESS);
}

// Ids start above zero, and the second receiver's id is the first's plus one.
TEST(ReceiverId, NumbersAreUniqueAndRising) {
    CzorMessageReceiver first, second;
    EXPECT_GT(first.Id(), 0);
    EXPECT_EQ(second.Id(), first.Id() + 1);
}

// A window-mode receiver is pumped by the thread that opened it; closing it from another thread
// would tear its window down under that pump.
TEST(ReceiverDeathTest, WindowModeClosedFromAnotherThreadIsCaught) {
#ifdef NDEBUG
    GTEST_SKIP() << "thread contracts are checked in debug builds";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must die with a message matching this text when Close runs on a thread other than
    // the one that opened the receiver.
    EXPECT_DEATH(
        {
            CzorMessageReceiver receiver;
            if (receiver.Open(kReceiverWindowMode) == ZOR_ERR_SUCCESS) std::thread([&] { receiver.Close(); }).join();
        },
        "wrong thread: a window-mode receiver closes on its owner thread");
}

}  // namespace
