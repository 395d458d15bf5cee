// The radio's classic operations: SDP searches over the driver's own client.
#include <chrono>

#include "drivers/system/bus_value.h"
#include "drivers/system/sdp_client.h"
#include "drivers/system/system_radio.h"
#include "framework/bluetooth/sdp_parser.h"
#include "framework/bluetooth/sdp_service.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

// Paging a device and asking it takes seconds on the air.
constexpr std::chrono::seconds kSdpLimit{10};

}  // namespace

std::int32_t CzorSystemRadio::EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* service,
                                                       std::vector<zorBluetoothService>& services) {
    // Cleared first, so any failure below leaves the list empty.
    services.clear();
    // The L2CAP UUID is in every record.
    const zorCommon::zorGuid every{0x00000100, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    const CzorBluetoothSockets sockets = CzorBluetoothSockets::FromEnvironment();
    CzorSdpClient client(sockets, address);
    std::vector<std::vector<std::uint8_t>> blobs;
    // The 10-second limit starts here and covers opening the link; a nonzero code from the client
    // is returned unchanged.
    if (const std::int32_t result = client.Open(std::chrono::steady_clock::now() + kSdpLimit)) return result;
    // Without a service, the search asks for every record.
    if (const std::int32_t result = client.Search(service != nullptr ? *service : every, blobs)) return result;
    for (const std::vector<std::uint8_t>& blob : blobs) {
        // Only the first record of each blob is converted; blobs that parse to nothing and records
        // that cannot become a service are skipped.
        const std::vector<zorSdpServiceRecord> records = ParseSdpRecords(blob);
        if (records.empty()) continue;
        if (auto found = SdpRecordToService(records.front())) services.push_back(std::move(*found));
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRadio::GetRemoteInRange(std::uint64_t address, bool& inRange) {
    const auto device = Device(address);
    const bool* connected = device ? FindBool(*device, "Connected") : nullptr;
    // Connected, or holding an RSSI from the scan, counts without touching the air; a known device
    // with neither falls through to the SDP attempt.
    inRange = device && ((connected != nullptr && *connected) || device->contains("RSSI"));
    if (inRange) return ZOR_ERR_SUCCESS;
    const CzorBluetoothSockets sockets = CzorBluetoothSockets::FromEnvironment();
    CzorSdpClient client(sockets, address);
    // A failed open only means out of range; the method itself succeeds whether or not the page
    // reached the device.
    inRange = client.Open(std::chrono::steady_clock::now() + kSdpLimit) == ZOR_ERR_SUCCESS;
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
