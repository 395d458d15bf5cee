// What the program costs at the rates a device really sends (1, 200 and 1,000 notifications a
// second, one at a time) and while connected with nothing to send: CPU time per record and thread
// wake-ups (voluntary and involuntary context switches) per record and per second, for the
// program's threads in this process. The simulator is a process of its own; the reader on the
// socket is left out of the figures. Beside them, the baseline that only copies the same frames
// from a pseudo-terminal to a socket, counting its copying thread.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "bench/e2e/cost_figures.h"

namespace {

using namespace bench;
using std::chrono::duration;

std::map<int, Cost> pathCosts;  // by rate; 0: idle
std::map<int, Cost> baselineCosts;

void BM_WholePathCost(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    SequenceCheck check;
    const std::string rateText = std::to_string(rate);
    // Battery and charging only when they change, so that every wake-up counted is a record's and
    // idle means no notification at all.
    WholePath path(
        rateText.c_str(), [&check](const std::uint8_t* record) { check(record); }, "0");
    if (!path.ready()) {
        state.SkipWithError("the link was not set up");
        return;
    }
    Cost& cost = pathCosts[rate];
    for (auto _ : state) {
        MeasurePath(
            rate, check, path.reader(),
            [](milliseconds time) { platform::PumpMessagesFor(static_cast<unsigned>(time.count())); }, cost);
    }
    state.counters["records_per_s"] = cost.records / cost.seconds;
    state.counters["cpu_percent"] = cost.cpuSeconds * 100 / cost.seconds;
    state.counters["wakeups_per_s"] = cost.wakeups / cost.seconds;
}
BENCHMARK(BM_WholePathCost)
    ->Arg(0)
    ->Arg(1)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Frames one at a time at the given rate; the copying thread's CPU and wake-ups.
void BM_BaselineCost(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const milliseconds window = rate <= 1 ? kLongWindow : kShortWindow;
    std::atomic<std::uint64_t> frames{0};
    Baseline baseline([&frames](const std::uint8_t*) { frames.fetch_add(1, std::memory_order_relaxed); });
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        const auto interval = std::chrono::duration_cast<Clock::duration>(duration<double>(1.0 / rate));
        auto next = Clock::now();
        for (std::uint32_t k = 0; writing.load(std::memory_order_relaxed); ++k) {
            std::this_thread::sleep_until(next += interval);
            const auto frame = Frame(k);
            if (::write(baseline.master(), frame.data(), frame.size()) <= 0) return;
        }
    });
    Cost& cost = baselineCosts[rate];
    for (auto _ : state) {
        std::this_thread::sleep_for(kWarmUp);
        const std::uint64_t before = frames.load();
        const double cpuBefore = baseline.CopierCpuSeconds();
        const Switches switchesBefore = ThreadSwitches();
        const auto start = Clock::now();
        std::this_thread::sleep_for(window);
        const Switches switchesAfter = ThreadSwitches();
        cost.seconds = duration<double>(Clock::now() - start).count();
        cost.cpuSeconds = baseline.CopierCpuSeconds() - cpuBefore;
        cost.records = static_cast<double>(frames.load() - before);
        const Switches copierBefore{{baseline.copierTid(), switchesBefore.at(baseline.copierTid())}};
        const Switches copierAfter{{baseline.copierTid(), switchesAfter.at(baseline.copierTid())}};
        AddWakeups(copierBefore, copierAfter, 0, cost);
    }
    writing = false;
    writer.join();
    cost.measured = true;
    state.counters["records_per_s"] = cost.records / cost.seconds;
    state.counters["cpu_percent"] = cost.cpuSeconds * 100 / cost.seconds;
    state.counters["wakeups_per_s"] = cost.wakeups / cost.seconds;
}
BENCHMARK(BM_BaselineCost)->Arg(1)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintSummary() {
    PrintHeader();
    for (const auto& [rate, cost] : pathCosts)
        PrintRow(rate == 0 ? "path idle" : "path", rate, cost);
    for (const auto& [rate, cost] : baselineCosts)
        PrintRow("baseline", rate, cost);
    PrintGoals();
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
