#pragma once

#include <memory>

#include "platform/event.h"

namespace platform {

// Set, for good, once SIGINT or SIGTERM waits undelivered because every thread blocks it: the
// program then takes it in a loop of its own, which cannot run while its thread is held in a long
// wait. Such waits also end on this event, so that a stop request is taken at once; the signal
// stays pending for the program's loop. A loop that takes the signal sets the event itself, for
// the waits of what it then ends. A program that leaves the signals to their usual delivery never
// sees the event set.
std::shared_ptr<Event> StopRequest();
// Whether that event is set, looked at without a lock; the first call starts the watch.
bool StopRequested();

}  // namespace platform
