// Input reports decoded a second, per report kind, beside copying the same reports as they come
// (the least any reader does with a report). A controller sends 100 a second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/bluetooth/wii_remote_decoder.h"

namespace {

using namespace zorBluetooth;
using Report = std::array<std::uint8_t, kWiiReportSize>;

// A stream of one report kind whose bytes change from report to report.
std::vector<Report> Stream(std::uint8_t id) {
    std::vector<Report> reports(256);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        Report& r = reports[i];
        for (std::size_t b = 0; b < r.size(); ++b)
            r[b] = static_cast<std::uint8_t>(i * 31 + b * 7);
        r[0] = id;
    }
    return reports;
}

zorWiiDecoderState State(std::int64_t kind, std::int32_t irMode) {
    zorWiiDecoderState state;
    state.ExtensionKind = static_cast<std::int32_t>(kind);
    state.IrMode = irMode;
    state.IrSensitivity = 3;
    for (int i = 0; i < 4; ++i) {
        state.BalanceBoardCalibration.Kg0[i] = 1000;
        state.BalanceBoardCalibration.Kg17[i] = 2000;
        state.BalanceBoardCalibration.Kg34[i] = 3000;
    }
    return state;
}

// Arguments: report id, extension kind, IR mode.
void Decode(benchmark::State& bench) {
    const std::vector<Report> reports = Stream(static_cast<std::uint8_t>(bench.range(0)));
    const zorWiiDecoderState state = State(bench.range(1), static_cast<std::int32_t>(bench.range(2)));
    zorWiiDecodedReport out;
    std::size_t i = 0;
    for (auto _ : bench) {
        DecodeWiiReport(reports[i].data(), kWiiReportSize, state, out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & 0xFF;
    }
    bench.SetItemsProcessed(bench.iterations());
}

void Copy(benchmark::State& bench) {
    const std::vector<Report> reports = Stream(0x37);
    Report copy{};
    std::size_t i = 0;
    for (auto _ : bench) {
        std::memcpy(copy.data(), reports[i].data(), kWiiReportSize);
        benchmark::DoNotOptimize(copy);
        i = (i + 1) & 0xFF;
    }
    bench.SetItemsProcessed(bench.iterations());
}

BENCHMARK(Copy);
BENCHMARK(Decode)
    ->ArgNames({"report", "extension", "ir"})
    ->Args({0x30, WiiExtensionNone, WiiIrOff})
    ->Args({0x31, WiiExtensionNone, WiiIrOff})
    ->Args({0x33, WiiExtensionNone, WiiIrExtended})
    ->Args({0x35, WiiExtensionNunchuk, WiiIrOff})
    ->Args({0x35, WiiExtensionClassic, WiiIrOff})
    ->Args({0x37, WiiExtensionGuitar, WiiIrBasic})
    ->Args({0x37, WiiExtensionDrums, WiiIrBasic})
    ->Args({0x34, WiiExtensionBalanceBoard, WiiIrOff})
    ->Args({0x20, WiiExtensionNone, WiiIrOff});

}  // namespace

BENCHMARK_MAIN();
