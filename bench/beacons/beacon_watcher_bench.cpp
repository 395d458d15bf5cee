// Advertisements a second from the driver's post through the splitter, the frame messages, the
// owner thread's delivery and the decoders to the watcher's events; the goal is 200,000 a second.
// The baseline in the same run posts each advertisement as one message holding a raw copy of its
// bytes, so x_baseline is what splitting and decoding cost on top of the queue alone.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "framework/bluetooth/beacon_watcher_connection.h"
#include "framework/bluetooth/manager.h"
#include "platform/message_pump.h"
#include "tests/bluetooth/fake_radio.h"
#include "tools/sim-devices/beacons.h"

namespace {

using namespace zorBluetooth;

constexpr double kGoalPerSecond = 200000;
constexpr std::int64_t kBatch = 20000;

// A driver that posts what it is handed, as a stack's reader thread does.
class BenchWatcher final : public CzorBluetoothLeBeaconWatcherConnection {
public:
    using CzorBluetoothLeBeaconWatcherConnection::CzorBluetoothLeBeaconWatcherConnection;
    ~BenchWatcher() override {
        if (IsRunning()) Stop();
    }

    void Receive(std::uint64_t address, std::int32_t rssi, std::span<const std::uint8_t> advertisement) {
        PostAdvertisement(address, 1700000000, rssi, kLeAdvertisementUnknown, advertisement);
    }
    // The baseline: the same bytes copied once into one message, without splitting or decoding.
    void ReceiveRaw(std::uint64_t address, std::int32_t rssi, std::span<const std::uint8_t> advertisement) {
        auto* message =
            new CzorBluetoothLeAdvertisementReceived({ApiBled112, address, 1700000000, rssi}, advertisement);
        Receiver().Post(message);
        message->Release();
    }

protected:
    std::int32_t StartDriver() override { return 0; }
    std::int32_t StopDriver() override { return 0; }
};

// Counts advertisements (one whole-advertisement event each) and keeps a checksum of the decoded
// beacons so that no handler is empty.
class Sink {
public:
    explicit Sink(BenchWatcher& w) {
        w.OnAdvertisementReceived.Hook(this, &Sink::Whole);
        w.OnIBeacon.Hook(this, &Sink::IBeacon);
        w.OnAltBeacon.Hook(this, &Sink::AltBeacon);
        w.OnAppleRecord.Hook(this, &Sink::Apple);
        w.OnEddystoneUid.Hook(this, &Sink::Uid);
        w.OnEddystoneUrl.Hook(this, &Sink::Url);
        w.OnEddystoneTlm.Hook(this, &Sink::Tlm);
        w.OnMicrosoftBeacon.Hook(this, &Sink::Microsoft);
        w.OnRemoteId.Hook(this, &Sink::RemoteId);
    }

    using W = CzorBluetoothLeBeaconWatcherConnection*;
    void Whole(W, std::uint64_t, std::uint64_t, std::int32_t, zorLeBytes d) {
        checksum += d.size();
        received.fetch_add(1, std::memory_order_release);
    }
    void IBeacon(W, std::uint64_t, std::uint64_t, std::int32_t, const zorIBeacon& b) { checksum += b.Major; }
    void AltBeacon(W, std::uint64_t, std::uint64_t, std::int32_t, std::uint16_t c, const zorAltBeacon&) {
        checksum += c;
    }
    void Apple(W, std::uint64_t, std::uint64_t, std::int32_t, const zorAppleRecord&) { ++decoded; }
    void Uid(W, std::uint64_t, std::uint64_t, std::int32_t, const zorEddystoneUid&) { ++decoded; }
    void Url(W, std::uint64_t, std::uint64_t, std::int32_t, const zorEddystoneUrl&) { ++decoded; }
    void Tlm(W, std::uint64_t, std::uint64_t, std::int32_t, const zorEddystoneTlm&) { ++decoded; }
    void Microsoft(W, std::uint64_t, std::uint64_t, std::int32_t, const zorMicrosoftBeacon&) { ++decoded; }
    void RemoteId(W, std::uint64_t, std::uint64_t, std::int32_t, zorLeBytes) { ++decoded; }

