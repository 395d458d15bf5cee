#pragma once

#include <cstdint>
#include <vector>

namespace zorBluetooth {

class CzorGattServerClient;

// A remote client's read or write, made by the driver and carried to the owner thread by a
// message. The owner answers while it handles the message; once the message is released the
// driver completes the stack's request with that answer, or without one when nobody answered.
class CzorGattLocalCharacteristicRequest {
public:
    CzorGattLocalCharacteristicRequest(const CzorGattLocalCharacteristicRequest&) = delete;
    CzorGattLocalCharacteristicRequest& operator=(const CzorGattLocalCharacteristicRequest&) = delete;
    virtual ~CzorGattLocalCharacteristicRequest() = default;

    // Set while the request is delivered.
    CzorGattServerClient* Client() const noexcept { return client_; }
    bool Responded() const noexcept { return responded_; }

    // An ATT error (ZOR_ERR_ATT_*, 0x51000 to 0x5100F or 0x5101B) as the answer.
    std::int32_t RespondError(std::int32_t code);

protected:
    explicit CzorGattLocalCharacteristicRequest(bool needsResponse) noexcept
        : responded_(!needsResponse), needsResponse_(needsResponse) {}

    bool NeedsAnswer() const noexcept { return needsResponse_; }
    // Checks shared by every answer: ZOR_ERR_GATT_NO_RESPONSE_NEEDED, ZOR_ERR_GATT_ALREADY_RESPONDED.
    std::int32_t CanRespond() const noexcept;
    // Records an answer the driver accepted; passes `result` on.
    std::int32_t Answered(std::int32_t result) noexcept;

    // The driver: keep the answer for the stack's request.
    virtual std::int32_t RespondErrorDriver(std::int32_t code) = 0;
    // Once, on whatever thread releases the message: complete the stack's request.
    virtual void Completed() noexcept = 0;

private:
    friend class CzorBluetoothGattServerCharSyncMessage;
    friend class CzorGattServerConnection;

    CzorGattServerClient* client_ = nullptr;
    bool responded_;
    const bool needsResponse_;
};

class CzorGattLocalCharacteristicReadRequest : public CzorGattLocalCharacteristicRequest {
public:
    std::uint32_t Offset() const noexcept { return offset_; }

    std::int32_t RespondWithValue(const std::uint8_t* data, std::uint32_t length);

protected:
    explicit CzorGattLocalCharacteristicReadRequest(std::uint32_t offset) noexcept
        : CzorGattLocalCharacteristicRequest(true), offset_(offset) {}

    virtual std::int32_t RespondWithValueDriver(const std::uint8_t* data, std::uint32_t length) = 0;

private:
    const std::uint32_t offset_;
};

class CzorGattLocalCharacteristicWriteRequest : public CzorGattLocalCharacteristicRequest {
public:
    std::uint32_t Offset() const noexcept { return offset_; }
    const std::vector<std::uint8_t>& Value() const noexcept { return value_; }
    bool NeedsResponse() const noexcept { return NeedsAnswer(); }

    // The write succeeded.
    std::int32_t Respond();

protected:
    CzorGattLocalCharacteristicWriteRequest(std::uint32_t offset, std::vector<std::uint8_t> value,
                                            bool needsResponse) noexcept
        : CzorGattLocalCharacteristicRequest(needsResponse), offset_(offset), value_(std::move(value)) {}

    virtual std::int32_t RespondDriver() = 0;

private:
    const std::uint32_t offset_;
    const std::vector<std::uint8_t> value_;
};

}  // namespace zorBluetooth
