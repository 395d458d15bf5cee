/*
 * Declares the C interface of the SDK the driver loads: handle and result types, constants passed
 * to or read from the calls, the records the calls fill, and a function pointer type for each
 * entry point. The entry points are listed once in two X-macro tables, BTSDK_ENTRY_POINTS and
 * BTFUNC_ENTRY_POINTS, so one list serves both these typedefs and any code that expands the tables
 * to look each function up. extern "C" gives the declarations C linkage under a C++ compiler.
 */
#pragma once

// The BlueSoleil SDK as this driver calls it: its two libraries' entry points by name, with the
// arguments and results the driver relies on. The records are plain C, so that a stand-in
// library written in C or C++ agrees with the driver by including this header.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Most entry points return a BTINT32 that is BTSDK_OK on success; the server connection hands any
// other value to BlueSoleilResult. A few return a handle or a uint8_t instead, such as
// Btsdk_EnumRemoteDevice and Btsdk_GetAvailableExtSPPCOMPort.
typedef int32_t BTINT32;
// Every handle kind is the same uint32_t, so the compiler accepts a device handle where a
// connection handle is expected; only the typedef's name tells them apart.
typedef uint32_t BTDEVHDL;     // a remote device the SDK knows
typedef uint32_t BTSVCHDL;     // a remote service, or a local server
typedef uint32_t BTCONNHDL;    // a connection
typedef uint32_t BTSHCHDL;     // a shortcut (a remembered connection)
// Returned by the Btsdk_StartEnum... calls and passed to the matching Enum and End calls of the
// same kind.
typedef uint32_t BTSDKHANDLE;  // a running enumeration

// Zero is the empty value for every handle kind; the server connection starts server_ at it and
// calls BT_StopSPPExService only when server_ differs from it.
#define BTSDK_INVALID_HANDLE 0u
#define BTSDK_TRUE 1
// Compared with a BTINT32 result; ListenDriver treats any other value from BT_StartSPPExService as
// failure.
#define BTSDK_OK 0
// What every call site takes a missing entry point to have answered.
#define BTSDK_ER_NO_ENTRY 6

// Btsdk_StartEnumRemoteDevice flags.
#define BTSDK_ENUM_ALL 0u
// The flag argument of Btsdk_StartEnumRemoteDevice; its second argument is a class of device.
#define BTSDK_ENUM_PAIRED 1u

// Btsdk_GetDiscoveryMode / Btsdk_SetDiscoveryMode bits.
#define BTSDK_DISCOVERABLE 0x01u
// Separate bits, so they combine: DISCOVERABLE | CONNECTABLE is 0x03, and clearing 0x01 from a
// mode read by Btsdk_GetDiscoveryMode leaves only 0x02.
#define BTSDK_CONNECTABLE 0x02u

// Btsdk_GetRemoteDeviceType.
#define BTSDK_DEVTYPE_LE 1u
#define BTSDK_DEVTYPE_CLASSIC 16u
// DUAL is CLASSIC | LE (16 | 1 = 17), so testing a type with & BTSDK_DEVTYPE_LE or &
// BTSDK_DEVTYPE_CLASSIC is also true for a dual device.
#define BTSDK_DEVTYPE_DUAL 17u

// Btsdk_GetRemoteDeviceAddressType.
#define BTSDK_ADDRTYPE_PUBLIC 0u
// Written into a uint8_t by Btsdk_GetRemoteDeviceAddressType; both values fit that byte.
#define BTSDK_ADDRTYPE_RANDOM 1u

// Events of Btsdk_RegisterCallback4ThirdParty and Btsdk_RegisterCallbackEx.
#define BTSDK_EVENT_PIN_CODE_REQ 0u
// These ids go into BtsdkCallback.event when registering and come back in BtsdkEvent.id; each
// registration entry covers one id.
#define BTSDK_EVENT_INQUIRY_RESULT 4u
#define BTSDK_EVENT_INQUIRY_COMPLETE 5u
#define BTSDK_EVENT_CONNECTION 9u
#define BTSDK_EVENT_AUTHENTICATION 12u
#define BTSDK_EVENT_IO_CAP_REQ 13u
#define BTSDK_EVENT_USER_CONFIRM_REQ 14u
#define BTSDK_EVENT_PASSKEY_NOTIFY 15u
#define BTSDK_EVENT_PASSKEY_REQ 16u
#define BTSDK_EVENT_REM_OOB_DATA_REQ 17u
#define BTSDK_EVENT_GATT_LINK 23u

