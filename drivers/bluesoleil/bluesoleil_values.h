#pragma once

#include <cstdint>

#include "drivers/bluesoleil/bluesoleil_sdk.h"
#include "framework/common/guid.h"

// The SDK's forms of addresses and UUIDs.
namespace zorBluetooth {

// The SDK holds an address least significant byte first.
std::uint64_t AddressFromSdk(const std::uint8_t bytes[6]);
void AddressToSdk(std::uint64_t address, std::uint8_t bytes[6]);

zorCommon::zorGuid GuidFromSdk(const BtsdkUuid& uuid);
BtsdkUuid GuidToSdk(const zorCommon::zorGuid& guid);

}  // namespace zorBluetooth
