/*
 * Fills the controller's output reports byte by byte into a buffer the caller provides. Byte 0 is
 * the report id and bit 0 of byte 1 carries rumble. The memory reports put a 32-bit address
 * big-endian in bytes 1 to 4, with rumble in the low bit of the top byte. Each builder returns the
 * count of bytes it filled.
 */
#include "framework/bluetooth/wii_remote_output_reports.h"

#include <cstring>

namespace zorBluetooth {

namespace {

std::uint8_t R(bool rumble) noexcept {
    return rumble ? 1 : 0;
}

// Example: address 0x00123456 with rumble gives bytes 0x01, 0x12, 0x34, 0x56.
void Address(std::uint8_t* out, bool rumble, std::uint32_t address) noexcept {
    out[1] = static_cast<std::uint8_t>((address >> 24) | R(rumble));
    out[2] = static_cast<std::uint8_t>(address >> 16);
    out[3] = static_cast<std::uint8_t>(address >> 8);
    out[4] = static_cast<std::uint8_t>(address);
}

}  // namespace

std::size_t BuildWiiReportMode(std::uint8_t* out, bool rumble, bool continuous, std::uint8_t mode) noexcept {
    out[0] = kWiiReportModeReport;
    // Bit 2 asks for continuous reporting; bit 0 is rumble.
    out[1] = static_cast<std::uint8_t>(R(rumble) | (continuous ? 0x04 : 0x00));
    out[2] = mode;
    return 3;
}

std::size_t BuildWiiIrEnable(std::uint8_t* out, bool rumble, std::uint8_t id, bool on) noexcept {
    out[0] = id;
    out[1] = static_cast<std::uint8_t>(R(rumble) | (on ? 0x04 : 0x00));
    return 2;
}

std::size_t BuildWiiStatusRequest(std::uint8_t* out, bool rumble) noexcept {
    out[0] = kWiiStatusRequestReport;
    out[1] = R(rumble);
    return 2;
}

std::size_t BuildWiiWriteMemory(std::uint8_t* out, bool rumble, std::uint32_t address, const std::uint8_t* data,
                                std::uint8_t size) noexcept {
    out[0] = kWiiWriteMemoryReport;
    Address(out, rumble, address);
    out[5] = size;
    // Unused data bytes are zeroed, so the report is always 22 bytes whatever `size` is.
    std::memset(out + 6, 0, kWiiWriteMemoryMax);
    if (size > 0) std::memcpy(out + 6, data, size);
    return 6 + kWiiWriteMemoryMax;
}

std::size_t BuildWiiReadMemory(std::uint8_t* out, bool rumble, std::uint32_t address, std::uint16_t size) noexcept {
    out[0] = kWiiReadMemoryReport;
    Address(out, rumble, address);
    // The size goes big-endian into bytes 5 and 6: 0x0010 gives 0x00 and then 0x10.
    out[5] = static_cast<std::uint8_t>(size >> 8);
    out[6] = static_cast<std::uint8_t>(size);
    return 7;
}

}  // namespace zorBluetooth
