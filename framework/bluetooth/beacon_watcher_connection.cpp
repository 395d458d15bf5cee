/*
 * Drives a Low Energy beacon watcher from driver callback to user event. PostAdvertisement, on a
 * driver thread, splits one advertisement through a FramePoster, which wraps each piece in a
 * message tagged with one shared origin and posts it to the receiver. MessageHandler takes those
 * messages on the delivery thread, drops them unless the watcher is running and the message's API
 * kind is this watcher's, and HandleFrame dispatches them by message id. Manufacturer data and
 * 16-bit service data first pass through the beacon decoders, so a recognised beacon's event comes
 * before that frame's raw event. Start opens the receiver before the driver scans, and Stop undoes
 * both.
 */
#include "framework/bluetooth/beacon_watcher_connection.h"

#include <new>
#include <type_traits>

#include "framework/bluetooth/advertisement_frames.h"
#include "framework/bluetooth/beacon_decoders.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_unavailable.h"
#include "framework/common/exception_texts.h"
#include "framework/common/exceptions.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

// Called from the constructor's initialiser list, so a null radio throws before anything
// dereferences it.
CzorBluetoothRadio* RequireRadio(CzorBluetoothRadio* radio) {
    if (radio == nullptr) throw zorCommon::zorEInvalidArgument(zorCommon::kRadioParameterNil);
    return radio;
}

// Turns each frame into its message and posts it to the watcher's receiver.
class FramePoster final : public CzorAdvertisementFrameSink {
public:
    // Holds the receiver by reference, so the poster must not outlive the call that made it; the
    // origin is copied once and stamped on every message this poster sends.
    FramePoster(zorCommon::CzorMessageReceiver& receiver, const zorLeFrameOrigin& origin)
        : receiver_(receiver), o_(origin) {}

    // Carries the bytes of the whole advertisement rather than those of a single frame.
    void AdvertisementReceived(std::span<const std::uint8_t> a) override {
        Post(new CzorBluetoothLeAdvertisementReceived(o_, a));
    }
    // The name view is copied into a std::string, so the message owns its text instead of pointing
    // into the driver's buffer.
    void FrameInformation(std::int32_t type, std::string_view name, zorLeAdvertisementFlags flags) override {
        Post(new CzorBluetoothLeAdvertisementFrameInformationMessage(o_, type, std::string(name), flags));
    }
    void UuidFrame(const zorCommon::zorGuid& uuid) override {
        Post(new CzorBluetoothLeAdvertisementUuidFrameMessage(o_, uuid));
    }
    void Service16Data(std::uint16_t uuid, std::span<const std::uint8_t> d) override {
        Post(new CzorBluetoothLeService16DataFrameMessage(o_, uuid, d));
    }
    void Service32Data(std::uint32_t uuid, std::span<const std::uint8_t> d) override {
        Post(new CzorBluetoothLeService32DataFrameMessage(o_, uuid, d));
    }
    void Service128Data(const zorCommon::zorGuid& uuid, std::span<const std::uint8_t> d) override {
        Post(new CzorBluetoothLeService128DataFrameMessage(o_, uuid, d));
    }
    void ServiceSol16(std::uint16_t uuid) override { Post(new CzorBluetoothLeServiceSol16FrameMessage(o_, uuid)); }
    void ServiceSol32(std::uint32_t uuid) override { Post(new CzorBluetoothLeServiceSol32FrameMessage(o_, uuid)); }
    void ServiceSol128(const zorCommon::zorGuid& uuid) override {
        Post(new CzorBluetoothLeServiceSol128FrameMessage(o_, uuid));
    }
    void TxPower(std::int32_t power) override { Post(new CzorBluetoothLeTxPowerFrameMessage(o_, power)); }
    void Appearance(std::uint32_t appearance) override {
        Post(new CzorBluetoothLeAppearanceFrameMessage(o_, appearance));
    }
    void RawFrame(std::uint8_t type, std::span<const std::uint8_t> d) override {
        Post(new CzorBluetoothLeAdvertisementRawFrameMessage(o_, type, d));
    }
    void ManufacturerRaw(std::uint16_t company, std::span<const std::uint8_t> d) override {
        Post(new CzorBluetoothLeManufacturerRawFrameMessage(o_, company, d));
    }

private:
    // Each message starts with the reference that new gives it. After handing it to the receiver,
    // this poster drops that reference with Release and never touches the message again.
    void Post(zorCommon::CzorMessage* message) {
        receiver_.Post(message);
        message->Release();
    }

