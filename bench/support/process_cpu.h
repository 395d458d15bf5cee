#pragma once

#include <sys/resource.h>

namespace bench {

// CPU seconds this process has used, in every thread: the cost of a path whose work is spread over
// the reader, the bus and the owner threads.
inline double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace bench
