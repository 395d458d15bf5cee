/*
 * Turns raw Wii Remote input reports and memory dumps into typed records. DecodeWiiReport reads
 * the report id in byte 0 and fills a zorWiiDecodedReport, setting one Parts bit for each record
 * it wrote. The caller-supplied zorWiiDecoderState selects the IR layout and the extension kind,
 * and supplies the calibration copied into each record. The DecodeWii*Calibration functions and
 * IdentifyWiiExtension read controller memory blocks that the caller has already fetched, and
 * their results are what the caller keeps in that state. Every length check happens before any
 * byte past byte 2 is read, and a short part is simply left out.
 */
#include "framework/bluetooth/wii_remote_decoder.h"

namespace zorBluetooth {

namespace {

constexpr std::uint8_t kStatusReport = 0x20;
constexpr std::uint8_t kReadDataReport = 0x21;
constexpr std::uint8_t kAckReport = 0x22;
constexpr std::uint8_t kButtonsReport = 0x30;
constexpr std::uint8_t kAccelReport = 0x31;
constexpr std::uint8_t kAccelIrReport = 0x33;
constexpr std::uint8_t kExtensionReport = 0x34;
constexpr std::uint8_t kAccelExtensionReport = 0x35;
constexpr std::uint8_t kAccelIrExtensionReport = 0x37;

constexpr double kPoundsPerKilogram = 2.20462262;

// True when the bit is 0; the extension buttons are read this way, so a true field comes from a
// cleared bit.
bool Clear(std::uint8_t byte, int bit) noexcept {
    return ((byte >> bit) & 1) == 0;
}

bool Set(std::uint8_t byte, int bit) noexcept {
    return ((byte >> bit) & 1) != 0;
}

// Big-endian 16-bit value: bytes {0x12, 0x34} give 0x1234.
std::uint16_t Word(const std::uint8_t* bytes) noexcept {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Bytes 1 and 2 hold the core buttons in every report that DecodeWiiReport passes here; a true
// field comes from a set bit.
zorWiiButtons Buttons(const std::uint8_t* r) noexcept {
    const std::uint8_t b1 = r[1];
    const std::uint8_t b2 = r[2];
    return {.A = Set(b2, 3),
            .B = Set(b2, 2),
            .Plus = Set(b1, 4),
            .Home = Set(b2, 7),
            .Minus = Set(b2, 4),
            .One = Set(b2, 1),
            .Two = Set(b2, 0),
            .Up = Set(b1, 3),
            .Down = Set(b1, 2),
            .Left = Set(b1, 0),
            .Right = Set(b1, 1)};
}

void Accel(const std::uint8_t* r, const zorWiiDecoderState& state, zorWiiAccel& out) noexcept {
    out.Calibration = state.AccelCalibration;
    // Ten-bit values: the 8 bits in bytes 3 to 5 are shifted up by 2. X takes its two low bits
    // from bits 5 and 6 of byte 1. Y and Z take a single bit from byte 2 (bit 5 or 6) into bit 1,
    // so their lowest bit is always 0.
    out.X = static_cast<std::uint16_t>(r[3] << 2 | ((r[1] >> 5) & 3));
    out.Y = static_cast<std::uint16_t>(r[4] << 2 | ((r[2] >> 5) & 1) << 1);
    out.Z = static_cast<std::uint16_t>(r[5] << 2 | ((r[2] >> 6) & 1) << 1);
}

// IR data starts right after the accelerometer bytes in both report ids that carry it.
constexpr std::size_t kIrOffset = 6;

// Whether the report holds the IR bytes that IrMode reads.
bool Ir(const std::uint8_t* r, std::size_t length, const zorWiiDecoderState& state, zorWiiIr& out) noexcept {
    const std::uint8_t* p = r + kIrOffset;
    // Extended layout: 3 bytes per point for 4 points (12 bytes). The third byte holds X bits 8
    // and 9 (bits 4 and 5), Y bits 8 and 9 (bits 6 and 7) and the size (low nibble). A point whose
    // three bytes are all 0xFF is not visible.
    if (state.IrMode == WiiIrExtended) {
        if (length < kIrOffset + 12) return false;
        for (int i = 0; i < 4; ++i, p += 3) {
            const std::uint8_t s = p[2];
            out.Points[i] = {.X = static_cast<std::uint16_t>(p[0] | ((s >> 4) & 3) << 8),
                             .Y = static_cast<std::uint16_t>(p[1] | (s >> 6) << 8),
                             .Size = static_cast<std::uint8_t>(s & 0x0F),
                             .Visible = !(p[0] == 0xFF && p[1] == 0xFF && s == 0xFF)};
        }
    } else if (state.IrMode == WiiIrBasic) {
        // Basic layout: two 5-byte groups, each packing two points around one shared byte. Bits 4
        // to 7 of that byte extend the first point, bits 0 to 3 the second, and a point whose two
        // low bytes are 0xFF is not visible. Size is always 0.
        if (length < kIrOffset + 10) return false;
        for (int i = 0; i < 4; i += 2, p += 5) {
            const std::uint8_t s = p[2];
            out.Points[i] = {.X = static_cast<std::uint16_t>(p[0] | ((s >> 4) & 3) << 8),
                             .Y = static_cast<std::uint16_t>(p[1] | (s >> 6) << 8),
                             .Size = 0,
                             .Visible = !(p[0] == 0xFF && p[1] == 0xFF)};
            out.Points[i + 1] = {.X = static_cast<std::uint16_t>(p[3] | (s & 3) << 8),
                                 .Y = static_cast<std::uint16_t>(p[4] | ((s >> 2) & 3) << 8),
                                 .Size = 0,
                                 .Visible = !(p[3] == 0xFF && p[4] == 0xFF)};
        }
    } else {
        // Any other mode leaves the record untouched and sets no IR part.
        return false;
    }
    out.Mode = state.IrMode;
    out.Sensitivity = state.IrSensitivity;
    return true;
}

void Nunchuk(const std::uint8_t* d, const zorWiiDecoderState& state, zorWiiNunchuk& out) noexcept {
    out.Calibration = state.NunchukCalibration;
    out.StickX = d[0];
    out.StickY = d[1];
    // Accelerometer bytes 2 to 4 give the high 8 bits. Byte 5 supplies two low bits for each axis
    // (bits 2 and 3, 4 and 5, 6 and 7), and its bits 0 and 1 carry Z and C.
    out.AccelX = static_cast<std::uint16_t>(d[2] << 2 | ((d[5] >> 2) & 3));
    out.AccelY = static_cast<std::uint16_t>(d[3] << 2 | ((d[5] >> 4) & 3));
    out.AccelZ = static_cast<std::uint16_t>(d[4] << 2 | (d[5] >> 6));
    out.C = Clear(d[5], 1);
    out.Z = Clear(d[5], 0);
}

void Classic(const std::uint8_t* d, const zorWiiDecoderState& state, zorWiiClassicController& out) noexcept {
    out.Calibration = state.ClassicCalibration;
    out.LeftX = d[0] & 0x3F;
    out.LeftY = d[1] & 0x3F;
    // Right stick X is 5 bits spread over three bytes: bits 6 and 7 of byte 0 become bits 3 and 4,
    // bits 6 and 7 of byte 1 become bits 1 and 2, and bit 7 of byte 2 becomes bit 0.
    out.RightX = static_cast<std::uint8_t>((d[0] >> 6) << 3 | (d[1] >> 6) << 1 | (d[2] >> 7));
    out.RightY = d[2] & 0x1F;
    // Left trigger is also 5 bits: bits 5 and 6 of byte 2 become bits 3 and 4, and the top three
    // bits of byte 3 become bits 0 to 2.
    out.LeftTrigger = static_cast<std::uint8_t>(((d[2] & 0x60) >> 2) | (d[3] >> 5));
    out.RightTrigger = d[3] & 0x1F;
    out.RightTriggerClick = Clear(d[4], 1);
    out.Plus = Clear(d[4], 2);
    out.Home = Clear(d[4], 3);
    out.Minus = Clear(d[4], 4);
    out.LeftTriggerClick = Clear(d[4], 5);
    out.Down = Clear(d[4], 6);
    out.Right = Clear(d[4], 7);
    out.Up = Clear(d[5], 0);
    out.Left = Clear(d[5], 1);
    out.ZR = Clear(d[5], 2);
    out.X = Clear(d[5], 3);
    out.A = Clear(d[5], 4);
    out.Y = Clear(d[5], 5);
    out.B = Clear(d[5], 6);
    out.ZL = Clear(d[5], 7);
}

void Guitar(const std::uint8_t* d, zorWiiGuitar& out) noexcept {
    out.StickX = d[0] & 0x3F;
    out.StickY = d[1] & 0x3F;
    out.Whammy = d[3] & 0x1F;
    // The touch bar value lights one or two colours: 7 sets green and red, 13 red and yellow, 21
    // yellow and blue, 26 blue and orange. A value not listed sets none.
    const std::uint8_t bar = d[2] & 0x1F;
    out.TouchGreen = bar == 4 || bar == 7;
    out.TouchRed = bar == 7 || bar == 10 || bar == 12 || bar == 13;
    out.TouchYellow = bar == 12 || bar == 13 || (bar >= 18 && bar <= 21);
    out.TouchBlue = bar == 20 || bar == 21 || bar == 23 || bar == 24 || bar == 26;
    out.TouchOrange = bar == 26 || bar == 31;
    out.Plus = Clear(d[4], 2);
    out.Minus = Clear(d[4], 4);
    out.StrumDown = Clear(d[4], 6);
    out.StrumUp = Clear(d[5], 0);
    out.Yellow = Clear(d[5], 3);
    out.Green = Clear(d[5], 4);
    out.Blue = Clear(d[5], 5);
    out.Red = Clear(d[5], 6);
    out.Orange = Clear(d[5], 7);
    out.ModelFlag = Clear(d[0], 7);
}

void Drums(const std::uint8_t* d, zorWiiDrums& out) noexcept {
    out.StickX = d[0] & 0x3F;
    out.StickY = d[1] & 0x3F;
    out.Plus = Clear(d[4], 2);
    out.Minus = Clear(d[4], 4);
    out.BassPedal = Clear(d[5], 2);
    out.Blue = Clear(d[5], 3);
    out.Green = Clear(d[5], 4);
    out.Yellow = Clear(d[5], 5);
    out.Red = Clear(d[5], 6);
    out.Orange = Clear(d[5], 7);
    // Every softness is zeroed first, so at most one pad carries a value in a report.
    out.SoftnessOrange = out.SoftnessBlue = out.SoftnessYellow = 0;
    out.SoftnessGreen = out.SoftnessRed = out.SoftnessBassPedal = 0;
    const std::uint8_t softness = d[3] >> 5;
    // A softness is kept only when bit 6 of byte 2 is clear and the 3-bit value is not 7. The
    // 5-bit selector in bits 1 to 5 of byte 2 then picks the pad, and an unlisted selector sets
    // none.
    if (!Clear(d[2], 6) || softness == 7) return;
    switch ((d[2] >> 1) & 0x1F) {
    case 0x0E:
        out.SoftnessOrange = softness;
        break;
    case 0x0F:
        out.SoftnessBlue = softness;
        break;
    case 0x11:
        out.SoftnessYellow = softness;
        break;
    case 0x12:
        out.SoftnessGreen = softness;
        break;
    case 0x19:
        out.SoftnessRed = softness;
        break;
    case 0x1B:
        out.SoftnessBassPedal = softness;
        break;
    default:
        break;
    }
}

// Piecewise linear through the three calibration points: raw c0 gives 0, c17 gives 68 and c34
// gives 136. With c0 = 1000, c17 = 2000, c34 = 3000, raw 1500 gives 34 and raw 2500 gives 102.
// Coinciding points would divide by zero, so they give 0.
double Weight(std::uint16_t raw, std::uint16_t c0, std::uint16_t c17, std::uint16_t c34) noexcept {
    if (c34 == c17 || c17 == c0) return 0.0;
    const double r = raw;
    if (raw < c17) return 68.0 * (r - c0) / (static_cast<double>(c17) - c0);
    return 68.0 + 68.0 * (r - c17) / (static_cast<double>(c34) - c17);
}

// Sensor indices in the calibration groups.
enum { kTopRight, kTopLeft, kBottomRight, kBottomLeft };

void BalanceBoard(const std::uint8_t* d, const zorWiiDecoderState& state, zorWiiBalanceBoard& out) noexcept {
    const zorWiiBalanceBoardCalibration& c = state.BalanceBoardCalibration;
    out.Calibration = c;
    // The four sensors arrive in memory order: top right, bottom right, top left, bottom left.
    out.RawTopRight = Word(d);
    out.RawBottomRight = Word(d + 2);
    out.RawTopLeft = Word(d + 4);
    out.RawBottomLeft = Word(d + 6);
    const auto weigh = [&c](std::uint16_t raw, int sensor) {
        return Weight(raw, c.Kg0[sensor], c.Kg17[sensor], c.Kg34[sensor]);
    };
    out.TopRight = weigh(out.RawTopRight, kTopRight);
    out.TopLeft = weigh(out.RawTopLeft, kTopLeft);
    out.BottomRight = weigh(out.RawBottomRight, kBottomRight);
    out.BottomLeft = weigh(out.RawBottomLeft, kBottomLeft);
    out.TopRightPounds = out.TopRight * kPoundsPerKilogram;
    out.TopLeftPounds = out.TopLeft * kPoundsPerKilogram;
    out.BottomRightPounds = out.BottomRight * kPoundsPerKilogram;
    out.BottomLeftPounds = out.BottomLeft * kPoundsPerKilogram;
    // MeanWeight is the same quarter-sum as Mean.
    out.Mean = (out.TopRight + out.TopLeft + out.BottomRight + out.BottomLeft) * 0.25;
    out.MeanWeight = out.Mean;
    const double right = out.TopRight + out.BottomRight;
    const double left = out.TopLeft + out.BottomLeft;
    const double top = out.TopRight + out.TopLeft;
    const double bottom = out.BottomRight + out.BottomLeft;
    // u is the left-to-right ratio. Equal sides give u = 1, so CenterX = 0. If right is 0, then u
    // = 0 and CenterX = 21. CenterY repeats this with top over bottom and a factor of 12.
    const double u = right == 0.0 ? 0.0 : left / right;
    out.CenterX = u == -1.0 ? 0.0 : -21.0 * (u - 1.0) / (u + 1.0);
    const double v = bottom == 0.0 ? 0.0 : top / bottom;
    out.CenterY = v == -1.0 ? 0.0 : -12.0 * (v - 1.0) / (v + 1.0);
}

void Extension(const std::uint8_t* r, std::size_t length, std::size_t offset, const zorWiiDecoderState& state,
               zorWiiDecodedReport& out) noexcept {
    // A board sends four 16-bit words (8 bytes); every other extension sends 6 bytes. Too few
    // bytes, or no or an unknown kind, adds no part.
    const std::size_t needed = state.ExtensionKind == WiiExtensionBalanceBoard ? 8 : 6;
    if (length < offset + needed) return;
    const std::uint8_t* d = r + offset;
    switch (state.ExtensionKind) {
    case WiiExtensionNunchuk:
        Nunchuk(d, state, out.NunchukRecord);
        out.Parts |= zorWiiDecodedReport::Nunchuk;
        return;
    case WiiExtensionClassic:
        Classic(d, state, out.ClassicRecord);
        out.Parts |= zorWiiDecodedReport::Classic;
        return;
    case WiiExtensionGuitar:
        Guitar(d, out.GuitarRecord);
        out.Parts |= zorWiiDecodedReport::Guitar;
        return;
    case WiiExtensionDrums:
        Drums(d, out.DrumsRecord);
        out.Parts |= zorWiiDecodedReport::Drums;
        return;
    case WiiExtensionBalanceBoard:
        BalanceBoard(d, state, out.BalanceBoardRecord);
        out.Parts |= zorWiiDecodedReport::BalanceBoard;
        return;
    default:
        return;
    }
}

void Status(const std::uint8_t* r, std::size_t length, const zorWiiDecoderState& state,
            zorWiiDecodedReport& out) noexcept {
    if (length < 7) return;
    const std::uint8_t flags = r[3];
    // Byte 6 scaled by 100/192 with integer division: 96 gives 50 and 192 gives 100.
    const int wholePercent = r[6] * 100 / 192;  // whole percents, as the controller's scale gives them
    out.StatusRecord = {
        .Battery = static_cast<double>(wholePercent),
        .Leds = {.Led1 = Set(flags, 4), .Led2 = Set(flags, 5), .Led3 = Set(flags, 6), .Led4 = Set(flags, 7)}};
    out.Parts |= zorWiiDecodedReport::Status;
    // Bit 1 of byte 3 tells whether an extension is plugged. ExtensionChange is set only when this
    // disagrees with the kind already in the state, so a repeated status report does not announce
    // the same plug twice.
    const bool present = Set(flags, 1);
    if (present != (state.ExtensionKind != WiiExtensionNone)) {
        out.ExtensionPresent = present;
        out.Parts |= zorWiiDecodedReport::ExtensionChange;
    }
}

void ReadData(const std::uint8_t* r, std::size_t length, zorWiiDecodedReport& out) noexcept {
    if (length < 6) return;
    // The high nibble of byte 3 is the count minus one, so 1 to 16 bytes, and the low nibble is
    // the error code. For example, 0xF0 means 16 bytes and no error, and needs a 22-byte report.
    const std::uint8_t count = static_cast<std::uint8_t>((r[3] >> 4) + 1);
    if (length < 6u + count) return;
    out.ReadError = r[3] & 0x0F;
    out.ReadCount = count;
    // ReadBytes points into the caller's report buffer and is only usable while that buffer is.
    out.ReadBytes = r + 6;
    out.Parts |= zorWiiDecodedReport::ReadData;
}

}  // namespace

void DecodeWiiReport(const std::uint8_t* report, std::size_t length, const zorWiiDecoderState& state,
                     zorWiiDecodedReport& out) noexcept {
    // Parts is reset first, so a null, empty, unknown or too-short report returns with no parts
    // and leaves the other fields as they were.
    out.Parts = 0;
    if (report == nullptr || length == 0) return;
    const std::uint8_t id = report[0];
    if (id == kAckReport) {
        // An acknowledgement carries no decoded button record; only the Ack part is set.
        out.Parts = zorWiiDecodedReport::Ack;
        return;
    }
    // Ids 0x20 and 0x21 form the inclusive range; all the others are matched one by one.
    const bool known = (id >= kStatusReport && id <= kReadDataReport) || id == kButtonsReport || id == kAccelReport ||
                       id == kAccelIrReport || id == kExtensionReport || id == kAccelExtensionReport ||
                       id == kAccelIrExtensionReport;
    if (!known || length < 3) return;
    out.ButtonsRecord = Buttons(report);
    out.Parts |= zorWiiDecodedReport::Buttons;
    // Status, read replies and extension-only reports end here with buttons plus their own part,
    // and none of them carries accelerometer data.
    switch (id) {
    case kStatusReport:
        Status(report, length, state, out);
        return;
    case kReadDataReport:
        ReadData(report, length, out);
        return;
    case kExtensionReport:
        Extension(report, length, 3, state, out);
        return;
    default:
        break;
    }
    // The buttons-only id has no accelerometer, and every other id needs 6 bytes for it.
    if (id == kButtonsReport || length < 6) return;
    Accel(report, state, out.AccelRecord);
    out.Parts |= zorWiiDecodedReport::Accel;
    // When the IR bytes are short or the mode is off, the accelerometer and extension parts are
    // still decoded.
    if ((id == kAccelIrReport || id == kAccelIrExtensionReport) && Ir(report, length, state, out.IrRecord)) {
        out.Parts |= zorWiiDecodedReport::Ir;
    }
    // The extension follows the accelerometer at byte 6. In the IR report it follows the 10
    // basic-layout IR bytes, at 6 + 10 = 16.
    if (id == kAccelExtensionReport) Extension(report, length, 6, state, out);
    if (id == kAccelIrExtensionReport) Extension(report, length, 16, state, out);
}

// Eight bytes: bytes 0 to 2 give the zero point and bytes 4 to 6 the one-g point, each shifted up
// by 2. Bytes 3 and 7 supply the two low bits of each axis, X in bits 4 and 5, Y in 2 and 3, Z in
// 0 and 1.
zorWiiAccelCalibration DecodeWiiAccelCalibration(const std::uint8_t* m) noexcept {
    return {.ZeroX = static_cast<std::uint16_t>(m[0] << 2 | ((m[3] >> 4) & 3)),
            .ZeroY = static_cast<std::uint16_t>(m[1] << 2 | ((m[3] >> 2) & 3)),
            .ZeroZ = static_cast<std::uint16_t>(m[2] << 2 | (m[3] & 3)),
            .OneGX = static_cast<std::uint16_t>(m[4] << 2 | ((m[7] >> 4) & 3)),
            .OneGY = static_cast<std::uint16_t>(m[5] << 2 | ((m[7] >> 2) & 3)),
            .OneGZ = static_cast<std::uint16_t>(m[6] << 2 | (m[7] & 3))};
}

// The accelerometer part uses the first 8 bytes. Each stick axis follows as max, min, center: X at
// bytes 8 to 10 and Y at 11 to 13.
zorWiiNunchukCalibration DecodeWiiNunchukCalibration(const std::uint8_t* b) noexcept {
    return {.Accel = DecodeWiiAccelCalibration(b),
            .StickXMin = b[9],
            .StickXCenter = b[10],
            .StickXMax = b[8],
            .StickYMin = b[12],
            .StickYCenter = b[13],
            .StickYMax = b[11]};
}

// Each axis is stored as max, min, center. Left stick values are shifted down by 2 (6 bits) and
// right stick values by 3 (5 bits). Triggers get a fixed 0 to 31 range rather than one read from
// memory.
zorWiiClassicCalibration DecodeWiiClassicCalibration(const std::uint8_t* b) noexcept {
    const auto at = [b](int index, int shift) { return static_cast<std::uint8_t>(b[index] >> shift); };
    return {.LeftXMin = at(1, 2),
            .LeftXCenter = at(2, 2),
            .LeftXMax = at(0, 2),
            .LeftYMin = at(4, 2),
            .LeftYCenter = at(5, 2),
            .LeftYMax = at(3, 2),
            .RightXMin = at(7, 3),
            .RightXCenter = at(8, 3),
            .RightXMax = at(6, 3),
            .RightYMin = at(10, 3),
            .RightYCenter = at(11, 3),
            .RightYMax = at(9, 3),
            .LeftTriggerMin = 0,
            .LeftTriggerMax = 31,
            .RightTriggerMin = 0,
            .RightTriggerMax = 31};
}

zorWiiBalanceBoardCalibration DecodeWiiBalanceBoardCalibration(const std::uint8_t* b) noexcept {
    zorWiiBalanceBoardCalibration c{};
    std::uint16_t* const groups[] = {c.Kg0, c.Kg17, c.Kg34};
    // The memory holds each group as top right, bottom right, top left, bottom left.
    const int order[] = {kTopRight, kBottomRight, kTopLeft, kBottomLeft};
    // Three groups of four words start at byte 4, so bytes 4 to 27 are read, and each word is
    // placed at its sensor index through order.
    const std::uint8_t* p = b + 4;
    for (std::uint16_t* group : groups) {
        for (const int sensor : order) {
            group[sensor] = Word(p);
            p += 2;
        }
    }
    return c;
}

std::int32_t IdentifyWiiExtension(const std::uint8_t* id) noexcept {
    // A first byte of 0xFF counts as 0x00. Bytes 1 to 3 must match fixed values, and then the
    // first byte together with the 16-bit tail from bytes 4 and 5 picks the kind. Any other
    // combination gives WiiExtensionNone.
    const std::uint8_t first = id[0] == 0xFF ? 0x00 : id[0];
    if (id[1] != 0x00 || id[2] != 0xA4 || id[3] != 0x20) return WiiExtensionNone;
    const int tail = id[4] << 8 | id[5];
    if (first == 0x00 && tail == 0x0000) return WiiExtensionNunchuk;
    if (first == 0x00 && tail == 0x0101) return WiiExtensionClassic;
    if (first == 0x00 && tail == 0x0103) return WiiExtensionGuitar;
    if (first == 0x01 && tail == 0x0103) return WiiExtensionDrums;
    if (first == 0x00 && tail == 0x0402) return WiiExtensionBalanceBoard;
    return WiiExtensionNone;
}

}  // namespace zorBluetooth
