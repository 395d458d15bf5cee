// Notifications a second that the system stack's driver takes from the simulated stack and
// delivers as characteristic-changed events on the owner thread, and the CPU time the program
// spends on each, through an acquired socket and through property changes side by side. The
// simulated stack is a process of its own (with its private bus daemon), started with the data
// stream of its R37 at a given rate (1,000,000: as fast as it can); the driver's CPU time is this
// whole process's: the bus thread and the owner thread that delivers. Every notification carries
// the simulator's sequence number, so notifications offered and lost are counted too.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/process_cpu.h"
#include "bench/system/bluez_sim_process.h"
#include "framework/bluetooth/gatt_client.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "platform/message_pump.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace zorBluetooth;

constexpr std::uint64_t kR37 = 0x00A050000037;  // the simulator's R37
constexpr std::uint16_t kDataHandle = 0x0019;
constexpr milliseconds kWarmUp{500};
constexpr milliseconds kWindow{3000};

bool PumpUntil(const std::function<bool()>& done, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        platform::PumpMessagesFor(5);
    }
    return true;
}

// A GATT client connected to the simulator's R37 through the system stack's radio, subscribed to
// its data characteristic; it counts what reaches it on this thread.
class Link {
public:
    Link(const std::string& rate, bool acquire) : simulator_(rate, acquire) {
        manager_.OnDeviceFound.Hook(this, &Link::DeviceFound);
        client_.OnConnect.Hook(this, &Link::Connected);
        client_.OnCharacteristicChanged.Hook(this, &Link::Changed);
        if (manager_.Open({ApiSystemStack}, true) != 0 || manager_.Count() != 1) return;
        radio_ = manager_.Radio(0);
        if (!radio_ || radio_->Discover(2, true) != 0 || !PumpUntil([&] { return found_; }, milliseconds(5000))) return;
        client_.SetAddress(kR37);
        if (client_.Connect(radio_) != 0 || !PumpUntil([&] { return connected_; }, milliseconds(15000))) return;
        std::vector<zorGattService> services;
        if (client_.ReadServices(GattOpDefault, services) != 0) return;
        const auto vendor = std::ranges::find(services, zorGattUuid::FromShort(0xFFF0), &zorGattService::Uuid);
        std::vector<zorGattCharacteristic> characteristics;
        if (vendor == services.end() || client_.ReadCharacteristics(*vendor, GattOpDefault, characteristics) != 0)
            return;
        const auto data = std::ranges::find(characteristics, kDataHandle, &zorGattCharacteristic::Handle);
        ready_ = data != characteristics.end() &&
                 client_.SubscribeAndConfigure(*data, GattOpDefault, GattProtNone, kGattSubscribeNotification) == 0;
    }
    ~Link() {
        client_.Disconnect();
        manager_.Close();
    }

    bool ready() const { return ready_; }
    std::uint64_t delivered() const { return delivered_; }
    std::uint32_t lastSequence() const { return lastSequence_; }

private:
    void DeviceFound(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address) { found_ |= address == kR37; }
    void Connected(CzorGattClient*, std::int32_t error) { connected_ = error == 0; }
    void Changed(CzorGattClient*, std::uint16_t handle, const std::uint8_t* data, std::uint32_t length) {
        if (handle != kDataHandle || length < 4) return;
        ++delivered_;
        std::memcpy(&lastSequence_, data, sizeof(lastSequence_));
    }

    bench::BluezSimProcess simulator_;
    CzorBluetoothManager manager_;
    CzorGattClient client_;
    CzorBluetoothRadio* radio_ = nullptr;
    bool found_ = false;
    bool connected_ = false;
    bool ready_ = false;
    std::uint64_t delivered_ = 0;
    std::uint32_t lastSequence_ = 0;
};

void BM_NotificationsDelivered(benchmark::State& state) {
    Link link(std::to_string(state.range(0)), state.range(1) != 0);
    if (!link.ready()) {
        state.SkipWithError("no link to the simulated R37");
        return;
    }
    platform::PumpMessagesFor(static_cast<unsigned>(kWarmUp.count()));
    for (auto _ : state) {
        const std::uint64_t delivered = link.delivered();
        const std::uint32_t sequence = link.lastSequence();
        const double cpu = bench::ProcessCpuSeconds();
        const auto start = Clock::now();
        platform::PumpMessagesFor(static_cast<unsigned>(kWindow.count()));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double count = static_cast<double>(link.delivered() - delivered);
        const double offered = static_cast<double>(link.lastSequence() - sequence);
        state.counters["delivered/s"] = count / seconds;
        state.counters["offered/s"] = offered / seconds;
        state.counters["lost"] = std::max(0.0, offered - count);
        state.counters["cpu_us/notification"] = count > 0 ? (bench::ProcessCpuSeconds() - cpu) * 1e6 / count : 0;
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_NotificationsDelivered)
    ->ArgNames({"rate", "acquired"})
    ->ArgsProduct({{20000, 1000000}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
