/*
 * Adds a byte stream to the client link: each public operation reaches the driver's matching
 * method only while the state is connected, and received data messages go to the data processor
 * or, without one, to OnData.
 */
#include "framework/communication/client_data_connection.h"

#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"
#include "framework/communication/connection_messages.h"
#include "framework/communication/read_buffer.h"

namespace zorCommunication {

std::int32_t CzorClientDataConnection::Write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent) {
    sent = 0;
    // sent is cleared first so a refused write reports nothing written.
    return Active() ? WriteDriver(data, length, sent) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorClientDataConnection::GetReceiveBufferSize(std::uint32_t& size) {
    size = 0;
    return Active() ? GetReceiveBufferSizeDriver(size) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorClientDataConnection::SetReceiveBufferSize(std::uint32_t size) {
    return Active() ? SetReceiveBufferSizeDriver(size) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorClientDataConnection::GetSendBufferSize(std::uint32_t& size) {
    size = 0;
    return Active() ? GetSendBufferSizeDriver(size) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorClientDataConnection::SetSendBufferSize(std::uint32_t size) {
    return Active() ? SetSendBufferSizeDriver(size) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorClientDataConnection::AllocateReadBuffer(std::vector<std::uint8_t>& buffer) {
    std::uint32_t size = 0;
    // Goes through the public getter, so a link that is not connected gets an empty buffer and
    // ZOR_ERR_CONNECTION_NOT_ACTIVE.
    const std::int32_t result = GetReceiveBufferSize(size);
    if (result != ZOR_ERR_SUCCESS) {
        buffer.clear();
        return result;
    }
    return PrepareReadBuffer(size, buffer);
}

void CzorClientDataConnection::MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) {
    // The base handles connect and disconnect messages; data is passed on only while connected, so
    // bytes posted before OnConnect(0) or after the link ended are dropped.
    CzorClientConnection::MessageHandler(sender, message);
    if (message->Category() != zorCommon::kConnectionCategory || message->Id() != CzorConnectionDataMessage::kId ||
        !Active()) {
        return;
    }
    const auto* data = static_cast<CzorConnectionDataMessage*>(message);
    // The processor is not owned and replaces OnData entirely while set.
    if (processor_ != nullptr) {
        processor_->ProcessData(data->Data(), data->Length());
    } else {
        DoData(data->Data(), data->Length());
    }
}

void CzorClientDataConnection::DoData(const std::uint8_t* data, std::uint32_t length) {
    OnData.Raise(this, data, length);
}

}  // namespace zorCommunication
