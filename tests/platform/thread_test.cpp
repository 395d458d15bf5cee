/*
 * Tests platform::Thread. The body runs on the new thread. The handle stays unsignalled while the
 * body runs and acts as a signalled Waitable once it returns. The body keeps running after the
 * caller drops its last shared handle.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/event.h"
#include "platform/thread.h"

namespace {

constexpr std::uint32_t kLong = 10000;

TEST(Thread, IsSignalledForGoodOnceItsBodyReturns) {
    platform::Event go(true);
    std::atomic<bool> ranOnItself{false};
    std::shared_ptr<platform::Thread> thread;
    platform::Event started(true);
    thread = platform::Thread::Start([&] {
        // started holds the body back until thread has been assigned, so IsCurrent is never called
        // through an empty pointer.
        started.Wait(kLong);
        ranOnItself = thread->IsCurrent();
        go.Wait(kLong);
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(thread->IsCurrent());
    started.Set();
    // The body is parked on go, so a zero time-out wait on the handle returns 258, the time-out
    // result.
    EXPECT_EQ(thread->Wait(0), 258);

    platform::Event never(false);
    platform::Waitable* set[] = {&never, thread.get()};
    go.Set();
    EXPECT_EQ(platform::WaitForAny(2, set, kLong), 1);
    EXPECT_EQ(platform::WaitForAny(2, set, 0), 1);
    EXPECT_TRUE(ranOnItself.load());
}

TEST(Thread, KeepsRunningWhenItsLastHandleIsDropped) {
    platform::Event go(true);
    platform::Event done(true);
    auto thread = platform::Thread::Start([&] {
        go.Wait(kLong);
        done.Set();
    });
    ASSERT_NE(thread, nullptr);
    thread.reset();
    go.Set();
    EXPECT_EQ(done.Wait(kLong), 0);
}

}  // namespace
