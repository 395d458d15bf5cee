/*
 * Find scans the attributes in record order, so with duplicate identifiers the earliest one wins.
 */
#include "framework/bluetooth/sdp_record.h"

namespace zorBluetooth {

const zorSdpAttribute* zorSdpServiceRecord::Find(std::uint16_t id) const noexcept {
    for (const zorSdpAttribute& attribute : Attributes) {
        if (attribute.Id == id) return &attribute;
    }
    return nullptr;
}

}  // namespace zorBluetooth
