#pragma once

#include <cstdint>
#include <vector>

#include "framework/common/event_list.h"
#include "framework/communication/client_connection.h"
#include "framework/communication/data_processor.h"

namespace zorCommunication {

// A client link that carries a byte stream. Every operation checks the link first and gives
// ZOR_ERR_CONNECTION_NOT_ACTIVE, outputs cleared, unless it is connected.
class CzorClientDataConnection : public CzorClientConnection {
public:
    std::int32_t Write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent);
    std::int32_t GetReceiveBufferSize(std::uint32_t& size);
    std::int32_t SetReceiveBufferSize(std::uint32_t size);
    std::int32_t GetSendBufferSize(std::uint32_t& size);
    std::int32_t SetSendBufferSize(std::uint32_t size);

    // Not owned; null hands received data to OnData again.
    void SetDataProcessor(CzorDataProcessor* processor) noexcept { processor_ = processor; }

    zorCommon::CzorEventList<CzorClientDataConnection*, const std::uint8_t*, std::uint32_t> OnData;

protected:
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;

    virtual void DoData(const std::uint8_t* data, std::uint32_t length);

    virtual std::int32_t WriteDriver(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent) = 0;
    virtual std::int32_t GetReceiveBufferSizeDriver(std::uint32_t& size) = 0;
    virtual std::int32_t SetReceiveBufferSizeDriver(std::uint32_t size) = 0;
    virtual std::int32_t GetSendBufferSizeDriver(std::uint32_t& size) = 0;
    virtual std::int32_t SetSendBufferSizeDriver(std::uint32_t size) = 0;

    // For the driver's reading loop: the buffer sized to the receive buffer size and cleared.
    std::int32_t AllocateReadBuffer(std::vector<std::uint8_t>& buffer);

private:
    bool Active() const noexcept { return State() == ClientConnected; }

    CzorDataProcessor* processor_ = nullptr;
};

}  // namespace zorCommunication
