#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/bluetooth/wii_remote_decoder.h"
#include "framework/bluetooth/wii_remote_types.h"
#include "framework/common/event_list.h"
#include "framework/common/sync_event.h"
#include "framework/communication/client_connection.h"

namespace zorBluetooth {

class CzorBluetoothRadio;

// A Wii Remote and what is plugged into it. The base drives the controller with output reports
// and memory reads and writes on the owner thread, decodes the transport's input reports on the
// connection thread and raises one event per kind of change on the owner thread. A transport
// supplies ConnectProc, Run and WriteReport and hands every input report to PostReport.
class CzorWiiRemoteClientConnection : public zorCommunication::CzorClientConnection {
public:
    // Throws zorEInvalidArgument without a radio.
    explicit CzorWiiRemoteClientConnection(CzorBluetoothRadio* radio);

    CzorBluetoothRadio* Radio() const noexcept { return radio_; }
    std::uint64_t Address() const noexcept { return address_; }
    // Before Connect; 0 lets a transport take the first controller it finds.
    void SetAddress(std::uint64_t address) noexcept { address_ = address; }
    // Set once the controller is initialised, just before OnConnect(0); cleared at disconnect.
    bool Active() const noexcept { return active_.load(std::memory_order_acquire); }

    std::int32_t ExtensionKind();
    std::int32_t IrMode();
    std::int32_t IrSensitivity();
    bool ReportAccel() const noexcept { return reportAccel_.load(std::memory_order_relaxed); }
    bool Rumble() const noexcept { return rumble_.load(std::memory_order_relaxed); }
    // What the last initialisation of a plugged extension gave (ZOR_ERR_WII_EXTENSION_UNKNOWN for
    // an identifier nobody knows); 0 before the first.
    std::int32_t ExtensionResult() const noexcept { return extensionResult_; }

    // Owner thread, while Active; each waits until the controller answered or the link ended
    // (ZOR_ERR_CONNECTION_CLOSED). A read whose reply carries an error gives ZOR_ERR_WII_READ.
    std::int32_t ReadMemory(std::uint32_t address, std::uint16_t size, std::vector<std::uint8_t>& data);
    std::int32_t WriteMemory(std::uint32_t address, const std::uint8_t* data, std::uint8_t size);
    // The answer comes as OnStatusChanged.
    std::int32_t RequestStatus();
    // Chooses the report mode that carries the accelerometer and the IR camera (at `sensitivity`,
    // 1 to 6) as asked, beside the extension when one is plugged. The camera needs the
    // accelerometer: ZOR_ERR_WII_IR_NEEDS_ACCEL. A Balance Board keeps its own mode.
    std::int32_t SetReportMode(bool accel, bool ir, std::int32_t sensitivity);
    // Carried by every later report; a status request carries it at once.
    std::int32_t SetRumble(bool on);

    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*, const zorWiiAccel&> OnAccelChanged;
    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*, const zorWiiBalanceBoard&> OnBalanceBoardChanged;
    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*, const zorWiiButtons&> OnButtonsChanged;
    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*, const zorWiiClassicController&> OnClassicControllerChanged;
    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*, const zorWiiDrums&> OnDrumsChanged;
    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*> OnExtensionConnected;
    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*> OnExtensionDisconnected;
    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*, const zorWiiGuitar&> OnGuitarChanged;
    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*, const zorWiiIr&> OnIrChanged;
    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*, const zorWiiNunchuk&> OnNunchukChanged;
    zorCommon::CzorEventList<CzorWiiRemoteClientConnection*, double, const zorWiiLeds&> OnStatusChanged;

protected:
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;
    // Reads the accelerometer calibration and selects the first report mode before OnConnect(0).
    void DoConnect(std::int32_t error) override;
    // Raised only while Active, which it clears.
    void DoDisconnect(std::int32_t reason) override;
    // A transport's ConnectProc calls this one first.
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    // A transport's DisconnectProc calls this one last: forgets calibration and settings.
    std::int32_t DisconnectProc() override;

    // Owner thread: one output report of `length` bytes (at most kWiiReportSize).
    virtual std::int32_t WriteReport(const std::uint8_t* bytes, std::size_t length) = 0;

    virtual void DoAccelChanged(const zorWiiAccel& accel);
    virtual void DoBalanceBoardChanged(const zorWiiBalanceBoard& board);
    virtual void DoButtonsChanged(const zorWiiButtons& buttons);
    virtual void DoClassicControllerChanged(const zorWiiClassicController& classic);
    virtual void DoDrumsChanged(const zorWiiDrums& drums);
    virtual void DoExtensionConnected();
    virtual void DoExtensionDisconnected();
    virtual void DoGuitarChanged(const zorWiiGuitar& guitar);
    virtual void DoIrChanged(const zorWiiIr& ir);
    virtual void DoNunchukChanged(const zorWiiNunchuk& nunchuk);
    virtual void DoStatusChanged(double battery, const zorWiiLeds& leds);

    // The transport's reader: one input report, byte 0 its id. A call without a report is ignored.
    void PostReport(const std::uint8_t* report, std::size_t length);
    // The transport's reader: the link is gone. Wakes the owner thread from a wait for a reply.
    void PostLinkLost(std::int32_t reason);

    // The terminate event of the attempt in progress, kept by ConnectProc.
    zorSync::CzorManualResetEvent* TerminateEvent() const noexcept { return terminate_; }

private:
    bool Linked() const noexcept { return State() == zorCommunication::ClientConnected; }
    std::int32_t Send(const std::uint8_t* bytes, std::size_t length);
    std::int32_t WaitReply(zorSync::CzorManualResetEvent& reply);
    std::int32_t Read(std::uint32_t address, std::uint16_t size, std::vector<std::uint8_t>& data);
    std::int32_t Write(std::uint32_t address, const std::uint8_t* data, std::uint8_t size);
    std::int32_t WriteByte(std::uint32_t address, std::uint8_t value);
    std::int32_t SelectReportMode(std::uint8_t mode, std::int32_t sensitivity, bool continuous);
    std::int32_t ExtensionReportMode(std::uint8_t& mode);
    std::int32_t SetUpIr(std::int32_t kind, std::int32_t level);
    std::int32_t InitializeExtension();
    void ExtensionStateChanged(bool connected);
    void ReadData(const zorWiiDecodedReport& decoded);
    template <typename Message, typename Record>
    void Post(const Record& record);

    CzorBluetoothRadio* const radio_;
    const std::int32_t apiKind_;
    std::uint64_t address_ = 0;
    std::atomic<bool> active_{false};
    std::atomic<bool> rumble_{false};
    // Cleared by DisconnectProc on the connection's thread as well.
    std::atomic<bool> reportAccel_{false};
    std::int32_t extensionResult_ = 0;
    zorSync::CzorManualResetEvent* terminate_ = nullptr;
    // Made at the first connect and kept: the owner thread may still wait on them while the
    // connection thread ends.
    std::unique_ptr<zorSync::CzorManualResetEvent> readDone_;
    std::unique_ptr<zorSync::CzorManualResetEvent> ack_;
    // Guarded by lock_: the reader decodes with it while the owner thread changes it.
    zorWiiDecoderState state_;
    std::vector<std::uint8_t> readBuffer_;
    std::uint16_t readCount_ = 0;
    std::uint16_t readSize_ = 0;
    bool readFailed_ = false;
};

}  // namespace zorBluetooth
