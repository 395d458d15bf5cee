// A stand-in for the BlueSoleil SDK's second library, which publishes serial port services.

#include "drivers/bluesoleil/bluesoleil_sdk.h"

extern "C" {
#define FAKE_DECLARE_ENTRY(name, result, parameters) __attribute__((visibility("default"))) result name parameters;
BTFUNC_ENTRY_POINTS(FAKE_DECLARE_ENTRY)
#undef FAKE_DECLARE_ENTRY

BTINT32 BT_StartSPPExService(BtsdkSPPExServiceRequest*, BTSVCHDL* server, uint8_t* com_port) {
    *server = BTSDK_INVALID_HANDLE;
    *com_port = 0;
    return 776;
}

BTINT32 BT_StopSPPExService(BTSVCHDL) {
    return BTSDK_OK;
}
}
