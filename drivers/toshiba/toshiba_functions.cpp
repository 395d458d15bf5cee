/*
 * Holds the process's one table of vendor library entry points and fills it by name from a loaded
 * library. The table starts value-initialized, so each entry is null until LoadToshibaFunctions
 * looks it up, and ClearToshibaFunctions puts it back in that state. Callers reach the entries
 * through ToshibaFunctions. ToshibaCall turns a null entry into kToshibaMissingEntryPoint instead
 * of calling it. The table keeps only function pointers and no hold on the library, so loading
 * must come before any call through it, and clearing goes with unloading the library.
 */
#include "drivers/toshiba/toshiba_functions.h"

namespace zorBluetooth {
namespace {

// Namespace-scope and value-initialized, so every entry is null before the first load and again
// after ClearToshibaFunctions.
zorToshibaFunctions table{};

// Function is deduced from the entry itself, so the symbol is cast to that field's exact pointer
// type. BtGetRemoteName and BtDiscoverRemoteName share one type but are still looked up under
// their own names. Whatever Symbol returns is stored unchanged.
template <typename Function>
void Fill(const platform::DynamicLibrary& library, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(library.Symbol(name));
}

}  // namespace

// Returns the live table rather than a copy, so entries read through it change when the table is
// loaded or cleared.
zorToshibaFunctions& ToshibaFunctions() noexcept {
    return table;
}

// Looks up each entry by its exported name and overwrites it, so a second call simply refills the
// table. It does not check for or report entries that came back null; ToshibaCall deals with those
// when they are called.
void LoadToshibaFunctions(const platform::DynamicLibrary& library) {
    Fill(library, "BtOpenAPI", table.BtOpenAPI);
    Fill(library, "BtCloseAPI", table.BtCloseAPI);
    Fill(library, "BtExecBtMng", table.BtExecBtMng);
    Fill(library, "BtNotifyEvent", table.BtNotifyEvent);
    Fill(library, "BtGetLocalInfo2", table.BtGetLocalInfo2);
    Fill(library, "BtGetConnectabilityMode", table.BtGetConnectabilityMode);
    Fill(library, "BtSetConnectabilityMode", table.BtSetConnectabilityMode);
    Fill(library, "BtGetDiscoverabilityMode", table.BtGetDiscoverabilityMode);
    Fill(library, "BtSetDiscoverabilityMode", table.BtSetDiscoverabilityMode);
    Fill(library, "BtGetLocalDeviceName", table.BtGetLocalDeviceName);
    Fill(library, "BtSetLocalDeviceName", table.BtSetLocalDeviceName);
    Fill(library, "BtGetClassOfDevice", table.BtGetClassOfDevice);
    Fill(library, "BtSetClassOfDevice", table.BtSetClassOfDevice);
    Fill(library, "BtDiscoverRemoteDevice2", table.BtDiscoverRemoteDevice2);
    Fill(library, "BtCancelDiscoverRemoteDevice", table.BtCancelDiscoverRemoteDevice);
    Fill(library, "BtGetRemoteDeviceList2", table.BtGetRemoteDeviceList2);
    Fill(library, "BtGetRemoteClassOfDevice", table.BtGetRemoteClassOfDevice);
    Fill(library, "BtGetRemoteName", table.BtGetRemoteName);
    Fill(library, "BtDiscoverRemoteName", table.BtDiscoverRemoteName);
    Fill(library, "BtGetConnectedDeviceList2", table.BtGetConnectedDeviceList2);
    Fill(library, "BtGetCIDList2", table.BtGetCIDList2);
    Fill(library, "BtGetRSSI", table.BtGetRSSI);
    Fill(library, "BtGetConnectionHandle", table.BtGetConnectionHandle);
    Fill(library, "BtDeleteLinkKey", table.BtDeleteLinkKey);
    Fill(library, "BtSetSimplePairingMode", table.BtSetSimplePairingMode);
    Fill(library, "BtGetSimplePairingMode", table.BtGetSimplePairingMode);
    Fill(library, "BtGetRemoteSimplePairingMode", table.BtGetRemoteSimplePairingMode);
    Fill(library, "BtSetIOCapabilityResponse", table.BtSetIOCapabilityResponse);
    Fill(library, "BtSetAutoReplyPinCode", table.BtSetAutoReplyPinCode);
    Fill(library, "BtClearAutoReplyPinCode", table.BtClearAutoReplyPinCode);
    Fill(library, "BtConnect", table.BtConnect);
    Fill(library, "BtDisconnect", table.BtDisconnect);
    Fill(library, "BtSendData", table.BtSendData);
    Fill(library, "BtRecvData", table.BtRecvData);
    Fill(library, "BtNotify", table.BtNotify);
    Fill(library, "BtCancelNotify", table.BtCancelNotify);
    Fill(library, "BtMakeServiceSearchPattern2", table.BtMakeServiceSearchPattern2);
    Fill(library, "BtMakeAttributeIDList2", table.BtMakeAttributeIDList2);
    Fill(library, "BtConnectSDP", table.BtConnectSDP);
    Fill(library, "BtDisconnectSDP", table.BtDisconnectSDP);
    Fill(library, "BtServiceSearchAttribute2", table.BtServiceSearchAttribute2);
    Fill(library, "BtAnalyzeServiceAttributeLists2", table.BtAnalyzeServiceAttributeLists2);
    Fill(library, "BtFreePBTANALYZEDATTRLIST2", table.BtFreePBTANALYZEDATTRLIST2);
    Fill(library, "BtAnalyzeProtocolParameter2", table.BtAnalyzeProtocolParameter2);
    Fill(library, "BtCreateCOMM", table.BtCreateCOMM);
    Fill(library, "BtDestroyCOMM", table.BtDestroyCOMM);
    Fill(library, "BtConnectCOMM2", table.BtConnectCOMM2);
    Fill(library, "BtDisconnectCOMM", table.BtDisconnectCOMM);
    Fill(library, "BtNotifyCOMM", table.BtNotifyCOMM);
    Fill(library, "BtAssignSCN", table.BtAssignSCN);
    Fill(library, "BtFreeSCN", table.BtFreeSCN);
    Fill(library, "BtAddServiceRecord", table.BtAddServiceRecord);
    Fill(library, "BtRemoveServiceRecord", table.BtRemoveServiceRecord);
    Fill(library, "BtMemAlloc", table.BtMemAlloc);
    Fill(library, "BtMemFree", table.BtMemFree);
    Fill(library, "BtSetPowerSwitch", table.BtSetPowerSwitch);
    Fill(library, "BtSetAutoConnectCOMMInfo", table.BtSetAutoConnectCOMMInfo);
    Fill(library, "BtGetAutoConnectCOMMInfoList", table.BtGetAutoConnectCOMMInfoList);
    Fill(library, "BtSetAutoConnectCOMMState", table.BtSetAutoConnectCOMMState);
    Fill(library, "BtGetCOMMInfoList2", table.BtGetCOMMInfoList2);
}

// Resets all entries to null, after which ToshibaCall answers kToshibaMissingEntryPoint without
// calling anything. The radio does this in UnloadApi and unloads the library itself in
// FreeLibraries.
void ClearToshibaFunctions() noexcept {
    table = {};
}

}  // namespace zorBluetooth
