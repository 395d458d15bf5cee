/*
 * Reads little-endian fields from a command's parameters in order. Take guards every read, and
 * once one read fails every later read fails too, returning zero or an empty span.
 */
#include "tools/bled112-sim/param_reader.h"

namespace bled112sim {

bool ParamReader::Take(size_t count) {
    // Comparing against what is left avoids overflowing position_ plus count. With 3 bytes left,
    // U32 keeps its low half and then fails.
    if (!ok_ || bytes_.size() - position_ < count) {
        ok_ = false;
        return false;
    }
    position_ += count;
    return true;
}

uint8_t ParamReader::U8() {
    return Take(1) ? bytes_[position_ - 1] : 0;
}

uint16_t ParamReader::U16() {
    if (!Take(2)) return 0;
    return static_cast<uint16_t>(bytes_[position_ - 2] | (bytes_[position_ - 1] << 8));
}

uint32_t ParamReader::U32() {
    const uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
}

uint64_t ParamReader::Address() {
    if (!Take(6)) return 0;
    uint64_t address = 0;
    for (int i = 5; i >= 0; --i)
        address = (address << 8) | bytes_[position_ - 6 + i];
    return address;
}

// The returned span points into the reader's bytes, so it is valid only while they are.
std::span<const uint8_t> ParamReader::Array() {
    const size_t length = U8();
    if (!Take(length)) return {};
    return bytes_.subspan(position_ - length, length);
}

}  // namespace bled112sim
