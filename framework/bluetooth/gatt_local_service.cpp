/*
 * Runs a local service's life. Characteristics are added only while unpublished. Publish asks the
 * driver to create the service, then each characteristic in list order, then to start offering
 * them, and unwinds what it made if any step fails. Unpublish stops the service, takes its
 * characteristics down, then releases it. The published flags are set only after every driver step
 * succeeded.
 */
#include "framework/bluetooth/gatt_local_service.h"

#include "framework/bluetooth/gatt_server_connection.h"
#include "framework/common/exception_texts.h"
#include "framework/common/exceptions.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

CzorGattLocalService::CzorGattLocalService(CzorGattServerConnection* server, const zorGattUuid& uuid)
    : CzorGattLocalAttribute(uuid), server_(server) {
    if (server == nullptr) throw zorCommon::zorEInvalidArgument(zorCommon::kServerParameterNull);
}

CzorGattLocalService::~CzorGattLocalService() = default;

CzorGattLocalCharacteristic* CzorGattLocalService::Characteristic(std::size_t index) const {
    if (index >= characteristics_.size()) throw zorCommon::zorEInvalidArgument(zorCommon::kIndexOutOfBounds);
    return characteristics_[index].get();
}

std::int32_t CzorGattLocalService::AddCharacteristic(const zorGattUuid& uuid,
                                                     const zorGattLocalCharacteristicParams& params,
                                                     CzorGattLocalCharacteristic*& characteristic) {
    // Set to null first, so the out-parameter is null on every failure return.
    characteristic = nullptr;
    if (published_) return ZOR_ERR_GATT_SERVICE_PUBLISHED;
    std::unique_ptr<CzorGattLocalCharacteristic> made = CreateCharacteristicObject(uuid, params);
    if (!made) return ZOR_ERR_OUT_OF_MEMORY;
    characteristic = made.get();
    // Only the push is locked; the object is made by the driver outside the lock.
    zorSync::CzorLock guard(lock_);
    characteristics_.push_back(std::move(made));
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorGattLocalService::Publish() {
    if (published_) return ZOR_ERR_GATT_SERVICE_PUBLISHED;
    if (!server_->Running()) return ZOR_ERR_GATT_SERVER_NOT_RUNNING;
    std::int32_t result = CreateDriver();
    if (result != ZOR_ERR_SUCCESS) return result;
    for (std::size_t i = 0; i < characteristics_.size(); ++i) {
        result = characteristics_[i]->CreateDriver();
        if (result != ZOR_ERR_SUCCESS) {
            // Undo(i) takes down the characteristics already created before the one that failed,
            // then releases the service; e.g. a failure at index 2 undoes 0 and 1.
            Undo(i);
            return result;
        }
    }
    result = StartDriver();
    if (result != ZOR_ERR_SUCCESS) {
        // Every characteristic was created, so all of them are undone.
        Undo(characteristics_.size());
        return result;
    }
    // The flags are set only here, so while publication is partial, Notify and Unpublish on a
    // characteristic are still refused.
    for (const auto& made : characteristics_)
        made->published_ = true;
    published_ = true;
    return ZOR_ERR_SUCCESS;
}

void CzorGattLocalService::Undo(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        characteristics_[i]->UnpublishDriver();
    ReleaseDriver();
}

std::int32_t CzorGattLocalService::Unpublish() {
    if (!published_) return ZOR_ERR_GATT_SERVICE_NOT_PUBLISHED;
    const std::int32_t result = StopDriver();
    // If stopping fails, nothing else is touched and the service stays published.
    if (result != ZOR_ERR_SUCCESS) return result;
    for (const auto& characteristic : characteristics_) {
        if (characteristic->Published()) characteristic->Unpublish();
    }
    ReleaseDriver();
    published_ = false;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorGattLocalService::ClearCharacteristics() {
    if (published_) return ZOR_ERR_GATT_SERVICE_PUBLISHED;
    std::vector<std::unique_ptr<CzorGattLocalCharacteristic>> gone;
    {
        zorSync::CzorLock guard(lock_);
        // The list is swapped out under the lock, and the characteristics are destroyed when
        // `gone` leaves scope, after the lock is released.
        gone.swap(characteristics_);
    }
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
