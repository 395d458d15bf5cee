/*
 * Makes an RFCOMM serial-port link through the vendor library. Open registers the notify and
 * operation messages and opens a window. Once the window exists, WindowCreated subscribes to stack
 * events, creates the first free COM port and asks for COMM notifications on it. The library's
 * messages reach WindowMessage on the window's thread, which sets linked_ and outcome_ and signals
 * answered_. Connect and WaitForClient wait on answered_ together with the terminate event, and
 * Disconnect and Close undo the link and the port.
 */
#include "drivers/toshiba/toshiba_comm_link.h"

#include <memory>

#include "drivers/toshiba/toshiba_address.h"
#include "drivers/toshiba/toshiba_functions.h"
#include "drivers/toshiba/toshiba_radio.h"
#include "drivers/toshiba/toshiba_result_codes.h"
#include "drivers/toshiba/toshiba_status.h"
#include "framework/common/result_codes.h"
#include "platform/event.h"
#include "platform/registered_message.h"

namespace zorBluetooth {

CzorToshibaCommLink::CzorToshibaCommLink() : answered_(std::make_shared<platform::Event>(false)) {}

std::int32_t CzorToshibaCommLink::Open(const char* windowName) {
    notifyMessage_ = platform::RegisterMessage(CzorToshibaRadio::kNotifyMessage);
    operationMessage_ = platform::RegisterMessage(CzorToshibaRadio::kOperationMessage);
    // RegisterMessage returns 0 on failure.
    if (notifyMessage_ == 0 || operationMessage_ == 0) return ZOR_ERR_TOSHIBA_REGISTER_MESSAGE;
    // Clears the answer left by an earlier link so it cannot end the next wait.
    answered_.Reset();
    return window_.Open(*this, windowName);
}

// Each step starts from kToshibaMissingEntryPoint, so an absent entry point fails. Ports 1 to
// kLastNumber are tried, and the first that BtCreateCOMM accepts is kept; if none is accepted, the
// last failure is returned. Any failure cancels the event notifications.
std::int32_t CzorToshibaCommLink::WindowCreated(const TosBtWindow& window) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    std::int32_t status = kToshibaMissingEntryPoint;
    if (api.BtNotifyEvent != nullptr) {
        status = 0;
        const TosBtBool accepted = api.BtNotifyEvent(TOSBT_EVENT_ALL, &status, &window, notifyMessage_);
        status = ToshibaStatus(accepted, status);
    }
    if (status != 0) return ToshibaStatusToResult(status);
    for (unsigned number = 1; number <= CzorToshibaPort::kLastNumber; ++number) {
        status = ToshibaCall(api.BtCreateCOMM, CzorToshibaPort::Name(number).c_str());
        if (status == 0) {
            number_ = number;
            name_ = CzorToshibaPort::Name(number);
            break;
        }
    }
    if (status == 0) {
        status = kToshibaMissingEntryPoint;
        if (api.BtNotifyCOMM != nullptr) {
            status = 0;
            const TosBtBool accepted = api.BtNotifyCOMM(name_.c_str(), &status, &window, operationMessage_, kCommKind);
            status = ToshibaStatus(accepted, status);
        }
        // number_ is cleared so Close does not destroy the port a second time.
        if (status != 0) {
            ToshibaCall(api.BtDestroyCOMM, name_.c_str());
            number_ = 0;
        }
    }
    if (status != 0) WindowDestroyed();
    return ToshibaStatusToResult(status);
}

void CzorToshibaCommLink::WindowDestroyed() {
    const zorToshibaFunctions& api = ToshibaFunctions();
    std::int32_t ignored = 0;
    // A zero mask cancels the notifications that WindowCreated asked for.
    if (api.BtNotifyEvent != nullptr) api.BtNotifyEvent(0, &ignored, &window_.Record(), notifyMessage_);
}

void CzorToshibaCommLink::WindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Messages other than COMM steps of this link are ignored. Release stores pair with the
    // acquire loads in Connect and WaitForClient. A disconnect clears linked_ without signalling
    // answered_.
    if (message != operationMessage_ || wParam != kCommKind) return;
    switch (lParam) {
    case TOSBT_COMM_CONNECTED:
        linked_.store(true, std::memory_order_release);
        outcome_.store(ZOR_ERR_SUCCESS, std::memory_order_release);
        answered_.Set();
        break;
    case TOSBT_COMM_CONNECT_FAILED:
        // connectStatus_ is the status the library wrote for the Connect request.
        outcome_.store(ToshibaStatusToResult(connectStatus_), std::memory_order_release);
        answered_.Set();
        break;
    case TOSBT_COMM_DISCONNECTED:
        linked_.store(false, std::memory_order_release);
        break;
    default:
        break;
    }
}

std::int32_t CzorToshibaCommLink::Connect(std::uint64_t address, std::uint8_t channel, std::uint32_t timeoutMs,
                                          zorSync::CzorManualResetEvent& terminate) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    if (api.BtConnectCOMM2 == nullptr) return ToshibaStatusToResult(kToshibaMissingEntryPoint);
    const TosBtAddress remote = ToToshibaAddress(address);
    // The status is cleared because the library writes it later and a failure message reads it.
    connectStatus_ = 0;
    // A zero return means the request did not start, so its status is returned without waiting.
    if (api.BtConnectCOMM2(name_.c_str(), &remote, channel, &connectStatus_, &window_.Record(), operationMessage_,
                           kCommKind) == 0)
        return ToshibaStatusToResult(ToshibaStatus(0, connectStatus_));
    zorSync::CzorWaitableSyncObject* waits[] = {&terminate, &answered_};
    // Index 0 is the terminate event and index 1 is the answer.
    switch (zorSync::WaitForAny(2, waits, timeoutMs)) {
    case zorSync::kWaitSignalled:
        return ZOR_ERR_TOSHIBA_TERMINATED;
    case zorSync::kWaitSignalled + 1:
        return outcome_.load(std::memory_order_acquire);
    case zorSync::kWaitTimeout:
        return ZOR_ERR_TIMEOUT;
    default:
        return ZOR_ERR_WAIT_FAILED;
    }
}

std::int32_t CzorToshibaCommLink::WaitForClient(zorSync::CzorManualResetEvent& terminate) {
    zorSync::CzorWaitableSyncObject* waits[] = {&terminate, &answered_};
    for (;;) {
        switch (zorSync::WaitForAny(2, waits)) {
        case zorSync::kWaitSignalled:
            return ZOR_ERR_TOSHIBA_TERMINATED;
        case zorSync::kWaitSignalled + 1:
            // An answer with a failed outcome does not end this wait; it waits again with no time
            // limit.
            if (outcome_.load(std::memory_order_acquire) == ZOR_ERR_SUCCESS) return ZOR_ERR_SUCCESS;
            break;
        default:
            return ZOR_ERR_WAIT_FAILED;
        }
    }
}

void CzorToshibaCommLink::Disconnect() {
    port_.Close();
    // The exchange makes BtDisconnectCOMM run only while a link is up, and only once per link.
    if (linked_.exchange(false, std::memory_order_acq_rel))
        ToshibaCall(ToshibaFunctions().BtDisconnectCOMM, name_.c_str());
}

void CzorToshibaCommLink::Close() {
    if (!window_.IsOpen()) return;
    Disconnect();
    // The port is destroyed only if WindowCreated created it.
    if (number_ != 0) ToshibaCall(ToshibaFunctions().BtDestroyCOMM, name_.c_str());
    number_ = 0;
    window_.Close();
}

}  // namespace zorBluetooth
