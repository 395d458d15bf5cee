#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "framework/bluetooth/advertiser_connection.h"

namespace zorBluetooth {

class CzorSystemRadio;
class CzorSystemLeAdvertisement;

// Advertises through the stack's LEAdvertisingManager1: each advertisement of the list is an
// object of its own on the driver's bus connection, registered while the advertiser runs and
// registered again when the stack's service comes back. The stack sends them in turn by itself.
class CzorSystemLeAdvertiserConnection final : public CzorBluetoothLeAdvertiserConnection {
public:
    static constexpr const char* kManagerInterface = "org.bluez.LEAdvertisingManager1";

    explicit CzorSystemLeAdvertiserConnection(CzorSystemRadio* radio);
    ~CzorSystemLeAdvertiserConnection() override;

protected:
    // A radio that became unavailable because the stack's service left is not a reason to stop:
    // the advertisements are registered again once the service is back.
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;
    // ZOR_ERR_ADVERTISER_RUNNING when running; ZOR_ERR_ADVERTISEMENT_EMPTY when no advertisement
    // has a structure; ZOR_ERR_ADVERTISING_DENIED when the stack has no room for another;
    // ZOR_ERR_ADVERTISEMENT_INVALID when it refuses one's data; else the stack's code.
    std::int32_t StartDriver() override;
    std::int32_t StopDriver() override;

private:
    struct Registration {
        std::unique_ptr<CzorSystemLeAdvertisement> Advertisement;
        bool Registered = false;  // bus thread
    };

    void Withdraw();
    // Bus thread.
    bool Released(sd_bus_message* call, Registration* registration);
    static int OnNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*);

    CzorSystemRadio* const radio_;
    const std::string root_;
    bool advertising_ = false;  // owner thread
    // Times the stack's service left the bus, counted by the bus thread; the owner thread's count of
    // those it has let pass.
    std::atomic<std::uint32_t> serviceLosses_{0};
    std::uint32_t lossesPassed_ = 0;
    // Bus thread while advertising.
    std::string adapter_;
    // Shared with the replies still to come, which may come after a stop.
    std::vector<std::shared_ptr<Registration>> registrations_;
    sd_bus_slot* nameWatch_ = nullptr;
};

}  // namespace zorBluetooth
