#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace bled112sim {

// An attribute type as it travels: 2 bytes (16-bit UUID) or 16 bytes, least significant first.
class Uuid {
public:
    static Uuid Short(uint16_t value) {
        Uuid uuid;
        uuid.size_ = 2;
        uuid.bytes_[0] = static_cast<uint8_t>(value);
        uuid.bytes_[1] = static_cast<uint8_t>(value >> 8);
        return uuid;
    }
    static Uuid Long(const std::array<uint8_t, 16>& little_endian) {
        Uuid uuid;
        uuid.size_ = 16;
        uuid.bytes_ = little_endian;
        return uuid;
    }

    std::span<const uint8_t> Bytes() const { return std::span<const uint8_t>(bytes_).first(size_); }
    bool Is(uint16_t value) const { return Matches(Short(value).Bytes()); }

    // ATT compares types in their 128-bit form, so a 16-bit type equals its base-UUID expansion.
    bool Matches(std::span<const uint8_t> other) const {
        if (other.size() != 2 && other.size() != 16) return false;
        return Expand(Bytes()) == Expand(other);
    }

private:
    static std::array<uint8_t, 16> Expand(std::span<const uint8_t> bytes) {
        if (bytes.size() == 16) {
            std::array<uint8_t, 16> full{};
            std::copy(bytes.begin(), bytes.end(), full.begin());
            return full;
        }
        std::array<uint8_t, 16> full = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                        0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        full[12] = bytes[0];
        full[13] = bytes[1];
        return full;
    }

    uint8_t size_ = 2;
    std::array<uint8_t, 16> bytes_{};
};

}  // namespace bled112sim
