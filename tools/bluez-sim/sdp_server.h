#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bluezsim {

// One service record a simulated classic device publishes.
struct SdpRecord {
    uint32_t handle = 0;
    // Every UUID the record holds, as 128-bit big-endian values; a search matches any of them.
    std::vector<std::array<uint8_t, 16>> uuids;
    // The record's attribute list: one data element sequence.
    std::vector<uint8_t> bytes;
};

// A 16-bit UUID of the Bluetooth base range as a 128-bit value.
std::array<uint8_t, 16> BaseUuid(uint16_t value);

// A serial-port-like record: the class, L2CAP and RFCOMM on `channel`, the public browse group,
// UTF-8 texts (language base) and the name and description.
SdpRecord RfcommRecord(uint32_t handle, const std::array<uint8_t, 16>& service_class, uint8_t channel,
                       const std::string& name, const std::string& description);

// Answers one SDP request PDU: ServiceSearchAttributeRequest with every attribute of the matching
// records, cut to the client's maximum byte count and continued through a continuation state (the
// offset of the next byte). Anything else gets an error response.
std::vector<uint8_t> AnswerSdp(const std::vector<SdpRecord>& records, const uint8_t* request, size_t size);

}  // namespace bluezsim
