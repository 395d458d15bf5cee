/*
 * Drives a Wii Remote over the Toshiba stack from two threads. ConnectProc registers three
 * messages, opens the hidden window and posts the connect message, then blocks until OpenChannels
 * on the window thread has opened the HID control and interrupt channels and set connected_, or
 * until terminate. Run asks the library to post dataMessage_ to the window, and WindowMessage then
 * drains reports through ReadReports. Channel handles and the connect result are atomics because
 * both threads touch them.
 */
#include "drivers/toshiba/toshiba_wii_remote_client_connection.h"

#include <cstring>
#include <memory>

#include "drivers/toshiba/toshiba_address.h"
#include "drivers/toshiba/toshiba_functions.h"
#include "drivers/toshiba/toshiba_radio.h"
#include "drivers/toshiba/toshiba_result_codes.h"
#include "drivers/toshiba/toshiba_status.h"
#include "framework/bluetooth/wii_remote_types.h"
#include "framework/common/result_codes.h"
#include "platform/event.h"
#include "platform/registered_message.h"

namespace zorBluetooth {

CzorToshibaWiiRemoteClientConnection::CzorToshibaWiiRemoteClientConnection(CzorToshibaRadio* radio)
    : CzorWiiRemoteClientConnection(radio), connected_(std::make_shared<platform::Event>(false)) {}

CzorToshibaWiiRemoteClientConnection::~CzorToshibaWiiRemoteClientConnection() {
    Disconnect();
    StopDelivery();
}

std::int32_t CzorToshibaWiiRemoteClientConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    std::int32_t result = CzorWiiRemoteClientConnection::ConnectProc(terminate);
    if (result != ZOR_ERR_SUCCESS) return result;
    connectMessage_ = platform::RegisterMessage(kConnectMessage);
    disconnectMessage_ = platform::RegisterMessage(kDisconnectMessage);
    dataMessage_ = platform::RegisterMessage(kDataMessage);
    // A zero from RegisterMessage counts as a failed registration, and a zero address as no device
    // to connect to; either one stops the connect before the window opens.
    if (connectMessage_ == 0 || disconnectMessage_ == 0 || dataMessage_ == 0)
        result = ZOR_ERR_TOSHIBA_REGISTER_MESSAGE;
    else if (Address() == 0)
        result = ZOR_ERR_INVALID_ARGUMENT;
    if (result == ZOR_ERR_SUCCESS) result = window_.Open(*this, kWindowName);
    if (result == ZOR_ERR_SUCCESS) {
        // Cleared before the connect message is posted, so only this attempt's Set in OpenChannels
        // can end the wait as a success.
        connected_.Reset();
        window_.Post(connectMessage_, 0, 0);
        zorSync::CzorWaitableSyncObject* waits[] = {&terminate, &connected_};
        switch (zorSync::WaitForAny(2, waits)) {
        case zorSync::kWaitSignalled:
            result = ZOR_ERR_CONNECTION_TERMINATED;
            break;
        case zorSync::kWaitSignalled + 1:
            // OpenChannels stores the result with release before setting connected_, so this
            // acquire load sees that attempt's value.
            result = connectResult_.load(std::memory_order_acquire);
            break;
        default:
            result = ZOR_ERR_WAIT_FAILED;
            break;
        }
        // Closing the window lets go of whatever the connect opened.
        if (result != ZOR_ERR_SUCCESS) window_.Close();
    }
    if (result != ZOR_ERR_SUCCESS) CzorWiiRemoteClientConnection::DisconnectProc();
    return result;
}

void CzorToshibaWiiRemoteClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    // Starting from kToshibaMissingEntryPoint means a library without BtNotify ends up as
    // ZOR_ERR_API_NOT_LOADED through the status table.
    std::int32_t status = kToshibaMissingEntryPoint;
    if (api.BtNotify != nullptr) {
        status = 0;
        const TosBtBool accepted =
            api.BtNotify(interrupt_.load(std::memory_order_acquire), &status, &window_.Record(), dataMessage_);
        status = ToshibaStatus(accepted, status);
    }
    // Notifications arrive on the window thread, so after arming them this thread only waits for
    // terminate. A failed arm is reported as a lost link first.
    if (status != 0) PostLinkLost(ToshibaStatusToResult(status));
    terminate.Wait(zorSync::kInfinite);
}

std::int32_t CzorToshibaWiiRemoteClientConnection::DisconnectProc() {
    // Posted ahead of the close message that Close sends, so the window thread closes the
    // channels; WindowDestroyed then calls CloseChannels again and finds both handles already 0.
    window_.Post(disconnectMessage_, 0, 0);
    window_.Close();
    return CzorWiiRemoteClientConnection::DisconnectProc();
}

