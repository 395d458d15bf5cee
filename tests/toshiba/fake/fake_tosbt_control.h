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
    uint8_t SerialChannel;  // the RFCOMM channel of its serial port service, 0 for none
    int32_t WiiRemote;      // answers on its HID channels as a Wii Remote, without pairing
} FakeTosBtDevice;

typedef void (*FakeTosBtReset)(void);
// The calls made since the last reset, one a line: the entry point's name and what tells it apart.
typedef size_t (*FakeTosBtCalls)(char* out, size_t size);
// Every later call of the entry point leaves `status` (0 lets it succeed again).
typedef void (*FakeTosBtFail)(const char* call, int32_t status);
typedef void (*FakeTosBtAddDevice)(const FakeTosBtDevice* device);
// Switches the stack on or off and tells the radio's window.
typedef void (*FakeTosBtPower)(int32_t on);
// While held, a discovery reports its devices and then waits to be cancelled or let go, when it ends.
typedef void (*FakeTosBtHoldDiscovery)(int32_t hold);
// While held, BtConnectCOMM2 never answers, as with a device that does not.
typedef void (*FakeTosBtHoldConnects)(int32_t hold);
// Blocks the library handed out and not yet freed.
typedef int32_t (*FakeTosBtLiveBlocks)(void);
// Serial ports, by number: the far end of the port's device, as the remote device sees it.
// A remote device connects to a port that waits for clients, or drops the link.
typedef int32_t (*FakeTosBtPortConnect)(uint32_t number, const uint8_t address[6]);
typedef void (*FakeTosBtPortHangUp)(uint32_t number);
typedef int32_t (*FakeTosBtPortWrite)(uint32_t number, const uint8_t* data, uint32_t length);
// Waits up to `timeoutMs` for bytes the port's user wrote; the count read, -1 when none came.
typedef int32_t (*FakeTosBtPortRead)(uint32_t number, uint8_t* out, uint32_t size, int32_t timeoutMs);
// The stack refuses to make the port of that number.
typedef void (*FakeTosBtTakePort)(uint32_t number);
// A Wii Remote's buttons (bits as in its reports) are pressed, or it goes out of reach.
typedef void (*FakeTosBtWiiPress)(const uint8_t address[6], uint16_t buttons);
typedef void (*FakeTosBtWiiGone)(const uint8_t address[6]);

#ifdef __cplusplus
}
#endif
