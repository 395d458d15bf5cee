/*
 * Tests the poll descriptor of a manual-reset platform::Event: it stays the same across calls, is
 * readable exactly while the event is set, and is -1 for an auto-reset event.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include "platform/event.h"

namespace {

// A zero timeout only samples readiness, so the check never blocks.
bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(EventDescriptor, IsReadableExactlyWhileTheEventIsSet) {
    platform::Event event(true);
    const int fd = event.PollDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(event.PollDescriptor(), fd);
    EXPECT_FALSE(Readable(fd));
    event.Set();
    // Two Sets are undone by one Reset below, so the descriptor does not count Sets.
    event.Set();
    EXPECT_TRUE(Readable(fd));
    // Waiting does not take a manual-reset event, nor does it drain the descriptor.
    EXPECT_EQ(event.Wait(0), platform::kWaitObject0);
    EXPECT_TRUE(Readable(fd));
    event.Reset();
    EXPECT_FALSE(Readable(fd));
    event.Reset();
    event.Set();
    EXPECT_TRUE(Readable(fd));
}

TEST(EventDescriptor, StartsReadableForAnEventAlreadySetAndIsRefusedForAutoReset) {
    platform::Event set(true, true);
    EXPECT_TRUE(Readable(set.PollDescriptor()));
    platform::Event automatic(false);
    EXPECT_EQ(automatic.PollDescriptor(), -1);
}

}  // namespace