// BTSDK_EVENT_CONNECTION kinds.
#define BTSDK_CONNECTION_OPENED 1u
// Carried in BtsdkEvent.kind of a BTSDK_EVENT_CONNECTION event, so one handler tells an arriving
// link from an ending one by kind alone.
#define BTSDK_CONNECTION_CLOSED 2u

// The status handler's value that tells of a change of the stack's state.
#define BTSDK_STATUS_CHANGED 2u
// STATUS_FLAG_ALL is the argument of Btsdk_SetStatusInfoFlag, while STATUS_CHANGED is compared
// with the value a BtsdkStatusHandler receives.
#define BTSDK_STATUS_FLAG_ALL 2u

// The priority argument of Btsdk_RegisterCallbackEx; Btsdk_RegisterCallback4ThirdParty takes none.
#define BTSDK_CALLBACK_PRIORITY_HIGH 3u
#define BTSDK_CALLBACK_PRIORITY_LOW 1u

// Btsdk_LESetScanEnable arguments.
#define BTSDK_LE_SCAN_OFF 0u
// Btsdk_LESetScanEnable takes (enable, kind) as two bytes: OFF or ON goes in enable and ACTIVE in
// kind.
#define BTSDK_LE_SCAN_ON 2u
#define BTSDK_LE_SCAN_ACTIVE 2u

// The kind of a BTSDK_EVENT_GATT_LINK event that reports the link gone.
#define BTSDK_GATT_LINK_LOST 0u

// A bound for device names; the name calls take a char buffer with a uint16_t length pointer, and
// 248 fits that length type.
#define BTSDK_NAME_LENGTH 248u
// Sizes every service name array below; keeping the last byte zero, as ListenDriver does, leaves
// room for 79 characters.
#define BTSDK_SERVICE_NAME_LENGTH 80u

// One event the SDK reports; which fields it fills depends on the event.
typedef struct BtsdkEvent {
    // Six uint32_t fields, 24 bytes with no padding; a handler reads only the fields its event id
    // fills.
    uint32_t id;           // BTSDK_EVENT_...
    BTDEVHDL device;       // the remote device
    BTCONNHDL connection;  // the connection (BTSDK_EVENT_CONNECTION)
    BTSVCHDL server;       // the local server that was connected, or BTSDK_INVALID_HANDLE
    uint32_t kind;         // BTSDK_CONNECTION_..., BTSDK_GATT_LINK_...
    uint32_t value;        // a number to compare or show, a passkey, or an SDK result
} BtsdkEvent;

// Receives each event through a const pointer, so a handler only reads the record.
typedef void (*BtsdkEventHandler)(const BtsdkEvent* event);
// Receives the status value to be compared with BTSDK_STATUS_CHANGED.
typedef void (*BtsdkStatusHandler)(uint32_t status);

// Passed by pointer to both register calls; one record names one event and its handler.
typedef struct BtsdkCallback {
    uint32_t event;
    BtsdkEventHandler handler;  // null unregisters the event's handler
} BtsdkCallback;

// Filled by Btsdk_GetLocalLMPInfo; with natural alignment each uint16_t lands on an even offset
// (hci_revision at 2, lmp_subversion at 6, manufacturer at 8), for 10 bytes in all.
typedef struct BtsdkLmpInfo {
    uint8_t hci_version;
    uint16_t hci_revision;
    uint8_t lmp_version;
    uint16_t lmp_subversion;
    uint16_t manufacturer;
} BtsdkLmpInfo;

// A 128-bit UUID in the byte order of its written form.
typedef struct BtsdkUuid {
    // Sixteen bytes with no alignment need, so it sits at any offset inside the records below;
    // ListenDriver fills request.uuid from Service() through GuidToSdk.
    uint8_t bytes[16];
} BtsdkUuid;

