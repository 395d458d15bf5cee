/*
 * Supplies the shared RFCOMM server base. The constructor refuses a null radio, and the message
 * handler lets the base class see each message before it cleans the server up when its stack
 * reports the radio unavailable. While the driver builds the service record, the server hands the
 * driver's four out-parameters to the application's OnGetServiceDescription handlers.
 */
#include "framework/bluetooth/rfcomm_server_connection.h"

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

CzorRfCommServerConnection::CzorRfCommServerConnection(CzorBluetoothRadio* radio)
    : radio_(RequireRadio(radio)), apiKind_(radio->GetApiKind()) {}

void CzorRfCommServerConnection::MessageHandler(zorCommon::CzorMessageReceiver* sender,
                                                zorCommon::CzorMessage* message) {
    CzorServerDataConnection::MessageHandler(sender, message);
    if (const auto reason = RadioUnavailableReason(*message, apiKind_)) {
        Cleanup(*reason);
    }
}

void CzorRfCommServerConnection::DoGetServiceDescription(std::vector<std::uint16_t>& protocols,
                                                         std::vector<zorSdpProfile>& profiles,
                                                         std::vector<std::uint8_t>& formats,
                                                         std::uint32_t& codServiceBits) {
    // All four are passed by reference, so handlers write straight into the driver's own vectors
    // and bits.
    OnGetServiceDescription.Raise(this, protocols, profiles, formats, codServiceBits);
}

}  // namespace zorBluetooth
