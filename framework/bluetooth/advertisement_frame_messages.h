/*
 * Defines the immutable messages a watcher's driver posts, one class per kind of advertisement
 * frame. Each final class fixes its own kId (50 to 63) and passes it up to
 * CzorBluetoothLeFrameMessage, along with the fields of a zorLeFrameOrigin. That base adds the
 * receive time and signal strength to the remote-device message. Classes that carry bytes derive
 * from CzorBluetoothLeAdvertisementDataFrameMessage and copy them at construction, so no message
 * refers to the driver's buffer. Service-data and solicitation messages are templates over the
 * UUID width, with one id per width.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/bluetooth/bluetooth_message.h"
#include "framework/common/guid.h"

// What a beacon watcher's driver posts for each advertisement received: the whole advertisement
// and one frame per piece of it.
namespace zorBluetooth {

// Bit n set: value n is in the set. The advertisement's flag bits 0, 1, 2, 4 and 5 give the values
// 0 to 4; bit 3 is not reported.
using zorLeAdvertisementFlags = std::uint32_t;

// Advertisement kinds: connectable undirected 0, connectable directed 1, scannable undirected 2,
// non-connectable undirected 3, scan response 4, extended 5, unknown 6.
inline constexpr std::int32_t kLeAdvertisementUnknown = 6;

// Base of every frame message here. Its constructor is protected, so it is only ever built as part
// of a derived message with a fixed id.
class CzorBluetoothLeFrameMessage : public CzorBluetoothRemoteDeviceMessage {
public:
    // Seconds since 1970, when the driver received the advertisement.
    std::uint64_t Timestamp() const noexcept { return timestamp_; }
    std::int32_t Rssi() const noexcept { return rssi_; }

protected:
    // The id picks the concrete kind; id, api and address go unchanged to the remote-device base.
    CzorBluetoothLeFrameMessage(std::int32_t id, std::int32_t api, std::uint64_t address, std::uint64_t timestamp,
                                std::int32_t rssi) noexcept
        : CzorBluetoothRemoteDeviceMessage(id, api, address), timestamp_(timestamp), rssi_(rssi) {}

private:
    const std::uint64_t timestamp_;
    const std::int32_t rssi_;
};

// A frame carrying its own copy of one structure's data, without the length and type bytes.
class CzorBluetoothLeAdvertisementDataFrameMessage : public CzorBluetoothLeFrameMessage {
public:
    // The view stays valid as long as the message does, since it points into the message's own
    // const vector.
    std::span<const std::uint8_t> Data() const noexcept { return data_; }

protected:
    CzorBluetoothLeAdvertisementDataFrameMessage(std::int32_t id, std::int32_t api, std::uint64_t address,
                                                 std::uint64_t timestamp, std::int32_t rssi,
                                                 std::span<const std::uint8_t> data)
        : CzorBluetoothLeFrameMessage(id, api, address, timestamp, rssi), data_(data.begin(), data.end()) {}

private:
    // Filled from the span at construction. An empty span, such as a structure with only its type
    // byte, gives an empty vector.
    const std::vector<std::uint8_t> data_;
};

// Fields every frame message takes first.
struct zorLeFrameOrigin {
    // Each frame constructor copies these four values, so one origin can be reused for every frame
    // cut from the same advertisement.
    std::int32_t Api;
    std::uint64_t Address;
    std::uint64_t Timestamp;
    std::int32_t Rssi;
};

class CzorBluetoothLeManufacturerRawFrameMessage final : public CzorBluetoothLeAdvertisementDataFrameMessage {
public:
    // Ids 50 to 63 each belong to exactly one class in this header, so a receiver can tell the
    // kinds apart by id alone.
    static constexpr std::int32_t kId = 50;
    // SplitAdvertisement takes the company id from the first two data bytes, little-endian, and
    // the data is what follows them.
    CzorBluetoothLeManufacturerRawFrameMessage(const zorLeFrameOrigin& o, std::uint16_t companyId,
                                               std::span<const std::uint8_t> data)
        : CzorBluetoothLeAdvertisementDataFrameMessage(kId, o.Api, o.Address, o.Timestamp, o.Rssi, data),
          companyId_(companyId) {}
    std::uint16_t CompanyId() const noexcept { return companyId_; }

private:
    const std::uint16_t companyId_;
};

class CzorBluetoothLeAdvertisementRawFrameMessage final : public CzorBluetoothLeAdvertisementDataFrameMessage {
public:
    static constexpr std::int32_t kId = 51;
    // Built for a structure type that SplitAdvertisement has no dedicated frame for; dataType is
    // that structure's type byte.
    CzorBluetoothLeAdvertisementRawFrameMessage(const zorLeFrameOrigin& o, std::uint8_t dataType,
                                                std::span<const std::uint8_t> data)
        : CzorBluetoothLeAdvertisementDataFrameMessage(kId, o.Api, o.Address, o.Timestamp, o.Rssi, data),
          dataType_(dataType) {}
    std::uint8_t DataType() const noexcept { return dataType_; }

private:
    const std::uint8_t dataType_;
};

class CzorBluetoothLeAdvertisementFrameInformationMessage final : public CzorBluetoothLeFrameMessage {
public:
    static constexpr std::int32_t kId = 52;
    // SplitAdvertisement reports this at most once per advertisement, from the first flags and
    // first name structures. It skips it when the type is kLeAdvertisementUnknown and there are no
    // flags and no name.
    CzorBluetoothLeAdvertisementFrameInformationMessage(const zorLeFrameOrigin& o, std::int32_t advertisementType,
                                                        std::string localName, zorLeAdvertisementFlags flags)
        : CzorBluetoothLeFrameMessage(kId, o.Api, o.Address, o.Timestamp, o.Rssi),
          advertisementType_(advertisementType),
          localName_(std::move(localName)),
          flags_(flags) {}
    std::int32_t AdvertisementType() const noexcept { return advertisementType_; }
    // UTF-8.
    const std::string& LocalName() const noexcept { return localName_; }
    // Example: a flags byte of 0x1A gives 0x0A, the values 1 and 3, because bit 3 of the byte is
    // dropped and bit 4 moves to value 3.
    zorLeAdvertisementFlags Flags() const noexcept { return flags_; }

private:
    const std::int32_t advertisementType_;
    const std::string localName_;
    const zorLeAdvertisementFlags flags_;
};

class CzorBluetoothLeAdvertisementUuidFrameMessage final : public CzorBluetoothLeFrameMessage {
public:
    static constexpr std::int32_t kId = 53;
    // SplitAdvertisement reports one UUID per list structure, with 16- and 32-bit UUIDs widened
    // into the Bluetooth base UUID.
    CzorBluetoothLeAdvertisementUuidFrameMessage(const zorLeFrameOrigin& o, const zorCommon::zorGuid& uuid) noexcept
        : CzorBluetoothLeFrameMessage(kId, o.Api, o.Address, o.Timestamp, o.Rssi), uuid_(uuid) {}
    const zorCommon::zorGuid& Uuid() const noexcept { return uuid_; }

private:
    const zorCommon::zorGuid uuid_;
};

// Extended advertising: the two values are the stack's own (address type and transmit power on
// stacks that report them).
class CzorBluetoothLeAdvertisementExtFrameInformationMessage final : public CzorBluetoothLeFrameMessage {
public:
    static constexpr std::int32_t kId = 54;
    // CzorAdvertisementFrameSink has no method for this kind.
    CzorBluetoothLeAdvertisementExtFrameInformationMessage(const zorLeFrameOrigin& o, std::int32_t advertisementType,
                                                           std::int32_t value1, std::int32_t value2,
                                                           zorLeAdvertisementFlags flags) noexcept
        : CzorBluetoothLeFrameMessage(kId, o.Api, o.Address, o.Timestamp, o.Rssi),
          advertisementType_(advertisementType),
          value1_(value1),
          value2_(value2),
          flags_(flags) {}
    std::int32_t AdvertisementType() const noexcept { return advertisementType_; }
    std::int32_t Value1() const noexcept { return value1_; }
    std::int32_t Value2() const noexcept { return value2_; }
    zorLeAdvertisementFlags Flags() const noexcept { return flags_; }

private:
    const std::int32_t advertisementType_;
    const std::int32_t value1_;
    const std::int32_t value2_;
    const zorLeAdvertisementFlags flags_;
};

template <std::int32_t MessageId, typename Uuid>
class CzorBluetoothLeServiceDataFrameMessage final : public CzorBluetoothLeAdvertisementDataFrameMessage {
public:
    // Taken from the template argument, so each alias below has its own id: 55, 56 and 57 for 16-,
    // 32- and 128-bit UUIDs.
    static constexpr std::int32_t kId = MessageId;
    // SplitAdvertisement hands over only structures with at least one byte after the UUID.
    CzorBluetoothLeServiceDataFrameMessage(const zorLeFrameOrigin& o, const Uuid& uuid,
                                           std::span<const std::uint8_t> data)
        : CzorBluetoothLeAdvertisementDataFrameMessage(kId, o.Api, o.Address, o.Timestamp, o.Rssi, data), uuid_(uuid) {}
    const Uuid& ServiceUuid() const noexcept { return uuid_; }

private:
    const Uuid uuid_;
};

using CzorBluetoothLeService16DataFrameMessage = CzorBluetoothLeServiceDataFrameMessage<55, std::uint16_t>;
using CzorBluetoothLeService32DataFrameMessage = CzorBluetoothLeServiceDataFrameMessage<56, std::uint32_t>;
using CzorBluetoothLeService128DataFrameMessage = CzorBluetoothLeServiceDataFrameMessage<57, zorCommon::zorGuid>;

// Solicitation carries a UUID only; no data bytes are kept.
template <std::int32_t MessageId, typename Uuid>
class CzorBluetoothLeServiceSolFrameMessage final : public CzorBluetoothLeFrameMessage {
public:
    // Ids 58, 59 and 60 follow the same width order as the service-data aliases.
    static constexpr std::int32_t kId = MessageId;
    CzorBluetoothLeServiceSolFrameMessage(const zorLeFrameOrigin& o, const Uuid& uuid) noexcept
        : CzorBluetoothLeFrameMessage(kId, o.Api, o.Address, o.Timestamp, o.Rssi), uuid_(uuid) {}
    const Uuid& ServiceUuid() const noexcept { return uuid_; }

private:
    const Uuid uuid_;
};

using CzorBluetoothLeServiceSol16FrameMessage = CzorBluetoothLeServiceSolFrameMessage<58, std::uint16_t>;
using CzorBluetoothLeServiceSol32FrameMessage = CzorBluetoothLeServiceSolFrameMessage<59, std::uint32_t>;
using CzorBluetoothLeServiceSol128FrameMessage = CzorBluetoothLeServiceSolFrameMessage<60, zorCommon::zorGuid>;

// The whole advertisement, its structures as received.
class CzorBluetoothLeAdvertisementReceived final : public CzorBluetoothLeAdvertisementDataFrameMessage {
public:
    // Posted first for every non-empty advertisement, before any of the frames cut from it.
    static constexpr std::int32_t kId = 61;
    // Unlike the other data frames, the data here is every structure with its length and type
    // bytes.
    CzorBluetoothLeAdvertisementReceived(const zorLeFrameOrigin& o, std::span<const std::uint8_t> data)
        : CzorBluetoothLeAdvertisementDataFrameMessage(kId, o.Api, o.Address, o.Timestamp, o.Rssi, data) {}
};

class CzorBluetoothLeTxPowerFrameMessage final : public CzorBluetoothLeFrameMessage {
public:
    static constexpr std::int32_t kId = 62;
    // SplitAdvertisement hands the sink the advertised byte as signed, so 0xF4 arrives as -12.
    CzorBluetoothLeTxPowerFrameMessage(const zorLeFrameOrigin& o, std::int32_t power) noexcept
        : CzorBluetoothLeFrameMessage(kId, o.Api, o.Address, o.Timestamp, o.Rssi), power_(power) {}
    std::int32_t TxPower() const noexcept { return power_; }

private:
    const std::int32_t power_;
};

class CzorBluetoothLeAppearanceFrameMessage final : public CzorBluetoothLeFrameMessage {
public:
    static constexpr std::int32_t kId = 63;
    // SplitAdvertisement passes two little-endian bytes, so the value fits in 16 bits even though
    // the field has 32.
    CzorBluetoothLeAppearanceFrameMessage(const zorLeFrameOrigin& o, std::uint32_t appearance) noexcept
        : CzorBluetoothLeFrameMessage(kId, o.Api, o.Address, o.Timestamp, o.Rssi), appearance_(appearance) {}
    std::uint32_t Appearance() const noexcept { return appearance_; }

private:
    const std::uint32_t appearance_;
};

}  // namespace zorBluetooth
