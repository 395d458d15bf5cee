#pragma once

#include <optional>

#include "framework/bluetooth/radio_types.h"
#include "framework/bluetooth/sdp_record.h"

namespace zorBluetooth {

// The service a parsed record describes: its class, RFCOMM channel, name and description. None
// for a record without a service class or profile list, or whose class element is no UUID.
std::optional<zorBluetoothService> SdpRecordToService(const zorSdpServiceRecord& record);

}  // namespace zorBluetooth
