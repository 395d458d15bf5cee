#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/bluetooth/le_advertisement.h"
#include "framework/common/event_list.h"
#include "framework/common/message_receiver.h"
#include "framework/communication/custom_connection.h"

namespace zorBluetooth {

class CzorBluetoothRadio;

// Advertises its list of advertisements through a radio's driver until stopped, or until the
// radio becomes unavailable.
class CzorBluetoothLeAdvertiserConnection : public zorCommunication::CzorCustomConnection {
public:
    // Units of 0.625 ms.
    static constexpr std::uint16_t kDefaultInterval = 160;
    // Bits 16 to 23: the preferred transmit power in dBm, signed, -127 for none; the rest are
    // options for stacks that offer extended advertising.
    static constexpr std::uint32_t kDefaultFlags = 0x810000;

    // Throws zorEInvalidArgument without a radio.
    explicit CzorBluetoothLeAdvertiserConnection(CzorBluetoothRadio* radio);

    // Owner thread. The driver's code when advertising does not start.
    std::int32_t Start(std::int32_t receiverMode = zorCommon::kReceiverWindowMode);
    // ZOR_ERR_ADVERTISER_NOT_RUNNING, or the driver's code when advertising does not stop.
    std::int32_t Stop();
    bool IsRunning() const noexcept { return running_.load(std::memory_order_acquire); }

    CzorBluetoothRadio* Radio() const noexcept { return radio_; }
    std::uint16_t Interval() const noexcept { return interval_; }
    void SetInterval(std::uint16_t interval) noexcept { interval_ = interval; }
    std::uint32_t Flags() const noexcept { return flags_; }
    void SetFlags(std::uint32_t flags) noexcept { flags_ = flags; }
    // Read by Start.
    std::vector<zorLeAdvertisement>& Advertisements() noexcept { return advertisements_; }
    const std::vector<zorLeAdvertisement>& Advertisements() const noexcept { return advertisements_; }

    zorCommon::CzorEventList<CzorBluetoothLeAdvertiserConnection*> OnStarted;
    zorCommon::CzorEventList<CzorBluetoothLeAdvertiserConnection*> OnStopped;

protected:
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;
    virtual void DoStarted();
    virtual void DoStopped();

    // Owner thread. StartDriver answers for an advertiser already running.
    virtual std::int32_t StartDriver() = 0;
    virtual std::int32_t StopDriver() = 0;

private:
    CzorBluetoothRadio* const radio_;
    const std::int32_t apiKind_;
    // Read by a delivery thread of the receiver's own in thread mode.
    std::atomic<bool> running_{false};
    std::uint16_t interval_ = kDefaultInterval;
    std::uint32_t flags_ = kDefaultFlags;
    std::vector<zorLeAdvertisement> advertisements_;
};

}  // namespace zorBluetooth
