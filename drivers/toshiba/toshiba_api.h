#pragma once

// The vendor library's entry points as this driver calls them. The library is plain C; its
// records are kept small and flat so that a library written in C or C++ can implement them.
// Every call returns nonzero on success and leaves its outcome in the status variable (0 or a
// negative vendor code); the driver goes by the status.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Where the library posts its notifications: the stand-in for a window handle. The library calls
// Post from any of its threads; the driver delivers the message on the window's own thread.
typedef struct TosBtWindow {
    void (*Post)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void* Context;
} TosBtWindow;

// A device address, most significant byte first.
typedef struct TosBtAddress {
    uint8_t Bytes[6];
} TosBtAddress;

typedef struct TosBtLocalInfo {
    TosBtAddress Address;
    uint8_t HciVersion;
    uint16_t HciRevision;
    uint8_t LmpVersion;
    uint16_t LmpSubversion;
    uint16_t Manufacturer;
} TosBtLocalInfo;

// A list the library allocates in one block; the caller hands it back to BtMemFree.
typedef struct TosBtDeviceList {
    uint32_t Count;
    const TosBtAddress* Devices;
} TosBtDeviceList;

// Names, including their terminating zero.
#define TOSBT_NAME_SIZE 249
// A PIN's text, including its terminating zero.
#define TOSBT_PIN_SIZE 17
// Serial port names the library is given: "COM" and a number.
#define TOSBT_PORT_NAME_SIZE 16

// BtNotifyEvent's event mask: every notification of the stack.
#define TOSBT_EVENT_ALL 0x40000000u
// The notify message's wParam: the stack was switched on or off.
#define TOSBT_EVENT_POWER_ON 0x10000000u
#define TOSBT_EVENT_POWER_OFF 0x00100000u
#define TOSBT_EVENT_POWER (TOSBT_EVENT_POWER_ON | TOSBT_EVENT_POWER_OFF)

// An operation message carries the kind the caller gave in its wParam and the step in lParam.
#define TOSBT_DISCOVERY_STARTED 0x600001
#define TOSBT_DISCOVERY_RESULTS 0x600080
#define TOSBT_DISCOVERY_ENDED 0x6000FF
#define TOSBT_PAIRING_ENDED 0x9010FF
#define TOSBT_SEARCH_ENDED 0x7000FF
#define TOSBT_ATTRIBUTES_ENDED 0x7004FF
// RFCOMM link steps (BtConnectCOMM2, BtNotifyCOMM).
#define TOSBT_COMM_CONNECTED 0x500001
#define TOSBT_COMM_CONNECT_FAILED 0x5000FF
#define TOSBT_COMM_DISCONNECTED 0x500080

// L2CAP channels BtConnect opens.
#define TOSBT_PSM_SDP 0x0001
#define TOSBT_PSM_HID_CONTROL 0x0011
#define TOSBT_PSM_HID_INTERRUPT 0x0013

// One service found by BtAnalyzeServiceAttributeLists2.
typedef struct TosBtServiceAttributes {
    uint8_t Uuid[16];  // the service class, big-endian
    uint8_t Channel;   // RFCOMM channel, 0 when none
    uint32_t Handle;
    char Name[TOSBT_NAME_SIZE];
} TosBtServiceAttributes;

typedef struct TosBtAnalyzedAttributes {
    uint32_t Count;
    TosBtServiceAttributes* Services;
} TosBtAnalyzedAttributes;

// Auto-connect records of a serial port.
typedef struct TosBtCommInfo {
    char PortName[TOSBT_PORT_NAME_SIZE];
    TosBtAddress Address;
    uint8_t Channel;
    uint8_t Active;
} TosBtCommInfo;

typedef struct TosBtCommInfoList {
    uint32_t Count;
    const TosBtCommInfo* Ports;
} TosBtCommInfoList;

typedef int32_t TosBtBool;

typedef TosBtBool (*TosBtOpenAPI)(const TosBtWindow* window, const char* appName, int32_t* status);
typedef TosBtBool (*TosBtCloseAPI)(int32_t* status);
typedef TosBtBool (*TosBtExecBtMng)(int32_t* status);
typedef TosBtBool (*TosBtNotifyEvent)(uint32_t events, int32_t* status, const TosBtWindow* window, uint32_t message);
typedef TosBtBool (*TosBtGetLocalInfo2)(TosBtLocalInfo* info, int32_t* status);
typedef TosBtBool (*TosBtGetMode)(uint8_t* mode, int32_t* status);
typedef TosBtBool (*TosBtSetMode)(uint8_t mode, int32_t* status);
typedef TosBtBool (*TosBtGetLocalDeviceName)(char name[TOSBT_NAME_SIZE], int32_t* status);
typedef TosBtBool (*TosBtSetLocalDeviceName)(const char* name, int32_t* status);
typedef TosBtBool (*TosBtGetClassOfDevice)(uint32_t* cod, int32_t* status);
typedef TosBtBool (*TosBtSetClassOfDevice)(uint32_t cod, int32_t* status);
// The list and the status stay the library's to write until it posts TOSBT_DISCOVERY_ENDED: it
// writes the list once, before it posts TOSBT_DISCOVERY_RESULTS, and the caller frees it.
typedef TosBtBool (*TosBtDiscoverRemoteDevice2)(TosBtDeviceList** list, uint32_t flags, int32_t* status,
                                                const TosBtWindow* window, uint32_t message, uintptr_t kind);
