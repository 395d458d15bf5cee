#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "framework/common/result_codes.h"
#include "tests/support/wait.h"
#include "tests/system/system_gatt_fixture.h"

namespace zorBluetooth {
namespace {

using std::chrono::steady_clock;

// Far less than any of these calls' own time-outs (5 s and more).
constexpr auto kPromptly = std::chrono::milliseconds(2000);

// A connect attempt ends at once when it is called off, whichever of its calls the service
// leaves unanswered.
TEST_F(SystemGattTest, AnAttemptCalledOffWhileTheServiceDoesNotAnswerEndsAtOnce) {
    struct Case {
        const char* member;
        std::string path;
    };
    const Case cases[] = {
        {"SetDiscoveryFilter", "/org/bluez/hci0"},
        {"StartDiscovery", "/org/bluez/hci0"},
        {"Connect", "/org/bluez/hci0/dev_00_A0_50_00_00_37"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const std::uint64_t before = sim_->CallsLeftUnanswered();
        sim_->LeaveUnanswered(c.member, c.path);
        connects_.clear();
        client_.SetAddress(kR37);
        client_.SetDeferredConnect(true);
        ASSERT_EQ(client_.Connect(radio_), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return sim_->CallsLeftUnanswered() > before; }));

        const auto start = steady_clock::now();
        client_.Disconnect();
        EXPECT_LT(steady_clock::now() - start, kPromptly);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !connects_.empty(); }));
        EXPECT_EQ(connects_.front(), ZOR_ERR_CONNECTION_TERMINATED);
    }
}

}  // namespace
}  // namespace zorBluetooth
