/*
 * Tests WaitForAny and Event: argument checks that return -1 without waiting, time-outs, the
 * lowest signalled index winning, wake-ups from another thread, and how auto-reset and
 * manual-reset events release waiters. Here Event(true) behaves as manual-reset and Event(false)
 * as auto-reset, and a second true argument starts the event signalled.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/waitable.h"

namespace {

constexpr std::uint32_t kLong = 10000;

// One argument combination that WaitForAny must refuse; nullEntry is the index cleared in the
// copied array, or -1 for none.
struct BadCall {
    const char* name;
    std::uint32_t count;
    bool nullArray;
    int nullEntry;
};

TEST(WaitForAny, RejectsBadArgumentsAtOnce) {
    std::vector<std::unique_ptr<platform::Event>> events;
    std::vector<platform::Waitable*> objects;
    // 65 events, one more than the largest accepted count, so the 65-object case still points at a
    // full array.
    for (int i = 0; i < 65; ++i) {
        events.push_back(std::make_unique<platform::Event>(true, true));
        objects.push_back(events.back().get());
    }
    const BadCall calls[] = {
        {"no objects", 0, false, -1},         {"65 objects", 65, false, -1},         {"missing array", 1, true, -1},
        {"missing first entry", 3, false, 0}, {"missing last entry", 64, false, 63},
    };
    for (const BadCall& call : calls) {
        // Each case works on a fresh copy, so a nulled entry never carries into later cases.
        std::vector<platform::Waitable*> set = objects;
        if (call.nullEntry >= 0) {
            set[call.nullEntry] = nullptr;
        }
        // An infinite time-out proves the call returns without waiting.
        EXPECT_EQ(platform::WaitForAny(call.count, call.nullArray ? nullptr : set.data(), platform::kInfinite), -1)
            << call.name;
    }
    // With 64 valid, initially set events, the largest accepted count succeeds and returns index
    // 0.
    EXPECT_EQ(platform::WaitForAny(64, objects.data(), 0), 0);
}

TEST(WaitForAny, TimesOutOnUnsignalledObjects) {
    platform::Event a(false), b(true);
    platform::Waitable* set[] = {&a, &b};
    // Neither event is set, so both a zero and a 20 ms time-out return 258.
    EXPECT_EQ(platform::WaitForAny(2, set, 0), 258);
    EXPECT_EQ(platform::WaitForAny(2, set, 20), 258);
    EXPECT_EQ(a.Wait(0), 258);
}

TEST(WaitForAny, ReportsLowestSignalledIndex) {
    platform::Event a(true), b(true), c(true, true), d(true, true);
    platform::Waitable* set[] = {&a, &b, &c, &d};
    // c and d start set and c has the lower index, so 2 wins; being manual-reset, c stays set.
    EXPECT_EQ(platform::WaitForAny(4, set, 0), 2);
    b.Set();
    // Once b is set it outranks c, giving 1.
    EXPECT_EQ(platform::WaitForAny(4, set, kLong), 1);
}

TEST(WaitForAny, WakesOnTheObjectSignalledByAnotherThread) {
    platform::Event a(false), b(false), c(false);
    platform::Waitable* set[] = {&a, &b, &c};
    std::thread signaller([&c] { c.Set(); });
    EXPECT_EQ(platform::WaitForAny(3, set, kLong), 2);
    signaller.join();
    // The auto-reset event was consumed by the wait that returned it.
    EXPECT_EQ(c.Wait(0), 258);
}

// Every Set of an auto-reset event lets exactly one waiter through; a manual-reset Set lets all.
TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    constexpr int kWaiters = 3;
    platform::Event gate(false);
    platform::Event woke(false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    waiters.reserve(kWaiters);
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            if (gate.Wait(kLong) == 0) {
                ++released;
                woke.Set();
            }
        });
    }
    // Each round sets gate once, then waits until released reaches the round number. woke is
    // auto-reset, so a Set that lands while nothing waits stays pending for the next Wait.
    for (int round = 1; round <= kWaiters; ++round) {
        gate.Set();
        ASSERT_EQ(woke.Wait(kLong), 0);
        while (released.load() < round) {
            ASSERT_EQ(woke.Wait(kLong), 0);
        }
    }
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), kWaiters);
    EXPECT_EQ(gate.Wait(0), 258) << "a Set was left over, so one Set released two waiters";
}

TEST(Event, ManualResetReleasesAllWaitersAndStaysSet) {
    constexpr int kWaiters = 4;
    platform::Event gate(true);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    waiters.reserve(kWaiters);
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            if (gate.Wait(kLong) == 0) {
                ++released;
            }
        });
    }
    gate.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), kWaiters);
    // The manual-reset gate stays set after releasing all four waiters until Reset clears it.
    EXPECT_EQ(gate.Wait(0), 0);
    gate.Reset();
    EXPECT_EQ(gate.Wait(0), 258);
}

}  // namespace
