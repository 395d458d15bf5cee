/*
 * Runs one LE discovery at a time and turns scan responses into the remote device list and
 * device-found reports. DiscoverLe sets the scan parameters, takes a scan reference and starts a
 * thread that reports paired devices, waits for the timeout or the stop event, then posts the
 * discovery-completed message. Handling that message on the owner thread calls FinishDiscovery,
 * which joins the thread and gives the scan reference back. The scan count lives in the device
 * object under its command lock, found_ under foundLock_, and the discovery's thread and stop
 * event under discoveryLock_.
 */
#include <algorithm>

#include "drivers/bled112/bled112_advertising_data.h"
#include "drivers/bled112/bled112_radio.h"
#include "drivers/bled112/bled112_result_codes.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

// Discovery: GAP scans shared through a reference count, and scan responses turned into the
// remote device list and device-found reports.
namespace zorBluetooth {

using zorSync::CzorLock;

namespace {

// Passed unchanged to GapSetScanParameters as the scan interval and window.
constexpr std::uint16_t kScanInterval = 0x00BD;
constexpr std::uint16_t kScanWindow = 0x001D;
constexpr std::uint8_t kObservation = 2;
// A response is reported only when its first flags byte has at least one of these bits set.
constexpr std::uint8_t kDiscoverableFlags = 0x03;  // LE limited or LE general

}  // namespace

// Only the reference that takes the count from 0 to 1 sends gap discover; 1 to 2 just returns
// success. If the command fails the count goes back to 0, so the next acquire tries again.
std::int32_t CzorBled112Radio::AcquireScan() {
    CzorLock hold(device_.CommandLock());
    std::int32_t& count = device_.ScanCount();
    if (++count != 1) return ZOR_ERR_SUCCESS;
    const std::int32_t code = device_.GapDiscover(kObservation);
    if (code != ZOR_ERR_SUCCESS) count = 0;
    return code;
}

// A count of 2 drops to 1 with no command. A count of 1, or 0, is set to 0 and end_procedure is
// sent. On failure with `restoreOnFailure` the count goes back to 1, so a later release sends it
// again.
std::int32_t CzorBled112Radio::ReleaseScan(bool restoreOnFailure) {
    CzorLock hold(device_.CommandLock());
    std::int32_t& count = device_.ScanCount();
    if (count > 1) {
        --count;
        return ZOR_ERR_SUCCESS;
    }
    count = 0;
    const std::int32_t code = device_.GapEndProcedure();
    if (code != ZOR_ERR_SUCCESS && restoreOnFailure) count = 1;
    return code;
}

// Holds the command lock so it cannot interleave with AcquireScan or ReleaseScan. The result of
// gap discover is ignored.
void CzorBled112Radio::ResumeScan() {
    CzorLock hold(device_.CommandLock());
    if (device_.ScanCount() != 0) device_.GapDiscover(kObservation);
}

// discoveryLock_ is held throughout, so FinishDiscovery cannot run while a discovery is half
// started.
std::int32_t CzorBled112Radio::DiscoverLe(std::uint8_t timeoutSeconds) {
    std::lock_guard guard(discoveryLock_);
    if (discoveryThread_) return ZOR_ERR_DISCOVERY_RUNNING;
    // The event is created before any dongle command, so if creating it fails the dongle is left
    // untouched.
    std::unique_ptr<zorSync::CzorManualResetEvent> stop = zorSync::CreateManualResetEvent();
    if (!stop) return ZOR_ERR_BLED112_DISCOVERY_EVENT;
    std::int32_t code = device_.GapSetScanParameters(kScanInterval, kScanWindow, 1);
    if (code != ZOR_ERR_SUCCESS) return code;
    code = AcquireScan();
    if (code != ZOR_ERR_SUCCESS) return code;
    {
        CzorLock hold(foundLock_);
        // Cleared so that each discovery reports every address again.
        found_.clear();
    }
    // Set only after the scan is running. Responses that arrive earlier update the device list but
    // are not reported.
    discovering_.store(true);
    zorSync::CzorManualResetEvent* event = stop.get();
    // The uint8 timeout tops out at 255 seconds, i.e. 255000 ms, so the product cannot overflow;
    // 10 seconds gives 10000.
    const std::uint32_t milliseconds = timeoutSeconds * 1000u;
    discoveryThread_ =
        zorSync::CzorThread::Start([this, event, milliseconds] { DiscoveryThread(event, milliseconds); });
    // A failed start undoes the flag and the scan reference taken above.
    if (!discoveryThread_) {
        discovering_.store(false);
        ReleaseScan(true);
        return ZOR_ERR_BLED112_DISCOVERY_THREAD;
    }
    // The thread holds only a raw pointer to the event. It stays alive here until FinishDiscovery
    // has joined the thread.
    discoveryStop_ = std::move(stop);
    return ZOR_ERR_SUCCESS;
}

void CzorBled112Radio::DiscoveryThread(zorSync::CzorManualResetEvent* stop, std::uint32_t milliseconds) {
    if (ReportPaired()) {
        std::vector<std::uint64_t> paired;
        EnumPairedDevicesDriver(paired);
        for (const std::uint64_t address : paired)
            Post(new CzorBluetoothDeviceFoundMessage(ApiBled112, address));
    }
    // A timeout completes with success; a Set from FinishDiscovery completes as aborted.
    const bool stopped = stop->Wait(milliseconds) == zorSync::kWaitSignalled;
    Post(new CzorBluetoothDiscoveringCompletedMessage(ApiBled112,
                                                      stopped ? ZOR_ERR_DISCOVERY_ABORTED : ZOR_ERR_SUCCESS));
}

std::int32_t CzorBled112Radio::TerminateDiscovery() {
    {
        std::lock_guard guard(discoveryLock_);
        // The lock is released before FinishDiscovery, which takes the same non-recursive mutex.
        if (!discoveryThread_) return ZOR_ERR_DISCOVERY_NOT_RUNNING;
    }
    FinishDiscovery();
    return ZOR_ERR_SUCCESS;
}

// Clearing discovering_ first stops new reports. The scan is released only when a thread was
// joined, so a second call, say after both a stop and the completion message, releases nothing.
void CzorBled112Radio::FinishDiscovery() {
    std::lock_guard guard(discoveryLock_);
    discovering_.store(false);
    if (discoveryStop_) discoveryStop_->Set();
    if (discoveryThread_) {
        discoveryThread_->WaitForever();
        discoveryThread_.reset();
        ReleaseScan(true);
    }
    discoveryStop_.reset();
}

// Every response updates the device list, whether or not a discovery runs. An existing entry keeps
// its address type and connection, and its name changes only when the data carries one.
void CzorBled112Radio::OnScanResponse(CzorBled112Device*, std::uint64_t address, std::int32_t addressType,
                                      std::uint8_t bond, std::span<const std::uint8_t> data, std::uint8_t,
                                      std::int8_t rssi) {
    {
        CzorLock hold(devicesLock_);
        RemoteDevice* device = FindDevice(address);
        if (device) {
            device->Bond = bond;
            device->Rssi = rssi;
        } else {
            device = &devices_.emplace_back(RemoteDevice{address, addressType, bond, {}, rssi, kNone});
        }
        if (const auto name = FindAdStructure(data, kAdTypeShortenedName, kAdTypeCompleteName))
            device->Name.assign(name->begin(), name->end());
    }
    if (!discovering_.load()) return;
    const auto flags = FindAdStructure(data, kAdTypeFlags, kAdTypeFlags);
    if (!flags || flags->empty() || ((*flags)[0] & kDiscoverableFlags) == 0) return;
    {
        CzorLock hold(foundLock_);
        // Each address is reported once per discovery.
        if (std::ranges::find(found_, address) != found_.end()) return;
        found_.push_back(address);
    }
    Post(new CzorBluetoothDeviceFoundMessage(ApiBled112, address));
}

}  // namespace zorBluetooth
