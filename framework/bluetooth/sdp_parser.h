#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "framework/bluetooth/sdp_record.h"

namespace zorBluetooth {

// The records of an SDP attribute list blob, in blob order. Each 16-bit unsigned integer met
// while walking the blob is an attribute identifier; identifier 0 starts a record.
//
// Nothing outside the blob or an element's own bytes is read. A blob that breaks the walk (an
// attribute before any record handle, a handle that is not a 4-byte integer, a value or element
// running past its end) ends the parse: the records completed before the one holding the fault
// are returned, that one is dropped.
std::vector<zorSdpServiceRecord> ParseSdpRecords(std::span<const std::uint8_t> blob);

}  // namespace zorBluetooth
