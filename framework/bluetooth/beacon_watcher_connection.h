#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/bluetooth/advertisement_frame_messages.h"
#include "framework/bluetooth/beacon_records.h"
#include "framework/common/event_list.h"
#include "framework/common/message_receiver.h"
#include "framework/communication/custom_connection.h"

namespace zorBluetooth {

class CzorBluetoothRadio;
class CzorBluetoothLeBeaconWatcherConnection;

// Every event of a watcher starts with the advertiser's address, the time the driver received the
// advertisement (seconds since 1970) and its RSSI in dBm.
template <typename... More>
using zorLeFrameEvent = zorCommon::CzorEventList<CzorBluetoothLeBeaconWatcherConnection*, std::uint64_t, std::uint64_t,
                                                 std::int32_t, More...>;
using zorLeBytes = std::span<const std::uint8_t>;

// Watches Low Energy advertisements. The driver scans and posts each advertisement received
// (PostAdvertisement); on the owner thread the base raises one event per frame and one per beacon
// it recognises. Spans handed to a handler live until it returns.
class CzorBluetoothLeBeaconWatcherConnection : public zorCommunication::CzorCustomConnection {
public:
    static constexpr std::uint16_t kDefaultScanInterval = 189;
    static constexpr std::uint16_t kDefaultScanWindow = 29;
    static constexpr std::int32_t kActiveScan = 0;
    static constexpr std::int32_t kPassiveScan = 1;

    // Throws zorEInvalidArgument without a radio.
    explicit CzorBluetoothLeBeaconWatcherConnection(CzorBluetoothRadio* radio);

    // Owner thread. Events come on the calling thread in window mode, on a thread of the receiver's
    // own in thread mode. The driver's code when its scan does not start.
    std::int32_t Start(std::int32_t receiverMode = zorCommon::kReceiverWindowMode);
    // ZOR_ERR_WATCHER_NOT_RUNNING, or the driver's code when its scan does not stop. The scan
    // values go back to their defaults. Also done when the radio becomes unavailable.
    std::int32_t Stop();
    bool IsRunning() const noexcept { return running_.load(std::memory_order_acquire); }

    CzorBluetoothRadio* Radio() const noexcept { return radio_; }
    // The units are the driver's; they are read by Start.
    std::uint16_t ScanInterval() const noexcept { return scanInterval_; }
    void SetScanInterval(std::uint16_t interval) noexcept { scanInterval_ = interval; }
    std::uint16_t ScanWindow() const noexcept { return scanWindow_; }
    void SetScanWindow(std::uint16_t window) noexcept { scanWindow_ = window; }
    std::int32_t ScanMode() const noexcept { return scanMode_; }
    void SetScanMode(std::int32_t mode) noexcept { scanMode_ = mode; }

    zorLeFrameEvent<std::uint32_t> OnAppearanceFrame;
    zorLeFrameEvent<std::int32_t, std::string_view, zorLeAdvertisementFlags> OnFrameInformation;
    zorLeFrameEvent<std::int32_t, std::int32_t, std::int32_t, zorLeAdvertisementFlags> OnExtFrameInformation;
    zorLeFrameEvent<std::uint8_t, zorLeBytes> OnRawFrame;
    zorLeFrameEvent<zorLeBytes> OnAdvertisementReceived;
    zorLeFrameEvent<std::uint16_t, zorLeBytes> OnService16DataFrame;
    zorLeFrameEvent<std::uint32_t, zorLeBytes> OnService32DataFrame;
    zorLeFrameEvent<const zorCommon::zorGuid&, zorLeBytes> OnService128DataFrame;
    zorLeFrameEvent<std::uint16_t> OnServiceSol16Frame;
    zorLeFrameEvent<std::uint32_t> OnServiceSol32Frame;
    zorLeFrameEvent<const zorCommon::zorGuid&> OnServiceSol128Frame;
    zorLeFrameEvent<std::int32_t> OnTxPowerFrame;
    zorLeFrameEvent<const zorCommon::zorGuid&> OnUuidFrame;
    // The company that sent it comes first.
    zorLeFrameEvent<std::uint16_t, const zorAltBeacon&> OnAltBeacon;
    zorLeFrameEvent<const zorIBeacon&> OnIBeacon;
    zorLeFrameEvent<const zorAppleRecord3&> OnAppleRecord3;
    zorLeFrameEvent<const zorAppleRecord5&> OnAppleRecord5;
    zorLeFrameEvent<const zorAppleRecord6&> OnAppleRecord6;
    zorLeFrameEvent<const zorAppleRecord7&> OnAppleRecord7;
    zorLeFrameEvent<const zorAppleRecord8&> OnAppleRecord8;
    zorLeFrameEvent<const zorAppleRecord9&> OnAppleRecord9;
    zorLeFrameEvent<const zorAppleRecord10&> OnAppleRecord10;
    zorLeFrameEvent<const zorAppleRecord11&> OnAppleRecord11;
    zorLeFrameEvent<const zorAppleRecord12&> OnAppleRecord12;
    zorLeFrameEvent<const zorAppleRecord13&> OnAppleRecord13;
    zorLeFrameEvent<const zorAppleRecord14&> OnAppleRecord14;
    zorLeFrameEvent<const zorAppleRecord15&> OnAppleRecord15;
    zorLeFrameEvent<const zorAppleRecord16&> OnAppleRecord16;
    zorLeFrameEvent<const zorAppleRecord18&> OnAppleRecord18;
    zorLeFrameEvent<const zorAppleRecordOther&> OnAppleRecordOther;
    // Every Apple record, whatever its type, after the event of its type.
    zorLeFrameEvent<const zorAppleRecord&> OnAppleRecord;
    zorLeFrameEvent<zorLeBytes> OnRemoteId;
    zorLeFrameEvent<const zorEddystoneTlm&> OnEddystoneTlm;
    zorLeFrameEvent<const zorEddystoneUid&> OnEddystoneUid;
    zorLeFrameEvent<const zorEddystoneUrl&> OnEddystoneUrl;
    zorLeFrameEvent<std::uint16_t, zorLeBytes> OnManufacturerRawFrame;
    zorLeFrameEvent<const zorMicrosoftBeacon&> OnMicrosoftBeacon;
    zorCommon::CzorEventList<CzorBluetoothLeBeaconWatcherConnection*> OnStarted;
    zorCommon::CzorEventList<CzorBluetoothLeBeaconWatcherConnection*> OnStopped;

protected:
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;

