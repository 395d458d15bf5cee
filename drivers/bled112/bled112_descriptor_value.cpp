/*
 * Converts between the raw bytes of a GATT descriptor and the framework's descriptor value.
 * Decoding fills only the members that belong to the given kind. Encoding produces bytes only for
 * the kinds that can be written. Custom kinds, and kinds the decoder does not name, keep their
 * bytes unchanged in Value.
 */
#include "drivers/bled112/bled112_descriptor_value.h"

#include "drivers/bled112/bgapi_encoding.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

// The layout is format, exponent, two-byte unit, namespace and two-byte description, which is
// 1+1+2+1+2 bytes.
constexpr std::size_t kPresentationFormatLength = 7;
constexpr std::size_t kLongestValue = 255;

}  // namespace

std::int32_t DecodeDescriptorValue(zorGattDescriptorType kind, std::span<const std::uint8_t> bytes,
                                   zorGattDescriptorValue& value) {
    switch (kind) {
    case GattDescExtendedProperties:
        // An empty value decodes with both flags false, and two or more bytes are read from the
        // first byte, but a value of exactly one byte is rejected.
        if (bytes.size() == 1) return ZOR_ERR_ATT_INVALID_PDU;
        value.IsReliableWriteEnabled = !bytes.empty() && (bytes[0] & 0x01);
        value.IsAuxiliariesWritable = !bytes.empty() && (bytes[0] & 0x02);
        return ZOR_ERR_SUCCESS;
    case GattDescUserDescription:
        value.UserDescription.assign(bytes.begin(), bytes.end());
        return ZOR_ERR_SUCCESS;
    case GattDescClientConfiguration:
        if (bytes.size() == 1) return ZOR_ERR_ATT_INVALID_PDU;
        value.IsSubscribeToNotification = !bytes.empty() && (bytes[0] & 0x01);
        value.IsSubscribeToIndication = !bytes.empty() && (bytes[0] & 0x02);
        return ZOR_ERR_SUCCESS;
    case GattDescServerConfiguration:
        value.IsBroadcast = !bytes.empty() && (bytes[0] & 0x01);
        return ZOR_ERR_SUCCESS;
    case GattDescPresentationFormat:
        if (bytes.size() < kPresentationFormatLength) return ZOR_ERR_ATT_INVALID_PDU;
        value.Format = bytes[0];
        value.Exponent = bytes[1];
        value.Unit = ReadLe16(bytes.data() + 2);
        value.Namespace = bytes[4];
        value.Description = ReadLe16(bytes.data() + 5);
        return ZOR_ERR_SUCCESS;
    case GattDescAggregateFormat:
        value.Handles.clear();
        // Only whole pairs are read, so a trailing odd byte is ignored: 5 bytes give two handles,
        // read from offsets 0 and 2.
        for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
            value.Handles.push_back(ReadLe16(bytes.data() + at));
        return ZOR_ERR_SUCCESS;
    case GattDescCustom:
        break;
    }
    // Custom descriptors, and any kind value the switch does not name, keep their raw bytes.
    value.Value.assign(bytes.begin(), bytes.end());
    return ZOR_ERR_SUCCESS;
}

std::int32_t EncodeDescriptorValue(const zorGattDescriptorValue& value, std::vector<std::uint8_t>& bytes) {
    switch (value.DescriptorType) {
    case GattDescClientConfiguration:
        // The flags go in the low byte and the high byte is zero, so subscribing to both gives
        // {0x03, 0x00}.
        bytes = {static_cast<std::uint8_t>((value.IsSubscribeToNotification ? 0x01 : 0) |
                                           (value.IsSubscribeToIndication ? 0x02 : 0)),
                 0};
        return ZOR_ERR_SUCCESS;
    case GattDescServerConfiguration:
        bytes = {static_cast<std::uint8_t>(value.IsBroadcast ? 0x01 : 0), 0};
        return ZOR_ERR_SUCCESS;
    case GattDescCustom:
        if (value.Value.size() > kLongestValue) return ZOR_ERR_INVALID_ARGUMENT;
        bytes = value.Value;
        return ZOR_ERR_SUCCESS;
    default:
        // On every failure, `bytes` is left exactly as the caller passed it.
        return ZOR_ERR_INVALID_ARGUMENT;
    }
}

}  // namespace zorBluetooth
