#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/system/system_radio.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_types.h"
#include "framework/common/result_codes.h"
#include "tests/drivers/simulated_devices.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"

namespace zorBluetooth {

// A private bus named as the system bus, and the simulated stack's service on it once started.
class SystemStack {
public:
    static constexpr const char* kName = "System";
    static constexpr std::int32_t kApi = ApiSystemStack;
    static constexpr std::size_t kNotifySize = 62;
    static constexpr std::uint16_t kMaxPduSize = 247;
    static constexpr std::int32_t kLinkLossReason = ZOR_ERR_REMOTE_TERMINATED;
    static constexpr std::int32_t kStackGoneReason = ZOR_ERR_RADIO_NOT_AVAILABLE;
    // An acquired socket keeps what the stack got while nobody read it.
    static constexpr bool kKeepsEveryNotification = true;

    // Scans that report a device within a test's patience.
    static bluezsim::Options FastOptions() {
        bluezsim::Options options;
        options.advertising_interval = std::chrono::milliseconds(20);
        return options;
    }

    // No dongle named to its driver either: the stack's adapter is the only radio.
    SystemStack() {
        ::unsetenv("VONDREL_BLED112_PORTS");
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
    }
    ~SystemStack() {
        sim_.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    SystemStack(const SystemStack&) = delete;
    SystemStack& operator=(const SystemStack&) = delete;

    // The service comes onto the bus.
    void Start(const bluezsim::Options& options = FastOptions()) {
        sim_ = std::make_unique<bluezsim::Simulator>(bus_.address(), options);
    }

    bluezsim::PrivateBus& Bus() { return bus_; }
    std::unique_ptr<bluezsim::Simulator>& Sim() { return sim_; }

    // The stack has one radio, its adapter's.
    static CzorBluetoothRadio* RadioOf(CzorBluetoothManager& manager) {
        return manager.Count() == 1 ? manager.Radio(0) : nullptr;
    }

    void SimulateDeviceAppears(std::uint64_t address, const simdevices::Model& model) {
        sim_->AddDevice({.address = address, .model = model});
    }
    void SimulateStream(std::uint64_t address, std::uint16_t characteristic, double rateHz, std::size_t size) {
        sim_->SetStream(address, characteristic, rateHz, size);
    }
    bool SimulateEmptyNotification(std::uint64_t address, std::uint16_t characteristic) {
        return sim_->SendEmptyNotification(address, characteristic);
    }
    void SimulateBattery(std::uint64_t address, std::uint8_t level, bool charging) {
        sim_->SetBattery(address, level, charging);
    }
    void SimulateLinkLoss(std::uint64_t address) { sim_->DropLink(address); }
    // The bus's daemon dies; another takes its place, and the service comes back with it as its
    // service manager starts it again.
    void SimulateStackGone() { bus_.Kill(); }
    void SimulateStackBack() {
        bus_.Start();
        sim_->Restart();
    }

    bool LinkUp(std::uint64_t address) const { return sim_->Connected(address); }
    std::uint64_t NotificationsSent(std::uint64_t address, std::uint16_t characteristic) const {
        return sim_->NotificationsSent(address, characteristic);
    }
    std::vector<std::vector<std::uint8_t>> Writes(std::uint64_t address, std::uint16_t characteristic) const {
        return sim_->Writes(address, characteristic);
    }

private:
    bluezsim::PrivateBus bus_;
    std::unique_ptr<bluezsim::Simulator> sim_;
};

}  // namespace zorBluetooth
