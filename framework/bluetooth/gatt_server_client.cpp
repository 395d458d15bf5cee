/*
 * Checks a server client's construction arguments and gives bounds-checked access to its
 * subscription list, which only the server changes.
 */
#include "framework/bluetooth/gatt_server_client.h"

#include "framework/common/exception_texts.h"
#include "framework/common/exceptions.h"

namespace zorBluetooth {

CzorGattServerClient::CzorGattServerClient(CzorGattServerConnection* server, std::uint64_t address)
    : address_(address), server_(server) {
    // The address is tested first, so a call with both arguments wrong reports the zero address.
    if (address == 0) throw zorCommon::zorEInvalidArgument(zorCommon::kAddressParameterZero);
    if (server == nullptr) throw zorCommon::zorEInvalidArgument(zorCommon::kConnectionParameterNil);
}

CzorGattLocalCharacteristic* CzorGattServerClient::Subscription(std::size_t index) const {
    if (index >= subscriptions_.size()) throw zorCommon::zorEInvalidArgument(zorCommon::kIndexOutOfRange);
    return subscriptions_[index];
}

}  // namespace zorBluetooth
