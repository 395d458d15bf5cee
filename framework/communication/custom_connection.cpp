/*
 * Gives every connection a message receiver hooked to its MessageHandler, and lets drivers post
 * disconnect and data messages to it from any thread.
 */
#include "framework/communication/custom_connection.h"

#include <new>

#include "framework/common/exceptions.h"
#include "framework/common/result_codes.h"
#include "framework/communication/connection_messages.h"

namespace zorCommunication {

CzorCustomConnection::CzorCustomConnection() {
    // Held in an optional so StopDelivery can destroy it before the rest of the object.
    receiver_.emplace();
    receiver_->OnMessage.Hook(this, &CzorCustomConnection::MessageHandler);
}

CzorCustomConnection::~CzorCustomConnection() = default;

std::int32_t CzorCustomConnection::PostDisconnect(std::int32_t reason) {
    auto* message = new CzorClientDisconnectMessage(reason);
    const std::int32_t result = receiver_->Post(message);
    message->Release();
    return result;
}

std::int32_t CzorCustomConnection::PostData(const std::uint8_t* data, std::uint32_t length) {
    CzorConnectionDataMessage* message = nullptr;
    // Constructor exceptions are mapped to result codes, so no exception leaves this driver-facing
    // call.
    try {
        message = new CzorConnectionDataMessage(data, length);
    } catch (const zorCommon::zorEInvalidArgument&) {
        return ZOR_ERR_INVALID_ARGUMENT;
    } catch (const zorCommon::zorEOutOfMemory&) {
        return ZOR_ERR_OUT_OF_MEMORY;
    } catch (const std::bad_alloc&) {
        return ZOR_ERR_OUT_OF_MEMORY;
    }
    const std::int32_t result = receiver_->Post(message);
    message->Release();
    return result;
}

}  // namespace zorCommunication
