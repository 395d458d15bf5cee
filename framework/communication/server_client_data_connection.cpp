/*
 * Adds a byte stream to the server's side of an accepted link: each operation reaches the driver
 * only while the link is not marked disconnected, and received data goes to the data processor or
 * OnData.
 */
#include "framework/communication/server_client_data_connection.h"

#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"
#include "framework/communication/connection_messages.h"
#include "framework/communication/read_buffer.h"

namespace zorCommunication {

std::int32_t CzorServerClientDataConnection::Write(const std::uint8_t* data, std::uint32_t length,
                                                   std::uint32_t& sent) {
    sent = 0;
    // The check is the disconnected flag, which Initialize clears before starting the link's
    // thread and Disconnect sets once, before closing the receiver.
    return !Disconnected() ? WriteDriver(data, length, sent) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorServerClientDataConnection::GetReceiveBufferSize(std::uint32_t& size) {
    size = 0;
    return !Disconnected() ? GetReceiveBufferSizeDriver(size) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorServerClientDataConnection::SetReceiveBufferSize(std::uint32_t size) {
    return !Disconnected() ? SetReceiveBufferSizeDriver(size) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorServerClientDataConnection::GetSendBufferSize(std::uint32_t& size) {
    size = 0;
    return !Disconnected() ? GetSendBufferSizeDriver(size) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorServerClientDataConnection::SetSendBufferSize(std::uint32_t size) {
    return !Disconnected() ? SetSendBufferSizeDriver(size) : ZOR_ERR_CONNECTION_NOT_ACTIVE;
}

std::int32_t CzorServerClientDataConnection::AllocateReadBuffer(std::vector<std::uint8_t>& buffer) {
    std::uint32_t size = 0;
    // A disconnected link gets an empty buffer and ZOR_ERR_CONNECTION_NOT_ACTIVE through the
    // public getter.
    const std::int32_t result = GetReceiveBufferSize(size);
    if (result != ZOR_ERR_SUCCESS) {
        buffer.clear();
        return result;
    }
    return PrepareReadBuffer(size, buffer);
}

void CzorServerClientDataConnection::MessageHandler(zorCommon::CzorMessageReceiver* sender,
                                                    zorCommon::CzorMessage* message) {
    // The base call first waits, in thread mode, until Initialize has raised OnConnect, and may
    // itself end the link on a disconnect message.
    CzorServerClientConnection::MessageHandler(sender, message);
    // Checked after the base call, so data that follows the link's end, or is handled after it, is
    // dropped.
    if (message->Category() != zorCommon::kConnectionCategory || message->Id() != CzorConnectionDataMessage::kId ||
        Disconnected()) {
        return;
    }
    const auto* data = static_cast<CzorConnectionDataMessage*>(message);
    if (processor_ != nullptr) {
        processor_->ProcessData(data->Data(), data->Length());
    } else {
        DoData(data->Data(), data->Length());
    }
}

void CzorServerClientDataConnection::DoData(const std::uint8_t* data, std::uint32_t length) {
    OnData.Raise(this, data, length);
}

}  // namespace zorCommunication
