#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bled112sim {

// Reads the parameters of one command. Reading past the end yields zeros and marks the command
// malformed; Done() tells whether the parameters were exactly what the command takes.
class ParamReader {
public:
    explicit ParamReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t Address();
    std::span<const uint8_t> Array();

    bool Done() const { return ok_ && position_ == bytes_.size(); }

private:
    bool Take(size_t count);

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace bled112sim
