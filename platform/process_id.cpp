/*
 * Returns the process id from getpid, narrowed to 32 bits.
 */
#include "platform/process_id.h"

#include <unistd.h>

namespace platform {

std::uint32_t CurrentProcessId() noexcept {
    return static_cast<std::uint32_t>(getpid());
}

}  // namespace platform
