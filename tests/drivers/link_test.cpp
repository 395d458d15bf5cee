#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drivers/driver_fixture.h"

namespace zorBluetooth {
namespace {

namespace r37 = simdevices::r37;

template <typename Stack>
class LinkTest : public DriverTest<Stack> {};
TYPED_TEST_SUITE(LinkTest, SimulatedStacks, StackNames);

// The device's link goes: the connection ends with the stack's reason and nothing more is written
// to the device; connected again, the data comes; disconnected by the application, the link ends.
TYPED_TEST(LinkTest, ALostLinkEndsTheConnectionAndANewConnectWorks) {
    ASSERT_NO_FATAL_FAILURE(this->ConnectClient(kR37));
    ASSERT_NO_FATAL_FAILURE(this->SubscribeToData());
    const auto configurations = this->stack_.Writes(kR37, r37::kData + 2);

    this->stack_.SimulateLinkLoss(kR37);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !this->disconnects_.empty(); }));
    EXPECT_EQ(this->disconnects_, std::vector<std::int32_t>{TypeParam::kLinkLossReason});
    EXPECT_FALSE(this->client_.Connected());
    EXPECT_EQ(this->stack_.Writes(kR37, r37::kData + 2), configurations);

    this->changes_.clear();
    this->disconnects_.clear();
    ASSERT_NO_FATAL_FAILURE(this->ConnectClient(kR37));
    ASSERT_NO_FATAL_FAILURE(this->SubscribeToData());
    ASSERT_EQ(this->client_.Disconnect(), ZOR_ERR_SUCCESS);
    EXPECT_EQ(this->disconnects_, std::vector<std::int32_t>{ZOR_ERR_SUCCESS});
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !this->stack_.LinkUp(kR37); }));
}

// The stack goes away mid-stream (the dongle unplugged; the system bus lost) and comes back: the
// link ends with the stack's reason, the radio is unavailable meanwhile, and a new connect works.
TYPED_TEST(LinkTest, TheStackGoingAwayEndsTheLinkAndANewConnectWorksOnceItIsBack) {
    ASSERT_NO_FATAL_FAILURE(this->ConnectClient(kR37));
    ASSERT_NO_FATAL_FAILURE(this->SubscribeToData());
    // Only the link is under way when the stack goes.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !this->Discovering(); }));

    this->stack_.SimulateStackGone();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !this->disconnects_.empty() && !this->radio_->IsAvailable(); }));
    EXPECT_EQ(this->disconnects_, std::vector<std::int32_t>{TypeParam::kStackGoneReason});
    EXPECT_FALSE(this->client_.Connected());

    this->stack_.SimulateStackBack();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return this->radio_->IsAvailable(); }));
    // What the stack reported before it went, it has forgotten.
    this->found_.clear();
    this->changes_.clear();
    ASSERT_NO_FATAL_FAILURE(this->ConnectClient(kR37));
    ASSERT_NO_FATAL_FAILURE(this->SubscribeToData());
}

}  // namespace
}  // namespace zorBluetooth
