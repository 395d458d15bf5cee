/*
 * Fixed identifiers, result codes, flags and size limits shared by the simulated BLED112 dongle's
 * message handling. A command identifier is the class times 256 plus the command, so
 * kGapConnectDirect 0x0603 is class 6, command 3. Events use a separate table in which the same
 * numbers recur.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// BGAPI identifiers (class * 256 + command or event) and the dongle's result codes.
namespace bled112sim::bgapi {

// Commands and responses share these identifiers, since a response carries the identifier of the
// command it answers.
inline constexpr uint16_t kSystemHello = 0x0001;
inline constexpr uint16_t kSystemAddressGet = 0x0002;
inline constexpr uint16_t kSystemGetConnections = 0x0006;
inline constexpr uint16_t kSystemGetInfo = 0x0008;
inline constexpr uint16_t kConnectionDisconnect = 0x0300;
inline constexpr uint16_t kConnectionGetRssi = 0x0301;
inline constexpr uint16_t kConnectionUpdate = 0x0302;
inline constexpr uint16_t kAttclientReadByGroupType = 0x0401;
inline constexpr uint16_t kAttclientReadByType = 0x0402;
inline constexpr uint16_t kAttclientFindInformation = 0x0403;
inline constexpr uint16_t kAttclientReadByHandle = 0x0404;
inline constexpr uint16_t kAttclientAttributeWrite = 0x0405;
inline constexpr uint16_t kAttclientWriteCommand = 0x0406;
inline constexpr uint16_t kAttclientIndicateConfirm = 0x0407;
inline constexpr uint16_t kAttclientReadLong = 0x0408;
inline constexpr uint16_t kAttclientPrepareWrite = 0x0409;
inline constexpr uint16_t kAttclientExecuteWrite = 0x040A;
inline constexpr uint16_t kSmEncryptStart = 0x0500;
inline constexpr uint16_t kSmSetBondableMode = 0x0501;
inline constexpr uint16_t kSmDeleteBonding = 0x0502;
inline constexpr uint16_t kSmSetParameters = 0x0503;
inline constexpr uint16_t kSmPasskeyEntry = 0x0504;
inline constexpr uint16_t kSmSetOobData = 0x0506;
inline constexpr uint16_t kGapSetMode = 0x0601;
inline constexpr uint16_t kGapDiscover = 0x0602;
inline constexpr uint16_t kGapConnectDirect = 0x0603;
inline constexpr uint16_t kGapEndProcedure = 0x0604;
inline constexpr uint16_t kGapSetScanParameters = 0x0607;
inline constexpr uint16_t kGapSetAdvParameters = 0x0608;
inline constexpr uint16_t kGapSetAdvData = 0x0609;

// The event numbers overlap the command numbers (0x0300 is both kConnectionDisconnect and
// kEvtConnectionStatus), so the message kind decides which table applies.
inline constexpr uint16_t kEvtSystemProtocolError = 0x0006;
inline constexpr uint16_t kEvtConnectionStatus = 0x0300;
inline constexpr uint16_t kEvtConnectionDisconnected = 0x0304;
inline constexpr uint16_t kEvtAttclientProcedureCompleted = 0x0401;
inline constexpr uint16_t kEvtAttclientGroupFound = 0x0402;
inline constexpr uint16_t kEvtAttclientFindInformationFound = 0x0404;
inline constexpr uint16_t kEvtAttclientAttributeValue = 0x0405;
inline constexpr uint16_t kEvtSmBondingFail = 0x0501;
inline constexpr uint16_t kEvtSmPasskeyDisplay = 0x0502;
inline constexpr uint16_t kEvtSmPasskeyRequest = 0x0503;
inline constexpr uint16_t kEvtGapScanResponse = 0x0600;

// The result codes are grouped by high byte: 0x01 for the dongle's own errors, 0x02 for the link,
// 0x03 for pairing and 0x04 for ATT errors.
inline constexpr uint16_t kSuccess = 0x0000;
inline constexpr uint16_t kInvalidParameter = 0x0180;
inline constexpr uint16_t kWrongState = 0x0181;
inline constexpr uint16_t kCommandNotRecognised = 0x0184;
inline constexpr uint16_t kTimeout = 0x0185;
inline constexpr uint16_t kNotConnected = 0x0186;
inline constexpr uint16_t kOutOfBonds = 0x018B;
inline constexpr uint16_t kConnectionTimeout = 0x0208;
inline constexpr uint16_t kConnectionLimitExceeded = 0x0209;
inline constexpr uint16_t kRemoteUserTerminated = 0x0213;
inline constexpr uint16_t kLocalHostTerminated = 0x0216;
inline constexpr uint16_t kPasskeyEntryFailed = 0x0301;
inline constexpr uint16_t kAuthenticationRequirements = 0x0303;
inline constexpr uint16_t kAttInvalidHandle = 0x0401;
inline constexpr uint16_t kAttReadNotPermitted = 0x0402;
inline constexpr uint16_t kAttWriteNotPermitted = 0x0403;
inline constexpr uint16_t kAttInvalidOffset = 0x0407;
inline constexpr uint16_t kAttPrepareQueueFull = 0x0409;
inline constexpr uint16_t kAttAttributeNotFound = 0x040A;
inline constexpr uint16_t kAttInvalidValueLength = 0x040D;
inline constexpr uint16_t kAttUnsupportedGroupType = 0x0410;

// Connection status flags.
inline constexpr uint8_t kFlagConnected = 0x01;
// The flags are single bits, so one status byte can combine them: connected and encrypted together
// read 0x03.
inline constexpr uint8_t kFlagEncrypted = 0x02;
inline constexpr uint8_t kFlagCompleted = 0x04;
inline constexpr uint8_t kFlagParametersChanged = 0x08;

// Types of an attclient attribute_value event.
inline constexpr uint8_t kValueRead = 0;
// A notification and an indication that needs confirming are told apart by this type byte.
inline constexpr uint8_t kValueNotify = 1;
inline constexpr uint8_t kValueReadByType = 3;
inline constexpr uint8_t kValueReadBlob = 4;
inline constexpr uint8_t kValueIndicateConfirmRequired = 5;

// The dongle's ATT MTU is fixed at 23 bytes.
inline constexpr size_t kMaxNotifyValue = 20;
// A 23-byte MTU leaves 20 bytes after the 3-byte opcode and handle of a notification or write.
inline constexpr size_t kMaxWriteValue = 20;
// A prepared write also carries a 2-byte offset, so 23 - 5 leaves 18.
inline constexpr size_t kMaxPrepareValue = 18;
// A read response spends only its 1-byte opcode, leaving 22.
inline constexpr size_t kMaxReadValue = 22;
// Each read-by-type entry spends a length byte, the opcode and a 2-byte handle, so 23 - 4 leaves
// 19.
inline constexpr size_t kMaxReadByTypeValue = 19;
// 512 bytes is the largest ATT attribute value, reached through long reads and prepared writes.
inline constexpr size_t kMaxAttributeValue = 512;

inline constexpr size_t kHeaderSize = 4;
// 2047 is the largest number 11 bits can hold.
inline constexpr size_t kMaxPayload = 2047;

}  // namespace bled112sim::bgapi
