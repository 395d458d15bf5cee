/*
 * Converts UUIDs and descriptor values between the SDK's records and the framework's types. UUIDs
 * built on kBase with a 16-bit Data1 become short framework UUIDs and are expanded back the same
 * way. Descriptor conversion clamps counts and lengths on the way in, and refuses oversize values
 * on the way out.
 */
#include "drivers/bluesoleil/bluesoleil_gatt_values.h"

#include <algorithm>
#include <cstring>

#include "drivers/bluesoleil/bluesoleil_values.h"

namespace zorBluetooth {
namespace {

constexpr zorCommon::zorGuid kBase{0, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

}  // namespace

zorGattUuid GattUuidFromSdk(const BtsdkUuid& uuid) {
    const zorCommon::zorGuid guid = GuidFromSdk(uuid);
    // A UUID is short only when Data1 fits in 16 bits and every other field matches kBase: Data1
    // 0x180D gives short 0x180D, while Data1 0x10000 stays a full GUID.
    if (guid.Data1 <= 0xFFFF && guid.Data2 == kBase.Data2 && guid.Data3 == kBase.Data3 && guid.Data4 == kBase.Data4)
        return zorGattUuid::FromShort(static_cast<std::uint16_t>(guid.Data1));
    return zorGattUuid::FromGuid(guid);
}

BtsdkUuid GattUuidToSdk(const zorGattUuid& uuid) {
    if (!uuid.IsShortUuid) return GuidToSdk(uuid.LongUuid);
    // A short UUID becomes kBase with Data1 replaced by the short value.
    zorCommon::zorGuid guid = kBase;
    guid.Data1 = uuid.ShortUuid;
    return GuidToSdk(guid);
}

zorGattDescriptorValue DescriptorValueFromSdk(const BtsdkGattDescriptorValue& record) {
    zorGattDescriptorValue value;
    // Any kind above GattDescCustom becomes GattDescCustom.
    value.DescriptorType = static_cast<zorGattDescriptorType>(std::min<std::uint32_t>(record.kind, GattDescCustom));
    value.Uuid = GattUuidFromSdk(record.uuid);
    value.IsReliableWriteEnabled = record.reliable_write != 0;
    value.IsAuxiliariesWritable = record.writable_auxiliaries != 0;
    value.IsSubscribeToNotification = record.notify != 0;
    value.IsSubscribeToIndication = record.indicate != 0;
    value.IsBroadcast = record.broadcast != 0;
    value.Format = record.format;
    value.Exponent = record.exponent;
    value.Unit = record.unit;
    value.Namespace = record.name_space;
    value.Description = record.description;
    // Counts from the SDK are clamped to the record's array sizes, so a count above a maximum
    // copies only the maximum.
    const std::uint16_t handles = std::min<std::uint16_t>(record.handle_count, BTSDK_GATT_MAX_HANDLES);
    value.Handles.assign(record.handles, record.handles + handles);
    const std::uint16_t length = std::min<std::uint16_t>(record.length, BTSDK_GATT_MAX_VALUE);
    // A user description goes to the text field and every other kind goes to the byte vector; the
    // field not used stays empty.
    if (value.DescriptorType == GattDescUserDescription)
        value.UserDescription.assign(reinterpret_cast<const char*>(record.data), length);
    else
        value.Value.assign(record.data, record.data + length);
    return value;
}

bool DescriptorValueToSdk(const zorGattDescriptorValue& value, BtsdkGattDescriptorValue& record) {
    // Zeroed first, so unused array space and fields are 0, and a refused value leaves an all-zero
    // record.
    record = {};
    const bool text = value.DescriptorType == GattDescUserDescription;
    const std::size_t length = text ? value.UserDescription.size() : value.Value.size();
    // Sizes are checked before any copy, because the record's arrays hold at most the SDK maxima.
    if (length > BTSDK_GATT_MAX_VALUE || value.Handles.size() > BTSDK_GATT_MAX_HANDLES) return false;
    record.kind = static_cast<std::uint32_t>(value.DescriptorType);
    record.uuid = GattUuidToSdk(value.Uuid);
    record.reliable_write = value.IsReliableWriteEnabled;
    record.writable_auxiliaries = value.IsAuxiliariesWritable;
    record.notify = value.IsSubscribeToNotification;
    record.indicate = value.IsSubscribeToIndication;
    record.broadcast = value.IsBroadcast;
    record.format = value.Format;
    record.exponent = value.Exponent;
    record.unit = value.Unit;
    record.name_space = value.Namespace;
    record.description = value.Description;
    record.handle_count = static_cast<std::uint16_t>(value.Handles.size());
    std::copy(value.Handles.begin(), value.Handles.end(), record.handles);
    record.length = static_cast<std::uint16_t>(length);
    if (text)
        std::memcpy(record.data, value.UserDescription.data(), length);
    else
        std::copy(value.Value.begin(), value.Value.end(), record.data);
    return true;
}

}  // namespace zorBluetooth
