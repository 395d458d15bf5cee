/*
 * Tests BatteryEstimator. For R31 devices, a class from 1 to 5 and the average of normal readings
 * pick the image; for R37 devices, each reading maps straight to an image; for other models,
 * readings change nothing. A restored class outside 1 to 5 falls back to 5. The fixture's Feed
 * expects every reading it gives to raise no notice.
 */
#include "app/battery_estimator.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace vondrel {
namespace {

using Notice = BatteryEstimator::Notice;

class R31EstimatorTest : public testing::Test {
protected:
    R31EstimatorTest() { status.isR31 = true; }

    void Feed(std::initializer_list<int> readings) {
        for (int reading : readings)
            Feed(reading);
    }
    void Feed(int reading, int times = 1) {
        for (int i = 0; i < times; ++i) {
            EXPECT_EQ(estimator.OnBatteryReading(static_cast<std::uint8_t>(reading), status), Notice::None);
        }
    }

    BatteryEstimator estimator;
    StatusImageState status;
};

TEST_F(R31EstimatorTest, FirstReadingOf70KeepsClass5AndShowsMedium) {
    Feed(70);
    EXPECT_EQ(estimator.batteryClass(), 5);
    EXPECT_EQ(status.statusIcon, statusimage::kR31Medium);
    EXPECT_EQ(status.lastBatteryIcon, statusimage::kR31NoDevice);
}

TEST_F(R31EstimatorTest, TheAverageAgainstTheClassThresholdsChoosesTheImage) {
    estimator.RestoreClass(1);  // thresholds 61.1 / 57.9
    // Three 60s average 60, between the thresholds, which gives medium. With three 68s the sum 384
    // over six readings is 64, above 61.1; six 50s bring the sum to 684 over twelve, which is 57,
    // below 57.9.
    Feed(60, 3);
    EXPECT_EQ(status.statusIcon, statusimage::kR31Medium);
    Feed(68, 3);  // average 64
    EXPECT_EQ(status.statusIcon, statusimage::kR31Good);
    Feed(50, 6);  // average 57
    EXPECT_EQ(status.statusIcon, statusimage::kR31Low);
}

TEST_F(R31EstimatorTest, AnAverageOnTheLowerThresholdKeepsTheImage) {
    estimator.RestoreClass(2);  // thresholds 65.2 / 60.7
    Feed({61, 61, 61, 61, 61, 61, 61, 60, 60});
    // Set by hand so that the test shows whether the tenth reading, which lands exactly on the
    // lower threshold, moves the image; the nine readings before it average 547 / 9, about 60.8.
    status.statusIcon = statusimage::kR31Good;
    Feed(60);  // sum 607 over ten readings: exactly 60.7
    EXPECT_EQ(status.statusIcon, statusimage::kR31Good);
}

TEST_F(R31EstimatorTest, TheHighestReadingOnlyRaisesTheClass) {
    estimator.RestoreClass(1);
    // The expected classes put the steps at 69, 74, 77 and 78, and the later 60 lowers nothing.
    Feed(69);
    EXPECT_EQ(estimator.batteryClass(), 2);
    Feed(74);
    EXPECT_EQ(estimator.batteryClass(), 3);
    Feed(77);
    EXPECT_EQ(estimator.batteryClass(), 4);
    Feed(60);
    EXPECT_EQ(estimator.batteryClass(), 4);
    Feed(78);
    EXPECT_EQ(estimator.batteryClass(), 5);
}

TEST_F(R31EstimatorTest, ASpreadAboveThreeAmongTheLastTenForcesClass2) {
    Feed({60, 60, 60, 60, 60, 60, 60, 60, 60, 64});  // ten readings: no spread yet
    EXPECT_EQ(estimator.batteryClass(), 5);
    Feed(63);  // the last ten run from 60 to 63
    EXPECT_EQ(estimator.batteryClass(), 5);
    Feed(64);  // from 60 to 64
    EXPECT_EQ(estimator.batteryClass(), 2);
}

TEST_F(R31EstimatorTest, The1800thReadingReclassifiesFromTheAverage) {
    // 44 + 1798 * 61 + 78 = 109800: an average of 61.0 after the 1800th reading.
    Feed(44);
    // The 1799 readings so far leave the class at 5 and raise no notice.
    Feed(61, 1798);
    EXPECT_EQ(estimator.batteryClass(), 5);
    Feed(78);  // the maximum rule gives class 5, and the spread class 2, a moment before
    EXPECT_EQ(estimator.batteryClass(), 4);
    EXPECT_EQ(status.statusIcon, statusimage::kR31Low);  // 61.0 is below class 4's lower 66.9
}

TEST_F(R31EstimatorTest, ReadingsBeyondTheWindowLeaveIt) {
    estimator.RestoreClass(1);
    Feed(40, 1800);  // the 1800th reading reclassifies nothing: 40 lies in no band
    ASSERT_EQ(status.statusIcon, statusimage::kR31Low);
    // As in the previous test, a window holding only 61s is expected to give class 4 and, since
    // 61.0 is below that class's lower threshold, the low image.
    Feed(61, 1800);  // the forties have left; the spread of the change forced class 2 meanwhile
    EXPECT_EQ(estimator.batteryClass(), 4);
    EXPECT_EQ(status.statusIcon, statusimage::kR31Low);
}

TEST_F(R31EstimatorTest, ChargingShowsItsImageAndTellsOnlyOnce) {
    Feed(70);
    // 121 is a charging reading and returns Charging. The later 200 also shows the charging image
    // but returns None, because the notice is given once.
    EXPECT_EQ(estimator.OnBatteryReading(121, status), Notice::Charging);
    EXPECT_EQ(status.statusIcon, statusimage::kR31Charging);
    EXPECT_EQ(status.lastBatteryIcon, statusimage::kR31Charging);

    Feed(50);  // a normal reading does not clear the remembered charging image
    EXPECT_EQ(status.statusIcon, statusimage::kR31Low);
    EXPECT_EQ(estimator.OnBatteryReading(200, status), Notice::None);
    EXPECT_EQ(status.statusIcon, statusimage::kR31Charging);

    // Charging readings never entered the average: (70 + 50 + 90) / 3 = 70, medium in class 5.
    Feed(90);
    EXPECT_EQ(status.statusIcon, statusimage::kR31Medium);
}

TEST(R37EstimatorTest, ReadingsMapStraightToImages) {
    const struct {
        int reading;
        std::int32_t image;
    } cases[] = {{255, 5}, {80, 5}, {79, 6}, {61, 6}, {60, 7}, {52, 7}, {51, 8}, {0, 8}};
    BatteryEstimator estimator;
    StatusImageState status;
    status.isR37 = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        EXPECT_EQ(estimator.OnBatteryReading(static_cast<std::uint8_t>(c.reading), status), Notice::None);
        EXPECT_EQ(status.statusIcon, c.image);
        EXPECT_EQ(status.lastBatteryIcon, c.image);
    }
}

TEST(UnknownModelEstimatorTest, ReadingsChangeNothing) {
    BatteryEstimator estimator;
    StatusImageState status;
    // With neither model flag set, even 121, which an R31 treats as charging, raises no notice.
    EXPECT_EQ(estimator.OnBatteryReading(121, status), Notice::None);
    EXPECT_EQ(estimator.OnBatteryReading(80, status), Notice::None);
    EXPECT_EQ(status.statusIcon, statusimage::kR31NoDevice);
    EXPECT_EQ(status.lastBatteryIcon, statusimage::kR31NoDevice);
}

TEST(BatteryClassTest, AStoredClassOutside1To5StartsAt5) {
    // Covers values below, inside and above the range, and a large one; only 1, 3 and 5 are kept
    // as given.
    for (std::int32_t stored : {-1, 0, 1, 3, 5, 6, 123456789}) {
        BatteryEstimator estimator;
        estimator.RestoreClass(stored);
        EXPECT_EQ(estimator.batteryClass(), stored >= 1 && stored <= 5 ? stored : 5) << stored;
    }
}

}  // namespace
}  // namespace vondrel
