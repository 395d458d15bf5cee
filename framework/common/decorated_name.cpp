/*
 * Builds the process-private form of a name by appending "_" and the current process id as 16
 * zero-padded lower-case hex digits.
 */
#include "framework/common/decorated_name.h"

#include <cstdio>

#include "platform/process_id.h"

namespace zorSync {

std::string DecoratedName(std::string_view name) {
    // Room for "_", 16 hex digits and the terminator, e.g. "_0000000000001a2b".
    char suffix[1 + 16 + 1];
    std::snprintf(suffix, sizeof suffix, "_%016llx", static_cast<unsigned long long>(platform::CurrentProcessId()));
    std::string decorated;
    decorated.reserve(name.size() + 17);
    decorated.append(name).append(suffix);
    return decorated;
}

}  // namespace zorSync
