#pragma once

#include <cstddef>
#include <cstdint>

// The output reports that drive a Wii Remote. Each builder fills `out` (room for 22 bytes) and
// returns the report's length; `rumble` goes into bit 0 of the first data byte of every report.
namespace zorBluetooth {

inline constexpr std::uint8_t kWiiReportModeReport = 0x12;
inline constexpr std::uint8_t kWiiIrEnable1Report = 0x13;
inline constexpr std::uint8_t kWiiStatusRequestReport = 0x15;
inline constexpr std::uint8_t kWiiWriteMemoryReport = 0x16;
inline constexpr std::uint8_t kWiiReadMemoryReport = 0x17;
inline constexpr std::uint8_t kWiiIrEnable2Report = 0x1A;
inline constexpr std::size_t kWiiWriteMemoryMax = 16;

std::size_t BuildWiiReportMode(std::uint8_t* out, bool rumble, bool continuous, std::uint8_t mode) noexcept;
// `id` is one of the two IR enable reports.
std::size_t BuildWiiIrEnable(std::uint8_t* out, bool rumble, std::uint8_t id, bool on) noexcept;
std::size_t BuildWiiStatusRequest(std::uint8_t* out, bool rumble) noexcept;
// At most kWiiWriteMemoryMax bytes.
std::size_t BuildWiiWriteMemory(std::uint8_t* out, bool rumble, std::uint32_t address, const std::uint8_t* data,
                                std::uint8_t size) noexcept;
std::size_t BuildWiiReadMemory(std::uint8_t* out, bool rumble, std::uint32_t address, std::uint16_t size) noexcept;

}  // namespace zorBluetooth
