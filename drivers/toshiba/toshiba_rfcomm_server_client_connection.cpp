/*
 * Serves the one client linked to the server's shared link. The server packs the remote address
 * into accept data with AcceptData. AcceptProc unpacks it, records the address and opens the port.
 * Run pumps port data into this connection, and DisconnectProc drops only the remote link.
 */
#include "drivers/toshiba/toshiba_rfcomm_server_client_connection.h"

#include <cstring>

#include "framework/common/result_codes.h"

namespace zorBluetooth {

CzorToshibaRfCommServerClientConnection::~CzorToshibaRfCommServerClientConnection() {
    StopDelivery();
}

std::vector<std::uint8_t> CzorToshibaRfCommServerClientConnection::AcceptData(std::uint64_t address) {
    // The address bytes are copied in host byte order, and AcceptProc reads them back the same
    // way: 8 bytes in, 8 bytes out.
    std::vector<std::uint8_t> data(sizeof address);
    std::memcpy(data.data(), &address, sizeof address);
    return data;
}

std::int32_t CzorToshibaRfCommServerClientConnection::AcceptProc() {
    const std::vector<std::uint8_t>& data = CzorRfCommServerClientConnection::AcceptData();
    std::uint64_t address = 0;
    // Anything but exactly 8 bytes is refused before an address is read.
    if (data.size() != sizeof address) return ZOR_ERR_INVALID_ARGUMENT;
    std::memcpy(&address, data.data(), sizeof address);
    SetAddress(address);
    // The port is opened on the server's link, which this connection refers to but does not own.
    return link_.OpenPort();
}

void CzorToshibaRfCommServerClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    std::vector<std::uint8_t> buffer;
    std::int32_t result = AllocateReadBuffer(buffer);
    if (result == ZOR_ERR_SUCCESS) result = link_.Port().Pump(buffer, *this, terminate.PollDescriptor());
    // As in the client connection, a failed pump is posted as a disconnect, and Run then waits for
    // terminate before returning.
    if (result == ZOR_ERR_SUCCESS) return;
    PostDisconnect(result);
    terminate.Wait(zorSync::kInfinite);
}

std::int32_t CzorToshibaRfCommServerClientConnection::DisconnectProc() {
    // Only the remote link is dropped. Closing the link is left to the server's CloseDriver.
    link_.Disconnect();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRfCommServerClientConnection::WriteDriver(const std::uint8_t* data, std::uint32_t length,
                                                                  std::uint32_t& sent) {
    return link_.Port().Write(data, length, sent);
}

std::int32_t CzorToshibaRfCommServerClientConnection::GetReceiveBufferSizeDriver(std::uint32_t& size) {
    size = receiveSize_;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRfCommServerClientConnection::SetReceiveBufferSizeDriver(std::uint32_t size) {
    // A zero size is refused, and any other value is kept as given.
    if (size == 0) return ZOR_ERR_INVALID_ARGUMENT;
    receiveSize_ = size;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRfCommServerClientConnection::GetSendBufferSizeDriver(std::uint32_t& size) {
    size = sendSize_;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRfCommServerClientConnection::SetSendBufferSizeDriver(std::uint32_t size) {
    if (size == 0) return ZOR_ERR_INVALID_ARGUMENT;
    sendSize_ = size;
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