    std::atomic<std::int64_t> received{0};
    std::uint64_t checksum = 0;
    std::int64_t decoded = 0;
};

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One watcher on a fake dongle, started in window mode on the calling thread.
class Street {
public:
    Street() {
        watcher.Start();
        for (const simdevices::Beacon& beacon : simdevices::Beacons()) {
            if (!beacon.advertising_data.empty()) beacons.push_back(&beacon);
        }
    }

    const simdevices::Beacon& At(std::int64_t i) const {
        return *beacons[static_cast<std::size_t>(i) % beacons.size()];
    }

    // Posts a batch from a driver thread while this thread pumps; the wall and CPU seconds it took.
    template <typename Post>
    std::pair<double, double> RunBatch(Post post) {
        const std::int64_t target = sink.received.load() + kBatch;
        const double cpu = ProcessCpuSeconds();
        const auto wall = std::chrono::steady_clock::now();
        std::thread driver([&] {
            for (std::int64_t i = 0; i < kBatch; ++i)
                post(At(i));
        });
        while (sink.received.load(std::memory_order_acquire) < target)
            platform::PumpMessagesFor(1);
        driver.join();
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                ProcessCpuSeconds() - cpu};
    }

    CzorBluetoothManager manager;
    fake::FakeRadio radio{&manager, "BLED112 (/dev/ttyBENCH0)"};
    BenchWatcher watcher{&radio};
    Sink sink{watcher};
    std::vector<const simdevices::Beacon*> beacons;
};

void SetFigures(benchmark::State& state, std::int64_t advertisements, double wall, double cpu, double baseline) {
    const double n = static_cast<double>(advertisements);
    state.SetItemsProcessed(advertisements);
    state.counters["adv_per_s"] = n / wall;
    state.counters["of_goal"] = n / wall / kGoalPerSecond;
    state.counters["cpu_ns_per_adv"] = cpu / n * 1e9;
    if (baseline > 0) state.counters["x_baseline"] = wall / baseline;
}

// The whole path, a driver thread posting every format of the table in turn while the owner pumps;
// the baseline batch runs before every measured one.
void BM_AdvertisementsToEvents(benchmark::State& state) {
    Street street;
    std::int64_t advertisements = 0;
    double wall = 0;
    double cpu = 0;
    double baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        baseline += street
                        .RunBatch([&](const simdevices::Beacon& b) {
                            street.watcher.ReceiveRaw(b.address, b.rssi, b.advertising_data);
                        })
                        .first;
        state.ResumeTiming();
        const auto [w, c] = street.RunBatch(
            [&](const simdevices::Beacon& b) { street.watcher.Receive(b.address, b.rssi, b.advertising_data); });
        wall += w;
        cpu += c;
        advertisements += kBatch;
    }
    SetFigures(state, advertisements, wall, cpu, baseline);
    benchmark::DoNotOptimize(street.sink.checksum);
    benchmark::DoNotOptimize(street.sink.decoded);
}
BENCHMARK(BM_AdvertisementsToEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// Post and deliver on one thread: the cost of the path without a second thread's wake-ups.
void BM_AdvertisementPostToEvents(benchmark::State& state) {
    Street street;
    std::int64_t i = 0;
    const double cpu = ProcessCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const simdevices::Beacon& b = street.At(i++);
        street.watcher.Receive(b.address, b.rssi, b.advertising_data);
        platform::PumpMessages();
    }
    SetFigures(state, i, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
               ProcessCpuSeconds() - cpu, 0);
    benchmark::DoNotOptimize(street.sink.checksum);
}
BENCHMARK(BM_AdvertisementPostToEvents)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
