/*
 * Connects to the controller through a hidraw node of the kernel instead of a socket of the radio.
 * ConnectTo asks the radio for the HID service only when no matching node is listed yet.
 * ConnectProc then searches until a node appears, and opens it. Run posts each report it reads
 * until terminate fires or a read fails, and DisconnectProc closes the channel. channelLock_
 * guards channel_ and path_ against WriteReport on the owner thread, and serviceAsked_ lets
 * UndoService release the service once after a failure or a disconnect.
 */
#include "framework/bluetooth/wii_remote_hid_client_connection.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "framework/bluetooth/radio.h"
#include "framework/common/guid.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

using Clock = std::chrono::steady_clock;

// Vendor and product filter that Find passes to ListHidrawDevices; either product id matches.
constexpr std::uint16_t kVendor = 0x057E;
constexpr std::uint16_t kRemote = 0x0306;
constexpr std::uint16_t kRemotePlus = 0x0330;
constexpr zorCommon::zorGuid kHidService{0x00001124, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
// Pause between searches in ConnectProc, so the timeout can run past Timeout() by up to one pause.
constexpr std::uint32_t kSearchIntervalMs = 100;
// How often the reader and a waiting writer look at the terminate event.
constexpr int kTerminateCheckMs = 50;

}  // namespace

CzorWiiRemoteHidClientConnection::CzorWiiRemoteHidClientConnection(CzorBluetoothRadio* radio)
    : CzorWiiRemoteClientConnection(radio) {}

CzorWiiRemoteHidClientConnection::~CzorWiiRemoteHidClientConnection() {
    Disconnect();
}

std::int32_t CzorWiiRemoteHidClientConnection::ConnectTo(std::uint64_t address, std::uint32_t timeoutMs,
                                                         std::int32_t receiverMode) {
    // Only a fully disconnected connection may start a new attempt.
    if (State() != zorCommunication::ClientDisconnected) return ZOR_ERR_CONNECTION_ACTIVE;
    SetAddress(address);
    platform::HidrawDevice device;
    // The radio is asked here, on the owner thread, where its lock may be taken.
    if (address != 0 && !Find(device)) {
        const std::int32_t result = Radio()->EnableRemoteService(address, kHidService);
        if (result != ZOR_ERR_SUCCESS) return result;
        // Set only after the radio accepted, so UndoService never releases what was not enabled.
        serviceAsked_ = true;
    }
    const std::int32_t result = Connect(receiverMode, timeoutMs);
    // An immediate failure of Connect rolls the request back here; later failures are handled in
    // DoConnect.
    if (result != ZOR_ERR_SUCCESS) UndoService();
    return result;
}

std::string CzorWiiRemoteHidClientConnection::DevicePath() const {
    std::lock_guard guard(channelLock_);
    return path_;
}

bool CzorWiiRemoteHidClientConnection::Find(platform::HidrawDevice& device) const {
    const std::uint64_t address = Address();
    for (platform::HidrawDevice& candidate :
         platform::ListHidrawDevices(kVendor, {kRemote, kRemotePlus}, kSeamVariable)) {
        // Address 0 takes the first listed node; a node marked AnyAddress matches every address.
        if (address == 0 || candidate.AnyAddress || candidate.Address == address) {
            device = std::move(candidate);
            return true;
        }
    }
    return false;
}

void CzorWiiRemoteHidClientConnection::UndoService() {
    if (!serviceAsked_) return;
    // The flag is cleared first, so repeated calls such as DoConnect and then the destructor
    // release the service at most once.
    serviceAsked_ = false;
    Radio()->DisableRemoteService(Address(), kHidService);
}

void CzorWiiRemoteHidClientConnection::DoConnect(std::int32_t error) {
    if (error != ZOR_ERR_SUCCESS) UndoService();
    CzorWiiRemoteClientConnection::DoConnect(error);
}

void CzorWiiRemoteHidClientConnection::DoDisconnect(std::int32_t reason) {
    CzorWiiRemoteClientConnection::DoDisconnect(reason);
    UndoService();
}

std::int32_t CzorWiiRemoteHidClientConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    std::int32_t result = CzorWiiRemoteClientConnection::ConnectProc(terminate);
    if (result != ZOR_ERR_SUCCESS) return result;
    platform::HidrawDevice device;
    const Clock::time_point start = Clock::now();
    while (!Find(device)) {
        // Without an address there is nothing to wait for, so a missing node fails at once.
        if (Address() == 0) {
            result = ZOR_ERR_INVALID_ARGUMENT;
            break;
        }
        // The wait on terminate is the pause. With Timeout() 1000 there are about ten searches
        // before ZOR_ERR_TIMEOUT.
        const std::int32_t waited = terminate.Wait(kSearchIntervalMs);
        if (waited == zorSync::kWaitSignalled) {
            result = ZOR_ERR_CONNECTION_TERMINATED;
            break;
        }
        if (waited != zorSync::kWaitTimeout) {
            result = ZOR_ERR_WAIT_FAILED;
            break;
        }
        if (Clock::now() - start >= std::chrono::milliseconds(Timeout())) {
            result = ZOR_ERR_TIMEOUT;
            break;
        }
    }
    if (result == ZOR_ERR_SUCCESS) {
        // Under the lock, WriteReport and DevicePath never see a half-opened channel or a stale
        // path.
        std::lock_guard guard(channelLock_);
        if (channel_.Open(device)) {
            path_ = device.Path;
        } else {
            result = ZOR_ERR_WII_OPEN;
        }
    }
    // Any failure after the base step succeeded undoes that step, so no half-set-up state remains.
    if (result != ZOR_ERR_SUCCESS) CzorWiiRemoteClientConnection::DisconnectProc();
    return result;
}

void CzorWiiRemoteHidClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    std::uint8_t report[kWiiReportSize];
    Clock::time_point checked = Clock::now();
    for (;;) {
        std::size_t length = 0;
        // The bounded read lets an idle controller still reach the terminate check.
        const auto result = channel_.Read(report, sizeof report, length, kTerminateCheckMs);
        if (result == platform::HidReportChannel::Result::Failed) {
            // A read that fails after terminate was signalled is the expected end of shutdown, not
            // a lost link.
            if (terminate.Wait(0) != zorSync::kWaitSignalled) PostLinkLost(ZOR_ERR_WII_READ);
            return;
        }
        if (result == platform::HidReportChannel::Result::Done) {
            PostReport(report, length);
            // While reports stream the read never times out: the terminate event is looked at
            // now and then instead.
            const Clock::time_point now = Clock::now();
            if (now - checked < std::chrono::milliseconds(kTerminateCheckMs)) continue;
            checked = now;
        }
        if (terminate.Wait(0) == zorSync::kWaitSignalled) return;
    }
}

std::int32_t CzorWiiRemoteHidClientConnection::DisconnectProc() {
    {
        std::lock_guard guard(channelLock_);
        channel_.Close();
        path_.clear();
    }
    return CzorWiiRemoteClientConnection::DisconnectProc();
}

std::int32_t CzorWiiRemoteHidClientConnection::WriteReport(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0 || length > kWiiReportSize) return ZOR_ERR_INVALID_ARGUMENT;
    // Each report goes out as kWiiReportSize bytes, zero-padded: a 3-byte report-mode report is
    // sent as 22 bytes.
    std::uint8_t report[kWiiReportSize] = {};
    std::memcpy(report, bytes, length);
    zorSync::CzorManualResetEvent* const terminate = TerminateEvent();
    // The deadline is taken before the lock, so waiting for channelLock_ counts against Timeout().
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(Timeout());
    std::lock_guard guard(channelLock_);
    if (!channel_.IsOpen()) return ZOR_ERR_CONNECTION_CLOSED;
    for (;;) {
        std::size_t written = 0;
        switch (channel_.Write(report, sizeof report, written, kTerminateCheckMs)) {
        case platform::HidReportChannel::Result::Done:
            // A short write counts as incomplete rather than failed.
            return written == sizeof report ? ZOR_ERR_SUCCESS : ZOR_ERR_WII_WRITE_INCOMPLETE;
        case platform::HidReportChannel::Result::Failed:
            return ZOR_ERR_WII_WRITE;
        case platform::HidReportChannel::Result::TimedOut:
            break;
        }
        // With no terminate event only the deadline ends the retries.
        if (terminate != nullptr && terminate->Wait(0) == zorSync::kWaitSignalled) return ZOR_ERR_CONNECTION_CLOSED;
        if (Clock::now() >= deadline) return ZOR_ERR_WII_WRITE_INCOMPLETE;
    }
}

}  // namespace zorBluetooth
