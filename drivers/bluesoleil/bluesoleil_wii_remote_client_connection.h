#pragma once

#include "framework/bluetooth/wii_remote_hid_client_connection.h"

namespace zorBluetooth {

// The stack makes a paired Wii Remote a HID device like any other, which the framework's HID
// class reads.
using CzorBlueSoleilWiiRemoteClientConnection = CzorWiiRemoteHidClientConnection;

}  // namespace zorBluetooth
