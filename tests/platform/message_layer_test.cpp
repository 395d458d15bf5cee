/*
 * Tests the platform message layer: targets get posted messages dispatched on the thread that
 * pumps, signalled through a shared wake descriptor that is readable while messages are pending.
 * The fixture keeps each target made through Make, destroys them all in TearDown and then pumps
 * once, so nothing queued carries into the next test. Recorder stores every delivery with its
 * thread for checks of order and dispatching thread, and its hook lets a procedure destroy, pump
 * or post from inside a delivery.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/message_pump.h"
#include "platform/message_target.h"
#include "platform/registered_message.h"

namespace {

struct Delivery {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::thread::id thread;
};

// Records what its target receives; an optional hook runs inside the procedure.
struct Recorder {
    std::vector<Delivery> got;
    void (*hook)(Recorder&, std::uint32_t) = nullptr;
    void* context = nullptr;

    // Has the signature CreateMessageTarget takes: self is the context pointer given at creation,
    // and the last parameter is ignored.
    static void Proc(void* self, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
        auto& recorder = *static_cast<Recorder*>(self);
        recorder.got.push_back({message, wParam, std::this_thread::get_id()});
        if (recorder.hook != nullptr) recorder.hook(recorder, message);
    }
};

// A timeout of 0 only samples; a positive one waits up to that many milliseconds.
bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

class MessageLayer : public testing::Test {
protected:
    void TearDown() override {
        for (platform::MessageTarget* t : targets_)
            platform::DestroyMessageTarget(t);
        platform::PumpMessages();
    }
    platform::MessageTarget* Make(Recorder& r) {
        platform::MessageTarget* t = platform::CreateMessageTarget(&Recorder::Proc, &r);
        EXPECT_NE(t, nullptr);
        targets_.push_back(t);
        return t;
    }
    std::vector<platform::MessageTarget*> targets_;
};

TEST_F(MessageLayer, PostsFromOtherThreadsAreDispatchedOnTheOwnerInOrder) {
    Recorder a, b;
    platform::MessageTarget* ta = Make(a);
    platform::MessageTarget* tb = Make(b);
    // Alternating targets makes order checkable per target: a gets the even values 0, 2, 4 and so
    // on, b the odd ones.
    std::thread poster([&] {
        for (std::uintptr_t i = 0; i < 1000; ++i) {
            ASSERT_TRUE(platform::PostMessageTo(i % 2 ? tb : ta, 7, i, 0));
        }
    });
    poster.join();

    ASSERT_TRUE(Readable(platform::MessageWakeFd(), 0));
    EXPECT_EQ(platform::PumpMessages(), 1000u);
    // The pump clears the wake signal along with the queue.
    EXPECT_FALSE(Readable(platform::MessageWakeFd(), 0));

    ASSERT_EQ(a.got.size(), 500u);
    ASSERT_EQ(b.got.size(), 500u);
    for (std::size_t i = 0; i < 500; ++i) {
        EXPECT_EQ(a.got[i].wParam, 2 * i);
        EXPECT_EQ(b.got[i].wParam, 2 * i + 1);
        EXPECT_EQ(a.got[i].thread, std::this_thread::get_id());
    }
}

TEST_F(MessageLayer, WakeDescriptorIsWrittenOncePerPendingBatch) {
    Recorder r;
    platform::MessageTarget* t = Make(r);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(platform::PostMessageTo(t, 1, 0, 0));
    std::uint64_t count = 0;
    // The eventfd reads as 8 bytes; a counter of 1 after 50 posts shows only the first post into
    // the empty queue signalled.
    ASSERT_EQ(read(platform::MessageWakeFd(), &count, sizeof count), 8);
    EXPECT_EQ(count, 1u);
    // Having consumed the count by hand must not strand the messages.
    EXPECT_EQ(platform::PumpMessages(), 50u);
}

TEST_F(MessageLayer, WakeDescriptorWakesABlockedOwner) {
    Recorder r;
    platform::MessageTarget* t = Make(r);
    std::thread poster([t] { platform::PostMessageTo(t, 3, 0, 0); });
    EXPECT_TRUE(Readable(platform::MessageWakeFd(), 10000));
    poster.join();
    platform::PumpMessages();
    EXPECT_EQ(r.got.size(), 1u);
}

TEST_F(MessageLayer, DestroyedTargetLosesWhatWasQueued) {
    Recorder victim, killer;
    // Made outside Make because the killer's hook destroys it, and TearDown would otherwise
    // destroy it a second time.
    platform::MessageTarget* tv = platform::CreateMessageTarget(&Recorder::Proc, &victim);
    platform::MessageTarget* tk = Make(killer);
    killer.context = tv;
    killer.hook = [](Recorder& self, std::uint32_t) {
        platform::DestroyMessageTarget(static_cast<platform::MessageTarget*>(self.context));
    };
    ASSERT_TRUE(platform::PostMessageTo(tv, 1, 0, 0));
    ASSERT_TRUE(platform::PostMessageTo(tk, 2, 0, 0));
    ASSERT_TRUE(platform::PostMessageTo(tv, 3, 0, 0));
    ASSERT_TRUE(platform::PostMessageTo(tv, 4, 0, 0));

    // The killer destroys the victim while messages 3 and 4 are still queued, so only the victim's
    // 1 and the killer's 2 are delivered.
    EXPECT_EQ(platform::PumpMessages(), 2u);
    ASSERT_EQ(victim.got.size(), 1u);
    EXPECT_EQ(victim.got[0].message, 1u);
}

TEST_F(MessageLayer, DestroyFromAnotherThreadDropsQueuedMessages) {
    Recorder r;
    platform::MessageTarget* t = platform::CreateMessageTarget(&Recorder::Proc, &r);
    ASSERT_TRUE(platform::PostMessageTo(t, 1, 0, 0));
    // Destroying from a thread other than the owner still drops the message already queued.
    std::thread([t] { platform::DestroyMessageTarget(t); }).join();
    EXPECT_EQ(platform::PumpMessages(), 0u);
    EXPECT_TRUE(r.got.empty());
}

TEST_F(MessageLayer, NestedPumpKeepsPostingOrderAndDeliversOnce) {
    Recorder r;
    platform::MessageTarget* t = Make(r);
    // The pump nested in message 1 delivers 2 to 4, and the outer pump must not deliver them
    // again, leaving four deliveries in post order.
    r.hook = [](Recorder&, std::uint32_t message) {
        if (message == 1) platform::PumpMessages();
    };
    for (std::uint32_t m = 1; m <= 4; ++m)
        ASSERT_TRUE(platform::PostMessageTo(t, m, 0, 0));
    platform::PumpMessages();
    ASSERT_EQ(r.got.size(), 4u);
    for (std::uint32_t m = 1; m <= 4; ++m)
        EXPECT_EQ(r.got[m - 1].message, m);
}

TEST_F(MessageLayer, PumpLeavesMessagesPostedDuringItForTheNextRound) {
    Recorder r;
    platform::MessageTarget* t = Make(r);
    r.context = t;
    // Each delivery posts a fresh message, so a pump that also took posts made during it would
    // never return; a count of 1 with the descriptor still readable shows they wait for the next
    // round.
    r.hook = [](Recorder& self, std::uint32_t) {
        platform::PostMessageTo(static_cast<platform::MessageTarget*>(self.context), 9, 0, 0);
    };
    ASSERT_TRUE(platform::PostMessageTo(t, 9, 0, 0));
    EXPECT_EQ(platform::PumpMessages(), 1u);
    EXPECT_TRUE(Readable(platform::MessageWakeFd(), 0));
    EXPECT_EQ(platform::PumpMessages(), 1u);
    r.hook = nullptr;
}

TEST_F(MessageLayer, PumpForDeliversAndReturnsAfterItsTime) {
    Recorder r;
    platform::MessageTarget* t = Make(r);
    // The post is made and joined before timing starts, so the pump has its message at once and
    // must still stay the full 50 ms.
    std::thread([t] { platform::PostMessageTo(t, 5, 0, 0); }).join();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::PumpMessagesFor(50), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST_F(MessageLayer, PostingFailsOnceTheOwnerThreadHasEnded) {
    Recorder r;
    platform::MessageTarget* t = nullptr;
    std::thread owner([&] {
        t = platform::CreateMessageTarget(&Recorder::Proc, &r);
        ASSERT_TRUE(platform::PostMessageTo(t, 1, 0, 0));
    });
    owner.join();
    ASSERT_NE(t, nullptr);
    // Once the creating thread has ended, posts fail; the message posted while it lived is never
    // delivered because that thread never pumped.
    EXPECT_FALSE(platform::PostMessageTo(t, 2, 0, 0));
    // This target was not made through Make, so it is destroyed here.
    platform::DestroyMessageTarget(t);
    EXPECT_TRUE(r.got.empty());
}

TEST_F(MessageLayer, QueueRefusesPostsBeyondItsLimit) {
    Recorder r;
    platform::MessageTarget* t = Make(r);
    // kMaxPendingMessages posts fill the queue; one more is refused, and posting works again once
    // a pump has drained it.
    for (std::uint32_t i = 0; i < platform::kMaxPendingMessages; ++i) {
        ASSERT_TRUE(platform::PostMessageTo(t, 1, 0, 0));
    }
    EXPECT_FALSE(platform::PostMessageTo(t, 1, 0, 0));
    EXPECT_EQ(platform::PumpMessages(), platform::kMaxPendingMessages);
    EXPECT_TRUE(platform::PostMessageTo(t, 1, 0, 0));
}

TEST(RegisteredMessage, NamesMapToStableDistinctNumbers) {
    const std::uint32_t a = platform::RegisterMessage("VONDREL_TEST_A");
    const std::uint32_t b = platform::RegisterMessage("VONDREL_TEST_B");
    // Registered numbers fall in 0xC000 to 0xFFFF; the same name gives the same number on any
    // thread, and an empty name gives 0.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    EXPECT_EQ(platform::RegisterMessage("VONDREL_TEST_A"), a);
    std::uint32_t fromThread = 0;
    std::thread([&] { fromThread = platform::RegisterMessage("VONDREL_TEST_B"); }).join();
    EXPECT_EQ(fromThread, b);
    EXPECT_EQ(platform::RegisterMessage(""), 0u);
}

}  // namespace
