#include "app/headless/signal_loop.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/message_target.h"
#include "platform/stop_request.h"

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

}  // namespace
}  // namespace vondrel
