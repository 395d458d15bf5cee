#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/bluetooth/rfcomm_server_connection.h"
#include "framework/common/guid.h"

namespace zorBluetooth {

// What an RFCOMM server's service record says.
struct zorRfCommServiceDescription {
    zorCommon::zorGuid Service{};
    std::uint8_t Channel = 0;
    std::string Name;  // UTF-8
    std::vector<std::uint16_t> Protocols;
    std::vector<zorSdpProfile> Profiles;
    std::vector<std::uint8_t> Formats;
};

// Every length in the record is one byte, so the whole record stays below this many bytes.
inline constexpr std::size_t kServiceRecordLimit = 258;

// The record as SDP bytes, handle 0: the service class, L2CAP and RFCOMM on the channel with the
// extra protocols, the public browse group, the profiles, the name and the formats. Empty when
// it would not fit the limit.
std::vector<std::uint8_t> BuildServiceRecord(const zorRfCommServiceDescription& description);

// The record in the XML form the stack's service takes for a profile; the handle is left to the
// service.
std::string ServiceRecordXml(const std::vector<std::uint8_t>& record);

}  // namespace zorBluetooth
