// What the program costs over the system's own Bluetooth stack at the rates a device really sends
// (1, 200 and 1,000 notifications a second) and while connected with nothing to send, beside the
// same program over the dongle and the baseline that only copies frames: the figures of the
// dongle path's cost benchmark, and each path's CPU per record as a multiple of the baseline's.
// Both simulators are processes of their own; over the system stack the notifications come
// through an acquired socket on the driver's bus thread.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "bench/e2e/cost_figures.h"
#include "bench/system/bluez_sim_process.h"

namespace {

using namespace bench;

std::map<int, Cost> dongleCosts;  // by rate; 0: idle
std::map<int, Cost> systemCosts;
std::map<int, Cost> baselineCosts;

// The program connected to the simulated stack's R37 through the system radio, with a reader on
// its socket. The calling thread is the program's owner thread and must pump its messages.
class SystemPath {
public:
    SystemPath(const std::string& rate, std::function<void(const std::uint8_t*)> onRecord)
        : simulator_(rate, true, "0"),
          dlg_(view_, vondrel::ControllerSetup{
                          dir_.path() / "state", dir_.path() / "RawData_pipe", {}, [](std::string_view) {}}) {
        dlg_.OnInitDialog();
        dlg_.Register(vondrel::Registration{kR37Address, "MorvasetR37"});
        int fd = -1;
        if (!PumpUntil([&] { return (fd = ConnectTo(dir_.path() / "RawData_pipe")) >= 0; }, milliseconds(5000)))
            std::abort();
        reader_.emplace(fd, kRecordSize, std::move(onRecord));
        dlg_.OnConnectClicked();
        ready_ = PumpUntil([&] { return dlg_.linkReady() || dlg_.connectEnabled(); }, milliseconds(15000)) &&
                 dlg_.linkReady();
    }
    ~SystemPath() { dlg_.CloseLink(); }
    bool ready() const { return ready_; }
    StreamReader& reader() { return *reader_; }

private:
    BluezSimProcess simulator_;
    BenchDir dir_;
    NullView view_;
    vondrel::CVondrelDlg dlg_;
    std::optional<StreamReader> reader_;
    bool ready_ = false;
};

void BM_DonglePathCost(benchmark::State& state) {
    MeasureDonglePath(state, dongleCosts);
}

void BM_SystemPathCost(benchmark::State& state) {
    SequenceCheck check;
    ::unsetenv("VONDREL_BLED112_PORTS");  // the system stack is the only radio
    SystemPath path(std::to_string(state.range(0)), [&check](const std::uint8_t* record) { check(record); });
    MeasureConnectedPath(state, path, check, PumpOwnerThread, systemCosts);
}

void BM_BaselineCost(benchmark::State& state) {
    MeasureBaselineCost(state, baselineCosts);
}

BENCHMARK(BM_DonglePathCost)
    ->Arg(0)
    ->Arg(1)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SystemPathCost)
    ->Arg(0)
    ->Arg(1)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
