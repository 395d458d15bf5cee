/*
 * Converts the framework's GATT types into what the stack expects from a local GATT application.
 * UUIDs become hyphenated lowercase text, characteristic and descriptor permissions become flag
 * lists, a presentation format becomes its descriptor value, and result codes become error names.
 * The two protection helpers each choose a flag that states both the access and the link security
 * it needs.
 */
#include "drivers/system/gatt_application_values.h"

#include <cstdio>

#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

// Returns the single flag that grants reading at that level, so a protected read never also
// carries plain "read". Any unlisted level gives "read".
const char* ReadProtectionFlag(zorGattProtectionLevel level) noexcept {
    switch (level) {
    case GattProtEncryption:
        return "encrypt-read";
    // An authenticated link is an encrypted one on Low Energy.
    case GattProtAuthentication:
    case GattProtEncryptionAndAuthentication:
        return "encrypt-authenticated-read";
    default:
        return "read";
    }
}

const char* WriteProtectionFlag(zorGattProtectionLevel level) noexcept {
    switch (level) {
    case GattProtEncryption:
        return "encrypt-write";
    case GattProtAuthentication:
    case GattProtEncryptionAndAuthentication:
        return "encrypt-authenticated-write";
    default:
        // Null tells CharacteristicFlags to emit "write" alone.
        return nullptr;
    }
}

}  // namespace

std::string UuidText(const zorGattUuid& uuid) {
    // A short UUID is always written in its full base form, never as four hex digits.
    if (uuid.IsShortUuid) return UuidText(uuid.ShortUuid);
    const zorCommon::zorGuid& g = uuid.LongUuid;
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string UuidText(std::uint32_t shortUuid) {
    char text[40];
    // 0x2A19 becomes "00002a19-0000-1000-8000-00805f9b34fb".
    std::snprintf(text, sizeof text, "%08x-0000-1000-8000-00805f9b34fb", shortUuid);
    return text;
}

std::vector<std::string> CharacteristicFlags(const zorGattLocalCharacteristicParams& params) {
    std::vector<std::string> flags;
    static constexpr std::pair<zorGattCharacteristicProperty, const char*> kPlain[] = {
        {GattPropBroadcast, "broadcast"},
        {GattPropWriteWithoutResponse, "write-without-response"},
        {GattPropNotify, "notify"},
        {GattPropIndicate, "indicate"},
        {GattPropAuthenticatedSignedWrites, "authenticated-signed-writes"},
        {GattPropExtendedProperties, "extended-properties"},
        {GattPropReliableWrites, "reliable-write"},
        {GattPropWritableAuxiliaries, "writable-auxiliaries"},
    };
    // The order is the read flag, then "write" and its protection, then kPlain's order. Read,
    // Write and Notify with encryption give "encrypt-read", "write", "encrypt-write", "notify".
    if (params.Has(GattPropRead)) flags.emplace_back(ReadProtectionFlag(params.ReadProtection));
    if (params.Has(GattPropWrite)) {
        flags.emplace_back("write");
        if (const char* protection = WriteProtectionFlag(params.WriteProtection)) flags.emplace_back(protection);
    }
    for (const auto& [property, flag] : kPlain) {
        if (params.Has(property)) flags.emplace_back(flag);
    }
    return flags;
}

std::vector<std::string> DescriptorFlags(zorGattProtectionLevel read) {
    return {ReadProtectionFlag(read)};
}

std::vector<std::uint8_t> PresentationFormatValue(const zorGattPresentationFormat& format) {
    // Seven bytes, with Unit and Description little-endian and Format cut to its low byte. Unit
    // 0x2700 becomes 0x00, 0x27.
    return {static_cast<std::uint8_t>(format.Format & 0xFF),
            static_cast<std::uint8_t>(format.Exponent),
            static_cast<std::uint8_t>(format.Unit & 0xFF),
            static_cast<std::uint8_t>(format.Unit >> 8),
            format.Namespace,
            static_cast<std::uint8_t>(format.Description & 0xFF),
            static_cast<std::uint8_t>(format.Description >> 8)};
}

const char* AttErrorName(std::int32_t code) noexcept {
    switch (code) {
    case ZOR_ERR_ATT_READ_NOT_PERMITTED:
    case ZOR_ERR_GATT_WRITE_NOT_PERMITTED:
        return "org.bluez.Error.NotPermitted";
    case ZOR_ERR_GATT_REQUEST_NOT_SUPPORTED:
        return "org.bluez.Error.NotSupported";
    case ZOR_ERR_ATT_INVALID_OFFSET:
        return "org.bluez.Error.InvalidOffset";
    case ZOR_ERR_ATT_INSUFFICIENT_AUTHORIZATION:
        return "org.bluez.Error.NotAuthorized";
    case ZOR_ERR_ATT_INVALID_VALUE_LENGTH:
        return "org.bluez.Error.InvalidValueLength";
    default:
        // Any code not listed above maps to this generic failure name.
        return "org.bluez.Error.Failed";
    }
}

}  // namespace zorBluetooth
