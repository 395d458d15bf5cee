/*
 * Hands a socket accepted by the RFCOMM server to one client link and drives that link. The server
 * packs the descriptor and the remote address into an opaque accept buffer with AcceptData.
 * AcceptProc later unpacks that buffer, records the address and attaches the descriptor to the
 * socket link. Run pumps incoming data through the link on the connection's thread, and the
 * remaining driver calls forward to the same link.
 */
#include "drivers/system/system_rfcomm_server_client_connection.h"

#include <cstring>

#include "framework/common/result_codes.h"

namespace zorBluetooth {

std::vector<std::uint8_t> CzorSystemRfCommServerClientConnection::AcceptData(int fd, std::uint64_t address) {
    // The layout is the descriptor's bytes followed by the address's bytes, in native byte order.
    // With a 4-byte int the buffer is 12 bytes long.
    std::vector<std::uint8_t> data(sizeof fd + sizeof address);
    std::memcpy(data.data(), &fd, sizeof fd);
    std::memcpy(data.data() + sizeof fd, &address, sizeof address);
    return data;
}

std::int32_t CzorSystemRfCommServerClientConnection::AcceptProc() {
    const std::vector<std::uint8_t>& data = CzorRfCommServerClientConnection::AcceptData();
    int fd = -1;
    std::uint64_t address = 0;
    // A buffer of any other size is rejected before any copy, so the copies below never read past
    // its end.
    if (data.size() != sizeof fd + sizeof address) return ZOR_ERR_INVALID_ARGUMENT;
    std::memcpy(&fd, data.data(), sizeof fd);
    std::memcpy(&address, data.data() + sizeof fd, sizeof address);
    SetAddress(address);
    link_.Attach(fd, -1);
    return ZOR_ERR_SUCCESS;
}

void CzorSystemRfCommServerClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    link_.SetTerminate(terminate.PollDescriptor());
    std::vector<std::uint8_t> buffer;
    std::int32_t result = AllocateReadBuffer(buffer);
    // Pump runs only if the read buffer could be allocated.
    if (result == ZOR_ERR_SUCCESS) result = link_.Pump(buffer, *this);
    // A success result returns without posting a disconnect; a failure from either the allocation
    // or the pump is posted.
    if (result == ZOR_ERR_SUCCESS) return;
    PostDisconnect(result);
    // After posting the failure, Run does not return until the terminate event is set.
    terminate.Wait(zorSync::kInfinite);
}

std::int32_t CzorSystemRfCommServerClientConnection::DisconnectProc() {
    link_.Close();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRfCommServerClientConnection::WriteDriver(const std::uint8_t* data, std::uint32_t length,
                                                                 std::uint32_t& sent) {
    return link_.Write(data, length, sent);
}

std::int32_t CzorSystemRfCommServerClientConnection::GetReceiveBufferSizeDriver(std::uint32_t& size) {
    return link_.GetReceiveBufferSize(size);
}

std::int32_t CzorSystemRfCommServerClientConnection::SetReceiveBufferSizeDriver(std::uint32_t size) {
    return link_.SetReceiveBufferSize(size);
}

std::int32_t CzorSystemRfCommServerClientConnection::GetSendBufferSizeDriver(std::uint32_t& size) {
    return link_.GetSendBufferSize(size);
}

std::int32_t CzorSystemRfCommServerClientConnection::SetSendBufferSizeDriver(std::uint32_t size) {
    return link_.SetSendBufferSize(size);
}

}  // namespace zorBluetooth
