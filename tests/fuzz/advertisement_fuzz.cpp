// One received advertisement cut into frames, and every frame a beacon format can hide in run
// through its decoders, as a beacon watcher does on its owner thread.
//
// Input: byte 0 is the advertisement kind, the rest the advertisement's structures.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "framework/bluetooth/advertisement_frames.h"
#include "framework/bluetooth/beacon_decoders.h"

namespace zorBluetooth {
namespace {

// Each frame's bytes are copied to a buffer of their own size, so that a decoder reading past its
// frame trips the sanitizer instead of reading the next structure.
class DecodingSink final : public CzorAdvertisementFrameSink {
public:
    void AdvertisementReceived(std::span<const std::uint8_t> a) override { Touch(Own(a)); }
    void FrameInformation(std::int32_t, std::string_view name, zorLeAdvertisementFlags) override {
        for (const char c : name)
            sum_ += static_cast<unsigned char>(c);
    }
    void UuidFrame(const zorCommon::zorGuid& uuid) override { sum_ += uuid.Data1; }
    void Service16Data(std::uint16_t uuid, std::span<const std::uint8_t> d) override {
        const std::vector<std::uint8_t> data = Own(d);
        if (uuid == kRemoteIdServiceUuid) {
            if (const auto message = DecodeRemoteId(data)) Touch(*message);
        }
        if (uuid == kEddystoneServiceUuid) {
            const auto frame = DecodeEddystone(data);
            if (const auto* uid = std::get_if<zorEddystoneUid>(&frame)) Touch(uid->Extra);
            if (const auto* tlm = std::get_if<zorEddystoneTlm>(&frame)) Touch(tlm->Extra);
            if (const auto* url = std::get_if<zorEddystoneUrl>(&frame)) sum_ += url->Url.size();
        }
    }
    void Service32Data(std::uint32_t, std::span<const std::uint8_t> d) override { Touch(Own(d)); }
    void Service128Data(const zorCommon::zorGuid&, std::span<const std::uint8_t> d) override { Touch(Own(d)); }
    void ServiceSol16(std::uint16_t uuid) override { sum_ += uuid; }
    void ServiceSol32(std::uint32_t uuid) override { sum_ += uuid; }
    void ServiceSol128(const zorCommon::zorGuid& uuid) override { sum_ += uuid.Data1; }
    void TxPower(std::int32_t power) override { sum_ += static_cast<std::uint32_t>(power); }
    void Appearance(std::uint32_t appearance) override { sum_ += appearance; }
    void RawFrame(std::uint8_t, std::span<const std::uint8_t> d) override { Touch(Own(d)); }
    void ManufacturerRaw(std::uint16_t company, std::span<const std::uint8_t> d) override {
        const std::vector<std::uint8_t> data = Own(d);
        if (company == kMicrosoftCompanyId) {
            if (const auto beacon = DecodeMicrosoftBeacon(data)) sum_ += beacon->Bytes8[18];
        } else if (company == kAppleCompanyId) {
            ForEachAppleRecord(data, [this](const auto& record) { Visit(record); });
        } else if (const auto beacon = DecodeAltBeacon(data)) {
            Touch(beacon->Extra);
        }
    }

private:
    static std::vector<std::uint8_t> Own(std::span<const std::uint8_t> d) { return {d.begin(), d.end()}; }
    void Touch(std::span<const std::uint8_t> d) {
        for (const std::uint8_t b : d)
            sum_ += b;
    }
    void Visit(const zorAppleRecord15& r) { Touch(r.Rest6); }
    void Visit(const zorAppleRecordOther& r) { Touch(r.Value); }
    template <typename Record>
    void Visit(const Record&) {
        ++sum_;
    }

    std::size_t sum_ = 0;
};

}  // namespace
}  // namespace zorBluetooth

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<std::uint8_t> advertisement(data + 1, data + size);
    zorBluetooth::DecodingSink sink;
    zorBluetooth::SplitAdvertisement(advertisement, data[0] % 8, sink);
    return 0;
}
