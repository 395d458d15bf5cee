/*
 * Implements the connection's discovery, read and write drivers over the attribute cache, which is
 * touched only under cacheLock_. Services and characteristics are discovered lazily through
 * Locate, or again when a caller passes GattOpUncached. Each discovery empties its list first, so
 * a failed procedure leaves that level marked unread and it is fetched again next time.
 * Characteristic values that are read or written successfully are stored in the cache and returned
 * from there unless the caller asks for an uncached read. Descriptor values bypass the cache, and
 * any protection level that Refused rejects returns before the dongle is asked.
 */
#include <algorithm>
#include <array>
#include <new>

#include "drivers/bled112/bled112_descriptor_value.h"
#include "drivers/bled112/bled112_device.h"
#include "drivers/bled112/bled112_gatt_client_connection.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "framework/common/result_codes.h"

// Discovery, reads and writes: each a procedure of the dongle, answered from the cache where it can.
namespace zorBluetooth {

using zorSync::CzorLock;

namespace {

constexpr std::array<std::uint8_t, 2> kPrimaryServiceUuid{0x00, 0x28};
constexpr std::array<std::uint8_t, 2> kCharacteristicUuid{0x03, 0x28};
// A value up to kLongestShortWrite bytes goes in one write; a longer one goes in
// kPreparedPart-byte pieces through prepared writes.
constexpr std::size_t kLongestShortWrite = 20;
constexpr std::size_t kPreparedPart = 18;
constexpr std::size_t kLongestLongWrite = 0xFFFF;  // offsets are 16-bit

// ServiceHandle is the service's first handle, the same key ReadServicesDriver hands out and
// FindService is later given, so a returned record can be located in the cache again.
zorGattCharacteristic ToRecord(const zorBled112CachedService& service,
                               const zorBled112CachedCharacteristic& characteristic) {
    zorGattCharacteristic record;
    record.ServiceHandle = service.First;
    record.Uuid = UuidFromBytes(characteristic.Uuid);
    record.Handle = characteristic.Handle;
    record.ValueHandle = characteristic.ValueHandle;
    record.SetProperties(characteristic.Properties);
    return record;
}

}  // namespace

// Caller holds cacheLock_ with cache_ engaged. The list is cleared before the request, so after a
// dongle error Services is empty and ServicesRead stays false. Clearing also destroys every cached
// characteristic, descriptor and value, and any pointer previously taken into Services.
std::int32_t CzorBled112GattClientConnection::DiscoverServices() {
    cache_->ServicesRead = false;
    cache_->Services.clear();
    std::vector<zorBled112Group> groups;
    const std::int32_t code = device_.AttClientReadByGroupType(Handle(), 0x0001, 0xFFFF, kPrimaryServiceUuid, groups);
    if (code != ZOR_ERR_SUCCESS) return code;
    for (zorBled112Group& group : groups) {
        zorBled112CachedService service;
        service.First = group.First;
        service.Last = group.Last;
        service.Uuid = std::move(group.Uuid);
        cache_->Services.push_back(std::move(service));
    }
    cache_->ServicesRead = true;
    return ZOR_ERR_SUCCESS;
}

// The search covers only First..Last of this service. As with services, a failure leaves the list
// empty and CharacteristicsRead false, dropping the cached descriptors and values of the old
// entries.
std::int32_t CzorBled112GattClientConnection::DiscoverCharacteristics(zorBled112CachedService& service) {
    service.CharacteristicsRead = false;
    service.Characteristics.clear();
    std::vector<zorBled112Value> declarations;
    const std::int32_t code =
        device_.AttClientReadByType(Handle(), service.First, service.Last, kCharacteristicUuid, declarations);
    if (code != ZOR_ERR_SUCCESS) return code;
    for (const zorBled112Value& declaration : declarations) {
        // A declaration that ParseDeclaration cannot turn into a characteristic is skipped without
        // failing the discovery.
        if (auto characteristic = ParseDeclaration(declaration.Handle, declaration.Value))
            service.Characteristics.push_back(std::move(*characteristic));
    }
    service.CharacteristicsRead = true;
    return ZOR_ERR_SUCCESS;
}

// Both outputs are null on every failure. Discovery errors are reported as not found rather than
// with the dongle's code. An already-read level is not refreshed, so a handle missing from a stale
// cache stays not found until an uncached read rediscovers it. The pointers stay valid only while
// cacheLock_ is held and nothing rediscovers.
std::int32_t CzorBled112GattClientConnection::Locate(std::uint16_t serviceHandle, std::uint16_t declaration,
                                                     zorBled112CachedService*& service,
                                                     zorBled112CachedCharacteristic*& characteristic) {
    service = nullptr;
    characteristic = nullptr;
    if (!cache_) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    if (!cache_->ServicesRead && DiscoverServices() != ZOR_ERR_SUCCESS) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    service = cache_->FindService(serviceHandle);
    if (!service) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    if (!service->CharacteristicsRead && DiscoverCharacteristics(*service) != ZOR_ERR_SUCCESS)
        return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    characteristic = zorBled112AttributeCache::FindCharacteristic(*service, declaration);
    return characteristic ? ZOR_ERR_SUCCESS : ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
}

std::int32_t CzorBled112GattClientConnection::ReadServicesDriver(zorGattOperationFlag flag,
                                                                 std::vector<zorGattService>& services) {
    CzorLock hold(cacheLock_);
    if (!cache_) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    // An uncached read rebuilds the whole service list, discarding everything cached beneath it.
    if (flag == GattOpUncached || !cache_->ServicesRead) {
        if (const std::int32_t code = DiscoverServices(); code != ZOR_ERR_SUCCESS) return code;
    }
    // Appends to the caller's vector without clearing it.
    for (const zorBled112CachedService& service : cache_->Services)
        services.push_back({UuidFromBytes(service.Uuid), service.First});
    return ZOR_ERR_SUCCESS;
}

// Both inputs are ignored; the caller gets an empty list together with the error.
std::int32_t CzorBled112GattClientConnection::ReadIncludedServicesDriver(const zorGattService&, zorGattOperationFlag,
                                                                         std::vector<zorGattService>& services) {
    services.clear();
    return ZOR_ERR_FEATURE_NOT_AVAILABLE;
}

std::int32_t CzorBled112GattClientConnection::ReadCharacteristicsDriver(
    const zorGattService& service, zorGattOperationFlag flag, std::vector<zorGattCharacteristic>& characteristics) {
    CzorLock hold(cacheLock_);
    if (!cache_) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    if (!cache_->ServicesRead && DiscoverServices() != ZOR_ERR_SUCCESS) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    zorBled112CachedService* cached = cache_->FindService(service.Handle);
    if (!cached) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    // An uncached read rebuilds this service's characteristics, discarding their cached
    // descriptors and values.
    if (flag == GattOpUncached || !cached->CharacteristicsRead) {
        if (const std::int32_t code = DiscoverCharacteristics(*cached); code != ZOR_ERR_SUCCESS) return code;
    }
    for (const zorBled112CachedCharacteristic& characteristic : cached->Characteristics)
        characteristics.push_back(ToRecord(*cached, characteristic));
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112GattClientConnection::ReadDescriptorsDriver(const zorGattCharacteristic& characteristic,
                                                                    zorGattOperationFlag flag,
                                                                    std::vector<zorGattDescriptor>& descriptors) {
    CzorLock hold(cacheLock_);
    zorBled112CachedService* service = nullptr;
    zorBled112CachedCharacteristic* cached = nullptr;
    if (const std::int32_t code = Locate(characteristic.ServiceHandle, characteristic.Handle, service, cached);
        code != ZOR_ERR_SUCCESS)
        return code;
    // Kept in 32 bits so a value handle of 0xFFFF gives 0x10000 instead of wrapping to 0. Example:
    // value handle 0x0012 with last 0x0015 searches 0x0013..0x0015. With last 0x0012, the search
    // is skipped and the cached list is returned, while DescriptorsRead keeps its old value.
    const std::uint32_t first = cached->ValueHandle + 1u;
    const std::uint16_t last = zorBled112AttributeCache::LastHandleOf(*service, *cached);
    // A value that ends its characteristic leaves no room for descriptors.
    if ((flag == GattOpUncached || !cached->DescriptorsRead) && last >= first) {
        cached->DescriptorsRead = false;
        cached->Descriptors.clear();
        std::vector<zorBled112Information> found;
        const std::int32_t code =
            device_.AttClientFindInformation(Handle(), static_cast<std::uint16_t>(first), last, found);
        if (code != ZOR_ERR_SUCCESS) return code;
        for (zorBled112Information& information : found)
            cached->Descriptors.push_back({information.Handle, std::move(information.Uuid)});
        cached->DescriptorsRead = true;
    }
    // Each record carries the service's first handle and the declaration handle, the pair Locate
    // needs to find it again.
    for (const zorBled112CachedDescriptor& descriptor : cached->Descriptors) {
        descriptors.push_back({service->First, cached->Handle, DescriptorKindOf(descriptor.Uuid),
                               UuidFromBytes(descriptor.Uuid), descriptor.Handle});
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112GattClientConnection::ReadCharacteristicValueDriver(const zorGattCharacteristic& characteristic,
                                                                            zorGattOperationFlag flag,
                                                                            zorGattProtectionLevel protection,
                                                                            std::vector<std::uint8_t>& value) {
    // Checked before the lock, so a refused request causes no dongle traffic.
    if (Refused(protection)) return ZOR_ERR_ATT_INSUFFICIENT_AUTHENTICATION;
    CzorLock hold(cacheLock_);
    zorBled112CachedService* service = nullptr;
    zorBled112CachedCharacteristic* cached = nullptr;
    if (const std::int32_t code = Locate(characteristic.ServiceHandle, characteristic.Handle, service, cached);
        code != ZOR_ERR_SUCCESS)
        return code;
    try {
        // Any flag other than GattOpUncached accepts a cached value.
        if (flag != GattOpUncached && cached->ValueCached) {
            value = cached->Value;
            return ZOR_ERR_SUCCESS;
        }
        std::vector<zorBled112Value> parts;
        // The read-long parts are joined in the order returned. The caller's vector is cleared
        // only after the dongle succeeds, so on a dongle error it is left untouched.
        const std::int32_t code = device_.AttClientReadLong(Handle(), cached->ValueHandle, parts);
        if (code != ZOR_ERR_SUCCESS) return code;
        value.clear();
        for (const zorBled112Value& part : parts)
            value.insert(value.end(), part.Value.begin(), part.Value.end());
        cached->Value = value;
        cached->ValueCached = true;
    } catch (const std::bad_alloc&) {
        return ZOR_ERR_OUT_OF_MEMORY;
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112GattClientConnection::ReadDescriptorValueDriver(const zorGattDescriptor& descriptor,
                                                                        zorGattOperationFlag,
                                                                        zorGattProtectionLevel protection,
                                                                        zorGattDescriptorValue& value) {
    // The operation flag is ignored: descriptor values are always read from the peripheral and
    // never cached.
    if (Refused(protection)) return ZOR_ERR_ATT_INSUFFICIENT_AUTHENTICATION;
    zorBled112Value read;
    const std::int32_t code = device_.AttClientReadByHandle(Handle(), descriptor.Handle, read);
    if (code != ZOR_ERR_SUCCESS) return code;
    // Reset first so that fields left from an earlier value cannot survive a decode that sets only
    // some of them.
    value = {};
    value.DescriptorType = descriptor.DescriptorType;
    value.Uuid = descriptor.Uuid;
    return DecodeDescriptorValue(descriptor.DescriptorType, read.Value, value);
}

// Up to 20 bytes: a write command if the characteristic allows writing without response, otherwise
// an acknowledged write. Longer: rejected for write-without-response, invalid above 0xFFFF,
// otherwise prepared writes. Example: 20 bytes is one write; 21 bytes goes through WriteLong. The
// cache lock is not held during the transfer.
std::int32_t CzorBled112GattClientConnection::WriteCharacteristicValueDriver(
    const zorGattCharacteristic& characteristic, zorGattProtectionLevel protection, const std::uint8_t* data,
    std::uint32_t length) {
    if (Refused(protection)) return ZOR_ERR_ATT_INSUFFICIENT_AUTHENTICATION;
    const std::span<const std::uint8_t> bytes(data, length);
    const std::uint8_t connection = Handle();
    std::int32_t code = ZOR_ERR_SUCCESS;
    if (length <= kLongestShortWrite) {
        code = characteristic.IsWritableWithoutResponse
                   ? device_.AttClientWriteCommand(connection, characteristic.ValueHandle, bytes)
                   : device_.AttClientAttributeWrite(connection, characteristic.ValueHandle, bytes);
    } else if (characteristic.IsWritableWithoutResponse) {
        return ZOR_ERR_GATT_WRITE_TOO_LONG;
    } else if (length > kLongestLongWrite) {
        return ZOR_ERR_INVALID_ARGUMENT;
    } else {
        code = WriteLong(characteristic.ValueHandle, bytes);
    }
    // Only a successful write updates the cache, so a following cached read returns these bytes
    // without asking the peripheral.
    if (code == ZOR_ERR_SUCCESS) CacheWrittenValue(characteristic, bytes);
    return code;
}

std::int32_t CzorBled112GattClientConnection::WriteLong(std::uint16_t valueHandle,
                                                        std::span<const std::uint8_t> bytes) {
    const std::uint8_t connection = Handle();
    std::int32_t code = ZOR_ERR_SUCCESS;
    // Stops at the first failing part. Example: 45 bytes go as 18 at offset 0, 18 at offset 18 and
    // 9 at offset 36. The caller limits the length to 0xFFFF, so the offset cast cannot truncate.
    for (std::size_t offset = 0; offset < bytes.size() && code == ZOR_ERR_SUCCESS; offset += kPreparedPart) {
        const std::size_t count = std::min(kPreparedPart, bytes.size() - offset);
        code = device_.AttClientPrepareWrite(connection, valueHandle, static_cast<std::uint16_t>(offset),
                                             bytes.subspan(offset, count));
    }
    // All queued parts are applied together only after every prepare succeeded.
    if (code == ZOR_ERR_SUCCESS) return device_.AttClientExecuteWrite(connection, true);
    // The parts already queued on the peripheral are dropped.
    device_.AttClientExecuteWrite(connection, false);
    return code;
}

// Takes the lock itself because the write ran without it. A characteristic that is not in the
// cache is left alone: unlike Locate, this never triggers discovery.
void CzorBled112GattClientConnection::CacheWrittenValue(const zorGattCharacteristic& characteristic,
                                                        std::span<const std::uint8_t> bytes) {
    CzorLock hold(cacheLock_);
    if (!cache_) return;
    zorBled112CachedService* service = cache_->FindService(characteristic.ServiceHandle);
    zorBled112CachedCharacteristic* cached =
        service ? zorBled112AttributeCache::FindCharacteristic(*service, characteristic.Handle) : nullptr;
    if (!cached) return;
    cached->Value.assign(bytes.begin(), bytes.end());
    cached->ValueCached = true;
}

std::int32_t CzorBled112GattClientConnection::WriteDescriptorValueDriver(const zorGattDescriptor& descriptor,
                                                                         zorGattProtectionLevel protection,
                                                                         const zorGattDescriptorValue& value) {
    // An encoding failure returns before any dongle call. Descriptors are always written with an
    // acknowledged write, whatever their length, and the written value is not cached.
    if (Refused(protection)) return ZOR_ERR_ATT_INSUFFICIENT_AUTHENTICATION;
    std::vector<std::uint8_t> bytes;
    if (const std::int32_t code = EncodeDescriptorValue(value, bytes); code != ZOR_ERR_SUCCESS) return code;
    return device_.AttClientAttributeWrite(Handle(), descriptor.Handle, bytes);
}

}  // namespace zorBluetooth
