#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/bled112-sim/uuid.h"

namespace bled112sim {

// GATT declaration and descriptor types.
inline constexpr uint16_t kPrimaryService = 0x2800;
inline constexpr uint16_t kSecondaryService = 0x2801;
inline constexpr uint16_t kCharacteristic = 0x2803;
inline constexpr uint16_t kUserDescription = 0x2901;
inline constexpr uint16_t kClientConfiguration = 0x2902;

// Characteristic property bits.
inline constexpr uint8_t kPropRead = 0x02;
inline constexpr uint8_t kPropWriteWithoutResponse = 0x04;
inline constexpr uint8_t kPropWrite = 0x08;
inline constexpr uint8_t kPropNotify = 0x10;
inline constexpr uint8_t kPropIndicate = 0x20;

struct Attribute {
    uint16_t handle = 0;
    Uuid type;
    std::vector<uint8_t> value;
    bool readable = true;
    bool writable = false;
    uint16_t group_end = 0;  // service declarations: the last handle of the service
};

// A peripheral's attribute database, built in handle order. A characteristic with notify or
// indicate gets its client characteristic configuration right after its value, so its value
// handle is the declaration + 1 and the configuration the declaration + 2.
class AttributeTable {
public:
    // The next attribute gets `handle`; the handles in between stay unused.
    void SkipTo(uint16_t handle);
    uint16_t AddService(const Uuid& uuid);
    uint16_t AddCharacteristic(const Uuid& uuid, uint8_t properties, std::vector<uint8_t> value);
    uint16_t AddDescriptor(const Uuid& type, std::vector<uint8_t> value, bool writable);

    Attribute* Find(uint16_t handle);
    const Attribute* Find(uint16_t handle) const;
    // The attributes whose handles lie in [first, last].
    std::span<const Attribute> Range(uint16_t first, uint16_t last) const;
    // Properties of the characteristic whose value has this handle; 0 for any other attribute.
    uint8_t PropertiesOfValue(uint16_t handle) const;

private:
    uint16_t Append(Attribute attribute);

    std::vector<Attribute> attributes_;
    uint16_t next_handle_ = 1;
    size_t service_ = SIZE_MAX;  // index of the service being filled
};

}  // namespace bled112sim
