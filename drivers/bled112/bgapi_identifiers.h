/*
 * Numbers the dongle's commands and events as class id × 256 + id, so 0x0603 is class 6, id 3.
 * Command and event numbers overlap, as with 0x0300 (disconnect command and connection-status
 * event) and 0x0006. A number therefore means nothing without the header's event bit, which picks
 * between the two tables.
 */
#pragma once

#include <cstdint>

namespace zorBluetooth {

// Class id × 256 + command or event id.

inline constexpr std::uint16_t kBgapiSystemHello = 0x0001;
// Class 0 holds the system commands.
inline constexpr std::uint16_t kBgapiSystemAddressGet = 0x0002;
inline constexpr std::uint16_t kBgapiSystemGetConnections = 0x0006;
inline constexpr std::uint16_t kBgapiSystemGetInfo = 0x0008;
// Class 3 holds the connection commands.
inline constexpr std::uint16_t kBgapiConnectionDisconnect = 0x0300;
inline constexpr std::uint16_t kBgapiConnectionGetRssi = 0x0301;
inline constexpr std::uint16_t kBgapiConnectionUpdate = 0x0302;
// Class 4 holds the attribute-client commands; 0x0405 here is also the attribute-value event.
inline constexpr std::uint16_t kBgapiAttClientReadByGroupType = 0x0401;
inline constexpr std::uint16_t kBgapiAttClientReadByType = 0x0402;
inline constexpr std::uint16_t kBgapiAttClientFindInformation = 0x0403;
inline constexpr std::uint16_t kBgapiAttClientReadByHandle = 0x0404;
inline constexpr std::uint16_t kBgapiAttClientAttributeWrite = 0x0405;
inline constexpr std::uint16_t kBgapiAttClientWriteCommand = 0x0406;
inline constexpr std::uint16_t kBgapiAttClientIndicateConfirm = 0x0407;
inline constexpr std::uint16_t kBgapiAttClientReadLong = 0x0408;
inline constexpr std::uint16_t kBgapiAttClientPrepareWrite = 0x0409;
inline constexpr std::uint16_t kBgapiAttClientExecuteWrite = 0x040A;
// Class 5 holds the security-manager commands.
inline constexpr std::uint16_t kBgapiSmEncryptStart = 0x0500;
inline constexpr std::uint16_t kBgapiSmSetBondableMode = 0x0501;
inline constexpr std::uint16_t kBgapiSmDeleteBonding = 0x0502;
inline constexpr std::uint16_t kBgapiSmSetParameters = 0x0503;
inline constexpr std::uint16_t kBgapiSmPasskeyEntry = 0x0504;
inline constexpr std::uint16_t kBgapiSmSetOobData = 0x0506;
// Class 6 holds the GAP commands.
inline constexpr std::uint16_t kBgapiGapSetMode = 0x0601;
inline constexpr std::uint16_t kBgapiGapDiscover = 0x0602;
inline constexpr std::uint16_t kBgapiGapConnectDirect = 0x0603;
inline constexpr std::uint16_t kBgapiGapEndProcedure = 0x0604;
inline constexpr std::uint16_t kBgapiGapSetScanParameters = 0x0607;
inline constexpr std::uint16_t kBgapiGapSetAdvParameters = 0x0608;
inline constexpr std::uint16_t kBgapiGapSetAdvData = 0x0609;

// Event numbers start here and share values with the commands above. For example, 0x0006 is also
// the get-connections command, so BgapiIsEvent must be checked before looking a number up.
inline constexpr std::uint16_t kBgapiEvtSystemProtocolError = 0x0006;
inline constexpr std::uint16_t kBgapiEvtConnectionStatus = 0x0300;
inline constexpr std::uint16_t kBgapiEvtConnectionVersionInd = 0x0301;
inline constexpr std::uint16_t kBgapiEvtConnectionFeatureInd = 0x0302;
inline constexpr std::uint16_t kBgapiEvtConnectionDisconnected = 0x0304;
// This is the same value as the read-by-group-type command; only the event bit distinguishes them.
inline constexpr std::uint16_t kBgapiEvtAttClientProcedureCompleted = 0x0401;
inline constexpr std::uint16_t kBgapiEvtAttClientGroupFound = 0x0402;
inline constexpr std::uint16_t kBgapiEvtAttClientFindInformationFound = 0x0404;
inline constexpr std::uint16_t kBgapiEvtAttClientAttributeValue = 0x0405;
inline constexpr std::uint16_t kBgapiEvtSmBondingFail = 0x0501;
inline constexpr std::uint16_t kBgapiEvtSmPasskeyDisplay = 0x0502;
inline constexpr std::uint16_t kBgapiEvtSmPasskeyRequest = 0x0503;
// The scan-response event shares 0x0600 with no command listed above.
inline constexpr std::uint16_t kBgapiEvtGapScanResponse = 0x0600;

}  // namespace zorBluetooth
