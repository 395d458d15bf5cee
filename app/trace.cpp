#include "app/trace.h"

#include <cstdio>

namespace vondrel {

void TraceText(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void TraceLine(std::string_view line) {
    // One locked stretch, so that lines from two threads never interleave.
    flockfile(stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

}  // namespace vondrel
