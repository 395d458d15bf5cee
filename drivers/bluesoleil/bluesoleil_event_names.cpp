/*
 * Builds the per-handle event names by appending the handle in decimal to a fixed prefix: server 7
 * gives "zorBlueSoleilConnect_7", so both sides need only the handle to meet on one event.
 */
#include "drivers/bluesoleil/bluesoleil_event_names.h"

namespace zorBluetooth {

std::string BlueSoleilConnectEventName(std::uint32_t server) {
    return "zorBlueSoleilConnect_" + std::to_string(server);
}

std::string BlueSoleilDisconnectServerEventName(std::uint32_t server) {
    return "zorBlueSoleilDisconnectServer_" + std::to_string(server);
}

std::string BlueSoleilDisconnectClientEventName(std::uint32_t connection) {
    return "zorBlueSoleilDisconnectClient_" + std::to_string(connection);
}

std::string BlueSoleilDisconnectGattClientEventName(std::uint32_t device) {
    return "zorBlueSoleilDisconnectGattClient_" + std::to_string(device);
}

}  // namespace zorBluetooth