std::int32_t CzorToshibaWiiRemoteClientConnection::WriteReport(const std::uint8_t* bytes, std::size_t length) {
    // The packet is one header byte plus the report, so any allowed length fits; e.g. a 2-byte
    // report goes out as 3 bytes starting with kOutputHeader.
    if (bytes == nullptr || length == 0 || length > kWiiReportSize) return ZOR_ERR_INVALID_ARGUMENT;
    const std::uint32_t channel = interrupt_.load(std::memory_order_acquire);
    if (channel == 0) return ZOR_ERR_CONNECTION_CLOSED;
    std::uint8_t packet[kWiiReportSize + 1];
    packet[0] = kOutputHeader;
    std::memcpy(packet + 1, bytes, length);
    return ToshibaStatusToResult(ToshibaCall(ToshibaFunctions().BtSendData, channel,
                                             static_cast<const std::uint8_t*>(packet),
                                             static_cast<std::uint32_t>(length + 1)));
}

std::int32_t CzorToshibaWiiRemoteClientConnection::WindowCreated(const TosBtWindow&) {
    return ZOR_ERR_SUCCESS;
}

void CzorToshibaWiiRemoteClientConnection::WindowMessage(std::uint32_t message, std::uintptr_t wParam,
                                                         std::intptr_t lParam) {
    if (message == dataMessage_) {
        // Notifications for any channel but the current interrupt channel, such as one already
        // closed, are ignored. A zero lParam is taken as the link closing.
        if (wParam != interrupt_.load(std::memory_order_relaxed)) return;
        if (lParam == 0)
            PostLinkLost(ZOR_ERR_CONNECTION_CLOSED);
        else
            ReadReports();
    } else if (message == connectMessage_) {
        OpenChannels();
    } else if (message == disconnectMessage_) {
        CloseChannels();
    }
}

void CzorToshibaWiiRemoteClientConnection::WindowDestroyed() {
    CloseChannels();
}

void CzorToshibaWiiRemoteClientConnection::OpenChannels() {
    const zorToshibaFunctions& api = ToshibaFunctions();
    const TosBtAddress remote = ToToshibaAddress(Address());
    std::uint32_t control = 0;
    std::uint32_t interrupt = 0;
    // Control is opened first. If interrupt then fails, control is disconnected so no channel is
    // left open, and neither handle is stored.
    std::int32_t status = ToshibaCall(api.BtConnect, &remote, std::uint16_t{TOSBT_PSM_HID_CONTROL}, &control);
    if (status == 0) {
        status = ToshibaCall(api.BtConnect, &remote, std::uint16_t{TOSBT_PSM_HID_INTERRUPT}, &interrupt);
        if (status != 0) ToshibaCall(api.BtDisconnect, control);
    }
    if (status == 0) {
        control_.store(control, std::memory_order_release);
        interrupt_.store(interrupt, std::memory_order_release);
    }
    // Set on success and failure alike, so ConnectProc's wait ends once the connect message is
    // handled.
    connectResult_.store(ToshibaStatusToResult(status), std::memory_order_release);
    connected_.Set();
}

void CzorToshibaWiiRemoteClientConnection::CloseChannels() {
    const zorToshibaFunctions& api = ToshibaFunctions();
    // Exchanging to 0 makes a second call do nothing, which matters because both the disconnect
    // message and WindowDestroyed call this. Notifications are cancelled before the interrupt
    // channel is disconnected.
    if (const std::uint32_t interrupt = interrupt_.exchange(0, std::memory_order_acq_rel); interrupt != 0) {
        ToshibaCall(api.BtCancelNotify, interrupt);
        ToshibaCall(api.BtDisconnect, interrupt);
    }
    if (const std::uint32_t control = control_.exchange(0, std::memory_order_acq_rel); control != 0)
        ToshibaCall(api.BtDisconnect, control);
}

void CzorToshibaWiiRemoteClientConnection::ReadReports() {
    const TosBtRecvData receive = ToshibaFunctions().BtRecvData;
    const std::uint32_t channel = interrupt_.load(std::memory_order_relaxed);
    std::uint8_t packet[kWiiReportSize + 1];
    // Reads until the library fails or returns 0 bytes. Only packets with the input header and at
    // least one report byte are passed on; e.g. 23 bytes starting with kInputHeader post a 22-byte
    // report.
    for (;;) {
        std::uint32_t received = 0;
        if (ToshibaCall(receive, channel, packet, static_cast<std::uint32_t>(sizeof packet), &received) != 0 ||
            received == 0)
            return;
        if (received > 1 && packet[0] == kInputHeader) PostReport(packet + 1, received - 1);
    }
}

}  // namespace zorBluetooth
