#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "drivers/system/bluetooth_sockets.h"
#include "framework/common/guid.h"

namespace zorBluetooth {

// The driver's own SDP client over L2CAP PSM 1: the stack's service offers no call that returns
// a remote device's records.
class CzorSdpClient {
public:
    // What a search asks for in one response by default: a response then fits the default L2CAP
    // MTU of 672 bytes.
    static constexpr std::uint16_t kMaxAttributeBytes = 640;

    CzorSdpClient(const CzorBluetoothSockets& sockets, std::uint64_t address) : sockets_(sockets), address_(address) {}

    // Opens the SDP link; everything must be done by `deadline`, and a readable `stopFd` (-1:
    // none) ends the wait with ZOR_ERR_LINK_STOPPED.
    std::int32_t Open(std::chrono::steady_clock::time_point deadline, int stopFd = -1);
    // One ServiceSearchAttributeRequest for every attribute of the records of `uuid`, followed
    // through its continuation states. Each record's attribute list becomes one blob.
    std::int32_t Search(const zorCommon::zorGuid& uuid, std::vector<std::vector<std::uint8_t>>& records,
                        std::uint16_t maxAttributeBytes = kMaxAttributeBytes);
    ~CzorSdpClient();
    CzorSdpClient(const CzorSdpClient&) = delete;
    CzorSdpClient& operator=(const CzorSdpClient&) = delete;

private:
    std::int32_t Exchange(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& response);

    const CzorBluetoothSockets& sockets_;
    const std::uint64_t address_;
    int fd_ = -1;
    int stopFd_ = -1;
    std::chrono::steady_clock::time_point deadline_;
    std::uint16_t transaction_ = 0;
};

}  // namespace zorBluetooth