// An RFCOMM service of a remote device, and the 108-byte request that connects one.
typedef struct BtsdkAppExtSPPAttr {
    // Offsets are size 0, service 4, uuid 8, channel 24, reserved 25 to 27 and name 28 to 107, so
    // 4 + 4 + 16 + 1 + 3 + 80 = 108 with no padding anywhere.
    uint32_t size;  // sizeof(BtsdkAppExtSPPAttr)
    BTSVCHDL service;
    BtsdkUuid uuid;
    uint8_t channel;
    // Fills the bytes after channel up to offset 28, so the layout needs no compiler padding.
    uint8_t reserved[3];
    char name[BTSDK_SERVICE_NAME_LENGTH];
} BtsdkAppExtSPPAttr;

// Filled by Btsdk_RefreshRemoteServiceAttributes, Btsdk_EnumRemoteService and
// Btsdk_GetServerAttributes, and read by Btsdk_UpdateServerAttributes. With natural alignment,
// service_class sits at 16, channel at 18 and name at 19 to 98, padded to 100 bytes.
typedef struct BtsdkRemoteServiceAttr {
    BtsdkUuid uuid;
    uint16_t service_class;
    uint8_t channel;  // 0 when the service has no RFCOMM channel
    char name[BTSDK_SERVICE_NAME_LENGTH];
} BtsdkRemoteServiceAttr;

// Filled by Btsdk_EnumConnection and Btsdk_GetConnectionProperty; with natural alignment, 10 bytes
// of fields are padded to 12.
typedef struct BtsdkConnectionProperty {
    BTDEVHDL device;
    BTSVCHDL service;
    uint16_t service_class;
} BtsdkConnectionProperty;

// Filled by Btsdk_GetShortCutProperty for a handle that Btsdk_GetShortCutByDeviceHandle lists;
// with natural alignment com_port sits at 10 and the record is 12 bytes.
typedef struct BtsdkShortCutProperty {
    BTSHCHDL shortcut;
    BTDEVHDL device;
    uint16_t service_class;
    uint8_t com_port;  // 0 when the shortcut has no serial port
} BtsdkShortCutProperty;

// The 96-byte record (16 + 80, no padding) that BT_StartSPPExService takes; ListenDriver
// zero-initialises it before filling it.
typedef struct BtsdkSPPExServiceRequest {
    BtsdkUuid uuid;
    // ListenDriver copies at most sizeof name - 1 = 79 bytes, so the 80th byte stays zero from the
    // initialisation.
    char name[BTSDK_SERVICE_NAME_LENGTH];
} BtsdkSPPExServiceRequest;

// start_handle to end_handle bound the service's attributes; the record is passed to
// Btsdk_GATTGetCharacteristics and Btsdk_GATTGetIncludedServices and is 20 bytes.
typedef struct BtsdkGattService {
    uint16_t start_handle;
    uint16_t end_handle;
    BtsdkUuid uuid;
} BtsdkGattService;

// Written into an out array of capacity entries by Btsdk_GATTGetCharacteristics, which sets count;
// with natural alignment uuid sits at 7 to 22 and the record is padded to 24 bytes.
typedef struct BtsdkGattCharacteristic {
    uint16_t service_start_handle;
    uint16_t declaration_handle;
    uint16_t value_handle;
    // One byte of property bits, the same width as the properties argument of
    // Btsdk_GATTAddCharacteristic.
    uint8_t properties;
    BtsdkUuid uuid;
} BtsdkGattCharacteristic;

// Written into an out array by Btsdk_GATTGetDescriptors; 20 bytes with no padding.
typedef struct BtsdkGattDescriptor {
    uint16_t characteristic_handle;
    uint16_t handle;
    BtsdkUuid uuid;
} BtsdkGattDescriptor;

