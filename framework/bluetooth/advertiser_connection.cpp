/*
 * Starts and stops advertising through the subclass's driver hooks. Start opens the message
 * receiver and registers with the radio, and Stop undoes both. A radio-unavailable message for
 * this connection's apiKind_ stops a running advertiser.
 */
#include "framework/bluetooth/advertiser_connection.h"

#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_unavailable.h"
#include "framework/common/exception_texts.h"
#include "framework/common/exceptions.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

CzorBluetoothRadio* RequireRadio(CzorBluetoothRadio* radio) {
    if (radio == nullptr) throw zorCommon::zorEInvalidArgument(zorCommon::kRadioParameterNull);
    return radio;
}

}  // namespace

// radio_ is initialised first, so a null radio throws before GetApiKind would be called.
CzorBluetoothLeAdvertiserConnection::CzorBluetoothLeAdvertiserConnection(CzorBluetoothRadio* radio)
    : radio_(RequireRadio(radio)), apiKind_(radio->GetApiKind()) {}

std::int32_t CzorBluetoothLeAdvertiserConnection::Start(std::int32_t receiverMode) {
    // True when this call opens the receiver, so a failed start closes only a receiver it opened
    // itself.
    const bool opened = !Receiver().IsOpened();
    if (opened) {
        if (const std::int32_t result = Receiver().Open(receiverMode); result != ZOR_ERR_SUCCESS) return result;
    }
    const std::int32_t result = StartDriver();
    if (result != ZOR_ERR_SUCCESS) {
        if (opened) Receiver().Close();
        return result;
    }
    running_ = true;
    radio_->AddConnection(this);
    DoStarted();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBluetoothLeAdvertiserConnection::Stop() {
    if (!running_) return ZOR_ERR_ADVERTISER_NOT_RUNNING;
    if (const std::int32_t result = StopDriver(); result != ZOR_ERR_SUCCESS) return result;
    running_ = false;
    // Closes the receiver even when it was already open before Start.
    Receiver().Close();
    radio_->RemoveConnection(this);
    DoStopped();
    return ZOR_ERR_SUCCESS;
}

void CzorBluetoothLeAdvertiserConnection::MessageHandler(zorCommon::CzorMessageReceiver*,
                                                         zorCommon::CzorMessage* message) {
    // Stop's result is dropped; if the driver refuses, running_ stays true.
    if (running_ && RadioUnavailableReason(*message, apiKind_)) Stop();
}

void CzorBluetoothLeAdvertiserConnection::DoStarted() {
    OnStarted.Raise(this);
}
void CzorBluetoothLeAdvertiserConnection::DoStopped() {
    OnStopped.Raise(this);
}

}  // namespace zorBluetooth
