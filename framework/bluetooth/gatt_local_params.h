#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/bluetooth/gatt_types.h"

// How a local characteristic is to be offered: what the driver turns into the stack's own
// characteristic when its service is published.
namespace zorBluetooth {

enum zorGattCharacteristicProperty : std::int32_t {
    GattPropAuthenticatedSignedWrites = 0,
    GattPropBroadcast = 1,
    GattPropExtendedProperties = 2,
    GattPropIndicate = 3,
    GattPropNotify = 4,
    GattPropRead = 5,
    GattPropReliableWrites = 6,
    GattPropWritableAuxiliaries = 7,
    GattPropWrite = 8,
    GattPropWriteWithoutResponse = 9,
};

// A descriptor beside the characteristic's own. Uuid is a 16- or 32-bit UUID on the Bluetooth base.
struct zorGattLocalDescriptorDefinition {
    std::uint32_t Uuid = 0;
    zorGattProtectionLevel ReadProtection = GattProtNone;
    zorGattProtectionLevel WriteProtection = GattProtNone;
    // Empty: the descriptor has no static value.
    std::vector<std::uint8_t> StaticValue;
};

struct zorGattPresentationFormat {
    std::uint32_t Format = 0;  // only the low byte is sent
    std::int8_t Exponent = 0;
    std::uint16_t Unit = 0;
    std::uint8_t Namespace = 0;
    std::uint16_t Description = 0;
};

struct zorGattLocalCharacteristicParams {
    std::vector<zorGattLocalDescriptorDefinition> Descriptors;
    std::vector<zorGattPresentationFormat> PresentationFormats;
    // A bit per zorGattCharacteristicProperty.
    std::uint32_t Properties = 0;
    zorGattProtectionLevel ReadProtection = GattProtNone;
    std::string UserDescription;  // UTF-8; empty for none
    zorGattProtectionLevel WriteProtection = GattProtNone;

    zorGattLocalCharacteristicParams& Add(zorGattCharacteristicProperty property) noexcept {
        Properties |= 1u << property;
        return *this;
    }
    bool Has(zorGattCharacteristicProperty property) const noexcept { return (Properties & (1u << property)) != 0; }
};

// A remote client's link as its driver reports it.
struct CzorBluetoothGattServerClientParams {
    // The stack's name for the client's device (a D-Bus object path on the system stack).
    std::string DeviceId;
    // 0 while the stack has not said.
    std::uint16_t Mtu = 0;
};

}  // namespace zorBluetooth
