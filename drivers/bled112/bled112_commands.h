#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "drivers/bled112/bled112_event_parser.h"
#include "framework/common/critical_section.h"
#include "framework/common/sync_event.h"
#include "platform/event.h"

namespace zorBluetooth {

// Byte arrays are kept without their length byte.
struct zorBled112Group {
    std::uint16_t First;
    std::uint16_t Last;
    std::vector<std::uint8_t> Uuid;
};

struct zorBled112Information {
    std::uint16_t Handle;
    std::vector<std::uint8_t> Uuid;
};

struct zorBled112Value {
    std::uint16_t Handle;
    std::vector<std::uint8_t> Value;
};

struct zorBled112ConnectionVersion {
    std::uint8_t Version = 0;
    std::uint16_t CompanyId = 0;
    std::uint16_t SubVersion = 0;
};

// Adds the typed commands of the dongle and the procedures: attribute-client operations whose
// outcome arrives later as events. A procedure holds the command lock until its completion, so
// every other command of the dongle waits for it; a failed line, a protocol error or the end of
// its link ends it. One whose completion does not come within the attribute protocol's
// transaction time-out, or soon after a stop request, fails and ends its link: the peer has broken
// the protocol, and no further procedure runs on that link until it is gone.
//
// Every command returns the transport code when it is not 0, else the dongle's result mapped
// with MapResult (commands without a result field return the transport code). A response
// shorter than its fields gives ZOR_ERR_BAD_NETWORK_RESPONSE. Byte arrays hold at most 255 bytes.
class CzorBled112Commands : public CzorBled112EventParser {
public:
    // The procedure key while no procedure runs.
    static constexpr std::uint32_t kIdleProcedure = 0xDFFFFFFF;
    // The attribute protocol's transaction time-out.
    static constexpr std::uint32_t kProcedureTimeoutMs = 30000;
    // CompleteProcedure's connection that matches any procedure.
    static constexpr std::int32_t kAnyProcedure = -1;

    using CzorBled112EventParser::CzorBled112EventParser;

    // Starts a procedure for `connection` unless one is running already.
    void BeginProcedure(std::uint8_t connection);
    // Completes the running procedure of `connection` (or of any, kAnyProcedure) with `code`: 0,
    // or ZOR_ERR_CONNECTION_NOT_ACTIVE when the procedure belongs to another connection.
    std::int32_t CompleteProcedure(std::int32_t code, std::int32_t connection);
    // Waits for completion, returns the procedure's result and makes the key idle again: the
    // result, ZOR_ERR_TIMEOUT after the procedure time-out, or ZOR_ERR_LOCAL_HOST_TERMINATED when
    // it did not end within kStopGraceMs of a stop request. A procedure on an abandoned
    // link fails at once with ZOR_ERR_CONNECTION_NOT_ACTIVE.
    std::int32_t WaitProcedure();
    // For tests that cannot wait the full transaction time-out.
    void SetProcedureTimeout(std::uint32_t timeoutMs) { procedureTimeoutMs_ = timeoutMs; }

    std::int32_t SystemAddressGet(std::uint64_t& address);
    std::int32_t SystemGetConnections(std::uint8_t& maximum);

    std::int32_t ConnectionDisconnect(std::uint8_t connection);
    std::int32_t ConnectionGetRssi(std::uint8_t connection, std::int8_t& rssi);
    std::int32_t ConnectionUpdate(std::uint8_t connection, std::uint16_t intervalMin, std::uint16_t intervalMax,
                                  std::uint16_t latency, std::uint16_t timeout);

    // Procedures: each ends with the dongle's completion event.
    std::int32_t AttClientReadByGroupType(std::uint8_t connection, std::uint16_t first, std::uint16_t last,
                                          std::span<const std::uint8_t> uuid, std::vector<zorBled112Group>& groups);
    std::int32_t AttClientReadByType(std::uint8_t connection, std::uint16_t first, std::uint16_t last,
                                     std::span<const std::uint8_t> uuid, std::vector<zorBled112Value>& values);
    std::int32_t AttClientFindInformation(std::uint8_t connection, std::uint16_t first, std::uint16_t last,
                                          std::vector<zorBled112Information>& information);
    std::int32_t AttClientReadByHandle(std::uint8_t connection, std::uint16_t handle, zorBled112Value& result);
    std::int32_t AttClientAttributeWrite(std::uint8_t connection, std::uint16_t handle,
                                         std::span<const std::uint8_t> value);
    // The parts of a long value, in arrival order.
    std::int32_t AttClientReadLong(std::uint8_t connection, std::uint16_t handle, std::vector<zorBled112Value>& parts);
    std::int32_t AttClientPrepareWrite(std::uint8_t connection, std::uint16_t handle, std::uint16_t offset,
                                       std::span<const std::uint8_t> part);
    std::int32_t AttClientExecuteWrite(std::uint8_t connection, bool commit);

