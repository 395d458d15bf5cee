#pragma once

#include <cstdint>

#include "drivers/toshiba/toshiba_api.h"
#include "platform/dynamic_library.h"

namespace zorBluetooth {

// The vendor library's entry points, in the order they are looked up; null where the library
// lacks one. One table serves the process, filled while the radio opens and emptied as it closes.
struct zorToshibaFunctions {
    TosBtOpenAPI BtOpenAPI;
    TosBtCloseAPI BtCloseAPI;
    TosBtExecBtMng BtExecBtMng;
    TosBtNotifyEvent BtNotifyEvent;
    TosBtGetLocalInfo2 BtGetLocalInfo2;
    TosBtGetMode BtGetConnectabilityMode;
    TosBtSetMode BtSetConnectabilityMode;
    TosBtGetMode BtGetDiscoverabilityMode;
    TosBtSetMode BtSetDiscoverabilityMode;
    TosBtGetLocalDeviceName BtGetLocalDeviceName;
    TosBtSetLocalDeviceName BtSetLocalDeviceName;
    TosBtGetClassOfDevice BtGetClassOfDevice;
    TosBtSetClassOfDevice BtSetClassOfDevice;
    TosBtDiscoverRemoteDevice2 BtDiscoverRemoteDevice2;
    TosBtCancelDiscoverRemoteDevice BtCancelDiscoverRemoteDevice;
    TosBtGetDeviceList2 BtGetRemoteDeviceList2;
    TosBtGetRemoteClassOfDevice BtGetRemoteClassOfDevice;
    TosBtGetRemoteName BtGetRemoteName;
    TosBtGetRemoteName BtDiscoverRemoteName;
    TosBtGetDeviceList2 BtGetConnectedDeviceList2;
    TosBtGetCIDList2 BtGetCIDList2;
    TosBtGetRSSI BtGetRSSI;
    TosBtGetConnectionHandle BtGetConnectionHandle;
    TosBtAddressCall BtDeleteLinkKey;
    TosBtSetMode BtSetSimplePairingMode;
    TosBtGetMode BtGetSimplePairingMode;
    TosBtGetRemoteSimplePairingMode BtGetRemoteSimplePairingMode;
    TosBtSetIOCapabilityResponse BtSetIOCapabilityResponse;
    TosBtSetAutoReplyPinCode BtSetAutoReplyPinCode;
    TosBtAddressCall BtClearAutoReplyPinCode;
    TosBtConnect BtConnect;
    TosBtDisconnect BtDisconnect;
    TosBtSendData BtSendData;
    TosBtRecvData BtRecvData;
    TosBtNotify BtNotify;
    TosBtCancelNotify BtCancelNotify;
    TosBtMakeServiceSearchPattern2 BtMakeServiceSearchPattern2;
    TosBtMakeAttributeIDList2 BtMakeAttributeIDList2;
    TosBtConnectSDP BtConnectSDP;
    TosBtDisconnectSDP BtDisconnectSDP;
    TosBtServiceSearchAttribute2 BtServiceSearchAttribute2;
    TosBtAnalyzeServiceAttributeLists2 BtAnalyzeServiceAttributeLists2;
    TosBtFreeAnalyzedAttributes BtFreePBTANALYZEDATTRLIST2;
    TosBtAnalyzeProtocolParameter2 BtAnalyzeProtocolParameter2;
    TosBtCreateCOMM BtCreateCOMM;
    TosBtDestroyCOMM BtDestroyCOMM;
    TosBtConnectCOMM2 BtConnectCOMM2;
    TosBtDisconnectCOMM BtDisconnectCOMM;
    TosBtNotifyCOMM BtNotifyCOMM;
    TosBtAssignSCN BtAssignSCN;
    TosBtFreeSCN BtFreeSCN;
    TosBtAddServiceRecord BtAddServiceRecord;
    TosBtRemoveServiceRecord BtRemoveServiceRecord;
    TosBtMemAlloc BtMemAlloc;
    TosBtMemFree BtMemFree;
    TosBtSetMode BtSetPowerSwitch;
    TosBtSetAutoConnectCOMMInfo BtSetAutoConnectCOMMInfo;
    TosBtGetAutoConnectCOMMInfoList BtGetAutoConnectCOMMInfoList;
    TosBtSetAutoConnectCOMMState BtSetAutoConnectCOMMState;
    TosBtGetCOMMInfoList2 BtGetCOMMInfoList2;
};

// The library's status for an entry point it lacks.
inline constexpr std::int32_t kToshibaMissingEntryPoint = -0xFFFF;

// The process's table.
zorToshibaFunctions& ToshibaFunctions() noexcept;
// Fills every entry from `library`, in the library's documented order.
void LoadToshibaFunctions(const platform::DynamicLibrary& library);
void ClearToshibaFunctions() noexcept;

// A call's outcome as its status says: a refusal that left no status counts as an unknown one.
inline std::int32_t ToshibaStatus(TosBtBool accepted, std::int32_t status) noexcept {
    return accepted == 0 && status == 0 ? -1 : status;
}

// Calls an entry point whose status variable comes last and returns the status; a missing entry
// point gives kToshibaMissingEntryPoint.
template <typename Function, typename... Args>
std::int32_t ToshibaCall(Function function, Args... args) {
    if (function == nullptr) return kToshibaMissingEntryPoint;
    std::int32_t status = 0;
    const TosBtBool accepted = function(args..., &status);
    return ToshibaStatus(accepted, status);
}

}  // namespace zorBluetooth
