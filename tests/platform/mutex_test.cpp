/*
 * Tests platform::Mutex: recursive ownership by its holder, release only by the owner, hand-over
 * to a blocked waiter, exclusion under contention, and abandonment when the owning thread ends
 * while holding it. platform::Thread is used where the test must wait on the owning thread itself,
 * and manual-reset platform::Event objects order the steps between threads.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/mutex.h"
#include "platform/thread.h"

namespace {

constexpr std::uint32_t kLong = 10000;

TEST(Mutex, IsRecursiveForItsOwnerAndClosedToOthers) {
    auto mutex = platform::Mutex::Create();
    // Two zero-time waits by one thread both succeed, so it needs two releases before the mutex is
    // free.
    ASSERT_EQ(mutex->Wait(0), 0);
    ASSERT_EQ(mutex->Wait(0), 0);

    std::thread other([&] {
        // Another thread's zero-time wait gets 258, not 0, and its release fails because it does
        // not own the mutex.
        EXPECT_EQ(mutex->Wait(0), 258);
        EXPECT_FALSE(mutex->Release());
    });
    other.join();

    EXPECT_TRUE(mutex->Release());
    EXPECT_TRUE(mutex->Release());
    // A third release finds no ownership left and fails.
    EXPECT_FALSE(mutex->Release());

    std::thread after([&] {
        EXPECT_EQ(mutex->Wait(0), 0);
        EXPECT_TRUE(mutex->Release());
    });
    after.join();
}

TEST(Mutex, ReleaseHandsItToABlockedWaiter) {
    auto mutex = platform::Mutex::Create();
    // taken tells the test the owner holds the mutex; release tells the owner to let go.
    platform::Event taken(true);
    platform::Event release(true);
    auto owner = platform::Thread::Start([&] {
        mutex->Wait(kLong);
        taken.Set();
        release.Wait(kLong);
        mutex->Release();
    });
    ASSERT_EQ(taken.Wait(kLong), 0);
    // The release is signalled from another thread while the test is entering its blocking wait,
    // so that wait must wake when the owner lets go.
    std::thread waker([&] { release.Set(); });
    EXPECT_EQ(mutex->Wait(kLong), 0);
    EXPECT_TRUE(mutex->Release());
    waker.join();
    EXPECT_EQ(owner->Wait(kLong), 0);
}

TEST(Mutex, ExcludesContendingThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    auto mutex = platform::Mutex::Create();
    long counter = 0;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(mutex->Wait(kLong), 0);
                ++counter;
                ASSERT_TRUE(mutex->Release());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // The counter is unguarded apart from the mutex, so any overlap between holders would lose
    // counts.
    EXPECT_EQ(counter, kThreads * kRounds);
}

// An owner that ends without releasing leaves the mutex abandoned: the next wait gets it with 128
// (or 128 + index in a set), the one after that sees it normal again.
TEST(Mutex, OwnerEndingWhileHoldingItAbandonsIt) {
    auto mutex = platform::Mutex::Create();
    // This thread takes the mutex twice and ends with no release.
    std::thread plain([&] {
        mutex->Wait(kLong);
        mutex->Wait(kLong);
    });
    plain.join();
    EXPECT_EQ(mutex->Wait(0), 128);
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(mutex->Wait(0), 0);
    EXPECT_TRUE(mutex->Release());

    platform::Event idle(true);
    platform::Event taken(true);
    platform::Event finish(true);
    auto owner = platform::Thread::Start([&] {
        mutex->Wait(kLong);
        taken.Set();
        finish.Wait(kLong);
    });
    ASSERT_EQ(taken.Wait(kLong), 0);
    platform::Waitable* set[] = {&idle, mutex.get()};
    std::thread ender([&] { finish.Set(); });
    // The mutex is at index 1 of the set, giving 128 + 1; the owner ends while this wait is
    // blocked.
    EXPECT_EQ(platform::WaitForAny(2, set, kLong), 129);
    ender.join();
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(mutex->Wait(0), 0);
    EXPECT_TRUE(mutex->Release());
}

TEST(Mutex, IsAbandonedBeforeItsThreadCountsAsEnded) {
    auto mutex = platform::Mutex::Create();
    auto owner = platform::Thread::Start([&] { mutex->Wait(kLong); });
    // The wait on the thread returns 0 once it has ended, and the mutex must already read as
    // abandoned at that point.
    ASSERT_EQ(owner->Wait(kLong), 0);
    std::thread other([&] {
        EXPECT_EQ(mutex->Wait(0), 128);
        mutex->Release();
    });
    other.join();
}

}  // namespace
