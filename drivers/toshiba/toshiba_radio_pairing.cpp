/*
 * Pairs a remote device on a worker thread. On the calling thread, RemotePairDriver chooses
 * between PIN and simple pairing and asks for a PIN when one is needed. It then starts
 * PairingThread, which makes the stack pair by connecting and posts the outcome as an
 * authentication-completed message. pairingLock_ guards the thread and its event. Each new
 * pairing, like StopPairing, first waits for the previous thread to end.
 */
#include "drivers/toshiba/toshiba_address.h"
#include "drivers/toshiba/toshiba_functions.h"
#include "drivers/toshiba/toshiba_radio.h"
#include "drivers/toshiba/toshiba_result_codes.h"
#include "drivers/toshiba/toshiba_status.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/manager.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

namespace zorBluetooth {

std::int32_t CzorToshibaRadio::RemotePairDriver(std::uint64_t address, std::int32_t method) {
    // Pairing runs only when the manager handles it, and this driver refuses low-energy pairing.
    if (!Manager()->HandlePairing()) return ZOR_ERR_AUTHENTICATION_NOT_STARTED;
    if (method == PairLowEnergy) return ZOR_ERR_NOT_SUPPORTED;
    const zorToshibaFunctions& api = ToshibaFunctions();
    const TosBtAddress remote = ToToshibaAddress(address);
    // A mode that cannot be read counts as legacy pairing, which asks for a PIN.
    std::uint8_t local = 0;
    std::uint8_t other = 0;
    ToshibaCall(api.BtGetSimplePairingMode, &local);
    ToshibaCall(api.BtGetRemoteSimplePairingMode, &remote, &other);
    // Simple pairing is used only when both sides report a nonzero mode. For example, local 1 and
    // other 0 gives usePin true.
    const bool usePin = local == 0 || other == 0;
    std::string pin;
    // The PIN is fetched before the lock is taken. pin stays empty when no PIN is needed.
    if (usePin) DoPinRequest(address, pin);

    std::lock_guard hold(pairingLock_);
    // The last pairing has posted its outcome, but its thread may not have ended yet.
    if (pairingThread_) pairingThread_->WaitForever();
    pairingThread_.reset();
    // A new auto-reset event is made for each pairing. If the thread cannot start, the event is
    // dropped again, so no event outlives a failed start.
    pairingDone_ = zorSync::CreateAutoResetEvent();
    if (!pairingDone_) return ZOR_ERR_TOSHIBA_EVENT;
    pairingThread_ = zorSync::CzorThread::Start(
        [this, address, usePin, pin = std::move(pin)] { PairingThread(address, usePin, pin); });
    if (!pairingThread_) {
        pairingDone_.reset();
        return ZOR_ERR_TOSHIBA_PAIRING_THREAD;
    }
    return ZOR_ERR_SUCCESS;
}

void CzorToshibaRadio::PairingThread(std::uint64_t address, bool usePin, const std::string& pin) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    const TosBtAddress remote = ToToshibaAddress(address);
    std::int32_t status = 0;
    if (usePin) status = ToshibaCall(api.BtSetAutoReplyPinCode, &remote, pin.c_str());
    if (status == 0) {
        // Connecting makes the stack pair; the link itself is not wanted.
        std::uint32_t channel = 0;
        status = ToshibaCall(api.BtConnect, &remote, std::uint16_t{TOSBT_PSM_SDP}, &channel);
        if (status == 0) ToshibaCall(api.BtDisconnect, channel);
    }
    // The auto-reply PIN is cleared whatever connecting gave, before the outcome is posted.
    if (usePin) ToshibaCall(api.BtClearAutoReplyPinCode, &remote);
    Post(new CzorBluetoothAuthenticationCompletedMessage(ApiToshiba, address, ToshibaStatusToResult(status)));
}

void CzorToshibaRadio::StopPairing() {
    std::lock_guard hold(pairingLock_);
    if (pairingThread_) pairingThread_->WaitForever();
    pairingThread_.reset();
    pairingDone_.reset();
}

// Ending authentication waits for a running pairing thread to finish; it does not cancel it.
void CzorToshibaRadio::StopAuthentication() {
    StopPairing();
}

}  // namespace zorBluetooth
