#include "tests/support/pump.h"

#include <poll.h>

#include <chrono>
#include <cstdint>

#include "platform/message_pump.h"
#include "platform/message_target.h"
#include "tests/support/deadline.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// A condition may also change on another thread without a message to this one; it is checked
// again this often while nothing arrives.
constexpr int kRecheckMilliseconds = 5;

// Deliveries that post to this thread again are followed this many steps; a steady stream from
// another thread never falls quiet, so the marker stops there.
constexpr int kMaxRounds = 16;

// Pumps what is pending, or waits a little for something to arrive.
void PumpOnce() {
    if (platform::PumpMessages() > 0) return;
    pollfd wake{platform::MessageWakeFd(), POLLIN, 0};
    poll(&wake, 1, kRecheckMilliseconds);
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kDeadline;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        PumpOnce();
    }
    return true;
}

bool PumpPending() {
    bool arrived = false;
    auto arrive = [](void* data, std::uint32_t, std::uintptr_t, std::intptr_t) { *static_cast<bool*>(data) = true; };
    platform::MessageTarget* target = platform::CreateMessageTarget(arrive, &arrived);
    if (target == nullptr) return false;
    const auto deadline = Clock::now() + kDeadline;
    arrived = true;
    for (int round = 0; round < kMaxRounds && arrived; ++round) {
        arrived = false;
        if (!platform::PostMessageTo(target, 0, 0, 0)) break;
        std::size_t delivered = 0;
        while (!arrived && Clock::now() < deadline)
            delivered += platform::PumpMessages();
        if (arrived && delivered == 1) break;  // nothing else came before it: the thread is quiet
    }
    platform::DestroyMessageTarget(target);
    return arrived;
}

}  // namespace testsupport
