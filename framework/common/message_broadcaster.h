#pragma once

#include <cstdint>

namespace zorCommon {

class CzorMessage;
class CzorMessageReceiver;

// The process-wide list of open receivers. The broadcaster and its worker thread, which turns
// device arrivals and removals into hardware-change messages, exist while a receiver is open.

// Called by CzorMessageReceiver::Open and Close only.
std::int32_t Register(CzorMessageReceiver* receiver);
std::int32_t Unregister(CzorMessageReceiver* receiver);

// Posts to every open receiver in registration order; failures of single receivers are ignored.
std::int32_t Broadcast(CzorMessage* message);
// Posts to the receiver with that Id, if it is still registered: safe with the number of a
// receiver that has since been closed or destroyed.
std::int32_t SendTo(std::int32_t receiverId, CzorMessage* message);
// Runs every pending delivery of the calling thread while it owns an open window-mode receiver,
// until none is left.
std::int32_t ProcessMessages();

}  // namespace zorCommon
