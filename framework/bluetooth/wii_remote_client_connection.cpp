/*
 * Drives a linked controller through output reports that set report mode, rumble, IR camera and
 * extension. Incoming reports are decoded on the reader under lock_ into the shared state_ and
 * reposted as messages, which the message handler turns into On... events and extension plug or
 * unplug handling. Memory access blocks: Read arms readBuffer_ and waits on readDone_, which
 * ReadData sets as replies arrive, and Write waits on ack_. Both waits also end when terminate_
 * fires from PostLinkLost. readDone_, ack_ and terminate_ come from ConnectProc.
 */
#include "framework/bluetooth/wii_remote_client_connection.h"

#include <algorithm>
#include <cstring>

#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_unavailable.h"
#include "framework/bluetooth/wii_remote_messages.h"
#include "framework/bluetooth/wii_remote_output_reports.h"
#include "framework/common/exceptions.h"
#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

namespace zorBluetooth {

namespace {

// Modes come in two sets, with and without extension bytes; SetReportMode and
// ExtensionStateChanged pick from the set that matches the attached extension.
constexpr std::uint8_t kModeButtons = 0x30;
constexpr std::uint8_t kModeAccel = 0x31;
constexpr std::uint8_t kModeAccelIr = 0x33;
constexpr std::uint8_t kModeExtension = 0x34;
constexpr std::uint8_t kModeAccelExtension = 0x35;
constexpr std::uint8_t kModeAccelIrExtension = 0x37;

constexpr std::uint32_t kAccelCalibrationAddress = 0x0016;
constexpr std::uint32_t kExtensionInit1Address = 0x04A400F0;
constexpr std::uint32_t kExtensionInit2Address = 0x04A400FB;
constexpr std::uint32_t kExtensionIdAddress = 0x04A400FA;
constexpr std::uint32_t kExtensionCalibrationAddress = 0x04A40020;
constexpr std::uint32_t kIrBlock1Address = 0x04B00000;
constexpr std::uint32_t kIrBlock2Address = 0x04B0001A;
constexpr std::uint32_t kIrControlAddress = 0x04B00030;
constexpr std::uint32_t kIrModeAddress = 0x04B00033;

struct IrSensitivityBlocks {
    std::uint8_t Block1[9];
    std::uint8_t Block2[2];
};

// Indexed by sensitivity level minus one, so levels 1 to 6 pick a row; SetUpIr writes Block1 at
// kIrBlock1Address and Block2 at kIrBlock2Address.
constexpr IrSensitivityBlocks kIrSensitivity[6] = {
    {{0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x64, 0x00, 0xFE}, {0xFD, 0x05}},
    {{0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x96, 0x00, 0xB4}, {0xB3, 0x04}},
    {{0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0xAA, 0x00, 0x64}, {0x63, 0x03}},
    {{0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0xC8, 0x00, 0x36}, {0x35, 0x03}},
    {{0x07, 0x00, 0x00, 0x71, 0x01, 0x00, 0x72, 0x00, 0x20}, {0x01, 0x03}},
    {{0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x90, 0x00, 0x41}, {0x40, 0x00}},
};

CzorBluetoothRadio* RequireRadio(CzorBluetoothRadio* radio) {
    if (radio == nullptr) {
        throw zorCommon::zorEInvalidArgument(zorCommon::kRadioParameterNull);
    }
    return radio;
}

}  // namespace

CzorWiiRemoteClientConnection::CzorWiiRemoteClientConnection(CzorBluetoothRadio* radio)
    : radio_(RequireRadio(radio)), apiKind_(radio->GetApiKind()) {}

// Each getter copies one state_ field under lock_, because PostReport updates state_ on the
// reader.
std::int32_t CzorWiiRemoteClientConnection::ExtensionKind() {
    zorSync::CzorLock guard(lock_);
    return state_.ExtensionKind;
}

std::int32_t CzorWiiRemoteClientConnection::IrMode() {
    zorSync::CzorLock guard(lock_);
    return state_.IrMode;
}

std::int32_t CzorWiiRemoteClientConnection::IrSensitivity() {
    zorSync::CzorLock guard(lock_);
    return state_.IrSensitivity;
}

// Public calls check Active(), while the internal Read, Write and Send check only Linked(), so
// DoConnect can use them before it sets active_.
std::int32_t CzorWiiRemoteClientConnection::ReadMemory(std::uint32_t address, std::uint16_t size,
                                                       std::vector<std::uint8_t>& data) {
    data.clear();
    if (!Active()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    return Read(address, size, data);
}

std::int32_t CzorWiiRemoteClientConnection::WriteMemory(std::uint32_t address, const std::uint8_t* data,
                                                        std::uint8_t size) {
    if (!Active()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    return Write(address, data, size);
}

std::int32_t CzorWiiRemoteClientConnection::RequestStatus() {
    if (!Active()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    std::uint8_t report[kWiiReportSize];
    return Send(report, BuildWiiStatusRequest(report, Rumble()));
}

std::int32_t CzorWiiRemoteClientConnection::SetRumble(bool on) {
    if (!Active()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    // Stored first so that the status request, built with Rumble(), carries the new setting to the
    // controller at once.
    rumble_.store(on, std::memory_order_relaxed);
    return RequestStatus();
}

std::int32_t CzorWiiRemoteClientConnection::SetReportMode(bool accel, bool ir, std::int32_t sensitivity) {
    if (!Active()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    // IR data comes only in accelerometer modes, so IR alone is refused.
    if (ir && !accel) return ZOR_ERR_WII_IR_NEEDS_ACCEL;
    const std::int32_t kind = ExtensionKind();
    std::uint8_t mode;
    if (kind == WiiExtensionNone) {
        // With accel and IR, no extension gives kModeAccelIr and an attached extension gives
        // kModeAccelIrExtension.
        mode = ir ? kModeAccelIr : accel ? kModeAccel : kModeButtons;
    } else {
        mode = ir ? kModeAccelIrExtension : accel ? kModeAccelExtension : kModeExtension;
    }
    // A balance board never reports accelerometer data; SelectReportMode also forces
    // kModeExtension for it.
    reportAccel_.store(accel && kind != WiiExtensionBalanceBoard, std::memory_order_relaxed);
    // Without IR the current sensitivity is passed; it is unused outside the IR modes.
    return SelectReportMode(mode, ir ? sensitivity : IrSensitivity(), false);
}

void CzorWiiRemoteClientConnection::MessageHandler(zorCommon::CzorMessageReceiver* sender,
                                                   zorCommon::CzorMessage* message) {
    // The base handler runs first; a radio loss then cleans up and stops, and controller messages
    // are dropped unless the connection is active.
    CzorClientConnection::MessageHandler(sender, message);
    if (const auto reason = RadioUnavailableReason(*message, apiKind_)) {
        Cleanup(*reason);
        return;
    }
    if (message->Category() != zorCommon::kWiiRemoteCategory || !Active()) return;
    switch (message->Id()) {
    case CzorWiiRemoteButtonsChangedMessage::kId:
        // The id alone selects the message type here, since the category was checked above.
        DoButtonsChanged(static_cast<CzorWiiRemoteButtonsChangedMessage*>(message)->Value());
        return;
    case CzorWiiRemoteAccelChangedMessage::kId:
        DoAccelChanged(static_cast<CzorWiiRemoteAccelChangedMessage*>(message)->Value());
        return;
    case CzorWiiRemoteIrChangedMessage::kId:
        DoIrChanged(static_cast<CzorWiiRemoteIrChangedMessage*>(message)->Value());
        return;
    case CzorWiiRemoteNunchukChangedMessage::kId:
        DoNunchukChanged(static_cast<CzorWiiRemoteNunchukChangedMessage*>(message)->Value());
        return;
    case CzorWiiRemoteClassicControllerChangedMessage::kId:
        DoClassicControllerChanged(static_cast<CzorWiiRemoteClassicControllerChangedMessage*>(message)->Value());
        return;
    case CzorWiiRemoteGuitarChangedMessage::kId:
        DoGuitarChanged(static_cast<CzorWiiRemoteGuitarChangedMessage*>(message)->Value());
        return;
    case CzorWiiRemoteDrumsChangedMessage::kId:
        DoDrumsChanged(static_cast<CzorWiiRemoteDrumsChangedMessage*>(message)->Value());
        return;
    case CzorWiiRemoteBalanceBoardChangedMessage::kId:
        DoBalanceBoardChanged(static_cast<CzorWiiRemoteBalanceBoardChangedMessage*>(message)->Value());
        return;
    case CzorWiiRemoteStatusChangedMessage::kId: {
        const zorWiiStatus& status = static_cast<CzorWiiRemoteStatusChangedMessage*>(message)->Value();
        DoStatusChanged(status.Battery, status.Leds);
        return;
    }
    case CzorWiiRemoteExtensionStateChangedMessage::kId:
        // Handled here rather than in PostReport, because InitializeExtension waits on read and
        // write replies that PostReport itself must deliver.
        ExtensionStateChanged(static_cast<CzorWiiRemoteExtensionStateChangedMessage*>(message)->Value().Connected != 0);
        return;
    default:
        return;
    }
}

// On success the accelerometer calibration is read and the buttons-only mode is selected before
// active_ is set and the connect is reported. Any failure cleans up and reports the failure
// instead.
void CzorWiiRemoteClientConnection::DoConnect(std::int32_t error) {
    if (error != ZOR_ERR_SUCCESS) {
        CzorClientConnection::DoConnect(error);
        return;
    }
    std::vector<std::uint8_t> calibration;
    std::int32_t result = Read(kAccelCalibrationAddress, 8, calibration);
    if (result == ZOR_ERR_SUCCESS) {
        {
            zorSync::CzorLock guard(lock_);
            state_.AccelCalibration = DecodeWiiAccelCalibration(calibration.data());
        }
        result = SelectReportMode(kModeButtons, IrSensitivity(), false);
    }
    if (result != ZOR_ERR_SUCCESS) {
        Cleanup(result);
        CzorClientConnection::DoConnect(result);
        return;
    }
    active_.store(true, std::memory_order_release);
    CzorClientConnection::DoConnect(ZOR_ERR_SUCCESS);
    // A plugged extension is reported by the status report at once.
    if (Linked() && Active()) RequestStatus();
}

void CzorWiiRemoteClientConnection::DoDisconnect(std::int32_t reason) {
    // exchange reports the disconnect at most once, and only after a successful connect set
    // active_.
    if (!active_.exchange(false, std::memory_order_acq_rel)) return;
    CzorClientConnection::DoDisconnect(reason);
}

// Each event is created once and kept across reconnects; terminate_ points at the caller's event,
// which WaitReply waits on.
std::int32_t CzorWiiRemoteClientConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    if (!readDone_) readDone_ = zorSync::CreateManualResetEvent();
    if (!readDone_) return ZOR_ERR_WII_EVENT1;
    if (!ack_) ack_ = zorSync::CreateManualResetEvent();
    if (!ack_) return ZOR_ERR_WII_EVENT2;
    terminate_ = &terminate;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorWiiRemoteClientConnection::DisconnectProc() {
    zorSync::CzorLock guard(lock_);
    // Resetting state_ drops extension kind, IR mode, sensitivity and calibrations, so the next
    // connect starts from a bare controller.
    state_ = zorWiiDecoderState{};
    readBuffer_.clear();
    readCount_ = readSize_ = 0;
    reportAccel_.store(false, std::memory_order_relaxed);
    rumble_.store(false, std::memory_order_relaxed);
    return ZOR_ERR_SUCCESS;
}

void CzorWiiRemoteClientConnection::DoAccelChanged(const zorWiiAccel& accel) {
    OnAccelChanged.Raise(this, accel);
}

void CzorWiiRemoteClientConnection::DoBalanceBoardChanged(const zorWiiBalanceBoard& board) {
    OnBalanceBoardChanged.Raise(this, board);
}

void CzorWiiRemoteClientConnection::DoButtonsChanged(const zorWiiButtons& buttons) {
    OnButtonsChanged.Raise(this, buttons);
}

void CzorWiiRemoteClientConnection::DoClassicControllerChanged(const zorWiiClassicController& classic) {
    OnClassicControllerChanged.Raise(this, classic);
}

void CzorWiiRemoteClientConnection::DoDrumsChanged(const zorWiiDrums& drums) {
    OnDrumsChanged.Raise(this, drums);
}

void CzorWiiRemoteClientConnection::DoExtensionConnected() {
    OnExtensionConnected.Raise(this);
}

void CzorWiiRemoteClientConnection::DoExtensionDisconnected() {
    OnExtensionDisconnected.Raise(this);
}

void CzorWiiRemoteClientConnection::DoGuitarChanged(const zorWiiGuitar& guitar) {
    OnGuitarChanged.Raise(this, guitar);
}

void CzorWiiRemoteClientConnection::DoIrChanged(const zorWiiIr& ir) {
    OnIrChanged.Raise(this, ir);
}

void CzorWiiRemoteClientConnection::DoNunchukChanged(const zorWiiNunchuk& nunchuk) {
    OnNunchukChanged.Raise(this, nunchuk);
}

void CzorWiiRemoteClientConnection::DoStatusChanged(double battery, const zorWiiLeds& leds) {
    OnStatusChanged.Raise(this, battery, leds);
}

template <typename Message, typename Record>
void CzorWiiRemoteClientConnection::Post(const Record& record) {
    // Release after posting gives up this function's own reference to the new message.
    auto* message = new Message(record);
    Receiver().Post(message);
    message->Release();
}

void CzorWiiRemoteClientConnection::PostReport(const std::uint8_t* report, std::size_t length) {
    if (report == nullptr || length == 0) return;
    zorWiiDecodedReport decoded;
    {
        zorSync::CzorLock guard(lock_);
        // Decoding and the read copy share one lock, so Read never sees readBuffer_ out of step
        // with readCount_.
        DecodeWiiReport(report, length, state_, decoded);
        // An unplugged extension is forgotten at once on the reader, so report modes chosen
        // afterwards do not assume it.
        if (decoded.Has(zorWiiDecodedReport::ExtensionChange) && !decoded.ExtensionPresent) {
            state_.ExtensionKind = WiiExtensionNone;
        }
        if (decoded.Has(zorWiiDecodedReport::ReadData)) ReadData(decoded);
    }
    // A write acknowledgement only releases Write; nothing else from that report is posted.
    if (decoded.Has(zorWiiDecodedReport::Ack)) {
        ack_->Set();
        return;
    }
    using Part = zorWiiDecodedReport;
    if (decoded.Has(Part::Buttons)) Post<CzorWiiRemoteButtonsChangedMessage>(decoded.ButtonsRecord);
    if (decoded.Has(Part::Accel)) Post<CzorWiiRemoteAccelChangedMessage>(decoded.AccelRecord);
    if (decoded.Has(Part::Ir)) Post<CzorWiiRemoteIrChangedMessage>(decoded.IrRecord);
    if (decoded.Has(Part::Nunchuk)) Post<CzorWiiRemoteNunchukChangedMessage>(decoded.NunchukRecord);
    if (decoded.Has(Part::Classic)) Post<CzorWiiRemoteClassicControllerChangedMessage>(decoded.ClassicRecord);
    if (decoded.Has(Part::Guitar)) Post<CzorWiiRemoteGuitarChangedMessage>(decoded.GuitarRecord);
    if (decoded.Has(Part::Drums)) Post<CzorWiiRemoteDrumsChangedMessage>(decoded.DrumsRecord);
    if (decoded.Has(Part::BalanceBoard)) Post<CzorWiiRemoteBalanceBoardChangedMessage>(decoded.BalanceBoardRecord);
    if (decoded.Has(Part::Status)) Post<CzorWiiRemoteStatusChangedMessage>(decoded.StatusRecord);
    if (decoded.Has(Part::ExtensionChange)) {
        Post<CzorWiiRemoteExtensionStateChangedMessage>(zorWiiExtensionState{decoded.ExtensionPresent ? 1 : 0});
    }
}

void CzorWiiRemoteClientConnection::PostLinkLost(std::int32_t reason) {
    PostDisconnect(reason);
    // Setting terminate_ wakes any Read or Write blocked in WaitReply, which then returns
    // ZOR_ERR_CONNECTION_CLOSED.
    if (terminate_ != nullptr) terminate_->Set();
}

// Under lock_, on the reader.
void CzorWiiRemoteClientConnection::ReadData(const zorWiiDecodedReport& decoded) {
    // Data with no read pending, or beyond a read already complete, is ignored.
    if (readSize_ == 0 || readCount_ == readSize_) return;
    if (decoded.ReadError != 0) {
        // The controller refused the read; nothing more will come for it.
        readFailed_ = true;
        readDone_->Set();
        return;
    }
    // A read may arrive in several replies; for a 20-byte read, replies of 16 and 16 bytes copy 16
    // then 4, because count is capped at what remains.
    const std::uint16_t count = std::min<std::uint16_t>(decoded.ReadCount, readSize_ - readCount_);
    std::memcpy(readBuffer_.data() + readCount_, decoded.ReadBytes, count);
    readCount_ = static_cast<std::uint16_t>(readCount_ + count);
    if (readCount_ == readSize_) readDone_->Set();
}

std::int32_t CzorWiiRemoteClientConnection::Send(const std::uint8_t* bytes, std::size_t length) {
    if (!Linked()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    return WriteReport(bytes, length);
}

std::int32_t CzorWiiRemoteClientConnection::WaitReply(zorSync::CzorManualResetEvent& reply) {
    // Index 0 is the reply and index 1 the link teardown; any other result from WaitForAny counts
    // as a failed wait.
    zorSync::CzorWaitableSyncObject* const events[] = {&reply, terminate_};
    switch (zorSync::WaitForAny(2, events)) {
    case 0:
        return ZOR_ERR_SUCCESS;
    case 1:
        return ZOR_ERR_CONNECTION_CLOSED;
    default:
        return ZOR_ERR_WAIT_FAILED;
    }
}

std::int32_t CzorWiiRemoteClientConnection::Read(std::uint32_t address, std::uint16_t size,
                                                 std::vector<std::uint8_t>& data) {
    data.clear();
    // Buffer and counters are armed and readDone_ reset under lock_ before the request goes out,
    // so a quick reply is neither missed nor copied into a stale buffer.
    if (size == 0) return ZOR_ERR_INVALID_ARGUMENT;
    if (!Linked()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    {
        zorSync::CzorLock guard(lock_);
        try {
            readBuffer_.assign(size, 0);
        } catch (const std::bad_alloc&) {
            return ZOR_ERR_OUT_OF_MEMORY;
        }
        readCount_ = 0;
        readSize_ = size;
        readFailed_ = false;
        readDone_->Reset();
    }
    std::uint8_t report[kWiiReportSize];
    std::int32_t result = Send(report, BuildWiiReadMemory(report, Rumble(), address, size));
    if (result == ZOR_ERR_SUCCESS) result = WaitReply(*readDone_);
    // The lock is retaken to collect the result; buffer and counters are cleared on every path, so
    // ReadData ignores any late reply.
    zorSync::CzorLock guard(lock_);
    if (result == ZOR_ERR_SUCCESS && readFailed_) result = ZOR_ERR_WII_READ;
    if (result == ZOR_ERR_SUCCESS) data.swap(readBuffer_);
    readBuffer_.clear();
    readCount_ = readSize_ = 0;
    return result;
}

std::int32_t CzorWiiRemoteClientConnection::Write(std::uint32_t address, const std::uint8_t* data, std::uint8_t size) {
    // Sizes above kWiiWriteMemoryMax fail; a zero size with null data is allowed.
    if (size > kWiiWriteMemoryMax || (data == nullptr && size > 0)) return ZOR_ERR_INVALID_ARGUMENT;
    if (!Linked()) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    // Reset before sending, so an earlier acknowledgement cannot end this wait.
    ack_->Reset();
    std::uint8_t report[kWiiReportSize];
    const std::int32_t result = Send(report, BuildWiiWriteMemory(report, Rumble(), address, data, size));
    return result == ZOR_ERR_SUCCESS ? WaitReply(*ack_) : result;
}

std::int32_t CzorWiiRemoteClientConnection::WriteByte(std::uint32_t address, std::uint8_t value) {
    return Write(address, &value, 1);
}

std::int32_t CzorWiiRemoteClientConnection::SelectReportMode(std::uint8_t mode, std::int32_t sensitivity,
                                                             bool continuous) {
    // A balance board reports only in the extension mode, whatever mode is asked for.
    if (ExtensionKind() == WiiExtensionBalanceBoard) mode = kModeExtension;
    std::int32_t result = ZOR_ERR_SUCCESS;
    std::uint8_t report[kWiiReportSize];
    // Only the two IR modes set up the camera: kModeAccelIr in extended form and
    // kModeAccelIrExtension in basic form. Every other mode sends both IR disable reports and
    // records IR as off even if those sends failed.
    if (mode == kModeAccelIr) {
        result = SetUpIr(WiiIrExtended, sensitivity);
    } else if (mode == kModeAccelIrExtension) {
        result = SetUpIr(WiiIrBasic, sensitivity);
    } else {
        result = Send(report, BuildWiiIrEnable(report, Rumble(), kWiiIrEnable1Report, false));
        if (result == ZOR_ERR_SUCCESS) {
            result = Send(report, BuildWiiIrEnable(report, Rumble(), kWiiIrEnable2Report, false));
        }
        zorSync::CzorLock guard(lock_);
        state_.IrMode = WiiIrOff;
        state_.IrSensitivity = 0;
    }
    if (result != ZOR_ERR_SUCCESS) return result;
    // The report mode goes out last, after the camera is in its new state.
    return Send(report, BuildWiiReportMode(report, Rumble(), continuous, mode));
}

std::int32_t CzorWiiRemoteClientConnection::ExtensionReportMode(std::uint8_t& mode) {
    // Follows the accelerometer choice of the last SetReportMode; IR without the accelerometer has
    // no extension mode and is refused.
    const bool irOn = IrMode() != WiiIrOff;
    if (ReportAccel()) {
        mode = irOn ? kModeAccelIrExtension : kModeAccelExtension;
        return ZOR_ERR_SUCCESS;
    }
    if (irOn) return ZOR_ERR_WII_IR_NEEDS_ACCEL;
    mode = kModeExtension;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorWiiRemoteClientConnection::SetUpIr(std::int32_t kind, std::int32_t level) {
    // Off and level 0 are refused; SelectReportMode turns the camera off by other means.
    if (kind == WiiIrOff || level == 0) return ZOR_ERR_INVALID_ARGUMENT;
    std::int32_t result = ZOR_ERR_SUCCESS;
    // Enable reports and the control write are sent only when the camera was off; a change of
    // level or kind skips them.
    if (IrMode() == WiiIrOff) {
        std::uint8_t report[kWiiReportSize];
        result = Send(report, BuildWiiIrEnable(report, Rumble(), kWiiIrEnable1Report, true));
        if (result == ZOR_ERR_SUCCESS) {
            result = Send(report, BuildWiiIrEnable(report, Rumble(), kWiiIrEnable2Report, true));
        }
        if (result == ZOR_ERR_SUCCESS) result = WriteByte(kIrControlAddress, 0x08);
        if (result != ZOR_ERR_SUCCESS) return result;
    }
    // Levels 1 to 6 index kIrSensitivity, so level 3 picks the third row.
    if (level < 0 || level > 6) return ZOR_ERR_WII_IR_SENSITIVITY;
    const IrSensitivityBlocks& blocks = kIrSensitivity[level - 1];
    result = Write(kIrBlock1Address, blocks.Block1, sizeof blocks.Block1);
    if (result == ZOR_ERR_SUCCESS) result = Write(kIrBlock2Address, blocks.Block2, sizeof blocks.Block2);
    if (result != ZOR_ERR_SUCCESS) return result;
    std::uint8_t modeByte;
    // Kinds map to mode bytes 1, 3 and 5 for basic, extended and full; any other kind fails before
    // state_ is touched.
    switch (kind) {
    case WiiIrBasic:
        modeByte = 1;
        break;
    case WiiIrExtended:
        modeByte = 3;
        break;
    case WiiIrFull:
        modeByte = 5;
        break;
    default:
        return ZOR_ERR_WII_IR_MODE;
    }
    result = WriteByte(kIrModeAddress, modeByte);
    if (result == ZOR_ERR_SUCCESS) result = WriteByte(kIrControlAddress, 0x08);
    if (result != ZOR_ERR_SUCCESS) return result;
    // state_ takes the new IR kind and level only after every write succeeded, so a failed set-up
    // leaves the old values.
    zorSync::CzorLock guard(lock_);
    state_.IrMode = kind;
    state_.IrSensitivity = level;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorWiiRemoteClientConnection::InitializeExtension() {
    // The two init writes come first, then six id bytes are read and handed to
    // IdentifyWiiExtension.
    std::int32_t result = WriteByte(kExtensionInit1Address, 0x55);
    if (result == ZOR_ERR_SUCCESS) result = WriteByte(kExtensionInit2Address, 0x00);
    std::vector<std::uint8_t> bytes;
    if (result == ZOR_ERR_SUCCESS) result = Read(kExtensionIdAddress, 6, bytes);
    if (result != ZOR_ERR_SUCCESS) return result;
    const std::int32_t kind = IdentifyWiiExtension(bytes.data());
    std::uint8_t mode = kModeExtension;
    // Nunchuk and classic need a 16-byte calibration read, guitar and drums none, and the balance
    // board a fixed mode and 32 bytes. An unknown id returns at once and leaves ExtensionKind
    // unchanged.
    switch (kind) {
    case WiiExtensionNunchuk:
    case WiiExtensionClassic:
        result = ExtensionReportMode(mode);
        if (result == ZOR_ERR_SUCCESS) result = SelectReportMode(mode, IrSensitivity(), false);
        if (result == ZOR_ERR_SUCCESS) result = Read(kExtensionCalibrationAddress, 16, bytes);
        if (result == ZOR_ERR_SUCCESS) {
            zorSync::CzorLock guard(lock_);
            if (kind == WiiExtensionNunchuk) {
                state_.NunchukCalibration = DecodeWiiNunchukCalibration(bytes.data());
            } else {
                state_.ClassicCalibration = DecodeWiiClassicCalibration(bytes.data());
            }
        }
        break;
    case WiiExtensionGuitar:
    case WiiExtensionDrums:
        result = ExtensionReportMode(mode);
        if (result == ZOR_ERR_SUCCESS) result = SelectReportMode(mode, IrSensitivity(), false);
        break;
    case WiiExtensionBalanceBoard:
        result = SelectReportMode(kModeExtension, IrSensitivity(), false);
        // Cleared whatever the mode result, since the board never reports accelerometer data.
        reportAccel_.store(false, std::memory_order_relaxed);
        if (result == ZOR_ERR_SUCCESS) result = Read(kExtensionCalibrationAddress, 32, bytes);
        if (result == ZOR_ERR_SUCCESS) {
            zorSync::CzorLock guard(lock_);
            state_.BalanceBoardCalibration = DecodeWiiBalanceBoardCalibration(bytes.data());
        }
        break;
    default:
        return ZOR_ERR_WII_EXTENSION_UNKNOWN;
    }
    if (result != ZOR_ERR_SUCCESS) return result;
    zorSync::CzorLock guard(lock_);
    // ExtensionKind is set only at the end, after mode and calibration succeeded.
    state_.ExtensionKind = kind;
    return ZOR_ERR_SUCCESS;
}

void CzorWiiRemoteClientConnection::ExtensionStateChanged(bool connected) {
    if (connected) {
        // The result is kept in extensionResult_; OnExtensionConnected is raised only on success.
        extensionResult_ = InitializeExtension();
        if (extensionResult_ == ZOR_ERR_SUCCESS) DoExtensionConnected();
        return;
    }
    {
        zorSync::CzorLock guard(lock_);
        // Calibrations are cleared before the handlers run, so they never see a removed
        // extension's values.
        state_.BalanceBoardCalibration = {};
        state_.ClassicCalibration = {};
        state_.NunchukCalibration = {};
    }
    DoExtensionDisconnected();
    if (!Linked()) return;
    // With the camera on and the accelerometer off there is no mode for both: the camera goes off.
    const bool irOn = IrMode() != WiiIrOff;
    // With the accelerometer on and IR on this gives kModeAccelIr; with the accelerometer off it
    // gives kModeButtons, which turns the camera off.
    const std::uint8_t mode = ReportAccel() ? (irOn ? kModeAccelIr : kModeAccel) : kModeButtons;
    SelectReportMode(mode, IrSensitivity(), false);
}

}  // namespace zorBluetooth
