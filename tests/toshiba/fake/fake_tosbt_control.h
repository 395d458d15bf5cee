#pragma once

// What the tests script in the fake vendor library, reached through its extra exports.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FakeTosBtDevice {
    uint8_t Address[6];  // most significant byte first
    char Name[64];
    uint32_t Cod;
    int32_t NameKnown;      // else only BtDiscoverRemoteName gives the name
    int32_t SimplePairing;  // both sides must use it for a pairing without a PIN
    char Pin[17];           // what a legacy pairing needs
    int32_t Paired;
    int32_t Connected;
    int32_t InRange;  // found by a discovery and reachable by BtConnect
    int8_t Rssi;
} FakeTosBtDevice;

typedef void (*FakeTosBtReset)(void);
// The calls made since the last reset, one a line: the entry point's name and what tells it apart.
typedef size_t (*FakeTosBtCalls)(char* out, size_t size);
// Every later call of the entry point leaves `status` (0 lets it succeed again).
typedef void (*FakeTosBtFail)(const char* call, int32_t status);
typedef void (*FakeTosBtAddDevice)(const FakeTosBtDevice* device);
// Switches the stack on or off and tells the radio's window.
typedef void (*FakeTosBtPower)(int32_t on);
// While held, a discovery reports its devices and then waits to be cancelled.
typedef void (*FakeTosBtHoldDiscovery)(int32_t hold);
// Blocks the library handed out and not yet freed.
typedef int32_t (*FakeTosBtLiveBlocks)(void);

#ifdef __cplusplus
}
#endif
