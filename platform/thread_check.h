#pragma once

// The thread contracts headers state ("bus thread only", "owner thread"), checked at the entry of
// the operations they bind. Debug and sanitizer builds abort at a call from the wrong thread,
// naming the contract; release builds drop the check, condition and all, so a condition must
// have no effect of its own and should cost no more than comparing two thread ids.

#ifdef NDEBUG

#define VONDREL_THREAD_CONTRACT(onRightThread, contract) static_cast<void>(0)

#else

#include <cstdio>
#include <cstdlib>

namespace platform {

[[noreturn]] inline void ThreadContractBroken(const char* contract, const char* file, int line) noexcept {
    std::fprintf(stderr, "%s:%d: called on the wrong thread: %s\n", file, line, contract);
    std::abort();
}

}  // namespace platform

#define VONDREL_THREAD_CONTRACT(onRightThread, contract) \
    ((onRightThread) ? static_cast<void>(0) : ::platform::ThreadContractBroken(contract, __FILE__, __LINE__))

#endif
