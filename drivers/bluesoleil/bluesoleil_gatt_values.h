#pragma once

#include "drivers/bluesoleil/bluesoleil_sdk.h"
#include "framework/bluetooth/gatt_types.h"

// The SDK's GATT records and the framework's.
namespace zorBluetooth {

zorGattUuid GattUuidFromSdk(const BtsdkUuid& uuid);
BtsdkUuid GattUuidToSdk(const zorGattUuid& uuid);
zorGattDescriptorValue DescriptorValueFromSdk(const BtsdkGattDescriptorValue& value);
// False when the value does not fit the SDK's record.
bool DescriptorValueToSdk(const zorGattDescriptorValue& value, BtsdkGattDescriptorValue& record);

}  // namespace zorBluetooth