    std::int32_t AttClientWriteCommand(std::uint8_t connection, std::uint16_t handle,
                                       std::span<const std::uint8_t> value);
    // Does not wait for the response, so an event handler on the reader thread may confirm an
    // indication; the result is the transport code of the write only.
    std::int32_t AttClientIndicateConfirm(std::uint8_t connection);

    std::int32_t SmEncryptStart(std::uint8_t connection, std::uint8_t bonding);
    std::int32_t SmSetBondableMode(std::uint8_t bondable);
    std::int32_t SmDeleteBonding(std::uint8_t bond);
    std::int32_t SmSetParameters(std::uint8_t mitmRequired, std::uint8_t minimumKeySize, std::uint8_t ioCapabilities);
    std::int32_t SmPasskeyEntry(std::uint8_t connection, std::uint32_t passkey);
    std::int32_t SmSetOobData(std::span<const std::uint8_t> data);

    std::int32_t GapSetMode(std::uint8_t discoverable, std::uint8_t connectable);
    std::int32_t GapDiscover(std::uint8_t mode);
    // `addressType` is the framework's (1 public, 2 random, 3 other).
    std::int32_t GapConnectDirect(std::uint64_t address, std::int32_t addressType, std::uint16_t intervalMin,
                                  std::uint16_t intervalMax, std::uint16_t timeout, std::uint16_t latency,
                                  std::uint8_t& connection);
    std::int32_t GapEndProcedure();
    std::int32_t GapSetScanParameters(std::uint16_t interval, std::uint16_t window, std::uint8_t active);
    std::int32_t GapSetAdvParameters(std::uint16_t intervalMin, std::uint16_t intervalMax, std::uint8_t channels);
    std::int32_t GapSetAdvData(std::uint8_t scanResponse, std::span<const std::uint8_t> data);

    // The radio's count of scan users; 1 after the port opened, 0 while closed. Hold CommandLock().
    std::int32_t& ScanCount() { return scanCount_; }

    // What the remote side of a connection last reported.
    zorBled112ConnectionVersion ConnectionVersion();
    std::vector<std::uint8_t> ConnectionFeatures();

protected:
    void FailPendingCommand(std::int32_t code) override;
    bool ProcedureRunning() override;
    void PrepareOpen() override;
    void ClearState() override;

    void HandleAttributeValue(std::uint8_t connection, std::uint16_t handle, std::uint8_t type,
                              std::span<const std::uint8_t> value) override;
    void HandleFindInformationFound(std::uint8_t connection, std::uint16_t handle,
                                    std::span<const std::uint8_t> uuid) override;
    void HandleGroupFound(std::uint8_t connection, std::uint16_t first, std::uint16_t last,
                          std::span<const std::uint8_t> uuid) override;
    void HandleProcedureCompleted(std::uint8_t connection, std::uint16_t result, std::uint16_t handle) override;
    void HandleConnectionDisconnected(std::uint8_t connection, std::uint16_t reason) override;
    void HandleFeatureInd(std::uint8_t connection, std::span<const std::uint8_t> features) override;
    void HandleVersionInd(std::uint8_t connection, std::uint8_t version, std::uint16_t companyId,
                          std::uint16_t subVersion) override;
    void HandleProtocolError(std::uint16_t reason) override;

private:
    std::int32_t Execute(std::uint16_t identifier, std::span<const std::uint8_t> parameters,
                         std::span<std::uint8_t> response);
    // A command whose response carries the dongle's result at `resultOffset`.
    std::int32_t ExecuteForResult(std::uint16_t identifier, std::span<const std::uint8_t> parameters,
                                  std::size_t resultOffset, std::span<std::uint8_t> response);
    // Runs an attribute-client command as a procedure of `connection`; its response is
    // (connection, result). Call with the command lock held.
    std::int32_t RunProcedure(std::uint8_t connection, std::uint16_t identifier,
                              std::span<const std::uint8_t> parameters);
    void ResetProcedure();
    bool IsProcedureOf(std::uint8_t connection) const { return procedureKey_ == connection; }
    // A procedure left without its completion: the link may not carry another one.
    void AbandonLink(std::uint8_t connection);

    zorSync::CzorCriticalSection procedureLock_;  // guards the fields up to features_
    std::uint32_t procedureKey_ = kIdleProcedure;
    std::int32_t procedureResult_ = 0;
    zorSync::CzorManualResetEvent procedureEvent_{std::make_shared<platform::Event>(true)};
    std::vector<zorBled112Group> groups_;
    std::vector<zorBled112Information> information_;
    std::vector<zorBled112Value> values_;
    zorBled112Value readResult_;
    zorBled112ConnectionVersion version_;
    std::vector<std::uint8_t> features_;
    std::bitset<256> abandoned_;  // links whose procedure was abandoned, until they end

    std::uint32_t procedureTimeoutMs_ = kProcedureTimeoutMs;
    std::int32_t scanCount_ = 0;
};

}  // namespace zorBluetooth
