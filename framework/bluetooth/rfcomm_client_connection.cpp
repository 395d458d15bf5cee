/*
 * Supplies the shared RFCOMM client base. The constructor refuses a null radio and records its
 * stack kind. The message handler lets the base class see every message first, then cleans the
 * connection up with the radio's reason when that stack reports its radio unavailable.
 */
#include "framework/bluetooth/rfcomm_client_connection.h"

#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_unavailable.h"
#include "framework/common/exceptions.h"

namespace zorBluetooth {

namespace {

CzorBluetoothRadio* RequireRadio(CzorBluetoothRadio* radio) {
    if (radio == nullptr) {
        throw zorCommon::zorEInvalidArgument(zorCommon::kRadioParameterNull);
    }
    return radio;
}

}  // namespace

CzorRfCommClientConnection::CzorRfCommClientConnection(CzorBluetoothRadio* radio)
    : radio_(RequireRadio(radio)), apiKind_(radio->GetApiKind()) {}

void CzorRfCommClientConnection::MessageHandler(zorCommon::CzorMessageReceiver* sender,
                                                zorCommon::CzorMessage* message) {
    CzorClientDataConnection::MessageHandler(sender, message);
    if (const auto reason = RadioUnavailableReason(*message, apiKind_)) {
        Cleanup(*reason);
    }
}

}  // namespace zorBluetooth
