#pragma once

#include <cstdint>

// Link-layer figures of a GATT connection; units are the controller's (1.25 ms intervals,
// connection events, 10 ms time-outs), limits are each driver's.
namespace zorBluetooth {

struct zorGattConnectionParams {
    std::uint16_t Interval = 0;
    std::uint16_t Latency = 0;
    std::uint16_t LinkTimeout = 0;
};

// What a client asks the controller for.
struct zorGattPreferredConnectionParams {
    std::uint16_t LinkTimeout = 0;
    std::uint16_t Latency = 0;
    std::uint16_t MinInterval = 0;
    std::uint16_t MaxInterval = 0;
};

struct zorGattPhyInfo {
    bool IsUncoded1MPhy = false;
    bool IsUncoded2MPhy = false;
    bool IsCodedPhy = false;
};

struct zorGattConnectionPhy {
    zorGattPhyInfo Transmit;
    zorGattPhyInfo Receive;
};

}  // namespace zorBluetooth
