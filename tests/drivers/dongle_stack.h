#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_types.h"
#include "framework/common/hardware_change_message.h"
#include "framework/common/message_broadcaster.h"
#include "framework/common/result_codes.h"
#include "tests/drivers/simulated_devices.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"
#include "tools/sim-devices/models.h"

namespace zorBluetooth {

// A simulated dongle on a pseudo-terminal in a folder of its own, named to the driver by
// VONDREL_BLED112_PORTS. The port is reached through a stable link, so that it can be plugged in
// again.
class DongleStack {
public:
    static constexpr const char* kName = "Bled112";
    static constexpr std::int32_t kApi = ApiBled112;
    // The link carries at most this much of a notification.
    static constexpr std::size_t kNotifySize = 20;
    static constexpr std::uint16_t kMaxPduSize = 23;
    // The peripheral ends its link.
    static constexpr std::int32_t kLinkLossReason = ZOR_ERR_REMOTE_TERMINATED;
    static constexpr std::int32_t kStackGoneReason = ZOR_ERR_RADIO_REMOVED;
    // Beats the dongle could not send while the host held the line up are left out.
    static constexpr bool kKeepsEveryNotification = false;

    DongleStack() { ::setenv("VONDREL_BLED112_PORTS", linkPath_.c_str(), 1); }
    ~DongleStack() {
        ::unsetenv("VONDREL_BLED112_PORTS");
        std::filesystem::remove_all(std::filesystem::path(linkPath_).parent_path());
    }
    DongleStack(const DongleStack&) = delete;
    DongleStack& operator=(const DongleStack&) = delete;

    const std::string& LinkPath() const { return linkPath_; }
    bled112sim::Dongle& Dongle() { return dongle_; }

    // A real dongle on this machine has a radio too; the simulator's is the one named by its port.
    CzorBluetoothRadio* RadioOf(CzorBluetoothManager& manager) const {
        for (std::int32_t i = 0; i < manager.Count(); ++i) {
            std::string name;
            manager.Radio(i)->GetApiName(name);
            if (name == "BLED112 (" + linkPath_ + ")") return manager.Radio(i);
        }
        return nullptr;
    }

    // What the device monitor broadcasts when a dongle comes or goes.
    static void Report(bool arrived, const std::string& portName) {
        auto* change = new zorCommon::CzorHardwareChangeMessage(zorCommon::kPortsClassGuid, zorCommon::kPortsClassGuid,
                                                                "USB\\VID_2458&PID_0001\\SIMULATED", arrived, portName);
        zorCommon::Broadcast(change);
        change->Release();
    }

    void SimulateDeviceAppears(std::uint64_t address, const simdevices::Model& model) {
        dongle_.AddDevice(bled112sim::MakePeripheral(address, model));
    }
    void SimulateStream(std::uint64_t address, std::uint16_t characteristic, double rateHz, std::size_t size) {
        dongle_.ConfigureStream(address, {.characteristic = characteristic, .rate_hz = rateHz, .size = size});
    }
    bool SimulateEmptyNotification(std::uint64_t address, std::uint16_t characteristic) {
        return dongle_.SendEmptyNotification(address, characteristic);
    }
    void SimulateBattery(std::uint64_t address, std::uint8_t level, bool charging) {
        dongle_.SetBatteryLevel(address, level);
        dongle_.SetCharging(address, charging);
    }
    void SimulateLinkLoss(std::uint64_t address) { dongle_.DisconnectDevice(address); }
    // Unplugged; plugged in again once the driver has let go of the port.
    void SimulateStackGone() { dongle_.Unplug(); }
    void SimulateStackBack() {
        dongle_.Replug();
        Report(true, linkPath_);
    }

    bool LinkUp(std::uint64_t address) const { return dongle_.ConnectionOf(address).has_value(); }
    std::uint64_t NotificationsSent(std::uint64_t address, std::uint16_t characteristic) const {
        return dongle_.NotificationsSent(address, characteristic);
    }
    // The values written to a characteristic (declaration handle), oldest first.
    std::vector<std::vector<std::uint8_t>> Writes(std::uint64_t address, std::uint16_t characteristic) const {
        std::vector<std::vector<std::uint8_t>> values;
        for (const bled112sim::WriteRecord& write : dongle_.Writes())
            if (write.address == address && write.handle == characteristic + 1) values.push_back(write.value);
        return values;
    }

private:
    static std::string MakeLinkPath() {
        std::string folder = (std::filesystem::temp_directory_path() / "bled112-test-XXXXXX").string();
        if (!mkdtemp(folder.data())) return {};
        return folder + "/port";
    }

    const std::string linkPath_ = MakeLinkPath();
    bled112sim::Dongle dongle_{bled112sim::DongleOptions{.link_path = linkPath_}};
};

}  // namespace zorBluetooth
