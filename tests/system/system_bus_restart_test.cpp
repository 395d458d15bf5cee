#include <time.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "framework/common/result_codes.h"
#include "tests/support/wait.h"
#include "tests/system/system_gatt_fixture.h"

namespace zorBluetooth {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

std::chrono::duration<double> ProcessCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The system bus's daemon stops, and later another takes its place at the same address.
TEST_F(SystemGattTest, WhileTheBusIsAwayItIsTriedAgainNowAndThenAndTheAgentReturnsWithIt) {
    const int before = statusChanges_;
    bus_.Kill();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ > before; }));
    EXPECT_FALSE(radio_->IsAvailable());

    // Tried again now and then meanwhile, not in a busy loop.
    const auto cpu = ProcessCpuTime();
    const auto until = steady_clock::now() + 2s;
    testsupport::PumpUntil([&] { return steady_clock::now() >= until; });
    EXPECT_LT(ProcessCpuTime() - cpu, 0.5s);

    bus_.Start();
    // The service comes back with the bus, as its service manager starts it again.
    sim_->Restart();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return radio_->IsAvailable(); }));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sim_->DefaultAgentCapability() == "KeyboardDisplay"; }));
}

TEST_F(SystemGattTest, ARadioClosedWhileTheBusIsAwayClosesAtOnce) {
    bus_.Kill();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !radio_->IsAvailable(); }));
    const auto start = steady_clock::now();
    manager_.Close();
    EXPECT_LT(steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace zorBluetooth
