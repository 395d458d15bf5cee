/*
 * Encodes the dongle's typed commands and runs attribute-client procedures, whose results come
 * back later through the event handlers. A procedure method takes CommandLock and then calls
 * RunProcedure, which checks the link is not abandoned, calls BeginProcedure, sends the command
 * and calls WaitProcedure. While the procedure key matches, the handlers collect groups,
 * information and values under procedureLock_. A completion, a disconnect or a failure sets
 * procedureEvent_. The caller then swaps the collected data out under procedureLock_. A timeout or
 * a stop abandons the link and sends a disconnect.
 */
#include "drivers/bled112/bled112_commands.h"

#include <array>

#include "drivers/bled112/bgapi_encoding.h"
#include "drivers/bled112/bgapi_identifiers.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

using zorSync::CzorLock;

// The parameters of one command, in wire order.
class Parameters {
public:
    // Each append first asks Room. Once any field has not fitted, valid_ stays false and every
    // later append writes nothing, so the caller checks Valid() once at the end. Fixed fields
    // alone never come near the 261 bytes.
    Parameters& U8(std::uint8_t value) {
        if (Room(1)) bytes_[size_++] = value;
        return *this;
    }
    Parameters& U16(std::uint16_t value) {
        // WriteLe16 returns the position after what it wrote, so the new size is that position
        // minus the buffer start. For example, a size of 1 becomes 3.
        if (Room(2)) size_ = WriteLe16(bytes_.data() + size_, value) - bytes_.data();
        return *this;
    }
    Parameters& U32(std::uint32_t value) {
        if (Room(4)) size_ = WriteLe32(bytes_.data() + size_, value) - bytes_.data();
        return *this;
    }
    Parameters& Address(std::uint64_t address) {
        if (Room(6)) size_ = WriteBdAddress(bytes_.data() + size_, address) - bytes_.data();
        return *this;
    }
    // A length byte and the bytes; more than 255 bytes make the parameters invalid.
    Parameters& Array(std::span<const std::uint8_t> array) {
        // The length travels in a single byte. prepare_write uses 1 + 2 + 2 bytes of fields, plus
        // 1 length byte, plus 255 data bytes, which is 261 and exactly fills bytes_.
        if (array.size() > 255) valid_ = false;
        if (!valid_ || !Room(1 + array.size())) return *this;
        bytes_[size_++] = static_cast<std::uint8_t>(array.size());
        std::copy(array.begin(), array.end(), bytes_.begin() + size_);
        size_ += array.size();
        return *this;
    }

    bool Valid() const { return valid_; }
    std::span<const std::uint8_t> Bytes() const { return {bytes_.data(), size_}; }

private:
    // valid_ is never set back to true, so one failed Room makes the whole parameter set invalid.
    bool Room(std::size_t count) {
        if (size_ + count > bytes_.size()) valid_ = false;
        return valid_;
    }

    // The longest command, prepare_write, carries 6 bytes and a full array.
    std::array<std::uint8_t, 6 + 255> bytes_{};
    std::size_t size_ = 0;
    bool valid_ = true;
};

// Only value events of types 0, 3 and 4 reach a procedure. HandleAttributeValue drops every other
// type.
bool IsProcedureValue(std::uint8_t type) {
    return type == 0 || type == 3 || type == 4;
}

}  // namespace

// A call made while a procedure is running does nothing. The event is reset before the key is set,
// so a signal left from an earlier procedure cannot complete this one.
void CzorBled112Commands::BeginProcedure(std::uint8_t connection) {
    CzorLock hold(procedureLock_);
    if (procedureKey_ != kIdleProcedure) return;
    procedureEvent_.Reset();
    procedureKey_ = connection;
    procedureResult_ = 0;
}

