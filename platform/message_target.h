#pragma once

#include <cstdint>

namespace platform {

// A message target stands in for a hidden message-only window: it belongs to the thread that
// created it, and its procedure only ever runs on that thread, from the thread's message pump.
struct MessageTarget;

using MessageProc = void (*)(void* userData, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// Creates a target owned by the calling thread. Returns nullptr when the thread's queue cannot be
// set up (no wake-up descriptor).
MessageTarget* CreateMessageTarget(MessageProc proc, void* userData) noexcept;

// Callable from any thread. Messages still queued for the target are dropped and its procedure is
// never started again; a call already running on the owner thread finishes. The pointer must not
// be used afterwards.
void DestroyMessageTarget(MessageTarget* target) noexcept;

// Callable from any thread. Fails when the target was destroyed, its owner thread has ended, or
// the owner's queue is full (kMaxPendingMessages).
bool PostMessageTo(MessageTarget* target, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) noexcept;

// Callable from any thread: the target's memory stays valid until the matching release, even if it
// is destroyed meanwhile, so a post can be made after the lock that guarded the pointer is gone.
void HoldMessageTarget(MessageTarget* target) noexcept;
void ReleaseMessageTarget(MessageTarget* target) noexcept;

// Callable from any thread. False once the target was destroyed or its owner thread has ended, when
// nothing posted to it will be dispatched any more.
bool IsMessageTargetLive(const MessageTarget* target) noexcept;

// Messages one thread's queue holds before posting fails; the limit a Windows message queue has.
inline constexpr std::uint32_t kMaxPendingMessages = 10000;

}  // namespace platform
