/*
 * Builds a simulated peripheral's GATT attribute database in increasing handle order and answers
 * lookups on it. Every add goes through Append, which hands out the next handle and stretches the
 * group_end of the service being filled. As a result, the vector stays sorted by handle, which the
 * binary searches in Find and Range depend on. AddService starts a new group, and
 * AddCharacteristic lays out the declaration, the value and, for notify or indicate, a
 * configuration descriptor on consecutive handles.
 */
#include "tools/bled112-sim/attribute_table.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace bled112sim {

void AttributeTable::SkipTo(uint16_t handle) {
    // Equal handles are accepted and change nothing; only a step backwards throws, which keeps the
    // vector sorted.
    if (handle < next_handle_) throw std::invalid_argument("attribute handles must grow");
    next_handle_ = handle;
}

uint16_t AttributeTable::Append(Attribute attribute) {
    // next_handle_ wraps to 0 after 0xFFFF has been handed out, so 0 means no handle is left.
    if (next_handle_ == 0) throw std::length_error("attribute table full");
    attribute.handle = next_handle_++;
    attributes_.push_back(std::move(attribute));
    // Each attribute added while a service is open moves that service's group_end to the new
    // handle.
    if (service_ != SIZE_MAX) attributes_[service_].group_end = attributes_.back().handle;
    return attributes_.back().handle;
}

uint16_t AttributeTable::AddService(const Uuid& uuid) {
    const auto bytes = uuid.Bytes();
    // service_ is cleared first so the new declaration does not extend the previous service's
    // group.
    service_ = SIZE_MAX;
    const uint16_t handle =
        Append({.type = Uuid::Short(kPrimaryService), .value = std::vector<uint8_t>(bytes.begin(), bytes.end())});
    service_ = attributes_.size() - 1;
    // A service with nothing added yet ends at its own handle.
    attributes_[service_].group_end = handle;
    return handle;
}

uint16_t AttributeTable::AddCharacteristic(const Uuid& uuid, uint8_t properties, std::vector<uint8_t> value) {
    // The value handle is computed before the declaration is appended, because the value always
    // takes the handle right after it: with next_handle_ 5, the declaration gets 5 and the value
    // 6.
    const uint16_t value_handle = static_cast<uint16_t>(next_handle_ + 1);
    // The declaration value holds the properties byte, the value handle low byte first, and then
    // the UUID bytes.
    std::vector<uint8_t> declaration = {properties, static_cast<uint8_t>(value_handle),
                                        static_cast<uint8_t>(value_handle >> 8)};
    const auto bytes = uuid.Bytes();
    declaration.insert(declaration.end(), bytes.begin(), bytes.end());
    const uint16_t handle = Append({.type = Uuid::Short(kCharacteristic), .value = std::move(declaration)});
    Append({.type = uuid,
            .value = std::move(value),
            .readable = (properties & kPropRead) != 0,
            .writable = (properties & (kPropWrite | kPropWriteWithoutResponse)) != 0});
    if (properties & (kPropNotify | kPropIndicate)) {
        // A new configuration descriptor starts at {0, 0} and is writable.
        AddDescriptor(Uuid::Short(kClientConfiguration), {0, 0}, true);
    }
    return handle;
}

uint16_t AttributeTable::AddDescriptor(const Uuid& type, std::vector<uint8_t> value, bool writable) {
    return Append({.type = type, .value = std::move(value), .writable = writable});
}

Attribute* AttributeTable::Find(uint16_t handle) {
    // Shares the const lookup, dropping const on the result.
    return const_cast<Attribute*>(std::as_const(*this).Find(handle));
}

const Attribute* AttributeTable::Find(uint16_t handle) const {
    const auto it = std::lower_bound(attributes_.begin(), attributes_.end(), handle,
                                     [](const Attribute& a, uint16_t h) { return a.handle < h; });
    // lower_bound stops at the first handle not below the one asked for, so handles skipped by
    // SkipTo give nullptr.
    return it != attributes_.end() && it->handle == handle ? &*it : nullptr;
}

std::span<const Attribute> AttributeTable::Range(uint16_t first, uint16_t last) const {
    // first > last gives an empty span; otherwise both ends are included, found by lower_bound and
    // upper_bound.
    if (first > last) return {};
    const auto begin = std::lower_bound(attributes_.begin(), attributes_.end(), first,
                                        [](const Attribute& a, uint16_t h) { return a.handle < h; });
    const auto end =
        std::upper_bound(begin, attributes_.end(), last, [](uint16_t h, const Attribute& a) { return h < a.handle; });
    return {begin, end};
}

uint8_t AttributeTable::PropertiesOfValue(uint16_t handle) const {
    // The declaration is expected at handle - 1, and the check below rejects any other attribute
    // found there.
    const Attribute* declaration = Find(static_cast<uint16_t>(handle - 1));
    if (declaration == nullptr || !declaration->type.Is(kCharacteristic) || declaration->value.size() < 3) {
        return 0;
    }
    // Rebuilds the value handle stored in the declaration: bytes {0x12, 0x06, 0x00} give handle 6,
    // so asking for 6 returns 0x12.
    const uint16_t value_handle = static_cast<uint16_t>(declaration->value[1] | (declaration->value[2] << 8));
    return value_handle == handle ? declaration->value[0] : 0;
}

}  // namespace bled112sim
