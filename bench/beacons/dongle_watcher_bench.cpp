// The whole path from the simulated dongle to the watcher's events: bled112-sim plays one beacon
// of every format, each at its own interval, so the rate is the simulator's; what this measures
// is the CPU time the program spends on each advertisement (the port's reader thread, the
// splitter, the owner thread's delivery and the decoders) and that every one played arrives.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "bench/support/process_cpu.h"
#include "bench/support/sim_process.h"
#include "framework/bluetooth/beacon_watcher_connection.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "platform/message_pump.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace zorBluetooth;

// Pumped before any window so that the simulator's first advertisements and the watcher's start-up
// are not counted.
constexpr milliseconds kWarmUp{500};
constexpr milliseconds kWindow{3000};

class Simulator : public bench::SimProcess {
public:
    // port() is the SimProcess's value(), which Watch compares against each radio's API name to
    // find the simulated dongle.
    Simulator() : SimProcess(BLED112_SIM_PROGRAM, {"--beacons", "all"}, "VONDREL_BLED112_PORTS") {}
    const std::string& port() const { return value(); }
};

// The dongle's watcher, started on this thread, counting advertisements and decoded beacons.
class Watch {
public:
    // Each step can fail and return early, leaving ready_ false: opening the manager for BLED112
    // radios, finding the radio whose name matches the simulator's port, creating a beacon watcher
    // connection, and starting it.
    Watch() {
        if (manager_.Open({ApiBled112}, true) != 0) return;
        CzorBluetoothRadio* radio = nullptr;
        for (std::int32_t i = 0; i < manager_.Count(); ++i) {
            std::string name;
            manager_.Radio(i)->GetApiName(name);
            // If several radios match, the last one found is used.
            if (name == "BLED112 (" + simulator_.port() + ")") radio = manager_.Radio(i);
        }
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        if (radio == nullptr || radio->CreateConnection(ConnLeBeaconWatcher, made) != 0) return;
        // A connection that is not a beacon watcher casts to null, and the check below then leaves
        // ready_ false.
        watcher_.reset(dynamic_cast<CzorBluetoothLeBeaconWatcherConnection*>(made.release()));
        if (!watcher_) return;
        watcher_->OnAdvertisementReceived.Hook(this, &Watch::Whole);
        watcher_->OnIBeacon.Hook(this, &Watch::IBeacon);
        watcher_->OnEddystoneUrl.Hook(this, &Watch::Url);
        ready_ = watcher_->Start() == 0;
    }
    // The watcher is stopped before it is destroyed and before the manager closes; simulator_ is
    // destroyed last, after manager_, because members are destroyed in reverse order.
    ~Watch() {
        if (watcher_ && watcher_->IsRunning()) watcher_->Stop();
        watcher_.reset();
        manager_.Close();
    }

    bool ready() const { return ready_; }
    std::uint64_t advertisements() const { return advertisements_; }
    std::uint64_t beacons() const { return beacons_; }

private:
    using W = CzorBluetoothLeBeaconWatcherConnection*;
    // Counts every advertisement; IBeacon and Url below count only the beacons decoded in those
    // two formats.
    void Whole(W, std::uint64_t, std::uint64_t, std::int32_t, zorLeBytes) { ++advertisements_; }
    void IBeacon(W, std::uint64_t, std::uint64_t, std::int32_t, const zorIBeacon&) { ++beacons_; }
    void Url(W, std::uint64_t, std::uint64_t, std::int32_t, const zorEddystoneUrl&) { ++beacons_; }

    // Declared first so the simulator is running before the constructor body reads its port, and
    // outlives manager_.
    Simulator simulator_;
    CzorBluetoothManager manager_;
    std::unique_ptr<CzorBluetoothLeBeaconWatcherConnection> watcher_;
    bool ready_ = false;
    std::uint64_t advertisements_ = 0;
    std::uint64_t beacons_ = 0;
};

void BM_DongleAdvertisementsToEvents(benchmark::State& state) {
    Watch watch;
    if (!watch.ready()) {
        state.SkipWithError("the watcher did not start on the simulated dongle");
        return;
    }
    // Events arrive only while this thread pumps its messages, so both the warm-up and the window
    // pump.
    platform::PumpMessagesFor(static_cast<unsigned>(kWarmUp.count()));
    for (auto _ : state) {
        const std::uint64_t advertisements = watch.advertisements();
        const std::uint64_t beacons = watch.beacons();
        const double cpu = bench::ProcessCpuSeconds();
        const auto start = Clock::now();
        platform::PumpMessagesFor(static_cast<unsigned>(kWindow.count()));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Rates are differences from the snapshots; for example, 6,000 advertisements in a 3.0 s
        // window give 2,000 adv_per_s.
        const double count = static_cast<double>(watch.advertisements() - advertisements);
        state.counters["adv_per_s"] = count / seconds;
        state.counters["ibeacon_url_per_s"] = static_cast<double>(watch.beacons() - beacons) / seconds;
        // When nothing arrived, the figure is reported as 0 rather than divided by zero.
        state.counters["cpu_us_per_adv"] = count > 0 ? (bench::ProcessCpuSeconds() - cpu) * 1e6 / count : 0;
        state.SetIterationTime(seconds);
    }
}
// One iteration is one window; UseManualTime reports the pumped seconds set above instead of the
// loop's own timing.
BENCHMARK(BM_DongleAdvertisementsToEvents)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
