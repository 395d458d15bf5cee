#pragma once

#include <cstdint>

// The records a Wii Remote reports, each a plain copy carried by its message.
namespace zorBluetooth {

enum zorWiiExtensionKind : std::int32_t {
    WiiExtensionNone = 0,
    WiiExtensionNunchuk = 1,
    WiiExtensionClassic = 2,
    WiiExtensionGuitar = 3,
    WiiExtensionDrums = 4,
    WiiExtensionBalanceBoard = 5,
};

enum zorWiiIrMode : std::int32_t {
    WiiIrOff = 0,
    WiiIrBasic = 1,
    WiiIrExtended = 2,
    WiiIrFull = 3,
};

struct zorWiiButtons {
    bool A, B, Plus, Home, Minus, One, Two, Up, Down, Left, Right;
};

// 10-bit readings at rest and at 1 g.
struct zorWiiAccelCalibration {
    std::uint16_t ZeroX, ZeroY, ZeroZ, OneGX, OneGY, OneGZ;
};

struct zorWiiAccel {
    zorWiiAccelCalibration Calibration;
    std::uint16_t X, Y, Z;
};

struct zorWiiIrPoint {
    std::uint16_t X, Y;
    std::uint8_t Size;
    bool Visible;
};

struct zorWiiIr {
    std::int32_t Mode, Sensitivity;
    zorWiiIrPoint Points[4];
};

struct zorWiiNunchukCalibration {
    zorWiiAccelCalibration Accel;
    std::uint8_t StickXMin, StickXCenter, StickXMax, StickYMin, StickYCenter, StickYMax;
};

struct zorWiiNunchuk {
    zorWiiNunchukCalibration Calibration;
    std::uint8_t StickX, StickY;
    std::uint16_t AccelX, AccelY, AccelZ;
    bool C, Z;
};

struct zorWiiClassicCalibration {
    std::uint8_t LeftXMin, LeftXCenter, LeftXMax, LeftYMin, LeftYCenter, LeftYMax;
    std::uint8_t RightXMin, RightXCenter, RightXMax, RightYMin, RightYCenter, RightYMax;
    std::uint8_t LeftTriggerMin, LeftTriggerMax, RightTriggerMin, RightTriggerMax;
};

struct zorWiiClassicController {
    zorWiiClassicCalibration Calibration;
    std::uint8_t LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger;
    bool RightTriggerClick, Plus, Home, Minus, LeftTriggerClick, Down, Right, Up, Left, ZR, X, A, Y, B, ZL;
};

struct zorWiiGuitar {
    std::uint8_t StickX, StickY, Whammy;
    // Frets touched on the touch bar.
    bool TouchGreen, TouchRed, TouchYellow, TouchBlue, TouchOrange;
    bool Plus, Minus, StrumDown, StrumUp, Yellow, Green, Blue, Red, Orange;
    // Set when bit 7 of the first extension byte is clear, which tells the guitar's model apart.
    bool ModelFlag;
};

struct zorWiiDrums {
    std::uint8_t StickX, StickY;
    bool Plus, Minus, BassPedal, Blue, Green, Yellow, Red, Orange;
    // 0 for every pad but the one a report names.
    std::uint8_t SoftnessOrange, SoftnessBlue, SoftnessYellow, SoftnessGreen, SoftnessRed, SoftnessBassPedal;
};

// Sensor readings at 0, 17 and 34 kg, each group top right, top left, bottom right, bottom left.
struct zorWiiBalanceBoardCalibration {
    std::uint16_t Kg0[4], Kg17[4], Kg34[4];
};

struct zorWiiBalanceBoard {
    zorWiiBalanceBoardCalibration Calibration;
    std::uint16_t RawTopRight, RawTopLeft, RawBottomRight, RawBottomLeft;
    double TopRight, TopLeft, BottomRight, BottomLeft;
    double TopRightPounds, TopLeftPounds, BottomRightPounds, BottomLeftPounds;
    // Both hold the mean of the four weights in kilograms.
    double Mean, MeanWeight;
    double CenterX, CenterY;
};

struct zorWiiLeds {
    bool Led1, Led2, Led3, Led4;
};

struct zorWiiStatus {
    // Percent.
    double Battery;
    zorWiiLeds Leds;
};

}  // namespace zorBluetooth
