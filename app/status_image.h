#pragma once

#include <cstdint>

namespace vondrel {

// Index of the status image the window shows.
namespace statusimage {
inline constexpr std::int32_t kR31Good = 0;
inline constexpr std::int32_t kR31Medium = 1;
inline constexpr std::int32_t kR31Low = 2;
inline constexpr std::int32_t kR31Charging = 3;
inline constexpr std::int32_t kR31NoDevice = 4;
inline constexpr std::int32_t kR37Full = 5;    // reading 80 or more
inline constexpr std::int32_t kR37High = 6;    // 61 to 79
inline constexpr std::int32_t kR37Medium = 7;  // 52 to 60
inline constexpr std::int32_t kR37Low = 8;     // below 52
inline constexpr std::int32_t kR37Charging = 9;
inline constexpr std::int32_t kR37NoDevice = 10;
}  // namespace statusimage

// The controller's model flags and status image, which battery and charging values change.
struct StatusImageState {
    bool isR31 = false;
    bool isR37 = false;
    std::int32_t statusIcon = statusimage::kR31NoDevice;
    // Shown again when charging ends.
    std::int32_t lastBatteryIcon = statusimage::kR31NoDevice;
    // The device last reported that it charges; the R37's battery readings change the picture
    // meanwhile, so the picture alone does not tell.
    bool charging = false;
};

}  // namespace vondrel
