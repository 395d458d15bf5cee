// Input reports as a transport hands them to the decoder, under every decoder state.
//
// Input: byte 0 picks the extension kind and the IR mode, byte 1 seeds the calibrations, the rest
// is one report of whatever length it has.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/bluetooth/wii_remote_decoder.h"

namespace zorBluetooth {
namespace {

zorWiiDecoderState StateFrom(std::uint8_t pick, std::uint8_t seed) {
    zorWiiDecoderState state;
    state.ExtensionKind = pick % 7;  // 6 is no kind the decoder knows
    state.IrMode = (pick >> 3) % 5;  // 4 likewise
    state.IrSensitivity = pick >> 5;
    std::uint8_t block[32];
    std::memset(block, seed, sizeof block);
    block[4] = static_cast<std::uint8_t>(seed ^ 0x5A);
    state.AccelCalibration = DecodeWiiAccelCalibration(block);
    state.NunchukCalibration = DecodeWiiNunchukCalibration(block);
    state.ClassicCalibration = DecodeWiiClassicCalibration(block);
    state.BalanceBoardCalibration = DecodeWiiBalanceBoardCalibration(block);
    return state;
}

// Reads what the decoder pointed at, so that a sanitizer sees bytes past the report.
std::uint32_t Touch(const zorWiiDecodedReport& out) {
    std::uint32_t sum = out.Parts;
    if (out.Has(zorWiiDecodedReport::ReadData)) {
        for (std::uint8_t i = 0; i < out.ReadCount; ++i)
            sum += out.ReadBytes[i];
    }
    return sum;
}

}  // namespace
}  // namespace zorBluetooth

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorBluetooth;
    if (size < 2) return 0;
    const zorWiiDecoderState state = StateFrom(data[0], data[1]);
    // A copy of exactly the report's length, so that a read past it is caught.
    const std::size_t length = size - 2;
    auto* report = new std::uint8_t[length == 0 ? 1 : length];
    std::memcpy(report, data + 2, length);
    zorWiiDecodedReport out;
    DecodeWiiReport(length == 0 ? nullptr : report, length, state, out);
    volatile std::uint32_t sink = Touch(out);
    (void)sink;
    delete[] report;
    return 0;
}
