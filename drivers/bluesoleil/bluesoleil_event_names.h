#pragma once

#include <cstdint>
#include <string>

// The named events through which the connection callbacks reach the connections.
namespace zorBluetooth {

// An RFCOMM server's incoming connection, by the server's SDK handle.
std::string BlueSoleilConnectEventName(std::uint32_t server);
// An RFCOMM server's connection ended.
std::string BlueSoleilDisconnectServerEventName(std::uint32_t server);
// An RFCOMM client connection ended, by its SDK connection handle.
std::string BlueSoleilDisconnectClientEventName(std::uint32_t connection);
// A GATT client's device lost its link, by the SDK device handle.
std::string BlueSoleilDisconnectGattClientEventName(std::uint32_t device);

}  // namespace zorBluetooth
