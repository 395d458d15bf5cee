#pragma once

#include <cstddef>

namespace platform {

// The calling thread's wake-up descriptor: readable while messages are pending for the thread.
// Meant for poll() or a QSocketNotifier; call PumpMessages when it becomes readable. Returns -1
// when the thread's queue cannot be set up.
int MessageWakeFd() noexcept;

// Dispatches, in posting order, every message pending for the calling thread's targets when the
// call starts. Messages posted while it runs are left for the next call, so a procedure that
// posts to itself cannot keep the caller here. Safe to call from inside a procedure. Returns the
// number of procedures run.
std::size_t PumpMessages() noexcept;

// Pumps the calling thread's messages as they arrive until `milliseconds` have passed.
std::size_t PumpMessagesFor(unsigned milliseconds) noexcept;

}  // namespace platform
