/*
 * Drives one BLED112 serial port for its owning thread. Open starts the message receiver, opens
 * the line, starts the reader thread and greets the dongle, and any failure on the way runs
 * Teardown. ExecuteCommand registers the expected identifier under responseLock_ before
 * WritePacket puts the packet on the wire, and the reader thread's ProcessResponse copies the
 * answer into the caller's buffer and sets responseEvent_. When a read fails, the reader fails the
 * pending command, stops the line and posts a disconnect message. The receiver hands that message
 * to ProcessMessage on the owning thread, which calls Close.
 */
#include "drivers/bled112/bled112_port.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <utility>

#include "drivers/bled112/bgapi_encoding.h"
#include "drivers/bled112/bgapi_identifiers.h"
#include "drivers/bled112/bled112_disconnect_message.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"
#include "platform/thread_check.h"

namespace zorBluetooth {

using zorSync::CzorLock;

CzorBled112Port::CzorBled112Port(std::string portName) : portName_(std::move(portName)) {
    // Disconnect messages posted by the reader thread or PostDisconnect come back here, delivered
    // in the mode Open gives the receiver.
    receiver_.OnMessage.Hook(this, &CzorBled112Port::OnReceiverMessage);
}

CzorBled112Port::~CzorBled112Port() = default;

std::int32_t CzorBled112Port::Open(std::int32_t mode) {
    if (IsOpen()) return ZOR_ERR_CONNECTION_ACTIVE;
    if (portName_.empty()) return ZOR_ERR_INVALID_ARGUMENT;
    // The receiver is open before the reader starts, since the reader posts its disconnect through
    // it.
    std::int32_t code = receiver_.Open(mode);
    if (code != ZOR_ERR_SUCCESS) return code;
    // Runs before the reader thread exists, so a derived class's event state is ready before the
    // first ProcessEvent call.
    PrepareOpen();
    code = line_.Open(portName_);
    if (code == ZOR_ERR_SUCCESS) {
        {
            CzorLock hold(responseLock_);
            // Set before the thread starts, so Greet's commands are not refused as if the line had
            // already failed.
            readerAlive_ = true;
        }
        packets_.Clear();
        // Published before the reader and Greet run, because ExecuteCommand and WritePacket refuse
        // everything while IsOpen is false.
        open_.store(true, std::memory_order_release);
        reader_ = zorSync::CzorThread::Start([this] { ReaderLoop(); });
        if (!reader_) code = ZOR_ERR_BLED112_READER_THREAD;
    }
    if (code == ZOR_ERR_SUCCESS) code = Greet();
    if (code == ZOR_ERR_SUCCESS) return code;
    // Any failure after the receiver opened lands here, a failed line open included, and Teardown
    // undoes only what exists.
    Teardown();
    return code;
}

std::int32_t CzorBled112Port::Greet() {
    // ExecuteCommand expects the command lock to be held, and it also keeps other commands out
    // between hello and get_info.
    CzorLock hold(commandLock_);
    std::int32_t code = ExecuteCommand(kBgapiSystemHello, nullptr, 0, nullptr, 0, kCommandTimeoutMs);
    if (code != ZOR_ERR_SUCCESS) return code;
    // Cleared first, so a failed get_info leaves all fields at zero.
    version_ = {};
    std::array<std::uint8_t, 12> info{};
    code = ExecuteCommand(kBgapiSystemGetInfo, nullptr, 0, info.data(), info.size(), kCommandTimeoutMs);
    if (code != ZOR_ERR_SUCCESS) return code;
    const std::uint8_t* p = info.data();
    // The 12 bytes hold five little-endian 16-bit values at offsets 0, 2, 4, 6 and 8, then two
    // single bytes at 10 and 11, taken in the struct's field order from Major to Hardware.
    version_ = {ReadLe16(p), ReadLe16(p + 2), ReadLe16(p + 4), ReadLe16(p + 6), ReadLe16(p + 8), p[10], p[11]};
    return ZOR_ERR_SUCCESS;
}

void CzorBled112Port::Close(std::int32_t reason) {
    // The port is fully closed before OnDisconnect runs, so subscribers already see IsOpen as
    // false.
    Teardown();
    DoDisconnect(reason);
}

void CzorBled112Port::Teardown() {
    // Closing the receiver and clearing open_ first makes new commands and writes fail before the
    // reader is stopped.
    receiver_.Close();
    open_.store(false, std::memory_order_release);
    StopReader();
    // Whoever still holds the command lock has been woken by the reader's end.
    CzorLock hold(commandLock_);
    {
        // WritePacket checks IsOpen under this same lock, so no write is halfway through while the
        // line closes.
        std::lock_guard write(writeLock_);
        line_.Close();
    }
    // Runs under the command lock, as ClearState requires.
    ClearState();
}

void CzorBled112Port::StopReader() {
    // Nothing to do when the thread never started or has already been joined.
    if (!reader_) return;
    VONDREL_THREAD_CONTRACT(!reader_->IsCurrent(), "never the reader thread, which it waits for");
    // Stop makes the blocking Read return, and WaitForever would hang without it.
    line_.Stop();
    reader_->WaitForever();
    reader_.reset();
}

std::int32_t CzorBled112Port::PostDisconnect(std::int32_t reason) {
    auto* message = new CzorBluetoothBled112DisconnectMessage(portName_, reason);
    const std::int32_t code = receiver_.Post(message);
    // This reference is released whether or not Post succeeded.
    message->Release();
    return code;
}

std::int32_t CzorBled112Port::ExecuteCommand(std::uint16_t identifier, const std::uint8_t* parameters,
                                             std::size_t parameterLength, std::uint8_t* response,
                                             std::uint16_t capacity, std::uint32_t timeoutMs,
                                             std::size_t* responseLength) {
    // Zeroed first, so every early return reports a length of 0.
    if (responseLength) *responseLength = 0;
    // Each pointer must agree with its length: null with 0, non-null with a nonzero value. For
    // example, a response buffer with capacity 0 is refused, and so is a payload above
    // kBgapiMaxPayload.
    if ((parameters == nullptr) != (parameterLength == 0) || (response == nullptr) != (capacity == 0) ||
        parameterLength > kBgapiMaxPayload)
        return ZOR_ERR_INVALID_ARGUMENT;
    if (!IsOpen()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    {
        CzorLock hold(responseLock_);
        if (expected_ != kBgapiNoCommand) return ZOR_ERR_BLED112_COMMAND_PENDING;
        // Nobody would read the response of a line that has failed.
        if (!readerAlive_) return ZOR_ERR_BLED112_WRITE;
        // Registered before the write, so that an immediate response is not lost.
        expected_ = identifier;
        responseStatus_ = ZOR_ERR_SUCCESS;
        responseBuffer_ = response;
        responseCapacity_ = capacity;
        responseLength_ = 0;
        responseEvent_.Reset();
    }
    // A reader held back reads on for the answer.
    if (readingHeld_.load() > 0) line_.Resume();
    std::int32_t code = WritePacket(identifier, parameters, parameterLength);
    // False means the full time-out passed, or the shortened wait after a stop did.
    if (code == ZOR_ERR_SUCCESS && !AwaitResponse(timeoutMs)) code = ZOR_ERR_TIMEOUT;
    CzorLock hold(responseLock_);
    if (code == ZOR_ERR_SUCCESS) {
        // This may be RESPONSE_TOO_LONG from ProcessResponse, or the read failure code that
        // FailPendingCommand stored.
        code = responseStatus_;
        if (responseLength) *responseLength = responseLength_;
    }
    // Clearing expected_ and the buffer means a late response is dropped by ProcessResponse and
    // never written into a buffer the caller has already given up.
    expected_ = kBgapiNoCommand;
    responseStatus_ = ZOR_ERR_SUCCESS;
    responseBuffer_ = nullptr;
    responseCapacity_ = 0;
    return code;
}

bool CzorBled112Port::AwaitResponse(std::uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // Before a stop, this waits for either the response or the stop. Once a stop has happened,
    // only the shortened wait below applies.
    if (stopRequest_.Wait(0) != zorSync::kWaitSignalled) {
        zorSync::CzorWaitableSyncObject* const ends[] = {&responseEvent_, &stopRequest_};
        const Clock::time_point start = Clock::now();
        const std::int32_t wait = zorSync::WaitForAny(2, ends, timeoutMs);
        // Index 0 is the response and index 1 the stop. Anything other than the stop ends the wait
        // here, and a time-out returns false.
        if (wait != zorSync::kWaitSignalled + 1) return wait == zorSync::kWaitSignalled;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // Takes the time already spent off the budget. Example: 2000 ms with a stop after 300 ms
        // leaves 1700, and the wait below is min(1700, 1000) = 1000 ms.
        timeoutMs -= static_cast<std::uint32_t>(std::min<std::int64_t>(waited, timeoutMs));
    } else {
        CzorLock hold(responseLock_);
        // The dongle has left a command unanswered since the stop and has sent no response after
        // it, so it is not waited for at all.
        if (unansweredSinceStop_) timeoutMs = 0;
    }
    if (responseEvent_.Wait(std::min(timeoutMs, kStopGraceMs)) == zorSync::kWaitSignalled) return true;
    CzorLock hold(responseLock_);
    // Marks the silence only while the command is still pending; one failed by FailPendingCommand
    // has already cleared expected_.
    if (expected_ != kBgapiNoCommand) unansweredSinceStop_ = true;
    return false;
}

std::int32_t CzorBled112Port::SendCommand(std::uint16_t identifier, const std::uint8_t* parameters,
                                          std::size_t parameterLength) {
    if ((parameters == nullptr) != (parameterLength == 0) || parameterLength > kBgapiMaxPayload)
        return ZOR_ERR_INVALID_ARGUMENT;
    if (!IsOpen()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    return WritePacket(identifier, parameters, parameterLength);
}

std::int32_t CzorBled112Port::WritePacket(std::uint16_t identifier, const std::uint8_t* parameters,
                                          std::size_t parameterLength) {
    // The packet is built before the lock is taken, so the lock covers only the write.
    std::array<std::uint8_t, kBgapiMaxPacket> packet;
    EncodeBgapiHeader(packet.data(), identifier, parameterLength);
    if (parameterLength) std::memcpy(packet.data() + kBgapiHeaderSize, parameters, parameterLength);
    std::lock_guard write(writeLock_);
    // Checked again under writeLock_, because Teardown closes the line under the same lock after
    // clearing open_.
    if (!IsOpen()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    return line_.Write(packet.data(), kBgapiHeaderSize + parameterLength);
}

void CzorBled112Port::FailPendingCommand(std::int32_t code) {
    CzorLock hold(responseLock_);
    // Without a pending command there is nobody to wake. Clearing expected_ makes a response that
    // still arrives get dropped.
    if (expected_ == kBgapiNoCommand) return;
    responseStatus_ = code;
    expected_ = kBgapiNoCommand;
    responseEvent_.Set();
}

void CzorBled112Port::ClearState() {
    {
        CzorLock hold(responseLock_);
        // Commands are refused until the next Open sets this again.
        readerAlive_ = false;
        unansweredSinceStop_ = false;
        expected_ = kBgapiNoCommand;
        responseStatus_ = ZOR_ERR_SUCCESS;
        responseBuffer_ = nullptr;
        responseCapacity_ = 0;
    }
    version_ = {};
}

void CzorBled112Port::ResumeReading() noexcept {
    // fetch_sub returns the old count, so only the release that takes it from 1 to 0 resumes the
    // line. With two holds, the first ResumeReading goes 2 to 1 and does nothing; the second goes
    // 1 to 0 and resumes.
    if (readingHeld_.fetch_sub(1) == 1) line_.Resume();
}

// Someone waits for the dongle: often the owner thread itself, which cannot catch up meanwhile.
bool CzorBled112Port::AwaitingAnswer() {
    {
        CzorLock hold(responseLock_);
        if (expected_ != kBgapiNoCommand) return true;
    }
    return ProcedureRunning();
}

void CzorBled112Port::ReaderLoop() {
    for (;;) {
        // A stopped line ends the pause, and the read below reports it.
        while (readingHeld_.load() > 0 && !AwaitingAnswer() && line_.Pause()) {
        }
        // Bytes are read straight into the packet reader's free space; Commit then accounts for
        // them.
        const std::span<std::uint8_t> space = packets_.FreeSpace();
        std::size_t count = 0;
        const std::int32_t reason = line_.Read(space.data(), space.size(), count);
        if (reason != ZOR_ERR_SUCCESS) {
            {
                CzorLock hold(responseLock_);
                // Cleared before the pending command fails, so a command registering afterwards is
                // refused at once instead of waiting out its time-out.
                readerAlive_ = false;
            }
            FailPendingCommand(reason);
            // Writers still waiting on the line give up too.
            line_.Stop();
            // The reader cannot close the port itself, because StopReader waits for this thread.
            // The owning thread closes it when the message arrives.
            PostDisconnect(reason);
            return;
        }
        // The callback runs once for each complete packet, dispatching events to ProcessEvent and
        // responses to ProcessResponse.
        packets_.Commit(
            count, [this](bool isEvent, std::uint16_t identifier, const std::uint8_t* payload, std::size_t length) {
                if (isEvent)
                    ProcessEvent(identifier, payload, length);
                else
                    ProcessResponse(identifier, payload, length);
            });
    }
}

void CzorBled112Port::ProcessResponse(std::uint16_t identifier, const std::uint8_t* payload, std::size_t length) {
    CzorLock hold(responseLock_);
    // Any response, even one nobody waits for, shows the dongle is answering again, so later waits
    // after a stop get their grace time back.
    unansweredSinceStop_ = false;
    // A response with another identifier, such as one to a SendCommand, is dropped.
    if (expected_ == kBgapiNoCommand || expected_ != identifier) return;
    responseStatus_ = ZOR_ERR_SUCCESS;
    // An oversized payload fails the command, and the caller's buffer is left untouched.
    if (length > responseCapacity_) {
        responseStatus_ = ZOR_ERR_BLED112_RESPONSE_TOO_LONG;
    } else if (length) {
        std::memcpy(responseBuffer_, payload, length);
        responseLength_ = length;
    }
    expected_ = kBgapiNoCommand;
    responseEvent_.Set();
}

void CzorBled112Port::OnReceiverMessage(zorCommon::CzorMessageReceiver*, zorCommon::CzorMessage* message) {
    ProcessMessage(message);
}

void CzorBled112Port::ProcessMessage(zorCommon::CzorMessage* message) {
    // Only this port's disconnect message type is handled; everything else is ignored.
    if (message->Category() != zorCommon::kBluetoothCategory ||
        message->Id() != CzorBluetoothBled112DisconnectMessage::kId)
        return;
    const auto* disconnect = dynamic_cast<const CzorBluetoothBled112DisconnectMessage*>(message);
    // The port name must match and the port must still be open, so a second disconnect message
    // after Close does nothing.
    if (disconnect && disconnect->PortName() == portName_ && IsOpen()) Close(disconnect->Reason());
}

void CzorBled112Port::DoDisconnect(std::int32_t reason) {
    OnDisconnect.Raise(this, reason);
}

}  // namespace zorBluetooth
