#include "app/battery_estimator.h"

#include <algorithm>
#include <cstdlib>

namespace vondrel {

namespace {

// An R31 reading above this means the device is on its charger.
constexpr std::int32_t kR31ChargingAbove = 120;
// Readings between two reclassifications by the long-term average.
constexpr std::int32_t kReclassifyPeriod = 1800;

struct Thresholds {
    double upper;
    double lower;
};

// Average thresholds between good, medium and low, for classes 1..5.
constexpr Thresholds kClassThresholds[] = {
    {61.1, 57.9}, {65.2, 60.7}, {68.8, 63.6}, {72.2, 66.9}, {72.8, 67.5},
};

// Reclassification by the long-term average: (low, high] gives the class.
struct Band {
    double low;
    double high;
    std::int32_t batteryClass;
};
constexpr Band kBands[] = {
    {60.67, 61.39, 4},
    {58.472, 60.67, 3},
    {56.274, 58.472, 2},
    {54.076, 56.274, 1},
};

std::int32_t R37Image(std::int32_t reading) {
    if (reading >= 80) return statusimage::kR37Full;
    if (reading >= 61) return statusimage::kR37High;
    if (reading >= 52) return statusimage::kR37Medium;
    return statusimage::kR37Low;
}

}  // namespace

void BatteryEstimator::RestoreClass(std::int32_t storedClass) {
    batteryClass_ = storedClass >= 1 && storedClass <= 5 ? storedClass : kDefaultClass;
}

BatteryEstimator::Notice BatteryEstimator::OnBatteryReading(std::uint8_t reading, StatusImageState& status) {
    if (status.isR31) {
        status.charging = reading > kR31ChargingAbove;
        if (status.charging) {
            status.statusIcon = statusimage::kR31Charging;
            if (status.lastBatteryIcon == statusimage::kR31Charging) return Notice::None;
            status.lastBatteryIcon = statusimage::kR31Charging;
            return Notice::Charging;
        }
        OnR31Reading(reading, status);
    } else if (status.isR37) {
        status.statusIcon = status.lastBatteryIcon = R37Image(reading);
    }
    return Notice::None;
}

void BatteryEstimator::OnR31Reading(std::int32_t reading, StatusImageState& status) {
    if (windowCount_ == kWindowSize) {
        windowSum_ -= readingWindow_[windowStart_];
        windowStart_ = (windowStart_ + 1) % kWindowSize;
        --windowCount_;
    }
    readingWindow_[(windowStart_ + windowCount_) % kWindowSize] = reading;
    ++windowCount_;
    windowSum_ += reading;
    const double average = static_cast<double>(windowSum_) / static_cast<double>(windowCount_);

    // The spread counts only once more than ten readings have come: newest against the oldest of
    // the last ten.
    std::int32_t spread = 0;
    if (recentCount_ < recentReadings_.size()) {
        recentReadings_[(recentStart_ + recentCount_) % recentReadings_.size()] = reading;
        ++recentCount_;
    } else {
        recentReadings_[recentStart_] = reading;
        recentStart_ = (recentStart_ + 1) % recentReadings_.size();
        spread = std::abs(reading - recentReadings_[recentStart_]);
    }

    maxReading_ = std::max(maxReading_, reading);
    if (maxReading_ >= 78) {
        batteryClass_ = 5;
    } else if (maxReading_ >= 77) {
        batteryClass_ = std::max(batteryClass_, 4);
    } else if (maxReading_ >= 74) {
        batteryClass_ = std::max(batteryClass_, 3);
    } else if (maxReading_ >= 69) {
        batteryClass_ = std::max(batteryClass_, 2);
    }

    if (spread > 3) batteryClass_ = 2;

    // Counted modulo the period, which is all that matters of the count.
    periodCounter_ = (periodCounter_ + 1) % kReclassifyPeriod;
    if (periodCounter_ == 0) {
        for (const Band& band : kBands) {
            if (average > band.low && average <= band.high) {
                batteryClass_ = band.batteryClass;
                break;
            }
        }
    }

    const Thresholds& thresholds = kClassThresholds[batteryClass_ - 1];
    if (average > thresholds.upper && average < 120.0) {
        status.statusIcon = statusimage::kR31Good;
    } else if (average > thresholds.lower) {
        status.statusIcon = statusimage::kR31Medium;
    } else if (average < thresholds.lower) {
        status.statusIcon = statusimage::kR31Low;
    }
}

}  // namespace vondrel
