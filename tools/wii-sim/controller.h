#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// A Wii Remote as its reports show it: buttons, accelerometer, IR camera, battery, memory with
// the calibration blocks, and one extension at a time. No I/O: the simulator carries the reports.
namespace wiisim {

using Report = std::array<std::uint8_t, 22>;

enum class Extension { kNone, kNunchuk, kClassic, kGuitar, kDrums, kBalanceBoard, kUnknown };

struct IrPoint {
    std::uint16_t x, y;
};

class Controller {
public:
    static constexpr std::uint8_t kStatusReport = 0x20;
    static constexpr std::uint8_t kReadDataReport = 0x21;
    static constexpr std::uint8_t kAckReport = 0x22;
    // The accelerometer's calibration as the controller's memory holds it at 0x0016.
    static constexpr std::uint8_t kAccelCalibration[8] = {0x80, 0x80, 0x80, 0x00, 0x9A, 0x9A, 0x9A, 0x00};

    Controller();

    // One output report; the input reports it answers with are appended to `replies`.
    void Receive(const std::uint8_t* report, std::size_t length, std::vector<Report>& replies);
    // The input report of the current mode.
    Report DataReport() const;
    Report StatusReport() const;

    std::uint8_t Mode() const { return mode_; }
    bool Continuous() const { return continuous_; }
    bool Rumble() const { return rumble_; }
    Extension Plugged() const { return extension_; }
    std::uint8_t Battery() const { return battery_; }

    // Button bits as in bytes 1 and 2 of every report (byte 1 in the high byte).
    void Press(std::uint16_t buttons) { buttons_ |= buttons; }
    void Release(std::uint16_t buttons) { buttons_ &= static_cast<std::uint16_t>(~buttons); }
    // 10-bit values.
    void SetAccel(std::uint16_t x, std::uint16_t y, std::uint16_t z) { accel_ = {x, y, z}; }
    // Up to four visible points; the others are not seen.
    void SetIr(const std::vector<IrPoint>& points) { ir_ = points; }
    void SetBattery(std::uint8_t level) { battery_ = level; }
    // Extension data bytes d0 to d7 from now on.
    void SetExtensionBytes(const std::vector<std::uint8_t>& bytes);
    // The extension's identifier, calibration and resting data go into memory and the reports.
    void Plug(Extension extension);
    void Unplug() { Plug(Extension::kNone); }
    // Memory reads go unanswered, as with a controller that has just gone.
    void HoldReads(bool hold) { holdReads_ = hold; }
    bool ReadsHeld() const { return holdReads_; }

    // What the memory holds, as written (0 where nothing is).
    std::vector<std::uint8_t> Memory(std::uint32_t address, std::size_t size) const;

private:
    void Write(std::uint32_t address, const std::uint8_t* data, std::size_t size);
    void ReadReplies(std::uint32_t address, std::uint16_t size, std::vector<Report>& replies) const;
    Report Begin(std::uint8_t id) const;
    void PutIr(Report& report, std::size_t offset, bool extended) const;

    std::uint8_t mode_ = 0x30;
    bool continuous_ = false;
    bool rumble_ = false;
    bool holdReads_ = false;
    std::uint16_t buttons_ = 0;
    std::array<std::uint16_t, 3> accel_{512, 512, 616};
    std::vector<IrPoint> ir_;
    std::uint8_t battery_ = 0xC0;
    Extension extension_ = Extension::kNone;
    std::array<std::uint8_t, 8> extensionBytes_{};
    std::map<std::uint32_t, std::uint8_t> memory_;
};

}  // namespace wiisim
