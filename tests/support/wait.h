#pragma once

#include <chrono>
#include <thread>

#include "tests/support/deadline.h"

namespace testsupport {

// For a state no one signals (a thread that has let go of a message, a socket another program
// makes): checks `done` until it holds, with a short sleep between checks since there is nothing
// to wait on; false after kDeadline. Whatever can be waited on itself is waited on instead.
template <typename Done>
bool WaitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