// The connection is signed so that kAnyProcedure (-1) can be passed. When idle, the key 0xDFFFFFFF
// matches no byte value, so a specific connection then gets ZOR_ERR_CONNECTION_NOT_ACTIVE.
std::int32_t CzorBled112Commands::CompleteProcedure(std::int32_t code, std::int32_t connection) {
    CzorLock hold(procedureLock_);
    if (connection != kAnyProcedure && static_cast<std::uint32_t>(connection) != procedureKey_)
        return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    procedureResult_ = code;
    procedureEvent_.Set();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Commands::WaitProcedure() {
    zorSync::CzorWaitableSyncObject* const ends[] = {&procedureEvent_, &stopRequest_};
    // Index 0 is the completion and index 1 is the stop request. The wait lasts at most
    // procedureTimeoutMs_.
    std::int32_t wait = zorSync::WaitForAny(2, ends, procedureTimeoutMs_);
    // Once the program is to stop, a procedure still gets a short while to finish, so that a
    // healthy dongle completes what is under way (a link closed in order) and no other holds the
    // stop up.
    if (wait == zorSync::kWaitSignalled + 1 && procedureEvent_.Wait(kStopGraceMs) == zorSync::kWaitSignalled)
        wait = zorSync::kWaitSignalled;
    // The lock is taken only after the wait, so the handlers can store the result while this
    // method waits. Any wait outcome other than the three cases below gives ZOR_ERR_WAIT_FAILED.
    CzorLock hold(procedureLock_);
    std::int32_t result = ZOR_ERR_WAIT_FAILED;
    switch (wait) {
    case zorSync::kWaitSignalled:
        result = procedureResult_;
        break;
    case zorSync::kWaitSignalled + 1:
        result = ZOR_ERR_LOCAL_HOST_TERMINATED;
        break;
    case zorSync::kWaitTimeout:
        result = ZOR_ERR_TIMEOUT;
        break;
    }
    // The key goes back to idle, so IsProcedureOf drops any late events for this connection.
    ResetProcedure();
    return result;
}

bool CzorBled112Commands::ProcedureRunning() {
    CzorLock hold(procedureLock_);
    return procedureKey_ != kIdleProcedure;
}

void CzorBled112Commands::ResetProcedure() {
    CzorLock hold(procedureLock_);
    procedureKey_ = kIdleProcedure;
    procedureResult_ = 0;
}

std::int32_t CzorBled112Commands::Execute(std::uint16_t identifier, std::span<const std::uint8_t> parameters,
                                          std::span<std::uint8_t> response) {
    // Holding CommandLock keeps each command and its response together. Empty spans are passed as
    // null pointers.
    CzorLock hold(CommandLock());
    std::size_t length = 0;
    const std::int32_t code = ExecuteCommand(identifier, parameters.empty() ? nullptr : parameters.data(),
                                             parameters.size(), response.empty() ? nullptr : response.data(),
                                             static_cast<std::uint16_t>(response.size()), kCommandTimeoutMs, &length);
    if (code != ZOR_ERR_SUCCESS) return code;
    // A response shorter than the caller's buffer counts as malformed, even if the command itself
    // succeeded.
    return length < response.size() ? ZOR_ERR_BAD_NETWORK_RESPONSE : ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112Commands::ExecuteForResult(std::uint16_t identifier, std::span<const std::uint8_t> parameters,
                                                   std::size_t resultOffset, std::span<std::uint8_t> response) {
    const std::int32_t code = Execute(identifier, parameters, response);
    // The 16-bit little-endian result at resultOffset is mapped. For the (connection, result)
    // responses the offset is 1; for responses that start with the result it is 0.
    return code != ZOR_ERR_SUCCESS ? code : MapResult(ReadLe16(response.data() + resultOffset));
}

std::int32_t CzorBled112Commands::RunProcedure(std::uint8_t connection, std::uint16_t identifier,
                                               std::span<const std::uint8_t> parameters) {
    {
        CzorLock hold(procedureLock_);
        // A link with an unfinished procedure gets no new one until its disconnect or reconnect
        // clears the bit.
        if (abandoned_[connection]) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    }
    BeginProcedure(connection);
    std::array<std::uint8_t, 3> response{};
    // The command response is (connection, result low, result high), so the result sits at offset
    // 1.
    const std::int32_t code = ExecuteForResult(identifier, parameters, 1, response);
    // A refused command is followed by no completion event.
    if (code != ZOR_ERR_SUCCESS) {
        ResetProcedure();
        return code;
    }
    const std::int32_t result = WaitProcedure();
    // A timeout or a stop means the dongle may still hold the old procedure, so the link is ended.
    // Any other failure keeps the link.
    if (result == ZOR_ERR_TIMEOUT || result == ZOR_ERR_LOCAL_HOST_TERMINATED) AbandonLink(connection);
    return result;
}

void CzorBled112Commands::AbandonLink(std::uint8_t connection) {
    {
        // The bit is set before the disconnect is sent, so a procedure started meanwhile is
        // refused. The disconnect's own result is ignored.
        CzorLock hold(procedureLock_);
        abandoned_.set(connection);
    }
    ConnectionDisconnect(connection);
}

std::int32_t CzorBled112Commands::SystemAddressGet(std::uint64_t& address) {
    // Outputs are zeroed first, so a caller sees a known value when the command fails.
    address = 0;
    std::array<std::uint8_t, 6> response{};
    const std::int32_t code = Execute(kBgapiSystemAddressGet, {}, response);
    if (code == ZOR_ERR_SUCCESS) address = ReadBdAddress(response.data());
    return code;
}

std::int32_t CzorBled112Commands::SystemGetConnections(std::uint8_t& maximum) {
    maximum = 0;
    std::array<std::uint8_t, 1> response{};
    const std::int32_t code = Execute(kBgapiSystemGetConnections, {}, response);
    if (code == ZOR_ERR_SUCCESS) maximum = response[0];
    return code;
}

std::int32_t CzorBled112Commands::ConnectionDisconnect(std::uint8_t connection) {
    std::array<std::uint8_t, 3> response{};
    return ExecuteForResult(kBgapiConnectionDisconnect, Parameters().U8(connection).Bytes(), 1, response);
}

std::int32_t CzorBled112Commands::ConnectionGetRssi(std::uint8_t connection, std::int8_t& rssi) {
    rssi = 0;
    std::array<std::uint8_t, 2> response{};
    const std::int32_t code = Execute(kBgapiConnectionGetRssi, Parameters().U8(connection).Bytes(), response);
    // Byte 0 echoes the connection. Byte 1 is read as the signed RSSI.
    if (code == ZOR_ERR_SUCCESS) rssi = static_cast<std::int8_t>(response[1]);
    return code;
}

std::int32_t CzorBled112Commands::ConnectionUpdate(std::uint8_t connection, std::uint16_t intervalMin,
                                                   std::uint16_t intervalMax, std::uint16_t latency,
                                                   std::uint16_t timeout) {
    std::array<std::uint8_t, 3> response{};
    return ExecuteForResult(
        kBgapiConnectionUpdate,
        Parameters().U8(connection).U16(intervalMin).U16(intervalMax).U16(latency).U16(timeout).Bytes(), 1, response);
}

std::int32_t CzorBled112Commands::AttClientReadByGroupType(std::uint8_t connection, std::uint16_t first,
                                                           std::uint16_t last, std::span<const std::uint8_t> uuid,
                                                           std::vector<zorBled112Group>& groups) {
    groups.clear();
    Parameters parameters;
    // The parameters are built and checked before CommandLock is taken, so an oversized UUID
    // returns ZOR_ERR_INVALID_ARGUMENT without sending anything.
    parameters.U8(connection).U16(first).U16(last).Array(uuid);
    if (!parameters.Valid()) return ZOR_ERR_INVALID_ARGUMENT;
    CzorLock hold(CommandLock());
    const std::int32_t code = RunProcedure(connection, kBgapiAttClientReadByGroupType, parameters.Bytes());
    // The groups are handed over even after a failure or timeout, so a caller may get partial
    // results. Clearing groups_ makes the next procedure start empty.
    CzorLock collected(procedureLock_);
    groups.swap(groups_);
    groups_.clear();
    return code;
}

std::int32_t CzorBled112Commands::AttClientReadByType(std::uint8_t connection, std::uint16_t first, std::uint16_t last,
                                                      std::span<const std::uint8_t> uuid,
                                                      std::vector<zorBled112Value>& values) {
    values.clear();
    Parameters parameters;
    parameters.U8(connection).U16(first).U16(last).Array(uuid);
    if (!parameters.Valid()) return ZOR_ERR_INVALID_ARGUMENT;
    CzorLock hold(CommandLock());
    const std::int32_t code = RunProcedure(connection, kBgapiAttClientReadByType, parameters.Bytes());
    CzorLock collected(procedureLock_);
    values.swap(values_);
    values_.clear();
    return code;
}

std::int32_t CzorBled112Commands::AttClientFindInformation(std::uint8_t connection, std::uint16_t first,
                                                           std::uint16_t last,
                                                           std::vector<zorBled112Information>& information) {
    information.clear();
    CzorLock hold(CommandLock());
    const std::int32_t code = RunProcedure(connection, kBgapiAttClientFindInformation,
                                           Parameters().U8(connection).U16(first).U16(last).Bytes());
    CzorLock collected(procedureLock_);
    information.swap(information_);
    information_.clear();
    return code;
}

std::int32_t CzorBled112Commands::AttClientReadByHandle(std::uint8_t connection, std::uint16_t handle,
                                                        zorBled112Value& result) {
    result = {};
    CzorLock hold(CommandLock());
    {
        CzorLock collected(procedureLock_);
        // A value left over from an earlier read is cleared, so a failed read returns an empty
        // result.
        readResult_ = {};
    }
    const std::int32_t code =
        RunProcedure(connection, kBgapiAttClientReadByHandle, Parameters().U8(connection).U16(handle).Bytes());
    CzorLock collected(procedureLock_);
    std::swap(result, readResult_);
    return code;
}

std::int32_t CzorBled112Commands::AttClientAttributeWrite(std::uint8_t connection, std::uint16_t handle,
                                                          std::span<const std::uint8_t> value) {
    Parameters parameters;
    parameters.U8(connection).U16(handle).Array(value);
    if (!parameters.Valid()) return ZOR_ERR_INVALID_ARGUMENT;
    CzorLock hold(CommandLock());
    return RunProcedure(connection, kBgapiAttClientAttributeWrite, parameters.Bytes());
}

std::int32_t CzorBled112Commands::AttClientReadLong(std::uint8_t connection, std::uint16_t handle,
                                                    std::vector<zorBled112Value>& parts) {
    parts.clear();
    CzorLock hold(CommandLock());
    const std::int32_t code =
        RunProcedure(connection, kBgapiAttClientReadLong, Parameters().U8(connection).U16(handle).Bytes());
    CzorLock collected(procedureLock_);
    // The parts share values_ with AttClientReadByType. Both hold CommandLock, so their
    // collections never mix.
    parts.swap(values_);
    values_.clear();
    return code;
}

std::int32_t CzorBled112Commands::AttClientPrepareWrite(std::uint8_t connection, std::uint16_t handle,
                                                        std::uint16_t offset, std::span<const std::uint8_t> part) {
    Parameters parameters;
    parameters.U8(connection).U16(handle).U16(offset).Array(part);
    if (!parameters.Valid()) return ZOR_ERR_INVALID_ARGUMENT;
    CzorLock hold(CommandLock());
    return RunProcedure(connection, kBgapiAttClientPrepareWrite, parameters.Bytes());
}

std::int32_t CzorBled112Commands::AttClientExecuteWrite(std::uint8_t connection, bool commit) {
    CzorLock hold(CommandLock());
    return RunProcedure(connection, kBgapiAttClientExecuteWrite,
                        Parameters().U8(connection).U8(commit ? 1 : 0).Bytes());
}

// This is not a procedure: it returns after the command response without waiting for completion or
// checking the abandoned set.
std::int32_t CzorBled112Commands::AttClientWriteCommand(std::uint8_t connection, std::uint16_t handle,
                                                        std::span<const std::uint8_t> value) {
    Parameters parameters;
    parameters.U8(connection).U16(handle).Array(value);
    if (!parameters.Valid()) return ZOR_ERR_INVALID_ARGUMENT;
    std::array<std::uint8_t, 3> response{};
    return ExecuteForResult(kBgapiAttClientWriteCommand, parameters.Bytes(), 1, response);
}

std::int32_t CzorBled112Commands::AttClientIndicateConfirm(std::uint8_t connection) {
    // This method itself takes no CommandLock, which a running procedure may be holding.
    const Parameters parameters = Parameters().U8(connection);
    return SendCommand(kBgapiAttClientIndicateConfirm, parameters.Bytes().data(), parameters.Bytes().size());
}

std::int32_t CzorBled112Commands::SmEncryptStart(std::uint8_t connection, std::uint8_t bonding) {
    std::array<std::uint8_t, 3> response{};
    return ExecuteForResult(kBgapiSmEncryptStart, Parameters().U8(connection).U8(bonding).Bytes(), 1, response);
}

std::int32_t CzorBled112Commands::SmSetBondableMode(std::uint8_t bondable) {
    return Execute(kBgapiSmSetBondableMode, Parameters().U8(bondable).Bytes(), {});
}

std::int32_t CzorBled112Commands::SmDeleteBonding(std::uint8_t bond) {
    std::array<std::uint8_t, 2> response{};
    return ExecuteForResult(kBgapiSmDeleteBonding, Parameters().U8(bond).Bytes(), 0, response);
}

std::int32_t CzorBled112Commands::SmSetParameters(std::uint8_t mitmRequired, std::uint8_t minimumKeySize,
                                                  std::uint8_t ioCapabilities) {
    return Execute(kBgapiSmSetParameters, Parameters().U8(mitmRequired).U8(minimumKeySize).U8(ioCapabilities).Bytes(),
                   {});
}

std::int32_t CzorBled112Commands::SmPasskeyEntry(std::uint8_t connection, std::uint32_t passkey) {
    std::array<std::uint8_t, 2> response{};
    return ExecuteForResult(kBgapiSmPasskeyEntry, Parameters().U8(connection).U32(passkey).Bytes(), 0, response);
}

std::int32_t CzorBled112Commands::SmSetOobData(std::span<const std::uint8_t> data) {
    Parameters parameters;
    parameters.Array(data);
    if (!parameters.Valid()) return ZOR_ERR_INVALID_ARGUMENT;
    return Execute(kBgapiSmSetOobData, parameters.Bytes(), {});
}

std::int32_t CzorBled112Commands::GapSetMode(std::uint8_t discoverable, std::uint8_t connectable) {
    std::array<std::uint8_t, 2> response{};
    return ExecuteForResult(kBgapiGapSetMode, Parameters().U8(discoverable).U8(connectable).Bytes(), 0, response);
}

std::int32_t CzorBled112Commands::GapDiscover(std::uint8_t mode) {
    std::array<std::uint8_t, 2> response{};
    return ExecuteForResult(kBgapiGapDiscover, Parameters().U8(mode).Bytes(), 0, response);
}

std::int32_t CzorBled112Commands::GapConnectDirect(std::uint64_t address, std::int32_t addressType,
                                                   std::uint16_t intervalMin, std::uint16_t intervalMax,
                                                   std::uint16_t timeout, std::uint16_t latency,
                                                   std::uint8_t& connection) {
    // 0xFF is left in connection unless the dongle accepts the connect.
    connection = 0xFF;
    std::array<std::uint8_t, 3> response{};
    const std::int32_t code = ExecuteForResult(kBgapiGapConnectDirect,
                                               Parameters()
                                                   .Address(address)
                                                   .U8(AddressTypeToDongle(addressType))
                                                   .U16(intervalMin)
                                                   .U16(intervalMax)
                                                   .U16(timeout)
                                                   .U16(latency)
                                                   .Bytes(),
                                               0, response);
    if (code == ZOR_ERR_SUCCESS) {
        // Bytes 0 and 1 hold the result, so the new connection handle is byte 2.
        connection = response[2];
        // A new link on the handle of one that was abandoned.
        CzorLock hold(procedureLock_);
        abandoned_.reset(connection);
    }
    return code;
}

std::int32_t CzorBled112Commands::GapEndProcedure() {
    std::array<std::uint8_t, 2> response{};
    return ExecuteForResult(kBgapiGapEndProcedure, {}, 0, response);
}

std::int32_t CzorBled112Commands::GapSetScanParameters(std::uint16_t interval, std::uint16_t window,
                                                       std::uint8_t active) {
    std::array<std::uint8_t, 2> response{};
    return ExecuteForResult(kBgapiGapSetScanParameters, Parameters().U16(interval).U16(window).U8(active).Bytes(), 0,
                            response);
}

std::int32_t CzorBled112Commands::GapSetAdvParameters(std::uint16_t intervalMin, std::uint16_t intervalMax,
                                                      std::uint8_t channels) {
    std::array<std::uint8_t, 2> response{};
    return ExecuteForResult(kBgapiGapSetAdvParameters,
                            Parameters().U16(intervalMin).U16(intervalMax).U8(channels).Bytes(), 0, response);
}

std::int32_t CzorBled112Commands::GapSetAdvData(std::uint8_t scanResponse, std::span<const std::uint8_t> data) {
    Parameters parameters;
    parameters.U8(scanResponse).Array(data);
    if (!parameters.Valid()) return ZOR_ERR_INVALID_ARGUMENT;
    std::array<std::uint8_t, 2> response{};
    return ExecuteForResult(kBgapiGapSetAdvData, parameters.Bytes(), 0, response);
}

zorBled112ConnectionVersion CzorBled112Commands::ConnectionVersion() {
    CzorLock hold(procedureLock_);
    return version_;
}

std::vector<std::uint8_t> CzorBled112Commands::ConnectionFeatures() {
    CzorLock hold(procedureLock_);
    return features_;
}

void CzorBled112Commands::FailPendingCommand(std::int32_t code) {
    // The procedure is woken with the same code whatever its key. If none is running, the event is
    // set, but BeginProcedure resets it before the next procedure.
    CzorBled112EventParser::FailPendingCommand(code);
    CzorLock hold(procedureLock_);
    procedureResult_ = code;
    procedureEvent_.Set();
}

void CzorBled112Commands::PrepareOpen() {
    CzorLock hold(CommandLock());
    // The scan count is set to 1 under the same lock that ScanCount() callers must hold.
    scanCount_ = 1;
}

// Every piece of procedure state goes back to its empty form, abandoned links included. The event
// is not set, so this does not wake a waiter.
void CzorBled112Commands::ClearState() {
    CzorBled112EventParser::ClearState();
    scanCount_ = 0;
    CzorLock hold(procedureLock_);
    procedureKey_ = kIdleProcedure;
    procedureResult_ = 0;
    groups_.clear();
    information_.clear();
    values_.clear();
    readResult_ = {};
    version_ = {};
    features_.clear();
    abandoned_.reset();
}

void CzorBled112Commands::HandleAttributeValue(std::uint8_t connection, std::uint16_t handle, std::uint8_t type,
                                               std::span<const std::uint8_t> value) {
    // Types that are not wanted are filtered before the lock is taken. Values for a connection
    // with no running procedure are dropped.
    if (!IsProcedureValue(type)) return;
    CzorLock hold(procedureLock_);
    if (!IsProcedureOf(connection)) return;
    // A type 0 value completes the procedure with success as it arrives. Types 3 and 4 only add to
    // values_ and wait for the completion event.
    if (type == 0) {
        readResult_ = {handle, {value.begin(), value.end()}};
        procedureResult_ = ZOR_ERR_SUCCESS;
        procedureEvent_.Set();
    } else {
        values_.push_back({handle, {value.begin(), value.end()}});
    }
}

void CzorBled112Commands::HandleFindInformationFound(std::uint8_t connection, std::uint16_t handle,
                                                     std::span<const std::uint8_t> uuid) {
    CzorLock hold(procedureLock_);
    if (IsProcedureOf(connection)) information_.push_back({handle, {uuid.begin(), uuid.end()}});
}

void CzorBled112Commands::HandleGroupFound(std::uint8_t connection, std::uint16_t first, std::uint16_t last,
                                           std::span<const std::uint8_t> uuid) {
    CzorLock hold(procedureLock_);
    if (IsProcedureOf(connection)) groups_.push_back({first, last, {uuid.begin(), uuid.end()}});
}

void CzorBled112Commands::HandleProcedureCompleted(std::uint8_t connection, std::uint16_t result, std::uint16_t) {
    // The handle field is ignored. The procedure ends with the mapped result.
    CompleteProcedure(MapResult(result), connection);
}

// A dongle may report the link's end without completing the procedure that ran on it.
void CzorBled112Commands::HandleConnectionDisconnected(std::uint8_t connection, std::uint16_t reason) {
    const std::int32_t mapped = MapResult(reason);
    // A reason that maps to success is replaced with ZOR_ERR_CONNECTION_CLOSED, so a procedure cut
    // off by a disconnect never reports success. The abandoned bit is cleared afterwards, so the
    // handle can carry procedures again.
    CompleteProcedure(mapped != ZOR_ERR_SUCCESS ? mapped : ZOR_ERR_CONNECTION_CLOSED, connection);
    CzorLock hold(procedureLock_);
    abandoned_.reset(connection);
}

// The remote side's version and features arrive on their own after a connection is made; no
// procedure of this driver waits for them, so they must not end the one that runs.
void CzorBled112Commands::HandleFeatureInd(std::uint8_t, std::span<const std::uint8_t> features) {
    CzorLock hold(procedureLock_);
    // There is one slot for all connections, so the last report from any connection wins.
    features_.assign(features.begin(), features.end());
}

void CzorBled112Commands::HandleVersionInd(std::uint8_t, std::uint8_t version, std::uint16_t companyId,
                                           std::uint16_t subVersion) {
    CzorLock hold(procedureLock_);
    // This is the same single slot as features_, so the version reported last from any connection
    // overwrites the earlier one.
    version_ = {version, companyId, subVersion};
}

void CzorBled112Commands::HandleProtocolError(std::uint16_t reason) {
    // The error fails both the pending command and any waiting procedure with the mapped reason.
    FailPendingCommand(MapResult(reason));
}

}  // namespace zorBluetooth
