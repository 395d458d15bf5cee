#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "framework/bluetooth/advertisement_frame_messages.h"
#include "framework/common/guid.h"

// An advertisement's structures (a length byte, a type, length - 1 data bytes) cut into the
// frames a beacon watcher reports, in the order every driver reports them.
namespace zorBluetooth {

class CzorAdvertisementFrameSink {
public:
    virtual void AdvertisementReceived(std::span<const std::uint8_t> advertisement) = 0;
    virtual void FrameInformation(std::int32_t advertisementType, std::string_view localName,
                                  zorLeAdvertisementFlags flags) = 0;
    virtual void UuidFrame(const zorCommon::zorGuid& uuid) = 0;
    virtual void Service16Data(std::uint16_t uuid, std::span<const std::uint8_t> data) = 0;
    virtual void Service32Data(std::uint32_t uuid, std::span<const std::uint8_t> data) = 0;
    virtual void Service128Data(const zorCommon::zorGuid& uuid, std::span<const std::uint8_t> data) = 0;
    virtual void ServiceSol16(std::uint16_t uuid) = 0;
    virtual void ServiceSol32(std::uint32_t uuid) = 0;
    virtual void ServiceSol128(const zorCommon::zorGuid& uuid) = 0;
    virtual void TxPower(std::int32_t power) = 0;
    virtual void Appearance(std::uint32_t appearance) = 0;
    virtual void RawFrame(std::uint8_t type, std::span<const std::uint8_t> data) = 0;
    virtual void ManufacturerRaw(std::uint16_t companyId, std::span<const std::uint8_t> data) = 0;

protected:
    ~CzorAdvertisementFrameSink() = default;
};

// Nothing for an empty advertisement. A structure that runs past the end ends the walk; one too
// short for its type's fields gives no frame of that type.
void SplitAdvertisement(std::span<const std::uint8_t> advertisement, std::int32_t advertisementType,
                        CzorAdvertisementFrameSink& sink);

// A 16- or 32-bit UUID within the Bluetooth base UUID.
zorCommon::zorGuid BaseUuid(std::uint32_t shortUuid) noexcept;
// A 128-bit UUID as advertised: its 16 bytes from the last to the first.
zorCommon::zorGuid LittleEndianGuid(const std::uint8_t* bytes) noexcept;

}  // namespace zorBluetooth
