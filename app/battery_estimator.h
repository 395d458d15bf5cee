#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/status_image.h"

namespace vondrel {

// Turns the device's one-byte battery readings into a status image. The R37 maps a reading
// straight to an image; for the R31 a persistent class 1..5, derived from the highest reading,
// the spread of the last ten and, every 1800 readings, the long-term average, chooses the pair of
// average thresholds between good, medium and low.
class BatteryEstimator {
public:
    static constexpr std::int32_t kDefaultClass = 5;
    static constexpr std::size_t kWindowSize = 1800;

    // What the controller does after a reading besides repainting, which it always does first.
    enum class Notice { None, Charging };

    // A stored class outside 1..5 starts at 5.
    void RestoreClass(std::int32_t storedClass);
    std::int32_t batteryClass() const { return batteryClass_; }

    // Charging: flash the caption and show the text "BT_DontUseChargingState".
    [[nodiscard]] Notice OnBatteryReading(std::uint8_t reading, StatusImageState& status);

private:
    void OnR31Reading(std::int32_t reading, StatusImageState& status);

    std::int32_t batteryClass_ = kDefaultClass;
    std::array<std::int32_t, kWindowSize> readingWindow_{};
    std::size_t windowStart_ = 0;
    std::size_t windowCount_ = 0;
    std::int32_t windowSum_ = 0;
    std::array<std::int32_t, 10> recentReadings_{};
    std::size_t recentStart_ = 0;
    std::size_t recentCount_ = 0;
    std::int32_t maxReading_ = 0;
    std::int32_t periodCounter_ = 0;
};

}  // namespace vondrel
