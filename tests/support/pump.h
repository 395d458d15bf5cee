#pragma once

#include <functional>

namespace testsupport {

// Delivers the calling thread's messages as they arrive until `done` holds; false after kDeadline.
bool PumpUntil(const std::function<bool()>& done);

// Delivers everything posted to the calling thread's receivers before the call, and whatever those
// deliveries post to this thread in turn: a marker is posted behind it and the thread is pumped
// until a marker comes through with nothing before it (or, under a steady stream from another
// thread, for a bounded number of markers). For checks that something was not delivered: whatever
// was posted on the same path before the call has arrived by now. False when no marker came
// through before kDeadline.
bool PumpPending();

}  // namespace testsupport
