#include <signal.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/bluez-sim/private_bus.h"

namespace bluezsim {
namespace {

std::string StatusLine(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return line;
    }
    return {};
}

// A program that takes its stop signals with sigwait blocks them before it starts the bus: the
// daemon must not inherit that, or the SIGTERM that ends it stays pending and the caller waits forever.
TEST(PrivateBusTest, TheDaemonTakesTheStopSignalsWhateverTheCallerBlocksOrIgnores) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stop, &before);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGINT, &ignore, &previous);
    {
        PrivateBus bus;
        const bool unblocked = StatusLine(bus.pid(), "SigBlk") == "SigBlk:\t0000000000000000";
        EXPECT_TRUE(unblocked) << StatusLine(bus.pid(), "SigBlk");
        // SIGINT was ignored here, as a shell leaves a background job.
        const std::string ignored = StatusLine(bus.pid(), "SigIgn");
        ASSERT_FALSE(ignored.empty());
        EXPECT_EQ(std::stoull(ignored.substr(ignored.find('\t') + 1), nullptr, 16) & (1u << (SIGINT - 1)), 0u)
            << ignored;
        // Otherwise the bus's own stop would wait for ever.
        if (!unblocked) kill(bus.pid(), SIGKILL);
    }
    sigaction(SIGINT, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace bluezsim
