// What the program costs over the system's own Bluetooth stack at the rates a device really sends
// (1, 200 and 1,000 notifications a second) and while connected with nothing to send, beside the
// same program over the dongle and the baseline that only copies frames: the figures of the
// dongle path's cost benchmark, and each path's CPU per record as a multiple of the baseline's.
// Both simulators are processes of their own; over the system stack the notifications come
// through an acquired socket on the driver's bus thread.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/e2e/cost_figures.h"
#include "bench/system/bluez_sim_process.h"

namespace {

using namespace bench;

std::map<int, Cost> dongleCosts;  // by rate; 0: idle
std::map<int, Cost> systemCosts;
std::map<int, Cost> baselineCosts;

void BM_DonglePathCost(benchmark::State& state) {
    MeasureDonglePath(state, dongleCosts);
}

void BM_SystemPathCost(benchmark::State& state) {
    SequenceCheck check;
    ::unsetenv("VONDREL_BLED112_PORTS");  // the system stack is the only radio
    // Over the system radio; battery and charging only when they change.
    WholePath path(std::make_unique<BluezSimProcess>(std::to_string(state.range(0)), true, "0"),
                   [&check](const std::uint8_t* record) { check(record); });
    MeasureConnectedPath(state, path, check, PumpOwnerThread, systemCosts);
}

void BM_BaselineCost(benchmark::State& state) {
    MeasureBaselineCost(state, baselineCosts);
}

BENCHMARK(BM_DonglePathCost)->Apply(DeviceRates);
BENCHMARK(BM_SystemPathCost)->Apply(DeviceRates);
BENCHMARK(BM_BaselineCost)->Arg(1)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintSummary() {
    PrintHeader();
    for (const auto& [rate, cost] : dongleCosts)
        PrintRow(rate == 0 ? "dongle idle" : "dongle", rate, cost);
    for (const auto& [rate, cost] : systemCosts)
        PrintRow(rate == 0 ? "system idle" : "system", rate, cost);
    for (const auto& [rate, cost] : baselineCosts)
        PrintRow("baseline", rate, cost);
    std::printf("\n");
    PrintRatios("dongle", dongleCosts, baselineCosts);
    PrintRatios("system", systemCosts, baselineCosts);
    PrintGoals();
}

}  // namespace

int main(int argc, char** argv) {
    return RunThenPrint(argc, argv, PrintSummary);
}
