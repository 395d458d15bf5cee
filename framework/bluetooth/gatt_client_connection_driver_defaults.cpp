/*
 * Each Driver virtual returns ZOR_ERR_NOT_SUPPORTED, and those with outputs reset them first, so a
 * caller of an unsupported operation gets empty results rather than what it passed in.
 */
#include "framework/bluetooth/gatt_client_connection.h"
#include "framework/common/result_codes.h"

// What a GATT client connection answers for the driver operations its stack does not override.
namespace zorBluetooth {

std::int32_t CzorGattClientConnection::ReadCharacteristicsDriver(const zorGattService&, zorGattOperationFlag,
                                                                 std::vector<zorGattCharacteristic>& characteristics) {
    // ReadServices and ReadCharacteristics do not clear their outputs, so this clear is what
    // leaves the caller's vector empty when the stack has no discovery.
    characteristics.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::ReadCharacteristicValueDriver(const zorGattCharacteristic&, zorGattOperationFlag,
                                                                     zorGattProtectionLevel,
                                                                     std::vector<std::uint8_t>& value) {
    value.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::ReadDescriptorsDriver(const zorGattCharacteristic&, zorGattOperationFlag,
                                                             std::vector<zorGattDescriptor>& descriptors) {
    // ConfigureDescriptor reaches this through ReadDescriptorsDriver and returns this code before
    // any write.
    descriptors.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::ReadDescriptorValueDriver(const zorGattDescriptor&, zorGattOperationFlag,
                                                                 zorGattProtectionLevel,
                                                                 zorGattDescriptorValue& value) {
    // The whole value is reset to its default state, not just its flags.
    value = {};
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::ReadIncludedServicesDriver(const zorGattService&, zorGattOperationFlag,
                                                                  std::vector<zorGattService>& services) {
    services.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::ReadServicesDriver(zorGattOperationFlag, std::vector<zorGattService>& services) {
    services.clear();
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::WriteCharacteristicValueDriver(const zorGattCharacteristic&,
                                                                      zorGattProtectionLevel, const std::uint8_t*,
                                                                      std::uint32_t) {
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::WriteDescriptorValueDriver(const zorGattDescriptor&, zorGattProtectionLevel,
                                                                  const zorGattDescriptorValue&) {
    // The clearing writes of ClearDescriptor and DisconnectProc get this code as well;
    // DisconnectProc ignores it.
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::SubscribeDriver(const zorGattCharacteristic&, std::uintptr_t& subscription) {
    // The token is zeroed even though Subscribe records nothing when this fails.
    subscription = 0;
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::UnsubscribeDriver(std::uintptr_t, const zorGattCharacteristic&) {
    // DisconnectProc ignores this result; Unsubscribe returns it after its record is already
    // removed.
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::GetConnectionParamsDriver(zorGattConnectionParams& params) {
    params = {};
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::SetConnectionParamsDriver(const zorGattPreferredConnectionParams&) {
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::SetConnectionParamsPresetDriver(std::int32_t) {
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::GetMaxPduSizeDriver(std::uint16_t& size) {
    // The size is zeroed along with the unsupported code, as the other getters reset their
    // outputs.
    size = 0;
    return ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorGattClientConnection::GetConnectionPhyDriver(zorGattConnectionPhy& phy) {
    phy = {};
    return ZOR_ERR_NOT_SUPPORTED;
}

}  // namespace zorBluetooth
