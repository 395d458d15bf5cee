/*
 * Holds a local characteristic's published flag and its subscriber list, and checks the flag
 * before Unpublish or Notify reach the driver. Subscribers are added and removed under the
 * attribute's lock, and Subscribers returns a copy, so a reader on another thread never sees the
 * list mid-change.
 */
#include "framework/bluetooth/gatt_local_characteristic.h"

#include <algorithm>

#include "framework/common/exception_texts.h"
#include "framework/common/exceptions.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

CzorGattLocalCharacteristic::CzorGattLocalCharacteristic(CzorGattLocalService* service, const zorGattUuid& uuid,
                                                         const zorGattLocalCharacteristicParams& params)
    : CzorGattLocalAttribute(uuid), service_(service), params_(params) {
    if (service == nullptr) throw zorCommon::zorEInvalidArgument(zorCommon::kServiceParameterNull);
}

std::vector<CzorGattServerClient*> CzorGattLocalCharacteristic::Subscribers() const {
    zorSync::CzorLock guard(lock_);
    // Returns a copy made under the lock, so callers may loop over it while subscribers are added
    // or removed.
    return subscribers_;
}

std::int32_t CzorGattLocalCharacteristic::Unpublish() {
    if (!published_) return ZOR_ERR_GATT_CHARACTERISTIC_NOT_PUBLISHED;
    const std::int32_t result = UnpublishDriver();
    // The flag is cleared only when the driver succeeds, so a failed take-down leaves the
    // characteristic published and can be retried.
    if (result == ZOR_ERR_SUCCESS) published_ = false;
    return result;
}

std::int32_t CzorGattLocalCharacteristic::Notify(const std::uint8_t* data, std::uint32_t length,
                                                 CzorGattServerClient* client) {
    if (!published_) return ZOR_ERR_GATT_CHARACTERISTIC_NOT_PUBLISHED;
    // A null pointer is accepted only with zero length, which sends an empty value.
    if (data == nullptr && length != 0) return ZOR_ERR_INVALID_ARGUMENT;
    return NotifyDriver(data, length, client);
}

bool CzorGattLocalCharacteristic::AddSubscriber(CzorGattServerClient* client) {
    zorSync::CzorLock guard(lock_);
    // A repeated subscribe report leaves one entry and returns false.
    if (std::ranges::find(subscribers_, client) != subscribers_.end()) return false;
    subscribers_.push_back(client);
    return true;
}

bool CzorGattLocalCharacteristic::RemoveSubscriber(CzorGattServerClient* client) {
    zorSync::CzorLock guard(lock_);
    return std::erase(subscribers_, client) != 0;
}

}  // namespace zorBluetooth
