/*
 * Typed tests, run once on each simulated stack, that subscribe to the R37's data characteristic
 * and check what the client receives. Values must arrive whole, in sequence and only under the
 * subscribed handle. After a fast burst, the count received must catch up with the count the
 * device sent. An empty notification must arrive as an empty value without breaking the link.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drivers/driver_fixture.h"

namespace zorBluetooth {
namespace {

namespace r37 = simdevices::r37;

template <typename Stack>
class NotificationsTest : public DriverTest<Stack> {
protected:
    // Connects, subscribes, and returns once 20 values have arrived, so each test starts on a
    // running stream.
    void StreamData() {
        ASSERT_NO_FATAL_FAILURE(this->ConnectClient(kR37));
        ASSERT_EQ(this->client_.SubscribeAndConfigure(this->Characteristic(r37::kData), GattOpDefault, GattProtNone,
                                                      kGattSubscribeNotification),
                  ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return this->ValuesOf(r37::kData).size() >= 20; }));
    }
};
TYPED_TEST_SUITE(NotificationsTest, SimulatedStacks, StackNames);

// Every value whole, in order, under the declaration handle; a burst too, and after it every
// notification the device sent has arrived.
TYPED_TEST(NotificationsTest, ArriveWholeAndInOrder) {
    ASSERT_NO_FATAL_FAILURE(this->StreamData());
    const auto values = this->ValuesOf(r37::kData);
    // changes_ holds every handle the client reported, so equal sizes mean no other characteristic
    // sent anything.
    EXPECT_EQ(values.size(), this->changes_.size()) << "only the subscribed characteristic";
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each value has the stack's full notification size: 20 bytes on the dongle, 62 on the
        // system stack.
        ASSERT_EQ(values[i].size(), TypeParam::kNotifySize);
        if (i > 0) {
            // SequenceOf reads the first four bytes little-endian; before the burst, consecutive
            // values must differ by exactly one, so none was lost.
            EXPECT_EQ(this->SequenceOf(values[i]), this->SequenceOf(values[i - 1]) + 1);
        }
    }
    std::uint16_t pdu = 0;
    EXPECT_EQ(this->client_.GetMaxPduSize(pdu), ZOR_ERR_SUCCESS);
    EXPECT_EQ(pdu, TypeParam::kMaxPduSize);

    // A burst at 1000 per second runs until 500 more changes have arrived; rate 0 then stops the
    // stream.
    this->stack_.SimulateStream(kR37, r37::kData, 1000, TypeParam::kNotifySize);
    const std::size_t before = this->changes_.size();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return this->changes_.size() >= before + 500; }));
    this->stack_.SimulateStream(kR37, r37::kData, 0, TypeParam::kNotifySize);
    // With the stream stopped, the wait ends only when the received count equals the device's own
    // count of notifications sent.
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return this->ValuesOf(r37::kData).size() == this->stack_.NotificationsSent(kR37, r37::kData); }));
    std::vector<std::uint32_t> sequences;
    for (const auto& value : this->ValuesOf(r37::kData)) {
        ASSERT_EQ(value.size(), TypeParam::kNotifySize);
        sequences.push_back(this->SequenceOf(value));
    }
    // adjacent_find with greater_equal finds the first pair that does not rise; finding none means
    // the sequence strictly rises. Gaps are allowed here, but repeats and reordering are not.
    EXPECT_TRUE(std::ranges::adjacent_find(sequences, std::ranges::greater_equal{}) == sequences.end());
    EXPECT_TRUE(this->disconnects_.empty());
}

// A notification without a byte is one: it arrives as an empty value, and the stream goes on.
TYPED_TEST(NotificationsTest, AnEmptyNotificationArrivesAsAnEmptyValueAndTheStreamGoesOn) {
    ASSERT_NO_FATAL_FAILURE(this->StreamData());
    ASSERT_TRUE(this->stack_.SimulateEmptyNotification(kR37, r37::kData));
    const auto emptyAt = [&] {
        const auto values = this->ValuesOf(r37::kData);
        // Index of the first empty value, or the count of values when none has arrived yet, so the
        // wait below keeps going until it appears.
        return std::ranges::find_if(values, [](const auto& value) { return value.empty(); }) - values.begin();
    };
    // Holds once more than 20 values follow the empty one; for example, with the empty value at
    // index 30, it needs at least 52 values.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return emptyAt() + 20 < std::ssize(this->ValuesOf(r37::kData)); }));
    EXPECT_TRUE(this->disconnects_.empty());
    EXPECT_TRUE(this->client_.Connected());
}

}  // namespace
}  // namespace zorBluetooth
