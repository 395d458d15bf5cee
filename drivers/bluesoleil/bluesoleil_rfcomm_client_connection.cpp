/*
 * Makes an RFCOMM client link through the SDK's serial port service. ConnectProc resolves the
 * device handle, looks up the channel when none is set and checks a serial port is free, then
 * hands off to Link. Link connects under the connections mutex, creates the named disconnect event
 * for that connection and opens the port. Any failure, or a terminate already signalled, unwinds
 * through Release. Run pumps data through the port until the terminate or disconnect event ends
 * it, and DisconnectProc releases everything. Writes and buffer sizes are forwarded straight to
 * the port.
 */
#include "drivers/bluesoleil/bluesoleil_rfcomm_client_connection.h"

#include <vector>

#include "drivers/bluesoleil/bluesoleil_api.h"
#include "drivers/bluesoleil/bluesoleil_errors.h"
#include "drivers/bluesoleil/bluesoleil_event_names.h"
#include "drivers/bluesoleil/bluesoleil_named_lock.h"
#include "drivers/bluesoleil/bluesoleil_radio.h"
#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "drivers/bluesoleil/bluesoleil_values.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

namespace zorBluetooth {

CzorBlueSoleilRfCommClientConnection::CzorBlueSoleilRfCommClientConnection(CzorBlueSoleilRadio* radio)
    : CzorRfCommClientConnection(radio), soleil_(radio) {}

std::int32_t CzorBlueSoleilRfCommClientConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    const BTDEVHDL device = CzorBlueSoleilRadio::DeviceHandle(Address());
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    std::uint8_t channel = Channel();
    // Channel 0 means none was set, so the channel comes from a search of the device's services
    // for this service.
    if (channel == 0) {
        if (const std::int32_t result = soleil_->ServiceChannel(Address(), Service(), channel)) return result;
    }
    std::uint8_t port = 0;
    // The SDK's return code is ignored; port stays 0 when no port is free or the call fails.
    SdkValue(BlueSoleilApi().Btsdk_GetAvailableExtSPPCOMPort, port, std::uint8_t{0});
    if (port == 0) return ZOR_ERR_BLUESOLEIL_NO_SERIAL_PORT;
    return Link(device, channel, port, terminate);
}

std::int32_t CzorBlueSoleilRfCommClientConnection::Link(BTDEVHDL device, std::uint8_t channel, std::uint8_t port,
                                                        zorSync::CzorManualResetEvent& terminate) {
    // Held until the disconnect event exists, so that the callback cannot miss this link's end.
    const CzorBlueSoleilNamedLock connections(CzorBlueSoleilRadio::kConnectionsMutex);
    BtsdkAppExtSPPAttr request{};
    request.size = sizeof request;
    request.uuid = GuidToSdk(Service());
    request.channel = channel;
    BTCONNHDL connection = BTSDK_INVALID_HANDLE;
    const BTINT32 connected = SdkCall(BlueSoleilApi().Btsdk_ConnectAppExtSPPService, device, &request, &connection);
    if (connected != BTSDK_OK) return BlueSoleilResult(connected);
    // Stored before the steps that can fail, so Release disconnects this connection if any of them
    // does.
    connection_ = connection;

    std::int32_t result = ZOR_ERR_SUCCESS;
    // The event name comes from the connection handle, so it must match the name the SDK's
    // callback signals for this link.
    disconnected_ = zorSync::CreateNamedEvent(BlueSoleilDisconnectClientEventName(connection), true);
    if (!disconnected_) result = ZOR_ERR_CONNECTION_EVENT1;
    if (result == ZOR_ERR_SUCCESS) result = port_.Open(port);
    // Wait(0) only polls. A terminate that arrived while connecting turns a made link into a
    // closed one, and the link is released.
    if (result == ZOR_ERR_SUCCESS && terminate.Wait(0) == zorSync::kWaitSignalled) result = ZOR_ERR_CONNECTION_CLOSED;
    // Any failure after the connect releases the port, the SDK connection and the event, so
    // nothing is left half open.
    if (result != ZOR_ERR_SUCCESS) Release();
    return result;
}

void CzorBlueSoleilRfCommClientConnection::Release() {
    port_.Close();
    // Resetting to invalid makes a second Release skip the disconnect; the port is closed before
    // the link goes.
    if (connection_ != BTSDK_INVALID_HANDLE) SdkCall(BlueSoleilApi().Btsdk_Disconnect, connection_);
    connection_ = BTSDK_INVALID_HANDLE;
    disconnected_.reset();
}

void CzorBlueSoleilRfCommClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    port_.SetTerminate(terminate.PollDescriptor());
    // Run relies on Link having succeeded, so disconnected_ is set. The cast assumes the named
    // event is a manual-reset event.
    auto* disconnected = static_cast<zorSync::CzorManualResetEvent*>(disconnected_.get());
    std::vector<std::uint8_t> buffer;
    std::int32_t result = AllocateReadBuffer(buffer);
    // The pump also watches the disconnect event's descriptor, so the SDK ending the link stops
    // it.
    if (result == ZOR_ERR_SUCCESS) result = port_.Pump(buffer, *this, disconnected->PollDescriptor());
    if (result == ZOR_ERR_SUCCESS) return;
    PostDisconnect(result);
    // After reporting the error, Run returns only once the terminate event is signalled.
    terminate.Wait(zorSync::kInfinite);
}

std::int32_t CzorBlueSoleilRfCommClientConnection::DisconnectProc() {
    // Release does all the work, and this always reports success.
    Release();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRfCommClientConnection::WriteDriver(const std::uint8_t* data, std::uint32_t length,
                                                               std::uint32_t& sent) {
    return port_.Write(data, length, sent);
}

std::int32_t CzorBlueSoleilRfCommClientConnection::GetReceiveBufferSizeDriver(std::uint32_t& size) {
    size = port_.ReceiveBufferSize();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRfCommClientConnection::SetReceiveBufferSizeDriver(std::uint32_t size) {
    port_.SetReceiveBufferSize(size);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRfCommClientConnection::GetSendBufferSizeDriver(std::uint32_t& size) {
    size = port_.SendBufferSize();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBlueSoleilRfCommClientConnection::SetSendBufferSizeDriver(std::uint32_t size) {
    port_.SetSendBufferSize(size);
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
