#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "drivers/bled112/bgapi_packet_reader.h"
#include "drivers/bled112/bled112_event.h"
#include "drivers/bled112/bled112_serial_line.h"
#include "framework/common/critical_section.h"
#include "framework/common/message_receiver.h"
#include "framework/common/sync_event.h"
#include "framework/common/sync_thread.h"
#include "platform/event.h"
#include "platform/stop_request.h"

namespace zorBluetooth {

// What the dongle reported about itself when the port opened; zero while closed.
struct zorBled112VersionInfo {
    std::uint16_t Major = 0;
    std::uint16_t Minor = 0;
    std::uint16_t Patch = 0;
    std::uint16_t Build = 0;
    std::uint16_t LinkLayer = 0;
    std::uint8_t Protocol = 0;
    std::uint8_t Hardware = 0;
};

// One BLED112 dongle's serial port: the reader thread that cuts the byte stream into BGAPI
// packets, and the execution of one command at a time. Events go to ProcessEvent on the reader
// thread. When the line fails, the port reports it to the thread that opened it, which then
// closes the port and raises OnDisconnect.
class CzorBled112Port {
protected:
    // Guards every event list of the device object.
    zorSync::CzorCriticalSection subscriptionLock_;

public:
    static constexpr std::uint32_t kCommandTimeoutMs = 2000;
    // Once the program is to stop, the longest wait for anything of the dongle from then on. A dongle
    // that has let a command go unanswered since, and answered none after it, is not waited for at
    // all: every command that ends a link or closes the port would hold the stop up for its whole
    // time-out.
    static constexpr std::uint32_t kStopGraceMs = 1000;

    explicit CzorBled112Port(std::string portName);
    CzorBled112Port(const CzorBled112Port&) = delete;
    CzorBled112Port& operator=(const CzorBled112Port&) = delete;
    virtual ~CzorBled112Port();

    const std::string& PortName() const { return portName_; }

    // Opens the device, starts the reader thread and greets the dongle; `mode` is the message
    // receiver's delivery mode. Call Open and Close on the owning thread.
    std::int32_t Open(std::int32_t mode);
    // Stops the reader, ends whatever command or procedure still waits, closes the device and
    // raises OnDisconnect with `reason`. Never on the reader thread, which it waits for.
    void Close(std::int32_t reason);
    bool IsOpen() const { return open_.load(std::memory_order_acquire); }

    // Sends one command and waits up to `timeoutMs` (less once the program is to stop, see
    // kStopGraceMs) for its response, whose payload is copied into `response`; `responseLength`
    // (optional) receives its length. Hold CommandLock() around the call. Only transport results:
    // the dongle's own result inside the payload is the caller's.
    std::int32_t ExecuteCommand(std::uint16_t identifier, const std::uint8_t* parameters, std::size_t parameterLength,
                                std::uint8_t* response, std::uint16_t capacity, std::uint32_t timeoutMs,
                                std::size_t* responseLength = nullptr);

    // Sends a command without waiting for its response, which is then dropped. Needs no command
    // lock, so the reader thread itself may use it.
    std::int32_t SendCommand(std::uint16_t identifier, const std::uint8_t* parameters, std::size_t parameterLength);

    // Serialises whole command exchanges.
    zorSync::CzorCriticalSection& CommandLock() { return commandLock_; }

    // A connection whose owner thread has fallen behind with its notifications holds the reader
    // back until that thread has caught up: the line carries every connection's traffic, so the
    // reader stops while any hold is in place. HoldReading on the reader thread, ResumeReading from
    // any thread, once for each hold.
    void HoldReading() noexcept { readingHeld_.fetch_add(1); }
    void ResumeReading() noexcept;

    // Tells the owning thread that the dongle is gone, as the reader thread does when the line
    // fails; the port then closes with `reason`.
    std::int32_t PostDisconnect(std::int32_t reason);

    // Valid while open; read it on the owning thread.
    const zorBled112VersionInfo& VersionInfo() const { return version_; }

    CzorBled112Event<CzorBled112Port, std::int32_t> OnDisconnect{subscriptionLock_};

protected:
    // Set for good once the program is to stop.
    zorSync::CzorManualResetEvent stopRequest_{platform::StopRequest()};

    // Completes an outstanding command with `code`.
    virtual void FailPendingCommand(std::int32_t code);
    // Sets up the state of a new open, before the reader starts.
    virtual void PrepareOpen() {}
    // Forgets the state of the last open; runs under the command lock once no command can be in
    // progress any more.
    virtual void ClearState();
    // Whether a procedure waits for the dongle's events beyond its command's response.
    virtual bool ProcedureRunning() { return false; }
    // Every event packet, on the reader thread; `payload` is null when `length` is 0.
    virtual void ProcessEvent(std::uint16_t identifier, const std::uint8_t* payload, std::size_t length) = 0;
    virtual void ProcessMessage(zorCommon::CzorMessage* message);
    virtual void DoDisconnect(std::int32_t reason);

private:
    void ReaderLoop();
    bool AwaitingAnswer();
    void ProcessResponse(std::uint16_t identifier, const std::uint8_t* payload, std::size_t length);
    // Whether the response of the outstanding command came within `timeoutMs`, or the shorter
    // wait a stop allows.
    bool AwaitResponse(std::uint32_t timeoutMs);
    void OnReceiverMessage(zorCommon::CzorMessageReceiver* receiver, zorCommon::CzorMessage* message);
    std::int32_t Greet();
    void StopReader();
    // Undoes Open: the receiver, the reader and the line, and the command state.
    void Teardown();
    std::int32_t WritePacket(std::uint16_t identifier, const std::uint8_t* parameters, std::size_t parameterLength);

    const std::string portName_;
    std::atomic<bool> open_{false};

    CzorBled112SerialLine line_;
    std::mutex writeLock_;  // one packet on the wire at a time; guards closing the line too
    std::unique_ptr<zorSync::CzorThread> reader_;
    CzorBgapiPacketReader packets_;
    std::atomic<int> readingHeld_{0};

    zorSync::CzorCriticalSection commandLock_;

    zorSync::CzorCriticalSection responseLock_;  // guards the fields up to responseEvent_
    bool readerAlive_ = false;
    std::uint16_t expected_ = kBgapiNoCommand;
    std::int32_t responseStatus_ = 0;
    std::uint8_t* responseBuffer_ = nullptr;
    std::uint16_t responseCapacity_ = 0;
    std::size_t responseLength_ = 0;
    bool unansweredSinceStop_ = false;  // since the stop, a command went unanswered and no response came
    zorSync::CzorManualResetEvent responseEvent_{std::make_shared<platform::Event>(true)};

    zorCommon::CzorMessageReceiver receiver_;
    zorBled112VersionInfo version_;
};

}  // namespace zorBluetooth