typedef TosBtBool (*TosBtCancelDiscoverRemoteDevice)(int32_t* status);
typedef TosBtBool (*TosBtGetDeviceList2)(TosBtDeviceList** list, int32_t* status);
typedef TosBtBool (*TosBtGetRemoteClassOfDevice)(const TosBtAddress* address, uint32_t* cod, int32_t* status);
// An empty name: the stack has not learnt it yet.
typedef TosBtBool (*TosBtGetRemoteName)(const TosBtAddress* address, char name[TOSBT_NAME_SIZE], int32_t* status);
typedef TosBtBool (*TosBtGetCIDList2)(const TosBtAddress* address, uint32_t* cids, uint32_t* count, int32_t* status);
typedef TosBtBool (*TosBtGetRSSI)(uint16_t handle, int8_t* rssi, int32_t* status);
typedef TosBtBool (*TosBtGetConnectionHandle)(const TosBtAddress* address, uint16_t* handle, int32_t* status);
typedef TosBtBool (*TosBtAddressCall)(const TosBtAddress* address, int32_t* status);
typedef TosBtBool (*TosBtGetRemoteSimplePairingMode)(const TosBtAddress* address, uint8_t* mode, int32_t* status);
typedef TosBtBool (*TosBtSetIOCapabilityResponse)(const TosBtAddress* address, uint8_t capability, int32_t* status);
typedef TosBtBool (*TosBtSetAutoReplyPinCode)(const TosBtAddress* address, const char* pin, int32_t* status);
typedef TosBtBool (*TosBtConnect)(const TosBtAddress* address, uint16_t psm, uint32_t* cid, int32_t* status);
typedef TosBtBool (*TosBtDisconnect)(uint32_t cid, int32_t* status);
typedef TosBtBool (*TosBtSendData)(uint32_t cid, const uint8_t* data, uint32_t length, int32_t* status);
typedef TosBtBool (*TosBtRecvData)(uint32_t cid, uint8_t* buffer, uint32_t size, uint32_t* received, int32_t* status);
// Posts `message` with the channel in wParam whenever data waits on it, and 0 in lParam once it is closed.
typedef TosBtBool (*TosBtNotify)(uint32_t cid, int32_t* status, const TosBtWindow* window, uint32_t message);
typedef TosBtBool (*TosBtCancelNotify)(uint32_t cid, int32_t* status);
typedef TosBtBool (*TosBtMakeServiceSearchPattern2)(const uint8_t uuid[16], void** pattern, int32_t* status);
typedef TosBtBool (*TosBtMakeAttributeIDList2)(void** attributes, int32_t* status);
typedef TosBtBool (*TosBtConnectSDP)(const TosBtAddress* address, uint32_t* sdp, int32_t* status);
typedef TosBtBool (*TosBtDisconnectSDP)(uint32_t sdp, int32_t* status);
// The search runs on; the library posts TOSBT_SEARCH_ENDED with `kind` once the result and the
// status are written.
typedef TosBtBool (*TosBtServiceSearchAttribute2)(uint32_t sdp, const void* pattern, const void* attributes,
                                                  void** result, int32_t* status, const TosBtWindow* window,
                                                  uint32_t message, uintptr_t kind);
typedef TosBtBool (*TosBtAnalyzeServiceAttributeLists2)(const void* result, TosBtAnalyzedAttributes** analyzed,
                                                        int32_t* status);
typedef TosBtBool (*TosBtFreeAnalyzedAttributes)(TosBtAnalyzedAttributes* analyzed, int32_t* status);
typedef TosBtBool (*TosBtAnalyzeProtocolParameter2)(const TosBtServiceAttributes* service, uint8_t* channel,
                                                    int32_t* status);
typedef TosBtBool (*TosBtCreateCOMM)(const char* portName, int32_t* status);
typedef TosBtBool (*TosBtDestroyCOMM)(const char* portName, int32_t* status);
// Reports TOSBT_COMM_CONNECTED or TOSBT_COMM_CONNECT_FAILED through the message.
typedef TosBtBool (*TosBtConnectCOMM2)(const char* portName, const TosBtAddress* address, uint8_t channel,
                                       int32_t* status, const TosBtWindow* window, uint32_t message, uintptr_t kind);
typedef TosBtBool (*TosBtDisconnectCOMM)(const char* portName, int32_t* status);
// Reports a client's arrival (TOSBT_COMM_CONNECTED) and the link's end (TOSBT_COMM_DISCONNECTED).
typedef TosBtBool (*TosBtNotifyCOMM)(const char* portName, int32_t* status, const TosBtWindow* window, uint32_t message,
                                     uintptr_t kind);
typedef TosBtBool (*TosBtAssignSCN)(uint8_t* channel, int32_t* status);
typedef TosBtBool (*TosBtFreeSCN)(uint8_t channel, int32_t* status);
typedef TosBtBool (*TosBtAddServiceRecord)(const uint8_t uuid[16], uint8_t channel, const char* name, uint32_t* record,
                                           int32_t* status);
typedef TosBtBool (*TosBtRemoveServiceRecord)(uint32_t record, int32_t* status);
typedef void* (*TosBtMemAlloc)(size_t size, int32_t* status);
typedef TosBtBool (*TosBtMemFree)(void* block, int32_t* status);
typedef TosBtBool (*TosBtSetPowerSwitch)(uint8_t on, int32_t* status);
typedef TosBtBool (*TosBtSetAutoConnectCOMMInfo)(const TosBtCommInfo* info, int32_t* status);
typedef TosBtBool (*TosBtGetAutoConnectCOMMInfoList)(TosBtCommInfoList** list, int32_t* status);
typedef TosBtBool (*TosBtSetAutoConnectCOMMState)(const char* portName, uint8_t active, int32_t* status);
typedef TosBtBool (*TosBtGetCOMMInfoList2)(TosBtCommInfoList** list, int32_t* status);

#ifdef __cplusplus
}
#endif
