// Figures of the whole data path, from the simulated dongle's pseudo-terminal through the BLED112
// driver, the controller's dispatch and the relay to a reader on the socket, beside a baseline
// that only copies the same bytes from a pseudo-terminal to a Unix socket:
// - records a second when the simulator sends as fast as it can, and CPU time per record;
// - latency at 1,000 notifications a second, as the spread above the fastest record: the
//   simulator sends notification k at a fixed start plus k ms, so the read time less k ms is the
//   latency plus one constant, which the smallest such value removes.
// The simulator is a process of its own; the program's CPU time is this process's. The
// baseline's CPU time is that of its copying and reading threads, not of its writer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/e2e/path_fixtures.h"

namespace {

using namespace bench;
using std::chrono::duration;

constexpr milliseconds kWarmUp{500};
constexpr milliseconds kWindow{3000};
constexpr milliseconds kLatencyPeriod{1};

struct Figures {
    double recordsPerSecond = 0;
    double cpuUsPerRecord = 0;
    double medianUs = 0;
    double p99Us = 0;
};
Figures pathFigures;
Figures baselineFigures;
Figures pacedBaselineFigures;

double NowUs() {
    return duration<double, std::micro>(Clock::now().time_since_epoch()).count();
}

// Read times of records less the times they were sent, turned into the spread above the fastest.
class LatencyLog {
public:
    LatencyLog() { offsetsUs_.reserve(1 << 16); }
    void Start() { collecting_.store(true, std::memory_order_release); }
    void Stop() { collecting_.store(false, std::memory_order_release); }
    // Reader thread.
    void Record(double sentUs) {
        if (!collecting_.load(std::memory_order_acquire) || offsetsUs_.size() == offsetsUs_.capacity()) return;
        offsetsUs_.push_back(NowUs() - sentUs);
    }
    void Report(Figures& figures) {
        std::vector<double> spread = offsetsUs_;
        if (spread.empty()) return;
        const double fastest = *std::min_element(spread.begin(), spread.end());
        for (double& value : spread)
            value -= fastest;
        std::sort(spread.begin(), spread.end());
        figures.medianUs = spread[spread.size() / 2];
        figures.p99Us = spread[spread.size() * 99 / 100];
    }

private:
    std::atomic<bool> collecting_{false};
    std::vector<double> offsetsUs_;
};

void BM_WholePathThroughput(benchmark::State& state) {
    std::atomic<std::uint64_t> records{0};
    WholePath path("1000000", [&records](const std::uint8_t*) { records.fetch_add(1, std::memory_order_relaxed); });
    if (!path.ready()) {
        state.SkipWithError("the link was not set up");
        return;
    }
    for (auto _ : state) {
        platform::PumpMessagesFor(static_cast<unsigned>(kWarmUp.count()));
        const std::uint64_t before = records.load();
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = Clock::now();
        platform::PumpMessagesFor(static_cast<unsigned>(kWindow.count()));
        const double seconds = duration<double>(Clock::now() - start).count();
        const double count = static_cast<double>(records.load() - before);
        pathFigures.recordsPerSecond = count / seconds;
        pathFigures.cpuUsPerRecord = (ProcessCpuSeconds() - cpuBefore) * 1e6 / count;
    }
    state.counters["records_per_s"] = pathFigures.recordsPerSecond;
    state.counters["cpu_us_per_record"] = pathFigures.cpuUsPerRecord;
}
BENCHMARK(BM_WholePathThroughput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholePathLatencyAt1000PerSecond(benchmark::State& state) {
    LatencyLog log;
    // Notification k leaves the simulator at its start plus k periods, a constant the spread drops.
    const double periodUs = duration<double, std::micro>(kLatencyPeriod).count();
    {
        WholePath path("1000", [&](const std::uint8_t* record) { log.Record(Sequence(record) * periodUs); });
        if (!path.ready()) {
            state.SkipWithError("the link was not set up");
            return;
        }
        for (auto _ : state) {
            platform::PumpMessagesFor(static_cast<unsigned>(kWarmUp.count()));
            log.Start();
            platform::PumpMessagesFor(static_cast<unsigned>(kWindow.count()));
            log.Stop();
        }
    }
    // Only now has the reader thread ended, and with it every Record.
    log.Report(pathFigures);
    state.counters["median_us"] = pathFigures.medianUs;
    state.counters["p99_us"] = pathFigures.p99Us;
}
BENCHMARK(BM_WholePathLatencyAt1000PerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the baseline: pseudo-terminal to Unix socket, nothing else ----------------------------

// Frames in bursts of 64, as the simulator writes them, as fast as it can or at a given rate;
// the copying and reading threads' CPU time over the window.
void MeasureBaseline(benchmark::State& state, double framesPerSecond, Figures& figures) {
    constexpr std::uint32_t kBurst = 64;
    std::atomic<std::uint64_t> frames{0};
    Baseline baseline([&frames](const std::uint8_t*) { frames.fetch_add(1, std::memory_order_relaxed); });
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::vector<std::uint8_t> burst;
        for (std::uint32_t i = 0; i < kBurst; ++i) {
            const auto frame = Frame(i);
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        const auto interval = std::chrono::duration_cast<Clock::duration>(
            duration<double>(framesPerSecond > 0 ? kBurst / framesPerSecond : 0));
        auto next = Clock::now();
        while (writing.load(std::memory_order_relaxed)) {
            if (framesPerSecond > 0) std::this_thread::sleep_until(next += interval);
            if (::write(baseline.master(), burst.data(), burst.size()) <= 0) return;
        }
    });
    for (auto _ : state) {
        std::this_thread::sleep_for(kWarmUp);
        const std::uint64_t before = frames.load();
        const double cpuBefore = baseline.CopyingCpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(kWindow);
        const double seconds = duration<double>(Clock::now() - start).count();
        const double count = static_cast<double>(frames.load() - before);
        figures.recordsPerSecond = count / seconds;
        figures.cpuUsPerRecord = (baseline.CopyingCpuSeconds() - cpuBefore) * 1e6 / count;
    }
    writing = false;
    writer.join();
    state.counters["records_per_s"] = figures.recordsPerSecond;
    state.counters["cpu_us_per_record"] = figures.cpuUsPerRecord;
}

void BM_BaselineThroughput(benchmark::State& state) {
    MeasureBaseline(state, 0, baselineFigures);
}
BENCHMARK(BM_BaselineThroughput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cost per record depends on how many records each wake-up finds, so the baseline also runs at
// the rate the whole path reached.
void BM_BaselineAtThePathsRate(benchmark::State& state) {
    if (pathFigures.recordsPerSecond <= 0) {
        state.SkipWithError("the whole path was not measured");
        return;
    }
    MeasureBaseline(state, pathFigures.recordsPerSecond, pacedBaselineFigures);
}
BENCHMARK(BM_BaselineAtThePathsRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BaselineLatencyAt1000PerSecond(benchmark::State& state) {
    LatencyLog log;
    const auto frames = static_cast<std::uint32_t>((kWarmUp + kWindow) / kLatencyPeriod);
    // Written before the frame, read after it: no race on an entry.
    std::vector<std::atomic<double>> sentUs(frames);
    {
        Baseline baseline([&](const std::uint8_t* frame) {
            log.Record(sentUs[Sequence(frame + kSequenceOffsetInFrame)].load(std::memory_order_acquire));
        });
        for (auto _ : state) {
            const auto start = Clock::now();
            const auto warmFrames = static_cast<std::uint32_t>(kWarmUp / kLatencyPeriod);
            for (std::uint32_t k = 0; k < frames; ++k) {
                std::this_thread::sleep_until(start + k * kLatencyPeriod);
                if (k == warmFrames) log.Start();
                const auto frame = Frame(k);
                sentUs[k].store(NowUs(), std::memory_order_release);
                if (::write(baseline.master(), frame.data(), frame.size()) <= 0) break;
            }
            log.Stop();
        }
    }
    log.Report(baselineFigures);
    state.counters["median_us"] = baselineFigures.medianUs;
    state.counters["p99_us"] = baselineFigures.p99Us;
}
BENCHMARK(BM_BaselineLatencyAt1000PerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintSummary() {
    const Figures& p = pathFigures;
    const Figures& b = baselineFigures;
    const Figures& r = pacedBaselineFigures;
    std::printf("\n%-34s %12s %15s %13s %11s\n", "", "records/s", "CPU us/record", "latency p50", "p99 (us)");
    std::printf("%-34s %12.0f %15.2f %13.1f %11.1f\n", "whole path", p.recordsPerSecond, p.cpuUsPerRecord, p.medianUs,
                p.p99Us);
    std::printf("%-34s %12.0f %15.3f %13.1f %11.1f\n", "baseline: pty to socket", b.recordsPerSecond, b.cpuUsPerRecord,
                b.medianUs, b.p99Us);
    std::printf("%-34s %12.0f %15.3f\n", "baseline at the whole path's rate", r.recordsPerSecond, r.cpuUsPerRecord);
    std::printf("%-34s %12.3f %15.1f %13s %11.1f\n", "path / baseline (p99: path - base)",
                p.recordsPerSecond / b.recordsPerSecond, p.cpuUsPerRecord / b.cpuUsPerRecord, "", p.p99Us - b.p99Us);
    std::printf("%-34s %12s %15.1f\n", "path / baseline at the same rate", "", p.cpuUsPerRecord / r.cpuUsPerRecord);
    std::printf(
        "goals: at least 25000 records/s; CPU per record within 20 times the baseline's; "
        "p99 added under 2000 us\n");
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average during the run: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
