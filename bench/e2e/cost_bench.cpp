// What the program costs at the rates a device really sends (1, 200 and 1,000 notifications a
// second, one at a time) and while connected with nothing to send: CPU time per record and thread
// wake-ups (voluntary and involuntary context switches) per record and per second, for the
// program's threads in this process. The simulator is a process of its own; the reader on the
// socket is left out of the figures. Beside them, the baseline that only copies the same frames
// from a pseudo-terminal to a socket, counting its copying thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/e2e/path_fixtures.h"

namespace {

using namespace bench;
using std::chrono::duration;

constexpr milliseconds kWarmUp{1000};
constexpr milliseconds kShortWindow{5000};
constexpr milliseconds kLongWindow{10000};

struct ThreadSwitchCount {
    std::uint64_t voluntary = 0;    // the thread blocked: a wake-up of its own
    std::uint64_t involuntary = 0;  // the thread was preempted while it ran
};
using Switches = std::map<pid_t, ThreadSwitchCount>;

// Context switches of every thread of this process so far.
Switches ThreadSwitches() {
    Switches switches;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string key;
        ThreadSwitchCount count;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:") status >> count.voluntary;
            if (key == "nonvoluntary_ctxt_switches:") status >> count.involuntary;
        }
        switches[static_cast<pid_t>(std::stoi(task.path().filename().string()))] = count;
    }
    return switches;
}

struct Cost {
    double records = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    double wakeups = 0;
    double involuntary = 0;  // of wakeups
    double busiestThreadWakeupsPerSecond = 0;
    double ownerWakeupsPerSecond = 0;
    std::uint64_t lost = 0;
    std::uint64_t outOfOrder = 0;
    bool measured = false;
};
std::map<int, Cost> pathCosts;  // by rate; 0: idle
std::map<int, Cost> baselineCosts;

// Wake-ups of the threads in `after` other than `excluded`, since `before`.
void AddWakeups(const Switches& before, const Switches& after, pid_t excluded, Cost& cost) {
    for (const auto& [tid, count] : after) {
        if (tid == excluded) continue;
        const auto it = before.find(tid);
        const ThreadSwitchCount earlier = it == before.end() ? ThreadSwitchCount{} : it->second;
        const double involuntary = static_cast<double>(count.involuntary - earlier.involuntary);
        const double woken = static_cast<double>(count.voluntary - earlier.voluntary) + involuntary;
        cost.wakeups += woken;
        cost.involuntary += involuntary;
        cost.busiestThreadWakeupsPerSecond = std::max(cost.busiestThreadWakeupsPerSecond, woken / cost.seconds);
        if (tid == ::getpid()) cost.ownerWakeupsPerSecond = woken / cost.seconds;
    }
}

// Counts records and checks that their sequence numbers follow each other (reader thread).
class SequenceCheck {
public:
    void operator()(const std::uint8_t* record) {
        const std::uint32_t sequence = Sequence(record);
        if (started_ && sequence != next_) {
            if (sequence > next_)
                lost_.fetch_add(sequence - next_, std::memory_order_relaxed);
            else
                outOfOrder_.fetch_add(1, std::memory_order_relaxed);
        }
        started_ = true;
        next_ = sequence + 1;
        records_.fetch_add(1, std::memory_order_relaxed);
    }
    std::uint64_t records() const { return records_.load(std::memory_order_relaxed); }
    std::uint64_t lost() const { return lost_.load(std::memory_order_relaxed); }
    std::uint64_t outOfOrder() const { return outOfOrder_.load(std::memory_order_relaxed); }

private:
    bool started_ = false;
    std::uint32_t next_ = 0;
    std::atomic<std::uint64_t> records_{0};
    std::atomic<std::uint64_t> lost_{0};
    std::atomic<std::uint64_t> outOfOrder_{0};
};

void BM_WholePathCost(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const milliseconds window = rate <= 1 ? kLongWindow : kShortWindow;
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
        platform::PumpMessagesFor(static_cast<unsigned>(kWarmUp.count()));
        const std::uint64_t before = check.records();
        const std::uint64_t lostBefore = check.lost();
        const double cpuBefore = ProcessCpuSeconds() - ThreadCpuSeconds(path.reader().thread());
        const Switches switchesBefore = ThreadSwitches();
        const auto start = Clock::now();
        platform::PumpMessagesFor(static_cast<unsigned>(window.count()));
        const Switches switchesAfter = ThreadSwitches();
        cost.seconds = duration<double>(Clock::now() - start).count();
        cost.cpuSeconds = ProcessCpuSeconds() - ThreadCpuSeconds(path.reader().thread()) - cpuBefore;
        cost.records = static_cast<double>(check.records() - before);
        cost.lost = check.lost() - lostBefore;
        AddWakeups(switchesBefore, switchesAfter, path.reader().tid(), cost);
    }
    cost.outOfOrder = check.outOfOrder();
    cost.measured = true;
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

void PrintRow(const char* what, int rate, const Cost& cost) {
    if (!cost.measured) return;
    const double perRecord = cost.records > 0 ? 1 / cost.records : 0;
    std::printf("%-10s %6d %9.1f %8.3f %12.1f %14.2f %12.2f %11.1f %13.1f %11.1f %6llu %6llu\n", what, rate,
                cost.records / cost.seconds, cost.cpuSeconds * 100 / cost.seconds, cost.cpuSeconds * 1e6 * perRecord,
                cost.wakeups * perRecord, cost.involuntary * perRecord, cost.wakeups / cost.seconds,
                cost.busiestThreadWakeupsPerSecond, cost.ownerWakeupsPerSecond,
                static_cast<unsigned long long>(cost.lost), static_cast<unsigned long long>(cost.outOfOrder));
}

void PrintSummary() {
    std::printf("\n%-10s %6s %9s %8s %12s %14s %12s %11s %13s %11s %6s %6s\n", "", "rate", "records/s", "CPU %",
                "CPU us/rec", "wake-ups/rec", "preempt/rec", "wake-ups/s", "busiest th/s", "owner th/s", "lost",
                "order");
    for (const auto& [rate, cost] : pathCosts)
        PrintRow(rate == 0 ? "path idle" : "path", rate, cost);
    for (const auto& [rate, cost] : baselineCosts)
        PrintRow("baseline", rate, cost);
    std::printf(
        "goals: idle, no thread above 1 wake-up/s; at 200/s at most 2 wake-ups per record and CPU under 0.5 %%; "
        "at 1000/s CPU under 2 %%; nothing lost, order kept\n");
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
