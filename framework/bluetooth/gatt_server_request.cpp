/*
 * Answers a remote client's read or write. Every public answer runs the same three steps:
 * CanRespond checks that an answer is still wanted, the arguments are checked, and the driver's
 * hook is called. Answered marks the request as responded only when the driver accepts.
 */
#include "framework/bluetooth/gatt_server_request.h"

#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

// The ATT codes form one run plus one extra code, so both tests are needed.
bool IsAttError(std::int32_t code) noexcept {
    return (code >= ZOR_ERR_ATT_INVALID_HANDLE && code <= ZOR_ERR_ATT_INSUFFICIENT_RESOURCES) ||
           code == ZOR_ERR_ATT_UNLIKELY_ERROR;
}

}  // namespace

std::int32_t CzorGattLocalCharacteristicRequest::CanRespond() const noexcept {
    // A write without response starts out answered, so its own code is checked first.
    if (!needsResponse_) return ZOR_ERR_GATT_NO_RESPONSE_NEEDED;
    if (responded_) return ZOR_ERR_GATT_ALREADY_RESPONDED;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorGattLocalCharacteristicRequest::Answered(std::int32_t result) noexcept {
    // A failed driver call leaves the request unanswered, so a handler may try again.
    if (result == ZOR_ERR_SUCCESS) responded_ = true;
    return result;
}

std::int32_t CzorGattLocalCharacteristicRequest::RespondError(std::int32_t code) {
    const std::int32_t allowed = CanRespond();
    if (allowed != ZOR_ERR_SUCCESS) return allowed;
    if (!IsAttError(code)) return ZOR_ERR_INVALID_ARGUMENT;
    return Answered(RespondErrorDriver(code));
}

std::int32_t CzorGattLocalCharacteristicReadRequest::RespondWithValue(const std::uint8_t* data, std::uint32_t length) {
    const std::int32_t allowed = CanRespond();
    if (allowed != ZOR_ERR_SUCCESS) return allowed;
    // A null pointer is accepted with length zero and answers with an empty value; null with any
    // other length is rejected before the driver sees it.
    if (data == nullptr && length != 0) return ZOR_ERR_INVALID_ARGUMENT;
    return Answered(RespondWithValueDriver(data, length));
}

std::int32_t CzorGattLocalCharacteristicWriteRequest::Respond() {
    const std::int32_t allowed = CanRespond();
    if (allowed != ZOR_ERR_SUCCESS) return allowed;
    return Answered(RespondDriver());
}

}  // namespace zorBluetooth
