/*
 * Serves one accepted RFCOMM link over the serial port the SDK ties to the server. The server
 * packs the port number and its SDK server handle into a byte blob with AcceptData, and AcceptProc
 * unpacks that blob, keeps the handle and opens the port. Run then pumps reads from the port into
 * this connection until terminate is signalled, the port fails, or the server's named disconnect
 * event fires. Writes and buffer-size calls go straight to the port.
 */
#include "drivers/bluesoleil/bluesoleil_rfcomm_server_client_connection.h"

#include <cstring>

#include "drivers/bluesoleil/bluesoleil_event_names.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

namespace zorBluetooth {

std::vector<std::uint8_t> CzorBlueSoleilRfCommServerClientConnection::AcceptData(std::uint8_t port,
                                                                                 std::uint32_t server) {
    // The blob is one byte of port followed by the server handle's bytes in host order, 5 bytes in
    // all; for example port 7 and server 0x10 on a little-endian host give {7, 0x10, 0, 0, 0}.
    // memcpy writes the handle at the unaligned offset 1.
    std::vector<std::uint8_t> data(sizeof port + sizeof server);
    data[0] = port;
    std::memcpy(data.data() + sizeof port, &server, sizeof server);
    return data;
}

std::int32_t CzorBlueSoleilRfCommServerClientConnection::AcceptProc() {
    const std::vector<std::uint8_t>& data = CzorRfCommServerClientConnection::AcceptData();
    // Any blob that is not exactly 5 bytes is refused before it is read, so the copy below never
    // runs past its end.
    if (data.size() != sizeof(std::uint8_t) + sizeof server_) return ZOR_ERR_INVALID_ARGUMENT;
    // Offset 1 and byte 0 match the layout AcceptData writes.
    std::memcpy(&server_, data.data() + 1, sizeof server_);
    return port_.Open(data[0]);
}

void CzorBlueSoleilRfCommServerClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    // Set before pumping, so both the read poll in Pump and the wait in Write wake when terminate
    // is signalled.
    port_.SetTerminate(terminate.PollDescriptor());
    // The server's own event, which it keeps while it listens.
    const auto disconnected = zorSync::CreateNamedEvent(BlueSoleilDisconnectServerEventName(server_), true);
    // event is null when the named event could not be created; the port is then never pumped and
    // the result becomes ZOR_ERR_CONNECTION_EVENT1.
    auto* event = static_cast<zorSync::CzorManualResetEvent*>(disconnected.get());
    std::vector<std::uint8_t> buffer;
    std::int32_t result = event != nullptr ? AllocateReadBuffer(buffer) : ZOR_ERR_CONNECTION_EVENT1;
    if (result == ZOR_ERR_SUCCESS) result = port_.Pump(buffer, *this, event->PollDescriptor());
    // Pump answers success only when terminate fired, so nothing is posted then.
    if (result == ZOR_ERR_SUCCESS) return;
    // Any other result is reported once, and the thread then blocks until terminate, so Run never
    // returns before its owner ends it.
    PostDisconnect(result);
    terminate.Wait(zorSync::kInfinite);
}

std::int32_t CzorBlueSoleilRfCommServerClientConnection::DisconnectProc() {
    // Close takes the port's send lock, so it waits for a write already in progress.
    port_.Close();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRfCommServerClientConnection::WriteDriver(const std::uint8_t* data, std::uint32_t length,
                                                                     std::uint32_t& sent) {
    return port_.Write(data, length, sent);
}

std::int32_t CzorBlueSoleilRfCommServerClientConnection::GetReceiveBufferSizeDriver(std::uint32_t& size) {
    size = port_.ReceiveBufferSize();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRfCommServerClientConnection::SetReceiveBufferSizeDriver(std::uint32_t size) {
    port_.SetReceiveBufferSize(size);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRfCommServerClientConnection::GetSendBufferSizeDriver(std::uint32_t& size) {
    size = port_.SendBufferSize();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRfCommServerClientConnection::SetSendBufferSizeDriver(std::uint32_t size) {
    port_.SetSendBufferSize(size);
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