    zorCommon::CzorMessageReceiver& receiver_;
    // Const because every message of one advertisement carries the same API kind, address,
    // timestamp and RSSI.
    const zorLeFrameOrigin o_;
};

// Unchecked downcast: callers choose Message by frame.Id(), so each message class's kId must
// belong to that class alone.
template <typename Message>
const Message& As(const CzorBluetoothLeFrameMessage& frame) {
    return static_cast<const Message&>(frame);
}

}  // namespace

// radio_ is declared before apiKind_ and members initialise in declaration order. RequireRadio
// therefore throws zorEInvalidArgument before radio->GetApiKind() can be reached with null.
CzorBluetoothLeBeaconWatcherConnection::CzorBluetoothLeBeaconWatcherConnection(CzorBluetoothRadio* radio)
    : radio_(RequireRadio(radio)), apiKind_(radio->GetApiKind()) {}

// opened is true only when this call opens the receiver. With the receiver closed and StartDriver
// failing, the receiver is closed again and left as found. With the receiver already open, a
// failure leaves it open.
std::int32_t CzorBluetoothLeBeaconWatcherConnection::Start(std::int32_t receiverMode) {
    const bool opened = !Receiver().IsOpened();
    if (opened) {
        if (const std::int32_t result = Receiver().Open(receiverMode); result != ZOR_ERR_SUCCESS) return result;
    }
    const std::int32_t result = StartDriver();
    if (result != ZOR_ERR_SUCCESS) {
        if (opened) Receiver().Close();
        return result;
    }
    // running_ is set before the radio hears of this connection and before OnStarted is raised, so
    // handlers see IsRunning true and MessageHandler stops dropping frames from here on.
    running_ = true;
    radio_->AddConnection(this);
    DoStarted();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBluetoothLeBeaconWatcherConnection::Stop() {
    // On a driver error the watcher stays running, with its receiver open and its scan values
    // kept, so Stop can be called again.
    if (!running_) return ZOR_ERR_WATCHER_NOT_RUNNING;
    if (const std::int32_t result = StopDriver(); result != ZOR_ERR_SUCCESS) return result;
    Receiver().Close();
    running_ = false;
    radio_->RemoveConnection(this);
    // Scan values set before the last Start are discarded here; the next Start scans with the
    // defaults unless the setters are called again.
    scanInterval_ = kDefaultScanInterval;
    scanWindow_ = kDefaultScanWindow;
    scanMode_ = kActiveScan;
    DoStopped();
    return ZOR_ERR_SUCCESS;
}

void CzorBluetoothLeBeaconWatcherConnection::PostAdvertisement(std::uint64_t address, std::uint64_t timestamp,
                                                               std::int32_t rssi, std::int32_t advertisementType,
                                                               zorLeBytes advertisement) {
    // The poster is passed to SplitAdvertisement as its frame sink and lives only for this call.
    FramePoster poster(Receiver(), {apiKind_, address, timestamp, rssi});
    // Only std::bad_alloc is caught here; any other exception leaves this method on the driver's
    // thread.
    try {
        SplitAdvertisement(advertisement, advertisementType, poster);
    } catch (const std::bad_alloc&) {
        // The frames not yet posted are lost with this advertisement; the next one comes soon.
    }
}

void CzorBluetoothLeBeaconWatcherConnection::MessageHandler(zorCommon::CzorMessageReceiver*,
                                                            zorCommon::CzorMessage* message) {
    // Radio loss is checked before the frame test, so it stops a running watcher even when the
    // message is not a frame. Stop's result is ignored here.
    if (RadioUnavailableReason(*message, apiKind_)) {
        if (running_) Stop();
        return;
    }
    // A frame is handled only while running and only when its API kind matches, so frames still
    // queued after Stop, or tagged with another kind, raise nothing.
    const auto* frame = dynamic_cast<const CzorBluetoothLeFrameMessage*>(message);
    if (frame != nullptr && running_ && frame->Api() == apiKind_) HandleFrame(*frame);
}

void CzorBluetoothLeBeaconWatcherConnection::HandleFrame(const CzorBluetoothLeFrameMessage& frame) {
    // The origin is rebuilt from the message using this watcher's own API kind, which
    // MessageHandler has already checked against the frame.
    const zorLeFrameOrigin from{apiKind_, frame.Address(), frame.Timestamp(), frame.Rssi()};
    // Ids not listed fall to default and raise nothing.
    switch (frame.Id()) {
    // Manufacturer data and 16-bit service data go through helpers that decode beacons first;
    // 32-bit and 128-bit service data go straight to their raw events.
    case CzorBluetoothLeManufacturerRawFrameMessage::kId:
        ManufacturerFrame(from, As<CzorBluetoothLeManufacturerRawFrameMessage>(frame));
        break;
    case CzorBluetoothLeAdvertisementRawFrameMessage::kId: {
        const auto& raw = As<CzorBluetoothLeAdvertisementRawFrameMessage>(frame);
        DoRawFrame(from, raw.DataType(), raw.Data());
        break;
    }
    case CzorBluetoothLeAdvertisementFrameInformationMessage::kId: {
        const auto& info = As<CzorBluetoothLeAdvertisementFrameInformationMessage>(frame);
        DoFrameInformation(from, info.AdvertisementType(), info.LocalName(), info.Flags());
        break;
    }
    case CzorBluetoothLeAdvertisementUuidFrameMessage::kId:
        DoUuidFrame(from, As<CzorBluetoothLeAdvertisementUuidFrameMessage>(frame).Uuid());
        break;
    case CzorBluetoothLeAdvertisementExtFrameInformationMessage::kId: {
        const auto& ext = As<CzorBluetoothLeAdvertisementExtFrameInformationMessage>(frame);
        DoExtFrameInformation(from, ext.AdvertisementType(), ext.Value1(), ext.Value2(), ext.Flags());
        break;
    }
    case CzorBluetoothLeService16DataFrameMessage::kId:
        Service16Frame(from, As<CzorBluetoothLeService16DataFrameMessage>(frame));
        break;
    case CzorBluetoothLeService32DataFrameMessage::kId: {
        const auto& data = As<CzorBluetoothLeService32DataFrameMessage>(frame);
        DoService32DataFrame(from, data.ServiceUuid(), data.Data());
        break;
    }
    case CzorBluetoothLeService128DataFrameMessage::kId: {
        const auto& data = As<CzorBluetoothLeService128DataFrameMessage>(frame);
        DoService128DataFrame(from, data.ServiceUuid(), data.Data());
        break;
    }
    case CzorBluetoothLeServiceSol16FrameMessage::kId:
        DoServiceSol16Frame(from, As<CzorBluetoothLeServiceSol16FrameMessage>(frame).ServiceUuid());
        break;
    case CzorBluetoothLeServiceSol32FrameMessage::kId:
        DoServiceSol32Frame(from, As<CzorBluetoothLeServiceSol32FrameMessage>(frame).ServiceUuid());
        break;
    case CzorBluetoothLeServiceSol128FrameMessage::kId:
        DoServiceSol128Frame(from, As<CzorBluetoothLeServiceSol128FrameMessage>(frame).ServiceUuid());
        break;
    case CzorBluetoothLeAdvertisementReceived::kId:
        DoAdvertisementReceived(from, As<CzorBluetoothLeAdvertisementReceived>(frame).Data());
        break;
    case CzorBluetoothLeTxPowerFrameMessage::kId:
        DoTxPowerFrame(from, As<CzorBluetoothLeTxPowerFrameMessage>(frame).TxPower());
        break;
    case CzorBluetoothLeAppearanceFrameMessage::kId:
        DoAppearanceFrame(from, As<CzorBluetoothLeAppearanceFrameMessage>(frame).Appearance());
        break;
    default:
        break;
    }
}

void CzorBluetoothLeBeaconWatcherConnection::ManufacturerFrame(
    const zorLeFrameOrigin& from, const CzorBluetoothLeManufacturerRawFrameMessage& frame) {
    const zorLeBytes data = frame.Data();
    // Example: company 6 tries the Microsoft decoder, 76 walks Apple records, and any other id,
    // say 0x0118, tries AltBeacon. A decode that fails raises no beacon event.
    if (frame.CompanyId() == kMicrosoftCompanyId) {
        if (const auto beacon = DecodeMicrosoftBeacon(data)) DoMicrosoftBeacon(from, *beacon);
    } else if (frame.CompanyId() == kAppleCompanyId) {
        zorAppleRecordWalk walk{data};
        std::optional<zorAppleRecord> record;
        // Next returns false at the end of the data or on a record that would run past it, which
        // ends the walk. A record too short for its type leaves record empty and is skipped, and
        // the walk goes on.
        while (walk.Next(record)) {
            if (record) DoAppleRecord(from, *record);
        }
    } else if (const auto beacon = DecodeAltBeacon(data)) {
        DoAltBeacon(from, frame.CompanyId(), *beacon);
    }
    // Raised for every manufacturer frame, decoded or not, after any beacon events from it.
    DoManufacturerRawFrame(from, frame.CompanyId(), data);
}

void CzorBluetoothLeBeaconWatcherConnection::Service16Frame(const zorLeFrameOrigin& from,
                                                            const CzorBluetoothLeService16DataFrameMessage& frame) {
    const zorLeBytes data = frame.Data();
    if (frame.ServiceUuid() == kRemoteIdServiceUuid) {
        if (const auto message = DecodeRemoteId(data)) DoRemoteId(from, *message);
    } else if (frame.ServiceUuid() == kEddystoneServiceUuid) {
        // At most one get_if matches. A frame of another type, or one too short, decodes to
        // monostate and raises no Eddystone event.
        const zorEddystoneFrame eddystone = DecodeEddystone(data);
        if (const auto* uid = std::get_if<zorEddystoneUid>(&eddystone)) DoEddystoneUid(from, *uid);
        if (const auto* url = std::get_if<zorEddystoneUrl>(&eddystone)) DoEddystoneUrl(from, *url);
        if (const auto* tlm = std::get_if<zorEddystoneTlm>(&eddystone)) DoEddystoneTlm(from, *tlm);
    }
    // Raised for every 16-bit service frame, after any Remote ID or Eddystone event from it.
    DoService16DataFrame(from, frame.ServiceUuid(), data);
}

// Expands to the event's Raise with this connection, the origin's address, timestamp and RSSI,
// then the event's own values. It needs a parameter named from in scope, and it does not pass the
// API kind on.
#define VONDREL_RAISE(event, ...) event.Raise(this, from.Address, from.Timestamp, from.Rssi, __VA_ARGS__)

// Each Do method is virtual, so a subclass can replace or extend the raising of its event.
void CzorBluetoothLeBeaconWatcherConnection::DoAppearanceFrame(const zorLeFrameOrigin& from, std::uint32_t appearance) {
    VONDREL_RAISE(OnAppearanceFrame, appearance);
}
void CzorBluetoothLeBeaconWatcherConnection::DoFrameInformation(const zorLeFrameOrigin& from,
                                                                std::int32_t advertisementType,
                                                                std::string_view localName,
                                                                zorLeAdvertisementFlags flags) {
    VONDREL_RAISE(OnFrameInformation, advertisementType, localName, flags);
}
void CzorBluetoothLeBeaconWatcherConnection::DoExtFrameInformation(const zorLeFrameOrigin& from,
                                                                   std::int32_t advertisementType, std::int32_t value1,
                                                                   std::int32_t value2, zorLeAdvertisementFlags flags) {
    VONDREL_RAISE(OnExtFrameInformation, advertisementType, value1, value2, flags);
}
void CzorBluetoothLeBeaconWatcherConnection::DoRawFrame(const zorLeFrameOrigin& from, std::uint8_t dataType,
                                                        zorLeBytes data) {
    VONDREL_RAISE(OnRawFrame, dataType, data);
}
void CzorBluetoothLeBeaconWatcherConnection::DoAdvertisementReceived(const zorLeFrameOrigin& from, zorLeBytes data) {
    VONDREL_RAISE(OnAdvertisementReceived, data);
}
void CzorBluetoothLeBeaconWatcherConnection::DoService16DataFrame(const zorLeFrameOrigin& from, std::uint16_t uuid,
                                                                  zorLeBytes data) {
    VONDREL_RAISE(OnService16DataFrame, uuid, data);
}
void CzorBluetoothLeBeaconWatcherConnection::DoService32DataFrame(const zorLeFrameOrigin& from, std::uint32_t uuid,
                                                                  zorLeBytes data) {
    VONDREL_RAISE(OnService32DataFrame, uuid, data);
}
void CzorBluetoothLeBeaconWatcherConnection::DoService128DataFrame(const zorLeFrameOrigin& from,
                                                                   const zorCommon::zorGuid& uuid, zorLeBytes data) {
    VONDREL_RAISE(OnService128DataFrame, uuid, data);
}
void CzorBluetoothLeBeaconWatcherConnection::DoServiceSol16Frame(const zorLeFrameOrigin& from, std::uint16_t uuid) {
    VONDREL_RAISE(OnServiceSol16Frame, uuid);
}
void CzorBluetoothLeBeaconWatcherConnection::DoServiceSol32Frame(const zorLeFrameOrigin& from, std::uint32_t uuid) {
    VONDREL_RAISE(OnServiceSol32Frame, uuid);
}
void CzorBluetoothLeBeaconWatcherConnection::DoServiceSol128Frame(const zorLeFrameOrigin& from,
                                                                  const zorCommon::zorGuid& uuid) {
    VONDREL_RAISE(OnServiceSol128Frame, uuid);
}
void CzorBluetoothLeBeaconWatcherConnection::DoTxPowerFrame(const zorLeFrameOrigin& from, std::int32_t power) {
    VONDREL_RAISE(OnTxPowerFrame, power);
}
void CzorBluetoothLeBeaconWatcherConnection::DoUuidFrame(const zorLeFrameOrigin& from, const zorCommon::zorGuid& uuid) {
    VONDREL_RAISE(OnUuidFrame, uuid);
}
void CzorBluetoothLeBeaconWatcherConnection::DoAltBeacon(const zorLeFrameOrigin& from, std::uint16_t company,
                                                         const zorAltBeacon& beacon) {
    VONDREL_RAISE(OnAltBeacon, company, beacon);
}

void CzorBluetoothLeBeaconWatcherConnection::DoAppleRecord(const zorLeFrameOrigin& from, const zorAppleRecord& record) {
    // Passes the same leading arguments as VONDREL_RAISE, written as a lambda because the event
    // changes per alternative and r keeps its static type.
    const auto raise = [&](auto& event, const auto& r) {
        event.Raise(this, from.Address, from.Timestamp, from.Rssi, r);
    };
    // The alternative's type picks the event at compile time. The final else catches
    // zorAppleRecordOther, the one alternative not named above.
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, zorIBeacon>)
                raise(OnIBeacon, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord3>)
                raise(OnAppleRecord3, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord5>)
                raise(OnAppleRecord5, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord6>)
                raise(OnAppleRecord6, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord7>)
                raise(OnAppleRecord7, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord8>)
                raise(OnAppleRecord8, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord9>)
                raise(OnAppleRecord9, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord10>)
                raise(OnAppleRecord10, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord11>)
                raise(OnAppleRecord11, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord12>)
                raise(OnAppleRecord12, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord13>)
                raise(OnAppleRecord13, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord14>)
                raise(OnAppleRecord14, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord15>)
                raise(OnAppleRecord15, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord16>)
                raise(OnAppleRecord16, r);
            else if constexpr (std::is_same_v<R, zorAppleRecord18>)
                raise(OnAppleRecord18, r);
            else
                raise(OnAppleRecordOther, r);
        },
        record);
    // Raised after the typed event, with the whole variant, so a single handler can see every
    // Apple record.
    raise(OnAppleRecord, record);
}

