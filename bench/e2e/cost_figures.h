#pragma once

// What the cost benchmarks measure and print: CPU time, and context switches per thread read from
// /proc/self/task (voluntary: the thread slept and was woken; involuntary: it was preempted).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "bench/e2e/path_fixtures.h"

namespace bench {

struct ThreadSwitchCount {
    std::uint64_t voluntary = 0;    // the thread blocked: a wake-up of its own
    std::uint64_t involuntary = 0;  // the thread was preempted while it ran
};
using Switches = std::map<pid_t, ThreadSwitchCount>;

// Context switches of every thread of this process so far.
inline Switches ThreadSwitches() {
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

// Wake-ups of the threads in `after` other than `excluded`, since `before`.
inline void AddWakeups(const Switches& before, const Switches& after, pid_t excluded, Cost& cost) {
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

inline constexpr milliseconds kWarmUp{1000};
inline constexpr milliseconds kShortWindow{5000};
inline constexpr milliseconds kLongWindow{10000};

// The program connected at `rate` records a second: CPU and wake-ups of every thread but the
// socket reader's, while `pump` runs the owner thread's loop for the given time.
inline void MeasurePath(int rate, SequenceCheck& check, StreamReader& reader,
                        const std::function<void(milliseconds)>& pump, Cost& cost) {
    const milliseconds window = rate <= 1 ? kLongWindow : kShortWindow;
    pump(kWarmUp);
    const std::uint64_t before = check.records();
    const std::uint64_t lostBefore = check.lost();
    const double cpuBefore = ProcessCpuSeconds() - ThreadCpuSeconds(reader.thread());
    const Switches switchesBefore = ThreadSwitches();
    const auto start = Clock::now();
    pump(window);
    const Switches switchesAfter = ThreadSwitches();
    cost.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cost.cpuSeconds = ProcessCpuSeconds() - ThreadCpuSeconds(reader.thread()) - cpuBefore;
    cost.records = static_cast<double>(check.records() - before);
    cost.lost = check.lost() - lostBefore;
    AddWakeups(switchesBefore, switchesAfter, reader.tid(), cost);
    cost.outOfOrder = check.outOfOrder();
    cost.measured = true;
}

// The baseline copying frames written one at a time at `rate`: its copying thread's CPU and
// wake-ups.
inline void MeasureBaseline(int rate, Cost& cost) {
    const milliseconds window = rate <= 1 ? kLongWindow : kShortWindow;
    std::atomic<std::uint64_t> frames{0};
    Baseline baseline([&frames](const std::uint8_t*) { frames.fetch_add(1, std::memory_order_relaxed); });
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        auto next = Clock::now();
        for (std::uint32_t k = 0; writing.load(std::memory_order_relaxed); ++k) {
            std::this_thread::sleep_until(next += interval);
            const auto frame = Frame(k);
            if (::write(baseline.master(), frame.data(), frame.size()) <= 0) return;
        }
    });
    std::this_thread::sleep_for(kWarmUp);
    const std::uint64_t before = frames.load();
    const double cpuBefore = baseline.CopierCpuSeconds();
    const Switches switchesBefore = ThreadSwitches();
    const auto start = Clock::now();
    std::this_thread::sleep_for(window);
    const Switches switchesAfter = ThreadSwitches();
    cost.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cost.cpuSeconds = baseline.CopierCpuSeconds() - cpuBefore;
    cost.records = static_cast<double>(frames.load() - before);
    const Switches copierBefore{{baseline.copierTid(), switchesBefore.at(baseline.copierTid())}};
    const Switches copierAfter{{baseline.copierTid(), switchesAfter.at(baseline.copierTid())}};
    AddWakeups(copierBefore, copierAfter, 0, cost);
    writing = false;
    writer.join();
    cost.measured = true;
}

inline void ReportCounters(benchmark::State& state, const Cost& cost) {
    state.counters["records_per_s"] = cost.records / cost.seconds;
    state.counters["cpu_percent"] = cost.cpuSeconds * 100 / cost.seconds;
    state.counters["wakeups_per_s"] = cost.wakeups / cost.seconds;
}

inline void PumpOwnerThread(milliseconds time) {
    platform::PumpMessagesFor(static_cast<unsigned>(time.count()));
}

// How the reader on the socket is scheduled. Woken by the program's write, a reader of the normal
// class usually preempts the writing thread on its own CPU, and the kernel counts that switch
// against the program; a batch-class reader waits for the writer to sleep first. Beside each other
// they tell the program's own wake-ups from those its reader causes.
enum class ReaderClass { Normal, Batch };

// A connected path (`ready()`, `reader()`) at the benchmark's rate, its first argument, while
// `pump` runs the owner thread's loop.
template <typename Path>
void MeasureConnectedPath(benchmark::State& state, Path& path, SequenceCheck& check,
                          const std::function<void(milliseconds)>& pump, std::map<int, Cost>& costs,
                          ReaderClass readerClass = ReaderClass::Normal) {
    if (!path.ready()) {
        state.SkipWithError("the link was not set up");
        return;
    }
    if (readerClass == ReaderClass::Batch) {
        const sched_param priority{};
        if (::pthread_setschedparam(path.reader().thread().native_handle(), SCHED_BATCH, &priority) != 0) {
            state.SkipWithError("the reader could not be made a batch thread");
            return;
        }
    }
    const int rate = static_cast<int>(state.range(0));
    Cost& cost = costs[rate];
    for (auto _ : state)
        MeasurePath(rate, check, path.reader(), pump, cost);
    ReportCounters(state, cost);
}

// The dongle path at the benchmark's rate.
inline void MeasureDonglePath(benchmark::State& state, std::map<int, Cost>& costs,
                              ReaderClass readerClass = ReaderClass::Normal) {
    SequenceCheck check;
    const std::string rateText = std::to_string(state.range(0));
    // Battery and charging only when they change, so that every wake-up counted is a record's and
    // idle means no notification at all.
    WholePath path(
        rateText.c_str(), [&check](const std::uint8_t* record) { check(record); }, "0");
    MeasureConnectedPath(state, path, check, PumpOwnerThread, costs, readerClass);
}

// The raw copy baseline at the benchmark's rate.
inline void MeasureBaselineCost(benchmark::State& state, std::map<int, Cost>& costs) {
    const int rate = static_cast<int>(state.range(0));
    Cost& cost = costs[rate];
    for (auto _ : state)
        MeasureBaseline(rate, cost);
    ReportCounters(state, cost);
}

inline void PrintRow(const char* what, int rate, const Cost& cost) {
    if (!cost.measured) return;
    const double perRecord = cost.records > 0 ? 1 / cost.records : 0;
    std::printf("%-10s %6d %9.1f %8.3f %12.1f %14.2f %12.2f %11.1f %13.1f %11.1f %6llu %6llu\n", what, rate,
                cost.records / cost.seconds, cost.cpuSeconds * 100 / cost.seconds, cost.cpuSeconds * 1e6 * perRecord,
                cost.wakeups * perRecord, cost.involuntary * perRecord, cost.wakeups / cost.seconds,
                cost.busiestThreadWakeupsPerSecond, cost.ownerWakeupsPerSecond,
                static_cast<unsigned long long>(cost.lost), static_cast<unsigned long long>(cost.outOfOrder));
}

inline void PrintHeader() {
    std::printf("\n%-10s %6s %9s %8s %12s %14s %12s %11s %13s %11s %6s %6s\n", "", "rate", "records/s", "CPU %",
                "CPU us/rec", "wake-ups/rec", "preempt/rec", "wake-ups/s", "busiest th/s", "owner th/s", "lost",
                "order");
}

// A path's CPU per record as a multiple of the baseline's, at each rate measured for both.
inline void PrintRatios(const char* what, const std::map<int, Cost>& path, const std::map<int, Cost>& baselines) {
    for (const auto& [rate, baseline] : baselines) {
        const auto it = path.find(rate);
        if (it == path.end() || !it->second.measured || !baseline.measured || it->second.records <= 0 ||
            baseline.records <= 0 || baseline.cpuSeconds <= 0) {
            continue;
        }
        const double ratio = (it->second.cpuSeconds / it->second.records) / (baseline.cpuSeconds / baseline.records);
        std::printf("%-10s %6d  CPU per record %.1f x the baseline's\n", what, rate, ratio);
    }
}

// Connected with nothing to send (0) and the rates a device really sends, each measured once.
inline void DeviceRates(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(0)->Arg(1)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Runs the benchmarks the command line names, then prints `summary`.
inline int RunThenPrint(int argc, char** argv, const std::function<void()>& summary) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}

inline void PrintGoals() {
    std::printf(
        "goals: idle, no thread above 1 wake-up/s; at 200/s at most 2 wake-ups per record and CPU under 0.5 %%; "
        "at 1000/s CPU under 2 %%; nothing lost, order kept\n");
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average during the run: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace bench
