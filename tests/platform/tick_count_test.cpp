/*
 * Checks that platform::GetTickCount reads the steady clock in milliseconds cut to 32 bits. It
 * brackets the call between two steady_clock samples and compares the wrapped unsigned distances.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/tick_count.h"

namespace {

TEST(TickCount, IsTheMonotonicClockInMillisecondsModulo32Bits) {
    using namespace std::chrono;
    const auto before =
        static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    const std::uint32_t tick = platform::GetTickCount();
    const auto after =
        static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    // Unsigned differences stay right across the 32-bit wrap.
    EXPECT_LE(tick - before, after - before);
}

}  // namespace
