#pragma once

// The keys under which the text files give each language's texts.
namespace vondrel::textkey {

inline constexpr char kRegisteredDevice[] = "BT_RegisteredDevice";
inline constexpr char kIpcError[] = "BT_IPCError";
inline constexpr char kDongleError[] = "BT_BTDongleError";
inline constexpr char kDevicePowerCheck[] = "BT_DevicePowerCheck";
inline constexpr char kRestartProgram[] = "BT_RestartProgram";
inline constexpr char kConnectComplete[] = "BT_ConnectComplete";
inline constexpr char kDisconnect[] = "BT_DisConnect";
inline constexpr char kDontUseChargingState[] = "BT_DontUseChargingState";
inline constexpr char kNewVersionSelect[] = "BT_NewVersionSelect";
inline constexpr char kAddDevice[] = "BT_AddDevice";
inline constexpr char kDeviceSearchSelect[] = "BT_DeviceSearchSelect";
inline constexpr char kConnectCheck[] = "BT_ConnectCheck";
inline constexpr char kSelectDevice[] = "BT_SelectDevice";

}  // namespace vondrel::textkey
