#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "framework/common/guid.h"

// The numbers and records a radio speaks in.
namespace zorBluetooth {

// The stack behind a radio.
enum zorApiKind : std::int32_t {
    ApiBlueSoleil = 0,
    // The system's own stack takes the slot the platform's native stack has elsewhere.
    ApiSystemStack = 1,
    ApiToshiba = 2,
    ApiBled112 = 3,
};

// What CreateConnection makes.
enum zorConnectionKind : std::int32_t {
    ConnRfCommClient = 0,
    ConnRfCommServer = 1,
    ConnGattClient = 2,
    ConnGattServer = 3,
    ConnLeBeaconWatcher = 4,
    ConnLeAdvertiser = 5,
    ConnWiiRemote = 6,
};

enum zorRemoteDeviceType : std::int32_t {
    DeviceClassic = 0,
    DeviceLowEnergy = 1,
    DeviceDualMode = 2,
    DeviceUnknown = 3,  // what a query leaves when it cannot tell
};

// How a remote device's address was given out.
enum zorAddressType : std::int32_t {
    AddressPublic = 1,
    AddressRandom = 2,
    AddressOther = 3,  // also what a query leaves when it cannot tell
};

enum zorPairingMethod : std::int32_t {
    PairAutomatic = 0,  // chosen by the device type
    PairClassic = 1,
    PairLowEnergy = 2,
};

// One SDP service record of a remote device.
struct zorBluetoothService {
    std::uint32_t Handle = 0;
    zorCommon::zorGuid Uuid{};
    std::uint8_t Channel = 0;  // RFCOMM channel, 0 when none
    std::string Name;
    std::string Description;
};

// Out-of-band pairing data.
struct zorBluetoothOobData {
    std::array<std::uint8_t, 16> Hash{};
    std::array<std::uint8_t, 16> Randomizer{};
};

}  // namespace zorBluetooth
