/*
 * Connects an RFCOMM client through a serial port of the Toshiba stack. ConnectProc finds the
 * channel when none was given, opens the link's window, connects and opens the port. Run then
 * pumps incoming data from the port into this connection, and DisconnectProc closes the link. The
 * buffer sizes are only stored and read back.
 */
#include "drivers/toshiba/toshiba_rfcomm_client_connection.h"

#include <vector>

#include "drivers/toshiba/toshiba_radio.h"
#include "drivers/toshiba/toshiba_result_codes.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

CzorToshibaRfCommClientConnection::CzorToshibaRfCommClientConnection(CzorToshibaRadio* radio)
    : CzorRfCommClientConnection(radio), toshiba_(radio) {}

CzorToshibaRfCommClientConnection::~CzorToshibaRfCommClientConnection() {
    Disconnect();
    StopDelivery();
}

std::int32_t CzorToshibaRfCommClientConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    // A terminate event that is already set ends the attempt before any search or link is made.
    if (terminate.Wait(0) == zorSync::kWaitSignalled) return ZOR_ERR_TOSHIBA_TERMINATED;
    std::uint8_t channel = Channel();
    if (channel == 0) {
        // Channel 0 means none was given. A nonzero result from the search is returned as the
        // failure.
        if (const std::int32_t result = toshiba_->FindServiceChannel(Address(), Service(), channel)) return result;
    }
    if (const std::int32_t result = link_.Open(kWindowName); result != ZOR_ERR_SUCCESS) return result;
    std::int32_t result = link_.Connect(Address(), channel, Timeout(), terminate);
    if (result == ZOR_ERR_SUCCESS) result = link_.OpenPort();
    // A failure after the window opened closes the link again.
    if (result != ZOR_ERR_SUCCESS) link_.Close();
    return result;
}

void CzorToshibaRfCommClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    std::vector<std::uint8_t> buffer;
    std::int32_t result = AllocateReadBuffer(buffer);
    if (result == ZOR_ERR_SUCCESS) result = link_.Port().Pump(buffer, *this, terminate.PollDescriptor());
    // A pump that ends in success returns at once. Otherwise the failure is posted as a
    // disconnect, and the thread waits for terminate, so Run returns only once the owner ends it.
    if (result == ZOR_ERR_SUCCESS) return;
    PostDisconnect(result);
    terminate.Wait(zorSync::kInfinite);
}

std::int32_t CzorToshibaRfCommClientConnection::DisconnectProc() {
    link_.Close();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRfCommClientConnection::WriteDriver(const std::uint8_t* data, std::uint32_t length,
                                                            std::uint32_t& sent) {
    return link_.Port().Write(data, length, sent);
}

std::int32_t CzorToshibaRfCommClientConnection::GetReceiveBufferSizeDriver(std::uint32_t& size) {
    size = receiveSize_;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRfCommClientConnection::SetReceiveBufferSizeDriver(std::uint32_t size) {
    // A zero size is refused, and any other value is kept as given.
    if (size == 0) return ZOR_ERR_INVALID_ARGUMENT;
    receiveSize_ = size;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRfCommClientConnection::GetSendBufferSizeDriver(std::uint32_t& size) {
    size = sendSize_;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRfCommClientConnection::SetSendBufferSizeDriver(std::uint32_t size) {
    if (size == 0) return ZOR_ERR_INVALID_ARGUMENT;
    sendSize_ = size;
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
