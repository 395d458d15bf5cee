#include "app/headless/signal_loop.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/message_target.h"
#include "platform/stop_request.h"
#include "tests/support/deadline.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

// A message already pending when the wait starts can change what the caller waits for (a failed
// connect ends the try): the wait returns once it is delivered, not at the old deadline.
TEST(SignalLoopTest, AWaitThatDeliversAMessageReturnsBeforeItsDeadline) {
    SignalLoop loop;
    int delivered = 0;
    platform::MessageTarget* target = platform::CreateMessageTarget(
        [](void* count, std::uint32_t, std::uintptr_t, std::intptr_t) { ++*static_cast<int*>(count); }, &delivered);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(platform::PostMessageTo(target, 1, 0, 0));

    const SignalLoop::Clock::time_point until = SignalLoop::Clock::now() + 30s;
    EXPECT_TRUE(loop.Wait(until));
    EXPECT_EQ(delivered, 1);
    EXPECT_LT(SignalLoop::Clock::now(), until);
    platform::DestroyMessageTarget(target);
}

// What the loop ends after a stop signal (a link, the dongle's port) waits with the stop in mind,
// though the loop has taken the signal and it no longer waits to be seen. In a process of its own,
// since the request stays for good.
TEST(SignalLoopDeathTest, AStopSignalTheLoopTakesIsAStopRequestForEveryWait) {
    EXPECT_EXIT(
        {
            SignalLoop loop;
            std::raise(SIGTERM);
            const bool stopped = !loop.Wait(SignalLoop::Clock::now() + 30s);
            const bool requested = platform::StopRequest()->Wait(0) == platform::kWaitObject0;
            std::exit(stopped && requested ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A flood leaves something to deliver at every wait: a stop signal is taken before it all the same.
// In a process of its own, which the signal ends for good.
TEST(SignalLoopTest, AStopSignalIsTakenBeforeAFloodOfMessages) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto scenario = [] {
        SignalLoop loop;
        struct Flood {
            platform::MessageTarget* target = nullptr;
            int delivered = 0;
        } flood;
        // Each message posts the next one.
        flood.target = platform::CreateMessageTarget(
            [](void* self, std::uint32_t, std::uintptr_t, std::intptr_t) {
                auto* flood = static_cast<Flood*>(self);
                ++flood->delivered;
                platform::PostMessageTo(flood->target, 1, 0, 0);
            },
            &flood);
        if (flood.target == nullptr || !platform::PostMessageTo(flood.target, 1, 0, 0)) std::exit(2);
        const auto until = SignalLoop::Clock::now() + testsupport::kDeadline;
        if (!loop.Wait(until) || flood.delivered != 1) std::exit(3);
        ::kill(::getpid(), SIGTERM);
        while (loop.Wait(until) && SignalLoop::Clock::now() < until) {
        }
        std::exit(loop.StopRequested() && SignalLoop::Clock::now() < until ? 0 : 4);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vondrel
