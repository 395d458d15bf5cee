#pragma once

#include "framework/bluetooth/gatt_types.h"
#include "framework/common/critical_section.h"

namespace zorBluetooth {

// What local services and characteristics share.
class CzorGattLocalAttribute {
public:
    CzorGattLocalAttribute(const CzorGattLocalAttribute&) = delete;
    CzorGattLocalAttribute& operator=(const CzorGattLocalAttribute&) = delete;
    virtual ~CzorGattLocalAttribute() = default;

    const zorGattUuid& Uuid() const noexcept { return uuid_; }

protected:
    explicit CzorGattLocalAttribute(const zorGattUuid& uuid) noexcept : uuid_(uuid) {}

    // Guards the attribute's lists, which a driver's thread may read while the owner thread
    // changes them.
    mutable zorSync::CzorCriticalSection lock_;

private:
    const zorGattUuid uuid_;
};

}  // namespace zorBluetooth
