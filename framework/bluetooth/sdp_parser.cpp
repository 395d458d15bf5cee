#include "framework/bluetooth/sdp_parser.h"

#include <cstddef>
#include <optional>

namespace zorBluetooth {

namespace {

constexpr std::uint8_t kUint16Descriptor = 0x09;
constexpr std::uint8_t kUint32Descriptor = 0x0A;

// The header length of a sequence descriptor, or 0 for any other byte.
std::size_t SequenceHeader(std::uint8_t descriptor) {
    switch (descriptor) {
    case 0x35:
        return 2;
    case 0x36:
        return 3;
    case 0x37:
        return 5;
    default:
        return 0;
    }
}

// Reads big-endian numbers without ever passing the end it was given.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint32_t> Number(std::size_t at, std::size_t width) const {
        if (at > bytes_.size() || width > bytes_.size() - at) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < width; ++k)
            value = (value << 8) | bytes_[at + k];
        return value;
    }

    // Descriptor, length bytes and data of the element at `at`, which must end by `end`: the
    // offset of its data and its data size.
    std::optional<std::pair<std::size_t, std::uint32_t>> Element(std::size_t at, std::size_t end) const {
        static constexpr std::uint32_t kFixedSizes[] = {1, 2, 4, 8, 16};
        static constexpr std::size_t kLengthWidths[] = {1, 2, 4};
        const std::uint8_t sizeIndex = bytes_[at] & 0x07;
        std::size_t data = at + 1;
        std::uint32_t size = 0;
        if (sizeIndex < 5) {
            size = kFixedSizes[sizeIndex];
        } else {
            const std::size_t width = kLengthWidths[sizeIndex - 5];
            if (width > end - data) return std::nullopt;
            size = *Number(data, width);
            data += width;
        }
        if (size > end - data) return std::nullopt;
        return std::pair{data, size};
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// The leaf elements of the value that starts at `at` and ends at `end`.
bool WalkValue(std::span<const std::uint8_t> blob, std::size_t at, std::size_t end, zorSdpAttribute& attribute) {
    const Cursor cursor(blob);
    while (at < end) {
        if (const std::size_t header = SequenceHeader(blob[at])) {
            at += header;
            continue;
        }
        const auto element = cursor.Element(at, end);
        if (!element) return false;
        const auto [data, size] = *element;
        attribute.Elements.push_back({static_cast<std::uint8_t>(blob[at] >> 3), size,
                                      std::vector<std::uint8_t>(blob.begin() + data, blob.begin() + data + size)});
        at = data + size;
    }
    return true;
}

// The whole length of a value, descriptor included, as its size index says.
std::optional<std::size_t> ValueLength(const Cursor& cursor, std::size_t at) {
    static constexpr std::size_t kFixedLengths[] = {2, 3, 5, 9, 17};
    const auto descriptor = cursor.Number(at, 1);
    if (!descriptor) return std::nullopt;
    const std::uint8_t sizeIndex = *descriptor & 0x07;
    if (sizeIndex < 5) return kFixedLengths[sizeIndex];
    const std::size_t width = sizeIndex == 5 ? 1 : sizeIndex == 6 ? 2 : 4;
    const auto length = cursor.Number(at + 1, width);
    if (!length) return std::nullopt;
    return std::size_t{*length} + 1 + width;
}

}  // namespace

std::vector<zorSdpServiceRecord> ParseSdpRecords(std::span<const std::uint8_t> blob) {
    std::vector<zorSdpServiceRecord> records;
    const Cursor cursor(blob);
    // The record the fault lies in is dropped.
    const auto fault = [&records] {
        if (!records.empty()) records.pop_back();
        return std::move(records);
    };
    std::size_t i = 0;
    while (i < blob.size()) {
        if (blob[i] != kUint16Descriptor) {
            const std::size_t header = SequenceHeader(blob[i]);
            i += header != 0 ? header : 1;
            continue;
        }
        const auto id = cursor.Number(i + 1, 2);
        const auto descriptor = cursor.Number(i + 3, 1);
        if (!id || !descriptor) return id == 0u ? records : fault();
        const std::size_t value = i + 3;
        if (*id == 0) {
            const auto handle = cursor.Number(value + 1, 4);
            // A record that cannot start leaves the ones before it whole.
            if (*descriptor != kUint32Descriptor || !handle) return records;
            records.push_back({*handle, {}});
            i = value + 5;
            continue;
        }
        const auto length = ValueLength(cursor, value);
        if (records.empty() || !length || *length > blob.size() - value) return fault();
        zorSdpAttribute& attribute = records.back().Attributes.emplace_back();
        attribute.Id = static_cast<std::uint16_t>(*id);
        if (!WalkValue(blob, value, value + *length, attribute)) return fault();
        i = value + *length;
    }
    return records;
}

}  // namespace zorBluetooth