void CzorBluetoothLeBeaconWatcherConnection::DoRemoteId(const zorLeFrameOrigin& from, zorLeBytes message) {
    VONDREL_RAISE(OnRemoteId, message);
}
void CzorBluetoothLeBeaconWatcherConnection::DoEddystoneTlm(const zorLeFrameOrigin& from, const zorEddystoneTlm& tlm) {
    VONDREL_RAISE(OnEddystoneTlm, tlm);
}
void CzorBluetoothLeBeaconWatcherConnection::DoEddystoneUid(const zorLeFrameOrigin& from, const zorEddystoneUid& uid) {
    VONDREL_RAISE(OnEddystoneUid, uid);
}
void CzorBluetoothLeBeaconWatcherConnection::DoEddystoneUrl(const zorLeFrameOrigin& from, const zorEddystoneUrl& url) {
    VONDREL_RAISE(OnEddystoneUrl, url);
}
void CzorBluetoothLeBeaconWatcherConnection::DoManufacturerRawFrame(const zorLeFrameOrigin& from, std::uint16_t company,
                                                                    zorLeBytes data) {
    VONDREL_RAISE(OnManufacturerRawFrame, company, data);
}
void CzorBluetoothLeBeaconWatcherConnection::DoMicrosoftBeacon(const zorLeFrameOrigin& from,
                                                               const zorMicrosoftBeacon& beacon) {
    VONDREL_RAISE(OnMicrosoftBeacon, beacon);
}

#undef VONDREL_RAISE

// OnStarted and OnStopped carry only the connection, with no origin.
void CzorBluetoothLeBeaconWatcherConnection::DoStarted() {
    OnStarted.Raise(this);
}
void CzorBluetoothLeBeaconWatcherConnection::DoStopped() {
    OnStopped.Raise(this);
}

}  // namespace zorBluetooth
