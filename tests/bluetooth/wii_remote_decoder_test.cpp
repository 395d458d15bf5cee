/*
 * Tests DecodeWiiReport, which reads one input report into a zorWiiDecodedReport whose Parts bits
 * say which records were filled. It also tests the separate decoders for calibration blocks and
 * extension identifiers. The decoder state passed with each report decides how the bytes after the
 * buttons are read: the attached extension kind picks the extension record, the IR mode picks the
 * IR layout, and the calibrations are copied into the records. Report and ExtensionReport build
 * full-size reports with chosen bytes, and Decode decodes one into a fresh result, optionally with
 * a shorter length that cuts the report.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "framework/bluetooth/wii_remote_decoder.h"

namespace {

using namespace zorBluetooth;
using Part = zorWiiDecodedReport;

// A 22-byte input report: the id, then `bytes` from byte 1, the rest zero.
std::array<std::uint8_t, kWiiReportSize> Report(std::uint8_t id, std::initializer_list<std::uint8_t> bytes = {}) {
    std::array<std::uint8_t, kWiiReportSize> report{};
    report[0] = id;
    // Callers pass at most kWiiReportSize - 1 bytes, the room after the id.
    std::size_t i = 1;
    for (const std::uint8_t b : bytes)
        report[i++] = b;
    return report;
}

// A report whose extension bytes d0 to d7 start at `offset`.
std::array<std::uint8_t, kWiiReportSize> ExtensionReport(std::uint8_t id, std::size_t offset,
                                                         std::initializer_list<std::uint8_t> d) {
    auto report = Report(id);
    // The tests use offset 3 for report 0x34, where the extension follows the two button bytes,
    // and offset 6 for 0x35, where three accelerometer bytes come between.
    std::size_t i = offset;
    for (const std::uint8_t b : d)
        report[i++] = b;
    return report;
}

Part Decode(const std::array<std::uint8_t, kWiiReportSize>& report, const zorWiiDecoderState& state = {},
            std::size_t length = kWiiReportSize) {
    // A fresh result for each call, so Parts never carries bits from an earlier decode.
    Part out;
    DecodeWiiReport(report.data(), length, state, out);
    return out;
}

zorWiiDecoderState WithExtension(std::int32_t kind, std::int32_t irMode = WiiIrOff) {
    zorWiiDecoderState state;
    state.ExtensionKind = kind;
    state.IrMode = irMode;
    // Sensitivity 3 whenever IR is on; the IR tests expect the record to carry it.
    state.IrSensitivity = irMode == WiiIrOff ? 0 : 3;
    return state;
}

TEST(WiiRemoteDecoder, EachReportIdCarriesItsParts) {
    struct Case {
        std::uint8_t id;
        zorWiiDecoderState state;
        std::uint32_t parts;
    };
    // Report 0x30 has no extension bytes, so a nunchuk adds nothing. Report 0x33 gives IR only in
    // extended mode, not in full or off. Report 0x34 gives an extension record only when an
    // extension is attached. Reports 0x32, 0x36, 0x3D and 0x00 give no parts, even with an
    // extension attached.
    const Case cases[] = {
        {0x20, {}, Part::Buttons | Part::Status},
        {0x21, {}, Part::Buttons | Part::ReadData},
        {0x22, {}, Part::Ack},
        {0x30, WithExtension(WiiExtensionNunchuk), Part::Buttons},
        {0x31, {}, Part::Buttons | Part::Accel},
        {0x33, WithExtension(WiiExtensionNone, WiiIrExtended), Part::Buttons | Part::Accel | Part::Ir},
        {0x33, WithExtension(WiiExtensionNone, WiiIrFull), Part::Buttons | Part::Accel},
        {0x33, {}, Part::Buttons | Part::Accel},
        {0x34, WithExtension(WiiExtensionNunchuk), Part::Buttons | Part::Nunchuk},
        {0x34, {}, Part::Buttons},
        {0x35, WithExtension(WiiExtensionClassic), Part::Buttons | Part::Accel | Part::Classic},
        {0x37, WithExtension(WiiExtensionGuitar, WiiIrBasic), Part::Buttons | Part::Accel | Part::Ir | Part::Guitar},
        {0x37, WithExtension(WiiExtensionDrums, WiiIrBasic), Part::Buttons | Part::Accel | Part::Ir | Part::Drums},
        {0x34, WithExtension(WiiExtensionBalanceBoard), Part::Buttons | Part::BalanceBoard},
        {0x32, WithExtension(WiiExtensionNunchuk), 0},
        {0x36, WithExtension(WiiExtensionNunchuk, WiiIrBasic), 0},
        {0x3D, WithExtension(WiiExtensionNunchuk), 0},
        {0x00, {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(Report(c.id), c.state).Parts, c.parts) << std::hex << int{c.id};
    }
}

TEST(WiiRemoteDecoder, ReportsCutShortKeepOnlyTheWholeParts) {
    struct Case {
        std::uint8_t id;
        zorWiiDecoderState state;
        std::size_t length;
        std::uint32_t parts;
    };
    // Each part needs all its bytes within length. Buttons need bytes 1 and 2, so length 3. The
    // accelerometer adds 3 more, so 0x31 at length 5 has buttons only. Extended IR needs 12 bytes
    // from byte 6, so 17 falls one short. Basic IR's 10 bytes fit at 16, but the nunchuk's 6 after
    // them need 22. The board's 8 bytes from byte 3 need 11.
    const Case cases[] = {
        {0x30, {}, 2, 0},
        {0x30, {}, 3, Part::Buttons},
        {0x31, {}, 5, Part::Buttons},
        {0x20, {}, 6, Part::Buttons},
        {0x21, {}, 5, Part::Buttons},
        // Byte 3 says 16 bytes follow from byte 6.
        {0x21, {}, 21, Part::Buttons},
        {0x33, WithExtension(WiiExtensionNone, WiiIrExtended), 17, Part::Buttons | Part::Accel},
        {0x37, WithExtension(WiiExtensionNunchuk, WiiIrBasic), 16, Part::Buttons | Part::Accel | Part::Ir},
        {0x37, WithExtension(WiiExtensionNunchuk, WiiIrBasic), 21, Part::Buttons | Part::Accel | Part::Ir},
        {0x34, WithExtension(WiiExtensionBalanceBoard), 10, Part::Buttons},
        {0x34, WithExtension(WiiExtensionBalanceBoard), 11, Part::Buttons | Part::BalanceBoard},
        {0x22, {}, 1, Part::Ack},
    };
    for (const Case& c : cases) {
        auto report = Report(c.id);
        // The count is the high nibble plus one, so 0xF0 asks for bytes 6 to 21, and a length of
        // 21 drops the read data.
        if (c.id == 0x21) report[3] = 0xF0;
        EXPECT_EQ(Decode(report, c.state, c.length).Parts, c.parts) << std::hex << int{c.id} << " " << c.length;
    }
    Part out;
    out.Parts = Part::Buttons;
    // Even a null report of length 0 clears Parts, so a reused out shows nothing stale.
    DecodeWiiReport(nullptr, 0, {}, out);
    EXPECT_EQ(out.Parts, 0u);
}

TEST(WiiRemoteDecoder, EachButtonHasItsBit) {
    struct Case {
        std::uint8_t b1, b2;
        bool zorWiiButtons::*button;
    };
    const Case cases[] = {
        {0x01, 0x00, &zorWiiButtons::Left},  {0x02, 0x00, &zorWiiButtons::Right}, {0x04, 0x00, &zorWiiButtons::Down},
        {0x08, 0x00, &zorWiiButtons::Up},    {0x10, 0x00, &zorWiiButtons::Plus},  {0x00, 0x01, &zorWiiButtons::Two},
        {0x00, 0x02, &zorWiiButtons::One},   {0x00, 0x04, &zorWiiButtons::B},     {0x00, 0x08, &zorWiiButtons::A},
        {0x00, 0x10, &zorWiiButtons::Minus}, {0x00, 0x80, &zorWiiButtons::Home},
    };
    // Every button field, so each case can check that its bits press one button and no other.
    bool zorWiiButtons::*const all[] = {&zorWiiButtons::A,    &zorWiiButtons::B,     &zorWiiButtons::Plus,
                                        &zorWiiButtons::Home, &zorWiiButtons::Minus, &zorWiiButtons::One,
                                        &zorWiiButtons::Two,  &zorWiiButtons::Up,    &zorWiiButtons::Down,
                                        &zorWiiButtons::Left, &zorWiiButtons::Right};
    for (const Case& c : cases) {
        // The accelerometer's low bits share bytes 1 and 2 and press nothing.
        const zorWiiButtons buttons =
            Decode(Report(0x30, {static_cast<std::uint8_t>(c.b1 | 0x60), static_cast<std::uint8_t>(c.b2 | 0x60)}))
                .ButtonsRecord;
        for (bool zorWiiButtons::*button : all) {
            EXPECT_EQ(buttons.*button, button == c.button) << std::hex << int{c.b1} << " " << int{c.b2};
        }
    }
}

TEST(WiiRemoteDecoder, AccelerometerTakesItsLowBitsFromTheButtonBytes) {
    zorWiiDecoderState state;
    state.AccelCalibration = {.ZeroX = 1, .ZeroY = 2, .ZeroZ = 3, .OneGX = 4, .OneGY = 5, .OneGZ = 6};
    // 0x60 sets bits 6 and 5 of both button bytes. Byte 1's bits 6:5 become X's low two bits (3).
    // Byte 2's bit 5 gives Y's bit 1 and its bit 6 gives Z's bit 1, so Y and Z each gain 2.
    const zorWiiAccel accel = Decode(Report(0x31, {0x60, 0x60, 0x80, 0x81, 0x82}), state).AccelRecord;
    EXPECT_EQ(accel.X, 0x80 << 2 | 3);
    EXPECT_EQ(accel.Y, 0x81 << 2 | 2);
    EXPECT_EQ(accel.Z, 0x82 << 2 | 2);
    EXPECT_EQ(accel.Calibration.OneGZ, 6);
    // Only bit 5 of each button byte is set: X gains 1, Y gains 2 (0xFF << 2 | 2 = 0x3FE) and Z
    // gains nothing. Bit 0 of Y and Z stays clear.
    const zorWiiAccel low = Decode(Report(0x31, {0x20, 0x20, 0x00, 0xFF, 0x00}), state).AccelRecord;
    EXPECT_EQ(low.X, 1);
    EXPECT_EQ(low.Y, 0x3FE);
    EXPECT_EQ(low.Z, 0);
}

TEST(WiiRemoteDecoder, StatusGivesBatteryLedsAndExtensionChanges) {
    struct Case {
        std::uint8_t flags, battery;
        std::int32_t kind;
        double percent;
        bool change, present;
    };
    // Battery is a whole percent, byte 6 times 100 over 192 with the fraction dropped: 0xC0 gives
    // 100, 0x60 gives 50, 0xFF gives 132 and 0x5F gives 49. Flag bits 4 to 7 are the LEDs. A
    // change is reported when bit 1 disagrees with whether the state has an extension: 0x42 with
    // none and 0x80 with a nunchuk change, but 0x02 with a guitar does not.
    const Case cases[] = {
        {0x10, 0xC0, WiiExtensionNone, 100.0, false, false}, {0x20, 0x60, WiiExtensionNone, 50.0, false, false},
        {0x42, 0x01, WiiExtensionNone, 0.0, true, true},     {0x80, 0xFF, WiiExtensionNunchuk, 132.0, true, false},
        {0x02, 0x5F, WiiExtensionGuitar, 49.0, false, true},
    };
    for (const Case& c : cases) {
        // Byte 3 holds the flags and byte 6 the battery level.
        const Part out = Decode(Report(0x20, {0x00, 0x00, c.flags, 0x00, 0x00, c.battery}), WithExtension(c.kind));
        EXPECT_EQ(out.StatusRecord.Battery, c.percent) << int{c.battery};
        EXPECT_EQ(out.StatusRecord.Leds.Led1, (c.flags & 0x10) != 0);
        EXPECT_EQ(out.StatusRecord.Leds.Led2, (c.flags & 0x20) != 0);
        EXPECT_EQ(out.StatusRecord.Leds.Led3, (c.flags & 0x40) != 0);
        EXPECT_EQ(out.StatusRecord.Leds.Led4, (c.flags & 0x80) != 0);
        EXPECT_EQ(out.Has(Part::ExtensionChange), c.change) << std::hex << int{c.flags};
        if (c.change) {
            EXPECT_EQ(out.ExtensionPresent, c.present);
        }
    }
}

TEST(WiiRemoteDecoder, ReadDataCarriesCountErrorAndBytes) {
    // Byte 3 is 0x27: the count is the high nibble plus one, 3, and the error is the low nibble,
    // 7.
    const auto report = Report(0x21, {0x00, 0x00, 0x27, 0x00, 0x16, 0xAA, 0xBB, 0xCC});
    const Part out = Decode(report);
    ASSERT_TRUE(out.Has(Part::ReadData));
    EXPECT_EQ(out.ReadCount, 3);
    EXPECT_EQ(out.ReadError, 7);
    // ReadBytes points into the report itself at byte 6, so it stays usable only while that buffer
    // lives.
    EXPECT_EQ(out.ReadBytes, report.data() + 6);
    EXPECT_EQ(out.ReadBytes[2], 0xCC);
}

TEST(WiiRemoteDecoder, ExtendedIrPointsAndTheInvisibleOne) {
    const auto report = Report(0x33, {0, 0, 0, 0, 0,
                                      // x, y, s: X high bits 5:4, Y high bits 7:6, size 3:0
                                      0x10, 0x20, 0b1001'0101,  //
                                      0xFF, 0xFF, 0xFF,         //
                                      0x00, 0x00, 0x00,         //
                                      0xFF, 0xFF, 0x3F});
    // Extended IR takes three bytes per point from byte 6. Point 0's third byte 0b1001'0101 adds
    // 0x100 to X and 0x200 to Y and gives size 5. Three 0xFF bytes make point 1 invisible. The
    // all-zero point 2 stays visible, and so does point 3, whose third byte 0x3F gives X 0x3FF, Y
    // 0x0FF and size 15.
    const zorWiiIr ir = Decode(report, WithExtension(WiiExtensionNone, WiiIrExtended)).IrRecord;
    EXPECT_EQ(ir.Mode, WiiIrExtended);
    EXPECT_EQ(ir.Sensitivity, 3);
    EXPECT_EQ(ir.Points[0].X, 0x110);
    EXPECT_EQ(ir.Points[0].Y, 0x220);
    EXPECT_EQ(ir.Points[0].Size, 5);
    EXPECT_TRUE(ir.Points[0].Visible);
    EXPECT_FALSE(ir.Points[1].Visible);
    EXPECT_TRUE(ir.Points[2].Visible);
    EXPECT_EQ(ir.Points[3].X, 0x3FF);
    EXPECT_EQ(ir.Points[3].Y, 0x0FF);
    EXPECT_EQ(ir.Points[3].Size, 15);
    EXPECT_TRUE(ir.Points[3].Visible);
}

TEST(WiiRemoteDecoder, BasicIrPairsShareTheirHighBits) {
    // x1, y1, s, x2, y2: s holds Y1 7:6, X1 5:4, Y2 3:2, X2 1:0.
    const auto report = Report(0x37, {0, 0, 0, 0, 0, 0x01, 0x02, 0b0110'1101, 0x03, 0x04,  //
                                      0xFF, 0xFF, 0x00, 0x05, 0xFF});
    // In pair one, s = 0b0110'1101 gives Y1 high bits 01, X1 10, Y2 11 and X2 01, so X1 is 0x201,
    // Y1 0x102, X2 0x103 and Y2 0x304. In pair two, point 2 has x and y bytes both 0xFF and is
    // invisible; point 3 has only its y byte at 0xFF and is visible.
    const zorWiiIr ir = Decode(report, WithExtension(WiiExtensionNone, WiiIrBasic)).IrRecord;
    EXPECT_EQ(ir.Mode, WiiIrBasic);
    EXPECT_EQ(ir.Points[0].X, 0x201);
    EXPECT_EQ(ir.Points[0].Y, 0x102);
    EXPECT_EQ(ir.Points[1].X, 0x103);
    EXPECT_EQ(ir.Points[1].Y, 0x304);
    EXPECT_TRUE(ir.Points[1].Visible);
    EXPECT_FALSE(ir.Points[2].Visible);
    EXPECT_TRUE(ir.Points[3].Visible);
    EXPECT_EQ(ir.Points[3].X, 0x05);
    // The basic layout carries no size, so every size stays 0.
    for (const zorWiiIrPoint& point : ir.Points)
        EXPECT_EQ(point.Size, 0);
}

TEST(WiiRemoteDecoder, Nunchuk) {
    zorWiiDecoderState state = WithExtension(WiiExtensionNunchuk);
    state.NunchukCalibration.StickXCenter = 0x80;
    // d5: Z accel low 7:6, Y 5:4, X 3:2, C 1 and Z 0 pressed when clear.
    const zorWiiNunchuk pressed =
        Decode(ExtensionReport(0x35, 6, {0x7F, 0x81, 0x10, 0x20, 0x30, 0b1110'0100}), state).NunchukRecord;
    EXPECT_EQ(pressed.StickX, 0x7F);
    EXPECT_EQ(pressed.StickY, 0x81);
    EXPECT_EQ(pressed.AccelX, 0x10 << 2 | 1);
    EXPECT_EQ(pressed.AccelY, 0x20 << 2 | 2);
    EXPECT_EQ(pressed.AccelZ, 0x30 << 2 | 3);
    EXPECT_TRUE(pressed.C);
    EXPECT_TRUE(pressed.Z);
    EXPECT_EQ(pressed.Calibration.StickXCenter, 0x80);
    // Report 0x34 puts the nunchuk at byte 3. d5 = 0x03 sets both button bits, so neither button
    // is pressed.
    const zorWiiNunchuk released = Decode(ExtensionReport(0x34, 3, {0, 0, 0, 0, 0, 0x03}), state).NunchukRecord;
    EXPECT_FALSE(released.C);
    EXPECT_FALSE(released.Z);
}

TEST(WiiRemoteDecoder, ClassicControllerSticksTriggersAndButtons) {
    // Right X = 0b11110 spread over d0 7:6, d1 7:6 and d2 7; left trigger 0b10101 over d2 6:5, d3 7:5.
    const auto report = ExtensionReport(0x34, 3, {0b1100'0101, 0b1101'0110, 0b1100'0111, 0b1011'0001, 0xFF, 0xFF});
    // LeftX and LeftY are the low six bits of d0 and d1 (0x05 and 0x16). RightY and RightTrigger
    // are the low five bits of d2 and d3 (0x07 and 0x11). With d4 and d5 at 0xFF every button
    // reads released, since a button is pressed when its bit is clear.
    const zorWiiClassicController idle = Decode(report, WithExtension(WiiExtensionClassic)).ClassicRecord;
    EXPECT_EQ(idle.LeftX, 0x05);
    EXPECT_EQ(idle.LeftY, 0x16);
    EXPECT_EQ(idle.RightX, 0b11111);
    EXPECT_EQ(idle.RightY, 0x07);
    EXPECT_EQ(idle.LeftTrigger, 0b10101);
    EXPECT_EQ(idle.RightTrigger, 0x11);
    EXPECT_FALSE(idle.RightTriggerClick || idle.Plus || idle.Home || idle.Minus || idle.LeftTriggerClick || idle.Down ||
                 idle.Right || idle.Up || idle.Left || idle.ZR || idle.X || idle.A || idle.Y || idle.B || idle.ZL);

    struct Case {
        int byte, bit;
        bool zorWiiClassicController::*button;
    };
    using C = zorWiiClassicController;
    const Case cases[] = {
        {4, 1, &C::RightTriggerClick},
        {4, 2, &C::Plus},
        {4, 3, &C::Home},
        {4, 4, &C::Minus},
        {4, 5, &C::LeftTriggerClick},
        {4, 6, &C::Down},
        {4, 7, &C::Right},
        {5, 0, &C::Up},
        {5, 1, &C::Left},
        {5, 2, &C::ZR},
        {5, 3, &C::X},
        {5, 4, &C::A},
        {5, 5, &C::Y},
        {5, 6, &C::B},
        {5, 7, &C::ZL},
    };
    for (const Case& c : cases) {
        auto pressed = ExtensionReport(0x34, 3, {0, 0, 0, 0, 0xFF, 0xFF});
        // Clearing only bit c.bit of d4 or d5 must press that button. A must stay released unless
        // it is the case's button.
        pressed[3 + c.byte] = static_cast<std::uint8_t>(0xFF & ~(1 << c.bit));
        const C classic = Decode(pressed, WithExtension(WiiExtensionClassic)).ClassicRecord;
        EXPECT_TRUE(classic.*c.button) << c.byte << ":" << c.bit;
        EXPECT_FALSE(c.button != &C::A && classic.A);
    }
}

TEST(WiiRemoteDecoder, GuitarTouchBarTable) {
    struct Case {
        std::uint8_t bar;
        bool green, red, yellow, blue, orange;
    };
    // Values between the listed bands, such as 5 and 15, touch no fret, and neither does 0.
    const Case cases[] = {
        {4, true, false, false, false, false},  {7, true, true, false, false, false},
        {10, false, true, false, false, false}, {12, false, true, true, false, false},
        {13, false, true, true, false, false},  {18, false, false, true, false, false},
        {19, false, false, true, false, false}, {20, false, false, true, true, false},
        {21, false, false, true, true, false},  {23, false, false, false, true, false},
        {24, false, false, false, true, false}, {26, false, false, false, true, true},
        {31, false, false, false, false, true}, {15, false, false, false, false, false},
        {0, false, false, false, false, false}, {5, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The bar's top bits are not part of its value.
        const auto report = ExtensionReport(0x35, 6, {0, 0, static_cast<std::uint8_t>(0xE0 | c.bar), 0, 0xFF, 0xFF});
        const zorWiiGuitar guitar = Decode(report, WithExtension(WiiExtensionGuitar)).GuitarRecord;
        EXPECT_EQ(guitar.TouchGreen, c.green) << int{c.bar};
        EXPECT_EQ(guitar.TouchRed, c.red) << int{c.bar};
        EXPECT_EQ(guitar.TouchYellow, c.yellow) << int{c.bar};
        EXPECT_EQ(guitar.TouchBlue, c.blue) << int{c.bar};
        EXPECT_EQ(guitar.TouchOrange, c.orange) << int{c.bar};
    }
}

TEST(WiiRemoteDecoder, GuitarSticksWhammyAndButtons) {
    const auto idle = ExtensionReport(0x34, 3, {0xFF, 0xC5, 0x00, 0xEE, 0xFF, 0xFF});
    const zorWiiGuitar guitar = Decode(idle, WithExtension(WiiExtensionGuitar)).GuitarRecord;
    // The sticks are the low six bits of d0 and d1, and the whammy is the low five bits of d3
    // (0xEE gives 0x0E).
    EXPECT_EQ(guitar.StickX, 0x3F);
    EXPECT_EQ(guitar.StickY, 0x05);
    EXPECT_EQ(guitar.Whammy, 0x0E);
    // ModelFlag is false here with d0 at 0xFF and true below with d0 at 0x00.
    EXPECT_FALSE(guitar.ModelFlag);
    EXPECT_FALSE(guitar.Plus || guitar.Minus || guitar.StrumDown || guitar.StrumUp || guitar.Yellow || guitar.Green ||
                 guitar.Blue || guitar.Red || guitar.Orange);
    // Buttons read pressed when clear. All nine are pressed here, so no bit still set in d4 or d5
    // belongs to any of them.
    const auto all = ExtensionReport(0x34, 3, {0x00, 0x00, 0x00, 0x00, 0b1010'1011, 0b0000'0110});
    const zorWiiGuitar pressed = Decode(all, WithExtension(WiiExtensionGuitar)).GuitarRecord;
    EXPECT_TRUE(pressed.ModelFlag);
    EXPECT_TRUE(pressed.Plus && pressed.Minus && pressed.StrumDown && pressed.StrumUp && pressed.Yellow &&
                pressed.Green && pressed.Blue && pressed.Red && pressed.Orange);
}

TEST(WiiRemoteDecoder, DrumsSoftnessGoesToTheNamedPad) {
    struct Case {
        std::uint8_t d2, d3;
        std::uint8_t zorWiiDrums::*pad;  // null: no pad gets a softness
    };
    using D = zorWiiDrums;
    // Bits 5:1 of d2 name the pad, and bits 7:5 of d3 give its softness. 0x40 gives 2, so only the
    // named pad reads 2. Pad code 0x10 names no pad.
    const Case cases[] = {
        {0x0E << 1, 0x40, &D::SoftnessOrange},
        {0x0F << 1, 0x40, &D::SoftnessBlue},
        {0x11 << 1, 0x40, &D::SoftnessYellow},
        {0x12 << 1, 0x40, &D::SoftnessGreen},
        {0x19 << 1, 0x40, &D::SoftnessRed},
        {0x1B << 1, 0x40, &D::SoftnessBassPedal},
        // d2 bit 6 set: no velocity in this report; softness 7: none.
        {0x19 << 1 | 0x40, 0x40, nullptr},
        {0x19 << 1, 0xE0, nullptr},
        {0x10 << 1, 0x40, nullptr},
    };
    std::uint8_t D::*const pads[] = {&D::SoftnessOrange, &D::SoftnessBlue, &D::SoftnessYellow,
                                     &D::SoftnessGreen,  &D::SoftnessRed,  &D::SoftnessBassPedal};
    for (const Case& c : cases) {
        const auto report = ExtensionReport(0x34, 3, {0, 0, c.d2, c.d3, 0xFF, 0xFF});
        const D drums = Decode(report, WithExtension(WiiExtensionDrums)).DrumsRecord;
        for (std::uint8_t D::*pad : pads) {
            EXPECT_EQ(drums.*pad, pad == c.pad ? 2 : 0) << std::hex << int{c.d2} << " " << int{c.d3};
        }
    }
    // d0 = 0xC1 and d1 = 0xC2 give sticks 1 and 2 from their low six bits. d2 = 0x40 carries no
    // velocity. d4 and d5 clear the bits of all eight buttons.
    const auto hit = ExtensionReport(0x34, 3, {0xC1, 0xC2, 0x40, 0, 0b1110'1011, 0b0000'0011});
    const D drums = Decode(hit, WithExtension(WiiExtensionDrums)).DrumsRecord;
    EXPECT_EQ(drums.StickX, 1);
    EXPECT_EQ(drums.StickY, 2);
    EXPECT_TRUE(drums.Plus && drums.Minus && drums.BassPedal && drums.Blue && drums.Green && drums.Yellow &&
                drums.Red && drums.Orange);
}

TEST(WiiRemoteDecoder, BalanceBoardWeightsPoundsMeanAndCentre) {
    zorWiiDecoderState state = WithExtension(WiiExtensionBalanceBoard);
    // All four sensors share one calibration here.
    for (int i = 0; i < 4; ++i) {
        state.BalanceBoardCalibration.Kg0[i] = 1000;
        state.BalanceBoardCalibration.Kg17[i] = 2000;
        state.BalanceBoardCalibration.Kg34[i] = 3000;
    }
    // Top right 1500 (34 kg), bottom right 2500 (102 kg), top left 1000 (0 kg), bottom left 3000 (136 kg).
    const auto report = ExtensionReport(0x34, 3, {0x05, 0xDC, 0x09, 0xC4, 0x03, 0xE8, 0x0B, 0xB8});
    const zorWiiBalanceBoard board = Decode(report, state).BalanceBoardRecord;
    EXPECT_EQ(board.RawTopRight, 1500);
    EXPECT_EQ(board.RawBottomRight, 2500);
    EXPECT_EQ(board.RawTopLeft, 1000);
    EXPECT_EQ(board.RawBottomLeft, 3000);
    EXPECT_DOUBLE_EQ(board.TopRight, 34.0);
    EXPECT_DOUBLE_EQ(board.BottomRight, 102.0);
    EXPECT_DOUBLE_EQ(board.TopLeft, 0.0);
    EXPECT_DOUBLE_EQ(board.BottomLeft, 136.0);
    EXPECT_DOUBLE_EQ(board.TopRightPounds, 34.0 * 2.20462262);
    EXPECT_DOUBLE_EQ(board.BottomLeftPounds, 136.0 * 2.20462262);
    // Mean is the average of the four weights: (34 + 102 + 0 + 136) / 4 = 68.
    EXPECT_DOUBLE_EQ(board.Mean, 68.0);
    EXPECT_DOUBLE_EQ(board.MeanWeight, 68.0);
    // Left and right weigh the same; the top carries a seventh of the bottom.
    EXPECT_DOUBLE_EQ(board.CenterX, 0.0);
    EXPECT_DOUBLE_EQ(board.CenterY, 9.0);
    EXPECT_EQ(board.Calibration.Kg34[3], 3000);

    // A sensor whose calibration points coincide weighs nothing; no weight on the right or the bottom.
    state.BalanceBoardCalibration.Kg17[0] = 1000;
    const auto light = ExtensionReport(0x34, 3, {0x05, 0xDC, 0x03, 0xE8, 0x03, 0xE8, 0x03, 0xE8});
    const zorWiiBalanceBoard empty = Decode(light, state).BalanceBoardRecord;
    EXPECT_DOUBLE_EQ(empty.TopRight, 0.0);
    EXPECT_DOUBLE_EQ(empty.TopLeft, 0.0);
    EXPECT_DOUBLE_EQ(empty.CenterX, 21.0);
    EXPECT_DOUBLE_EQ(empty.CenterY, 12.0);
}

TEST(WiiRemoteDecoder, CalibrationBlocks) {
    const std::uint8_t accel[] = {0x80, 0x81, 0x82, 0b0011'1001, 0x90, 0x91, 0x92, 0b0010'0111};
    // Each zero and 1 g value is a full byte shifted left by two, with its low two bits taken from
    // byte 3 or byte 7: bits 5:4 for X, 3:2 for Y and 1:0 for Z. So 0b0011'1001 gives 3, 2 and 1.
    const zorWiiAccelCalibration a = DecodeWiiAccelCalibration(accel);
    EXPECT_EQ(a.ZeroX, 0x80 << 2 | 3);
    EXPECT_EQ(a.ZeroY, 0x81 << 2 | 2);
    EXPECT_EQ(a.ZeroZ, 0x82 << 2 | 1);
    EXPECT_EQ(a.OneGX, 0x90 << 2 | 2);
    EXPECT_EQ(a.OneGY, 0x91 << 2 | 1);
    EXPECT_EQ(a.OneGZ, 0x92 << 2 | 3);

    const std::uint8_t nunchuk[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x20, 0x80, 0xE1, 0x21, 0x81};
    // Bytes 8 to 13 hold stick X max, min and centre, then Y max, min and centre.
    const zorWiiNunchukCalibration n = DecodeWiiNunchukCalibration(nunchuk);
    EXPECT_EQ(n.StickXMax, 0xE0);
    EXPECT_EQ(n.StickXMin, 0x20);
    EXPECT_EQ(n.StickXCenter, 0x80);
    EXPECT_EQ(n.StickYMax, 0xE1);
    EXPECT_EQ(n.StickYMin, 0x21);
    EXPECT_EQ(n.StickYCenter, 0x81);

    const std::uint8_t classic[16] = {0xFC, 0x04, 0x80, 0xF8, 0x08, 0x84, 0xF8, 0x08, 0x80, 0xF0, 0x10, 0x88};
    // Left-stick values are bytes shifted right by two (0xFC gives 0x3F), and right-stick values
    // are shifted right by three (0xF8 gives 0x1F, 0x88 gives 0x11). The triggers come out 0 to 31
    // with bytes 12 to 15 at zero.
    const zorWiiClassicCalibration c = DecodeWiiClassicCalibration(classic);
    EXPECT_EQ(c.LeftXMax, 0x3F);
    EXPECT_EQ(c.LeftXMin, 0x01);
    EXPECT_EQ(c.LeftXCenter, 0x20);
    EXPECT_EQ(c.LeftYCenter, 0x21);
    EXPECT_EQ(c.RightXMax, 0x1F);
    EXPECT_EQ(c.RightXMin, 0x01);
    EXPECT_EQ(c.RightYMax, 0x1E);
    EXPECT_EQ(c.RightYCenter, 0x11);
    EXPECT_EQ(c.LeftTriggerMin, 0);
    EXPECT_EQ(c.LeftTriggerMax, 31);
    EXPECT_EQ(c.RightTriggerMax, 31);

    // Sensors from byte 4 as top right, bottom right, top left, bottom left per group.
    std::uint8_t board[32] = {};
    for (int i = 0; i < 12; ++i)
        board[4 + 2 * i + 1] = static_cast<std::uint8_t>(i + 1);
    const zorWiiBalanceBoardCalibration b = DecodeWiiBalanceBoardCalibration(board);
    // The arrays swap bottom right and top left relative to the block: block order 1, 2, 3, 4
    // lands as 1, 3, 2, 4, that is top right, top left, bottom right, bottom left.
    const std::uint16_t kg0[] = {1, 3, 2, 4}, kg17[] = {5, 7, 6, 8}, kg34[] = {9, 11, 10, 12};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.Kg0[i], kg0[i]);
        EXPECT_EQ(b.Kg17[i], kg17[i]);
        EXPECT_EQ(b.Kg34[i], kg34[i]);
    }
}

TEST(WiiRemoteDecoder, ExtensionIdentifiers) {
    struct Case {
        std::array<std::uint8_t, 6> id;
        std::int32_t kind;
    };
    // Bytes 4 and 5 choose the kind, and byte 2 at 0xA5 gives none. Byte 0 tells the drums (0x01)
    // from the guitar (0x00), and it lets a nunchuk have 0x00 or 0xFF but not 0x01.
    const Case cases[] = {
        {{0x00, 0x00, 0xA4, 0x20, 0x00, 0x00}, WiiExtensionNunchuk},
        {{0xFF, 0x00, 0xA4, 0x20, 0x00, 0x00}, WiiExtensionNunchuk},
        {{0x00, 0x00, 0xA4, 0x20, 0x01, 0x01}, WiiExtensionClassic},
        {{0x00, 0x00, 0xA4, 0x20, 0x01, 0x03}, WiiExtensionGuitar},
        {{0x01, 0x00, 0xA4, 0x20, 0x01, 0x03}, WiiExtensionDrums},
        {{0x00, 0x00, 0xA4, 0x20, 0x04, 0x02}, WiiExtensionBalanceBoard},
        {{0x01, 0x00, 0xA4, 0x20, 0x00, 0x00}, WiiExtensionNone},
        {{0x00, 0x00, 0xA4, 0x20, 0x03, 0x01}, WiiExtensionNone},
        {{0x00, 0x00, 0xA5, 0x20, 0x00, 0x00}, WiiExtensionNone},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, WiiExtensionNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdentifyWiiExtension(c.id.data()), c.kind) << std::hex << int{c.id[0]} << int{c.id[5]};
    }
}

}  // namespace
