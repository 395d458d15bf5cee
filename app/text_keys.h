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

// The captions drawn into the picture buttons, also their accessible names.
inline constexpr char kButtonRegister[] = "BT_ButtonRegister";
inline constexpr char kButtonConnect[] = "BT_ButtonConnect";
inline constexpr char kButtonDisconnect[] = "BT_ButtonDisconnect";
inline constexpr char kButtonAdd[] = "BT_ButtonAdd";
inline constexpr char kButtonCancel[] = "BT_ButtonCancel";

// The status picture in words, for its tooltip and screen readers. kStatusRecordsPerSecond holds
// "%1" where the number goes.
inline constexpr char kStatusBatteryGood[] = "BT_StatusBatteryGood";
inline constexpr char kStatusBatteryMedium[] = "BT_StatusBatteryMedium";
inline constexpr char kStatusBatteryLow[] = "BT_StatusBatteryLow";
inline constexpr char kStatusBatteryFull[] = "BT_StatusBatteryFull";
inline constexpr char kStatusBatteryMostlyFull[] = "BT_StatusBatteryMostlyFull";
inline constexpr char kStatusBatteryHalfFull[] = "BT_StatusBatteryHalfFull";
inline constexpr char kStatusCharging[] = "BT_StatusCharging";
inline constexpr char kStatusNoDevice[] = "BT_StatusNoDevice";
inline constexpr char kStatusRecordsPerSecond[] = "BT_StatusRecordsPerSecond";
inline constexpr char kStatusReaderConnected[] = "BT_StatusReaderConnected";
inline constexpr char kStatusNoReader[] = "BT_StatusNoReader";
// The link in words before the picture's; kStatusConnectedBattery and kStatusBatteryClass hold "%1".
inline constexpr char kStatusConnecting[] = "BT_StatusConnecting";
inline constexpr char kStatusConnected[] = "BT_StatusConnected";
inline constexpr char kStatusConnectedBattery[] = "BT_StatusConnectedBattery";
inline constexpr char kStatusBatteryClass[] = "BT_StatusBatteryClass";

}  // namespace vondrel::textkey