// A descriptor's value as the SDK reads and writes it, decoded by its kind.
#define BTSDK_GATT_MAX_HANDLES 32u
// data has room for BTSDK_GATT_MAX_VALUE bytes; length is a uint16_t and so can hold larger
// numbers.
#define BTSDK_GATT_MAX_VALUE 512u
typedef struct BtsdkGattDescriptorValue {
    uint32_t kind;  // 0 extended properties, 1 user description, 2 client and 3 server configuration,
                    // 4 presentation format, 5 aggregate format, 6 any other
    BtsdkUuid uuid;
    // reliable_write and writable_auxiliaries are the two bits of an extended properties
    // descriptor (kind 0), as the Bluetooth standard defines it.
    uint8_t reliable_write;
    uint8_t writable_auxiliaries;
    // notify and indicate are the bits of a client configuration (kind 2); broadcast is the bit of
    // a server configuration (kind 3).
    uint8_t notify;
    uint8_t indicate;
    uint8_t broadcast;
    // format, exponent, name_space, unit and description are the fields of a presentation format
    // descriptor (kind 4) in the standard's order.
    uint8_t format;
    uint8_t exponent;
    uint8_t name_space;
    uint16_t unit;
    uint16_t description;
    // An aggregate format (kind 5) lists handles of presentation format descriptors; handles holds
    // up to BTSDK_GATT_MAX_HANDLES, 32 entries or 64 bytes, at offsets 34 to 97.
    uint16_t handle_count;
    uint16_t handles[BTSDK_GATT_MAX_HANDLES];
    uint16_t length;  // of data: a user description in UTF-8, or any other descriptor's bytes
    // With natural alignment, length sits at 98 and data at 100 to 611, so the record is 612
    // bytes, large enough that the calls take it by pointer.
    uint8_t data[BTSDK_GATT_MAX_VALUE];
} BtsdkGattDescriptorValue;

// A value-changed event of a subscribed characteristic.
typedef void (*BtsdkGattEventHandler)(BTDEVHDL device, uint16_t value_handle, const uint8_t* value, uint16_t length,
                                      uint32_t context);