    virtual void DoAppearanceFrame(const zorLeFrameOrigin& from, std::uint32_t appearance);
    virtual void DoFrameInformation(const zorLeFrameOrigin& from, std::int32_t advertisementType,
                                    std::string_view localName, zorLeAdvertisementFlags flags);
    virtual void DoExtFrameInformation(const zorLeFrameOrigin& from, std::int32_t advertisementType,
                                       std::int32_t value1, std::int32_t value2, zorLeAdvertisementFlags flags);
    virtual void DoRawFrame(const zorLeFrameOrigin& from, std::uint8_t dataType, zorLeBytes data);
    virtual void DoAdvertisementReceived(const zorLeFrameOrigin& from, zorLeBytes data);
    virtual void DoService16DataFrame(const zorLeFrameOrigin& from, std::uint16_t uuid, zorLeBytes data);
    virtual void DoService32DataFrame(const zorLeFrameOrigin& from, std::uint32_t uuid, zorLeBytes data);
    virtual void DoService128DataFrame(const zorLeFrameOrigin& from, const zorCommon::zorGuid& uuid, zorLeBytes data);
    virtual void DoServiceSol16Frame(const zorLeFrameOrigin& from, std::uint16_t uuid);
    virtual void DoServiceSol32Frame(const zorLeFrameOrigin& from, std::uint32_t uuid);
    virtual void DoServiceSol128Frame(const zorLeFrameOrigin& from, const zorCommon::zorGuid& uuid);
    virtual void DoTxPowerFrame(const zorLeFrameOrigin& from, std::int32_t power);
    virtual void DoUuidFrame(const zorLeFrameOrigin& from, const zorCommon::zorGuid& uuid);
    virtual void DoAltBeacon(const zorLeFrameOrigin& from, std::uint16_t company, const zorAltBeacon& beacon);
    // One for each of Apple's record types, by the record's type.
    virtual void DoAppleRecord(const zorLeFrameOrigin& from, const zorAppleRecord& record);
    virtual void DoRemoteId(const zorLeFrameOrigin& from, zorLeBytes message);
    virtual void DoEddystoneTlm(const zorLeFrameOrigin& from, const zorEddystoneTlm& tlm);
    virtual void DoEddystoneUid(const zorLeFrameOrigin& from, const zorEddystoneUid& uid);
    virtual void DoEddystoneUrl(const zorLeFrameOrigin& from, const zorEddystoneUrl& url);
    virtual void DoManufacturerRawFrame(const zorLeFrameOrigin& from, std::uint16_t company, zorLeBytes data);
    virtual void DoMicrosoftBeacon(const zorLeFrameOrigin& from, const zorMicrosoftBeacon& beacon);
    virtual void DoStarted();
    virtual void DoStopped();

    // Owner thread, with the scan values set. StartDriver answers for a watcher already running.
    virtual std::int32_t StartDriver() = 0;
    virtual std::int32_t StopDriver() = 0;

    // Any thread of the driver: one advertisement received, its structures as they came. The
    // frames are posted to the receiver in the order every driver gives them; the advertisement
    // kind is kLeAdvertisementUnknown when the stack does not say.
    void PostAdvertisement(std::uint64_t address, std::uint64_t timestamp, std::int32_t rssi,
                           std::int32_t advertisementType, zorLeBytes advertisement);

private:
    void HandleFrame(const CzorBluetoothLeFrameMessage& frame);
    void ManufacturerFrame(const zorLeFrameOrigin& from, const CzorBluetoothLeManufacturerRawFrameMessage& frame);
    void Service16Frame(const zorLeFrameOrigin& from, const CzorBluetoothLeService16DataFrameMessage& frame);

    CzorBluetoothRadio* const radio_;
    const std::int32_t apiKind_;
    // Read by a delivery thread of the receiver's own in thread mode.
    std::atomic<bool> running_{false};
    std::uint16_t scanInterval_ = kDefaultScanInterval;
    std::uint16_t scanWindow_ = kDefaultScanWindow;
    std::int32_t scanMode_ = kActiveScan;
};

}  // namespace zorBluetooth
