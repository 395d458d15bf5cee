#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/bluetooth/wii_remote_types.h"

namespace zorBluetooth {

inline constexpr std::size_t kWiiReportSize = 22;

// What decoding needs to know of the connection.
struct zorWiiDecoderState {
    std::int32_t ExtensionKind = WiiExtensionNone;
    std::int32_t IrMode = WiiIrOff;
    std::int32_t IrSensitivity = 0;
    zorWiiAccelCalibration AccelCalibration{};
    zorWiiNunchukCalibration NunchukCalibration{};
    zorWiiClassicCalibration ClassicCalibration{};
    zorWiiBalanceBoardCalibration BalanceBoardCalibration{};
};

// The parts one input report holds; a part is present when its bit is set in Parts.
struct zorWiiDecodedReport {
    enum Part : std::uint32_t {
        Buttons = 1u << 0,
        Accel = 1u << 1,
        Ir = 1u << 2,
        Nunchuk = 1u << 3,
        Classic = 1u << 4,
        Guitar = 1u << 5,
        Drums = 1u << 6,
        BalanceBoard = 1u << 7,
        Status = 1u << 8,
        // The extension came or went: ExtensionPresent says which.
        ExtensionChange = 1u << 9,
        ReadData = 1u << 10,
        Ack = 1u << 11,
    };

    std::uint32_t Parts = 0;
    zorWiiButtons ButtonsRecord;
    zorWiiAccel AccelRecord;
    zorWiiIr IrRecord;
    zorWiiNunchuk NunchukRecord;
    zorWiiClassicController ClassicRecord;
    zorWiiGuitar GuitarRecord;
    zorWiiDrums DrumsRecord;
    zorWiiBalanceBoard BalanceBoardRecord;
    zorWiiStatus StatusRecord;
    bool ExtensionPresent;
    // Memory read data: the error nibble, and the bytes within the report.
    std::uint8_t ReadError;
    std::uint8_t ReadCount;
    const std::uint8_t* ReadBytes;

    bool Has(Part part) const noexcept { return (Parts & part) != 0; }
};

// Decodes one input report (byte 0 its id) of `length` bytes. A part whose bytes the report does
// not hold in full is left out; ids the controller does not send leave Parts empty. Only the
// records of the parts present are written.
void DecodeWiiReport(const std::uint8_t* report, std::size_t length, const zorWiiDecoderState& state,
                     zorWiiDecodedReport& out) noexcept;

// The calibration blocks read from the controller's memory.
zorWiiAccelCalibration DecodeWiiAccelCalibration(const std::uint8_t* bytes) noexcept;
zorWiiNunchukCalibration DecodeWiiNunchukCalibration(const std::uint8_t* bytes) noexcept;
zorWiiClassicCalibration DecodeWiiClassicCalibration(const std::uint8_t* bytes) noexcept;
zorWiiBalanceBoardCalibration DecodeWiiBalanceBoardCalibration(const std::uint8_t* bytes) noexcept;

// The kind an extension's 6-byte identifier names, or WiiExtensionNone when it is unknown.
std::int32_t IdentifyWiiExtension(const std::uint8_t* identifier) noexcept;

}  // namespace zorBluetooth