// Every entry point, in the order the driver looks them up: X(name, result, (parameters)).
#define BTSDK_ENTRY_POINTS(X)                                                                                          \
    X(Btsdk_Init, BTINT32, (void))                                                                                     \
    X(Btsdk_Done, BTINT32, (void))                                                                                     \
    X(Btsdk_IsSDKInitialized, BTINT32, (void))                                                                         \
    X(Btsdk_IsBluetoothReady, BTINT32, (void))                                                                         \
    X(Btsdk_IsBluetoothHardwareExisted, BTINT32, (void))                                                               \
    X(Btsdk_RegisterGetStatusInfoCB4ThirdParty, BTINT32, (BtsdkStatusHandler handler))                                 \
    X(Btsdk_SetStatusInfoFlag, BTINT32, (uint32_t flag))                                                               \
    X(Btsdk_RegisterCallback4ThirdParty, BTINT32, (const BtsdkCallback* callback))                                     \
    X(Btsdk_RegisterCallbackEx, BTINT32, (const BtsdkCallback* callback, uint32_t priority))                           \
    X(Btsdk_GetLocalDeviceAddress, BTINT32, (uint8_t address[6]))                                                      \
    X(Btsdk_GetDiscoveryMode, BTINT32, (uint16_t * mode))                                                              \
    X(Btsdk_GetLocalLMPInfo, BTINT32, (BtsdkLmpInfo * info))                                                           \
    X(Btsdk_GetLocalName, BTINT32, (char* name, uint16_t* length))                                                     \
    X(Btsdk_SetDiscoveryMode, BTINT32, (uint16_t mode))                                                                \
    X(Btsdk_SetLocalName, BTINT32, (const char* name, uint16_t length))                                                \
    X(Btsdk_SetIOCapability, BTINT32, (uint8_t capability))                                                            \
    X(Btsdk_GetLocalDeviceClass, BTINT32, (uint32_t * cod))                                                            \
    X(Btsdk_SetLocalDeviceClass, BTINT32, (uint32_t cod))                                                              \
    X(Btsdk_StartBluetooth, BTINT32, (void))                                                                           \
    X(Btsdk_StopBluetooth, BTINT32, (void))                                                                            \
    X(Btsdk_StartEnumRemoteDevice, BTSDKHANDLE, (uint32_t flag, uint32_t cod))                                         \
    X(Btsdk_EnumRemoteDevice, BTDEVHDL, (BTSDKHANDLE enumeration))                                                     \
    X(Btsdk_EndEnumRemoteDevice, BTINT32, (BTSDKHANDLE enumeration))                                                   \
    X(Btsdk_StartDeviceDiscovery, BTINT32, (uint32_t cod, uint16_t max_devices, uint16_t duration))                    \
    X(Btsdk_StopDeviceDiscovery, BTINT32, (void))                                                                      \
    X(Btsdk_AddRemoteDevice, BTDEVHDL, (const uint8_t address[6]))                                                     \
    X(Btsdk_GetRemoteDeviceHandle, BTDEVHDL, (const uint8_t address[6]))                                               \
    X(Btsdk_GetRemoteDeviceAddress, BTINT32, (BTDEVHDL device, uint8_t address[6]))                                    \
    X(Btsdk_GetRemoteDeviceClass, BTINT32, (BTDEVHDL device, uint32_t * cod))                                          \
    X(Btsdk_GetRemoteDeviceType, BTINT32, (BTDEVHDL device, uint32_t * type))                                          \
    X(Btsdk_GetRemoteDeviceName, BTINT32, (BTDEVHDL device, char* name, uint16_t* length))                             \
    X(Btsdk_GetRemoteRSSI, BTINT32, (BTDEVHDL device, int8_t * rssi))                                                  \
    X(Btsdk_GetRemoteDeviceAddressType, BTINT32, (BTDEVHDL device, uint8_t * type))                                    \
    X(Btsdk_UpdateRemoteDeviceName, BTINT32, (BTDEVHDL device, char* name, uint16_t* length))                          \
    X(Btsdk_IsDevicePaired, BTINT32, (BTDEVHDL device, uint8_t * paired))                                              \
    X(Btsdk_IsDeviceConnected, BTINT32, (BTDEVHDL device, uint8_t * connected))                                        \
    X(Btsdk_SearchAppExtSPPService, BTINT32, (BTDEVHDL device, BtsdkAppExtSPPAttr * services, uint32_t * count))       \
    X(Btsdk_BrowseRemoteServicesEx, BTINT32,                                                                           \
      (BTDEVHDL device, const BtsdkUuid* pattern, uint32_t pattern_count, BTSVCHDL* services, uint32_t* count))        \
    X(Btsdk_RefreshRemoteServiceAttributes, BTINT32, (BTSVCHDL service, BtsdkRemoteServiceAttr * attributes))          \
    X(Btsdk_BrowseRemoteServices, BTINT32, (BTDEVHDL device, BTSVCHDL * *services, uint32_t * count))                  \
    X(Btsdk_EnumRemoteService, BTSVCHDL, (BTSDKHANDLE enumeration, BtsdkRemoteServiceAttr * attributes))               \
    X(Btsdk_EndEnumRemoteService, BTINT32, (BTSDKHANDLE enumeration))                                                  \
    X(Btsdk_StartEnumRemoteService, BTSDKHANDLE, (BTDEVHDL device))                                                    \
    X(Btsdk_PairDevice, BTINT32, (BTDEVHDL device))                                                                    \
    X(Btsdk_UnPairDevice, BTINT32, (BTDEVHDL device))                                                                  \
    X(Btsdk_IOCapReqReply, BTINT32,                                                                                    \
      (BTDEVHDL device, uint8_t io_capability, uint8_t oob_present, uint8_t authentication_requirements))              \
    X(Btsdk_IOCapReqReject, BTINT32, (BTDEVHDL device, uint8_t reason))                                                \
    X(Btsdk_UsrCfmReqReply, BTINT32, (BTDEVHDL device, uint8_t accept))                                                \
    X(Btsdk_PasskeyReqReply, BTINT32, (BTDEVHDL device, uint32_t passkey))                                             \
    X(Btsdk_PinCodeReply, BTINT32, (BTDEVHDL device, const uint8_t* pin, uint16_t length))                             \
    X(Btsdk_RemOOBDataReqReply, BTINT32, (BTDEVHDL device, const uint8_t hash[16], const uint8_t randomizer[16]))      \
    X(Btsdk_ConnectAppExtSPPService, BTINT32, (BTDEVHDL device, BtsdkAppExtSPPAttr * request, BTCONNHDL * connection)) \
    X(Btsdk_Disconnect, BTINT32, (BTCONNHDL connection))                                                               \
    X(Btsdk_GetAvailableExtSPPCOMPort, uint8_t, (uint8_t flag))                                                        \
    X(Btsdk_ConnectEx, BTINT32, (BTDEVHDL device, uint16_t service_class, uint32_t parameter, BTCONNHDL * connection)) \
    X(Btsdk_StartEnumLocalServer, BTSDKHANDLE, (void))                                                                 \
    X(Btsdk_EnumLocalServer, BTSVCHDL, (BTSDKHANDLE enumeration))                                                      \
    X(Btsdk_EndEnumLocalServer, BTINT32, (BTSDKHANDLE enumeration))                                                    \
    X(Btsdk_GetServerStatus, BTINT32, (BTSVCHDL server, uint16_t * status))                                            \
    X(Btsdk_StopServer, BTINT32, (BTSVCHDL server))                                                                    \
    X(Btsdk_UpdateServerAttributes, BTINT32, (BTSVCHDL server, const BtsdkRemoteServiceAttr* attributes))              \
    X(Btsdk_GetServerAttributes, BTINT32, (BTSVCHDL server, BtsdkRemoteServiceAttr * attributes))                      \
    X(Btsdk_StartServer, BTINT32, (BTSVCHDL server))                                                                   \
    X(Btsdk_StartEnumConnection, BTSDKHANDLE, (void))                                                                  \
    X(Btsdk_EnumConnection, BTCONNHDL, (BTSDKHANDLE enumeration, BtsdkConnectionProperty * property))                  \
    X(Btsdk_EndEnumConnection, BTINT32, (BTSDKHANDLE enumeration))                                                     \
    X(Btsdk_GetConnectionProperty, BTINT32, (BTCONNHDL connection, BtsdkConnectionProperty * property))                \
    X(Btsdk_ExecuteHCICommandEx, BTINT32,                                                                              \
      (uint32_t opcode, uint8_t parameter_length, const uint8_t* parameters, uint8_t result_length, uint8_t* result))  \
    X(Btsdk_GATTCloseSession, BTINT32, (BTDEVHDL device, uint32_t flags))                                              \
    X(Btsdk_GATTGetCharacteristics, BTINT32,                                                                           \
      (BTDEVHDL device, const BtsdkGattService* service, uint16_t capacity, BtsdkGattCharacteristic* out,              \
       uint16_t* count, uint32_t flags))                                                                               \
    X(Btsdk_GATTGetCharacteristicValue, BTINT32,                                                                       \
      (BTDEVHDL device, uint16_t value_handle, uint16_t capacity, uint8_t * value, uint16_t * length, uint32_t flags)) \
    X(Btsdk_GATTGetDescriptors, BTINT32,                                                                               \
      (BTDEVHDL device, uint16_t characteristic_handle, uint16_t capacity, BtsdkGattDescriptor * out,                  \
       uint16_t * count, uint32_t flags))                                                                              \
    X(Btsdk_GATTGetDescriptorValue, BTINT32,                                                                           \
      (BTDEVHDL device, uint16_t handle, BtsdkGattDescriptorValue * value, uint32_t flags))                            \
    X(Btsdk_GATTGetIncludedServices, BTINT32,                                                                          \
      (BTDEVHDL device, const BtsdkGattService* service, uint16_t capacity, BtsdkGattService* out, uint16_t* count,    \
       uint32_t flags))                                                                                                \
    X(Btsdk_GATTGetServices, BTINT32,                                                                                  \
      (BTDEVHDL device, uint16_t capacity, BtsdkGattService * out, uint16_t * count, uint32_t flags))                  \
    X(Btsdk_GATTSetCharacteristicValue, BTINT32,                                                                       \
      (BTDEVHDL device, uint16_t value_handle, const uint8_t* value, uint16_t length, uint32_t flags))                 \
    X(Btsdk_GATTSetDescriptorValue, BTINT32,                                                                           \
      (BTDEVHDL device, uint16_t handle, const BtsdkGattDescriptorValue* value, uint32_t flags))                       \
    X(Btsdk_GATTAbortReliableWrite, BTINT32, (BTDEVHDL device))                                                        \
    X(Btsdk_GATTBeginReliableWrite, BTINT32, (BTDEVHDL device))                                                        \
    X(Btsdk_GATTEndReliableWrite, BTINT32, (BTDEVHDL device))                                                          \
    X(Btsdk_GATTRegisterEvent, BTINT32,                                                                                \
      (BTDEVHDL device, uint32_t kind, uint16_t value_handle, BtsdkGattEventHandler handler, uint32_t context,         \
       uint32_t * event))                                                                                              \
    X(Btsdk_GATTUnregisterEvent, BTINT32, (BTDEVHDL device, uint32_t event))                                           \
    X(Btsdk_LESetScanEnable, BTINT32, (uint8_t enable, uint8_t kind))                                                  \
    X(Btsdk_GATTRegisterServerEx, BTINT32, (uint32_t * server))                                                        \
    X(Btsdk_GATTUnregisterServer, BTINT32, (uint32_t server))                                                          \
    X(Btsdk_GATTCreateService, BTINT32, (uint32_t server, const BtsdkUuid* uuid, uint16_t* service))                   \
    X(Btsdk_GATTAddCharacteristic, BTINT32,                                                                            \
      (uint16_t service, const BtsdkUuid* uuid, uint8_t properties, uint16_t* handle))                                 \
    X(Btsdk_GATTAddDescriptor, BTINT32, (uint16_t service, const BtsdkUuid* uuid, uint16_t* handle))                   \
    X(Btsdk_GATTAddInclude, BTINT32, (uint16_t service, uint16_t included))                                            \
    X(Btsdk_GATTAddService, BTINT32, (uint16_t service))                                                               \
    X(Btsdk_GATTRemoveService, BTINT32, (uint16_t service))                                                            \
    X(Btsdk_GATTSendResponse, BTINT32, (uint32_t request, uint8_t status, const uint8_t* value, uint16_t length))      \
    X(Btsdk_GATTChangeDescriptorValue, BTINT32, (uint16_t handle, const uint8_t* value, uint16_t length))              \
    X(Btsdk_GATTNotifyCharacteristicChanged, BTINT32,                                                                  \
      (BTDEVHDL device, uint16_t handle, const uint8_t* value, uint16_t length, uint8_t confirm))                      \
    X(Btsdk_LESetAdvertisingEnable, BTINT32, (uint8_t enable))                                                         \
    X(Btsdk_GetShortCutByDeviceHandle, BTINT32, (BTDEVHDL device, BTSHCHDL * shortcuts, uint32_t * count))             \
    X(Btsdk_GetShortCutProperty, BTINT32, (BTSHCHDL shortcut, BtsdkShortCutProperty * property))                       \
    X(Btsdk_Hid_ClntUnPluggedDev, BTINT32, (BTDEVHDL device))                                                          \
    X(Btsdk_MallocMemory, void*, (uint32_t size))                                                                      \
    X(Btsdk_FreeMemory, void, (void* memory))

// The second library's entry points.
#define BTFUNC_ENTRY_POINTS(X)                                                                                    \
    X(BT_StartSPPExService, BTINT32, (BtsdkSPPExServiceRequest * request, BTSVCHDL * server, uint8_t * com_port)) \
    X(BT_StopSPPExService, BTINT32, (BTSVCHDL server))

// The parameters come as one parenthesised list, which cannot be put in parentheses again.
#define BTSDK_DECLARE_POINTER_TYPE(name, result, parameters) \
    typedef result(*name##_Fn) parameters;  // NOLINT(bugprone-macro-parentheses)
// Each X(name, result, (parameters)) becomes typedef result(*name_Fn) parameters;, for example
// typedef BTINT32(*Btsdk_Init_Fn)(void);, giving one pointer type per table entry; the #undef
// below frees the helper's name again.
BTSDK_ENTRY_POINTS(BTSDK_DECLARE_POINTER_TYPE)
BTFUNC_ENTRY_POINTS(BTSDK_DECLARE_POINTER_TYPE)
#undef BTSDK_DECLARE_POINTER_TYPE

#ifdef __cplusplus
}
#endif
