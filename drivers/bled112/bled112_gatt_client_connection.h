#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "drivers/bled112/bled112_attribute_cache.h"
#include "drivers/bled112/bled112_handle_set.h"
#include "framework/bluetooth/gatt_client_connection.h"
#include "framework/common/critical_section.h"
#include "framework/common/sync_event.h"

namespace zorBluetooth {

class CzorBled112Device;
class CzorBled112Radio;

// A GATT client link through a BLED112 dongle. Operations run on the caller's thread and wait for
// the dongle; services, characteristics and descriptors are discovered on first need and kept
// until the link ends. Notifications and indications of the subscribed value handles are posted
// from the port's reader thread, and every indication that asks for it is confirmed there.
class CzorBled112GattClientConnection : public CzorGattClientConnection {
public:
    explicit CzorBled112GattClientConnection(CzorBled112Radio* radio);
    ~CzorBled112GattClientConnection() override;

protected:
    std::int32_t PrepareConnect(std::uint64_t address, bool deferredConnect, bool legacyMode) override;
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;

    std::int32_t ReadCharacteristicsDriver(const zorGattService& service, zorGattOperationFlag flag,
                                           std::vector<zorGattCharacteristic>& characteristics) override;
    std::int32_t ReadCharacteristicValueDriver(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                               zorGattProtectionLevel protection,
                                               std::vector<std::uint8_t>& value) override;
    std::int32_t ReadDescriptorsDriver(const zorGattCharacteristic& characteristic, zorGattOperationFlag flag,
                                       std::vector<zorGattDescriptor>& descriptors) override;
    std::int32_t ReadDescriptorValueDriver(const zorGattDescriptor& descriptor, zorGattOperationFlag flag,
                                           zorGattProtectionLevel protection, zorGattDescriptorValue& value) override;
    std::int32_t ReadIncludedServicesDriver(const zorGattService& service, zorGattOperationFlag flag,
                                            std::vector<zorGattService>& services) override;
    std::int32_t ReadServicesDriver(zorGattOperationFlag flag, std::vector<zorGattService>& services) override;
    std::int32_t WriteCharacteristicValueDriver(const zorGattCharacteristic& characteristic,
                                                zorGattProtectionLevel protection, const std::uint8_t* data,
                                                std::uint32_t length) override;
    std::int32_t WriteDescriptorValueDriver(const zorGattDescriptor& descriptor, zorGattProtectionLevel protection,
                                            const zorGattDescriptorValue& value) override;
    std::int32_t SubscribeDriver(const zorGattCharacteristic& characteristic, std::uintptr_t& subscription) override;
    std::int32_t UnsubscribeDriver(std::uintptr_t subscription, const zorGattCharacteristic& characteristic) override;
    std::int32_t GetConnectionParamsDriver(zorGattConnectionParams& params) override;
    std::int32_t SetConnectionParamsDriver(const zorGattPreferredConnectionParams& params) override;
    std::int32_t SetConnectionParamsPresetDriver(std::int32_t preset) override;
    std::int32_t GetMaxPduSizeDriver(std::uint16_t& size) override;
    std::int32_t GetConnectionPhyDriver(zorGattConnectionPhy& phy) override;
    void ResumeNotifications() override;

private:
    static constexpr std::uint8_t kNoConnection = 0xFF;

    // A link event that came before gap connect_direct named the connection's handle.
    struct EarlyEvent {
        std::uint8_t Connection;
        bool Disconnected;
        std::uint8_t Flags;
        zorGattConnectionParams Params;
    };

    std::uint8_t Handle() const noexcept { return handle_.load(std::memory_order_acquire); }
    bool Refused(zorGattProtectionLevel protection) const noexcept;

    std::int32_t AwaitLink(zorSync::CzorManualResetEvent& terminate);
    // The connection's handle is known (kNoConnection: none came): the events held meanwhile apply.
    void TakeHandle(std::uint8_t connection);
    // Under statusLock_.
    void ApplyStatus(std::uint8_t flags, const zorGattConnectionParams& params);
    void PostDeviceDisconnected();
    // Undo a connect whose link may be up, then what CleanupEvents undoes.
    std::int32_t AbandonLink(std::int32_t failure);
    std::int32_t CleanupEvents(std::int32_t failure);

    // The attribute cache; hold cacheLock_.
    std::int32_t DiscoverServices();
    std::int32_t DiscoverCharacteristics(zorBled112CachedService& service);
    // The cached characteristic, discovering services and characteristics that are not known yet.
    std::int32_t Locate(std::uint16_t serviceHandle, std::uint16_t declaration, zorBled112CachedService*& service,
                        zorBled112CachedCharacteristic*& characteristic);
    std::int32_t WriteLong(std::uint16_t valueHandle, std::span<const std::uint8_t> bytes);
    void CacheWrittenValue(const zorGattCharacteristic& characteristic, std::span<const std::uint8_t> bytes);

    // The dongle's events, on the reader thread.
    void OnAttributeValue(CzorBled112Device*, std::uint8_t connection, std::uint16_t handle, std::uint8_t type,
                          std::span<const std::uint8_t> value);
    void OnConnectionStatus(CzorBled112Device*, std::uint8_t connection, std::uint64_t address,
                            std::int32_t addressType, std::uint8_t bonding, std::uint16_t interval, std::uint8_t flags,
                            std::uint16_t latency, std::uint16_t timeout);
    void OnConnectionDisconnected(CzorBled112Device*, std::uint8_t connection);

    CzorBled112Radio* const radio_;
    CzorBled112Device& device_;
    bool protectionRequired_ = false;
    std::atomic<std::uint8_t> handle_{kNoConnection};
    CzorBled112HandleSet subscribed_;

    zorSync::CzorCriticalSection statusLock_;  // guards the fields up to early_
    std::unique_ptr<zorSync::CzorManualResetEvent> connected_;
    std::unique_ptr<zorSync::CzorManualResetEvent> parameters_;
    bool statusSeen_ = false;
    zorGattConnectionParams params_;
    bool awaitingHandle_ = false;
    std::vector<EarlyEvent> early_;

    zorSync::CzorCriticalSection cacheLock_;
    std::optional<zorBled112AttributeCache> cache_;
};

}  // namespace zorBluetooth
