/*
 * Looks up services and characteristics in the attribute cache by handle, parses characteristic
 * declarations, and turns UUID bytes into framework UUIDs and descriptor kinds. The find functions
 * return pointers into the cache's vectors. These pointers stay valid only while those vectors are
 * not resized.
 */
#include "drivers/bled112/bled112_attribute_cache.h"

#include <algorithm>
#include <array>

#include "drivers/bled112/bgapi_encoding.h"

namespace zorBluetooth {

namespace {

constexpr std::size_t kShortDeclaration = 5;  // properties, value handle, 16-bit UUID

}  // namespace

zorBled112CachedService* zorBled112AttributeCache::FindService(std::uint16_t first) {
    const auto found = std::ranges::find(Services, first, &zorBled112CachedService::First);
    return found == Services.end() ? nullptr : &*found;
}

zorBled112CachedCharacteristic* zorBled112AttributeCache::FindCharacteristic(zorBled112CachedService& service,
                                                                             std::uint16_t declaration) {
    const auto found = std::ranges::find(service.Characteristics, declaration, &zorBled112CachedCharacteristic::Handle);
    return found == service.Characteristics.end() ? nullptr : &*found;
}

std::uint16_t zorBled112AttributeCache::LastHandleOf(const zorBled112CachedService& service,
                                                     const zorBled112CachedCharacteristic& characteristic) {
    // `characteristic` must be an element of service.Characteristics. The element after it is
    // taken as the next declaration, so a characteristic ends one handle before that declaration,
    // or at the service's last handle if it is the final element.
    const auto* next = &characteristic + 1;
    if (next == service.Characteristics.data() + service.Characteristics.size()) return service.Last;
    // For example, a next declaration at 0x0015 gives 0x0014.
    return static_cast<std::uint16_t>(next->Handle - 1);
}

std::optional<zorBled112CachedCharacteristic> ParseDeclaration(std::uint16_t handle,
                                                               std::span<const std::uint8_t> value) {
    // Any size other than 5 is read as a 128-bit UUID, which needs 19 bytes. For example, a
    // 10-byte value gives nullopt, and a longer value's extra bytes are ignored.
    const std::size_t uuidLength = value.size() == kShortDeclaration ? 2 : 16;
    if (value.size() < 3 + uuidLength) return std::nullopt;
    zorBled112CachedCharacteristic characteristic;
    characteristic.Handle = handle;
    characteristic.Properties = value[0];
    characteristic.ValueHandle = ReadLe16(value.data() + 1);
    characteristic.Uuid.assign(value.begin() + 3, value.begin() + 3 + uuidLength);
    return characteristic;
}

zorGattUuid UuidFromBytes(std::span<const std::uint8_t> bytes) {
    // Any size other than 2 is treated as 128-bit. Fewer than 16 bytes are zero-padded, and bytes
    // past 16 are ignored.
    if (bytes.size() == 2) return zorGattUuid::FromShort(ReadLe16(bytes.data()));
    std::array<std::uint8_t, 16> b{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), b.size()), b.begin());
    // Written out, the UUID lists the bytes from the last to the first.
    zorCommon::zorGuid guid{};
    // For example, Data1 takes b[15] as its top byte down to b[12] as its bottom byte.
    guid.Data1 = std::uint32_t{b[15]} << 24 | std::uint32_t{b[14]} << 16 | std::uint32_t{b[13]} << 8 | b[12];
    guid.Data2 = static_cast<std::uint16_t>(b[11] << 8 | b[10]);
    guid.Data3 = static_cast<std::uint16_t>(b[9] << 8 | b[8]);
    for (std::size_t i = 0; i < guid.Data4.size(); ++i)
        guid.Data4[i] = b[7 - i];
    return zorGattUuid::FromGuid(guid);
}

zorGattDescriptorType DescriptorKindOf(std::span<const std::uint8_t> uuid) {
    // Only 16-bit UUIDs are matched against the known descriptor types; all 128-bit UUIDs are
    // custom.
    if (uuid.size() != 2) return GattDescCustom;
    return DescriptorTypeOf(zorGattUuid::FromShort(ReadLe16(uuid.data())));
}

}  // namespace zorBluetooth
