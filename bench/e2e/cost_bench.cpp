// What the program costs at the rates a device really sends (1, 200 and 1,000 notifications a
// second, one at a time) and while connected with nothing to send: CPU time per record and thread
// wake-ups (voluntary and involuntary context switches) per record and per second, for the
// program's threads in this process. The simulator is a process of its own; the reader on the
// socket is left out of the figures. Beside them, the baseline that only copies the same frames
// from a pseudo-terminal to a socket, counting its copying thread.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "bench/e2e/cost_figures.h"

namespace {

using namespace bench;

std::map<int, Cost> pathCosts;  // by rate; 0: idle
std::map<int, Cost> batchReaderCosts;
std::map<int, Cost> baselineCosts;

void BM_WholePathCost(benchmark::State& state) {
    MeasureDonglePath(state, pathCosts);
}
BENCHMARK(BM_WholePathCost)->Apply(DeviceRates);

// The same path read by a batch-class reader, which does not preempt the program's writing thread.
void BM_WholePathCostBatchReader(benchmark::State& state) {
    MeasureDonglePath(state, batchReaderCosts, ReaderClass::Batch);
}
BENCHMARK(BM_WholePathCostBatchReader)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Frames one at a time at the given rate; the copying thread's CPU and wake-ups.
void BM_BaselineCost(benchmark::State& state) {
    MeasureBaselineCost(state, baselineCosts);
}
BENCHMARK(BM_BaselineCost)->Arg(1)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintSummary() {
    PrintHeader();
    for (const auto& [rate, cost] : pathCosts)
        PrintRow(rate == 0 ? "path idle" : "path", rate, cost);
    for (const auto& [rate, cost] : batchReaderCosts)
        PrintRow("path, b.r.", rate, cost);
    for (const auto& [rate, cost] : baselineCosts)
        PrintRow("baseline", rate, cost);
    std::printf("\n(b.r.: the reader on the socket in the batch scheduling class)\n");
    PrintRatios("path", pathCosts, baselineCosts);
    PrintGoals();
}

}  // namespace

int main(int argc, char** argv) {
    return RunThenPrint(argc, argv, PrintSummary);
}
