/*
 * Exception types for Bluetooth failures, layered so that catching zorEBluetooth also catches the
 * client and GATT client errors, each reusing its base's constructors.
 */
#pragma once

#include "framework/common/exceptions.h"

namespace zorBluetooth {

class zorEBluetooth : public zorCommon::zorException {
public:
    using zorException::zorException;
};

class zorEBluetoothClient : public zorEBluetooth {
public:
    using zorEBluetooth::zorEBluetooth;
};

class zorEGattClient : public zorEBluetoothClient {
public:
    using zorEBluetoothClient::zorEBluetoothClient;
};

}  // namespace zorBluetooth
