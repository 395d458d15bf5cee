/*
 * Models a controller's state and turns each output report into the input reports it answers with.
 * Receive reads the report id in byte 0 and then sets the mode, writes to or reads from a sparse
 * byte map that stands for the controller's memory, or asks for a status report. Every report it
 * builds starts from Begin, which sets the id and the two button bytes. Plug writes an extension's
 * identifier and calibration into that map and sets the extension data bytes, so later memory
 * reads and data reports show the extension. DataReport packs accelerometer, IR points and
 * extension bytes according to mode_.
 */
#include "tools/wii-sim/controller.h"

#include <algorithm>

namespace wiisim {

namespace {

constexpr std::uint32_t kAccelCalibrationAddress = 0x0016;
constexpr std::uint32_t kExtensionIdAddress = 0x04A400FA;
constexpr std::uint32_t kExtensionCalibrationAddress = 0x04A40020;
// A read belongs to the extension's registers when its upper 16 bits equal these; ReadReplies
// masks off the low 16 bits before comparing.
constexpr std::uint32_t kExtensionRegisters = 0x04A40000;
// A read of the extension's registers with nothing plugged in.
constexpr std::uint8_t kReadErrorNoDevice = 0x07;

// What Plug writes for one extension: six identifier bytes, calibration bytes (none are written
// when empty), and the eight data bytes that reports carry until SetExtensionBytes replaces them.
struct ExtensionData {
    std::array<std::uint8_t, 6> id;
    std::vector<std::uint8_t> calibration;
    std::array<std::uint8_t, 8> resting;
};

// The balance board's sensors at 0, 17 and 34 kg, each group top right, bottom right, top left,
// bottom left, big-endian from byte 4; at rest each sensor reads its 17 kg value.
std::vector<std::uint8_t> BoardCalibration() {
    // Bytes 0 to 3 and 28 to 31 stay zero; the loop fills twelve two-byte values in bytes 4 to 27.
    // Example: 1000 is 0x03E8, so bytes 4 and 5 become 0x03 and 0xE8.
    std::vector<std::uint8_t> bytes(32, 0);
    const std::uint16_t levels[] = {1000, 2000, 3000};
    std::size_t at = 4;
    for (const std::uint16_t level : levels) {
        for (int sensor = 0; sensor < 4; ++sensor, at += 2) {
            bytes[at] = static_cast<std::uint8_t>(level >> 8);
            bytes[at + 1] = static_cast<std::uint8_t>(level);
        }
    }
    return bytes;
}

ExtensionData DataOf(Extension extension) {
    switch (extension) {
    case Extension::kNunchuk:
        return {{0x00, 0x00, 0xA4, 0x20, 0x00, 0x00},
                {0x80, 0x80, 0x80, 0x00, 0xB3, 0xB3, 0xB3, 0x00, 0xE0, 0x20, 0x80, 0xE0, 0x20, 0x80, 0x00, 0x00},
                {0x80, 0x80, 0x80, 0x80, 0xB3, 0xFF, 0x00, 0x00}};
    case Extension::kClassic:
        return {{0x00, 0x00, 0xA4, 0x20, 0x01, 0x01},
                {0xFC, 0x04, 0x80, 0xFC, 0x04, 0x80, 0xF8, 0x08, 0x80, 0xF8, 0x08, 0x80, 0x00, 0x00, 0x00, 0x00},
                {0x60, 0x60, 0x10, 0x00, 0xFF, 0xFF, 0x00, 0x00}};
    case Extension::kGuitar:
        return {{0x00, 0x00, 0xA4, 0x20, 0x01, 0x03}, {}, {0xA0, 0x20, 0x0F, 0x10, 0xFF, 0xFF, 0x00, 0x00}};
    case Extension::kDrums:
        return {{0x01, 0x00, 0xA4, 0x20, 0x01, 0x03}, {}, {0x20, 0x20, 0x40, 0xE0, 0xFF, 0xFF, 0x00, 0x00}};
    case Extension::kBalanceBoard:
        return {
            {0x00, 0x00, 0xA4, 0x20, 0x04, 0x02}, BoardCalibration(), {0x07, 0xD0, 0x07, 0xD0, 0x07, 0xD0, 0x07, 0xD0}};
    case Extension::kUnknown:
        return {{0x00, 0x00, 0xA4, 0x20, 0x03, 0x01}, {}, {}};
    // kNone falls through to a value-initialized result: six zero identifier bytes, no calibration
    // and eight zero data bytes, which is what Unplug writes.
    case Extension::kNone:
        break;
    }
    return {};
}

}  // namespace

// From construction on, reads of 0x0016 to 0x001D return the accelerometer calibration; no other
// address holds anything yet.
Controller::Controller() {
    Write(kAccelCalibrationAddress, kAccelCalibration, sizeof kAccelCalibration);
}

// Shorter input leaves the remaining bytes zero; bytes past the eighth are ignored.
void Controller::SetExtensionBytes(const std::vector<std::uint8_t>& bytes) {
    extensionBytes_.fill(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), extensionBytes_.size()), extensionBytes_.begin());
}

void Controller::Plug(Extension extension) {
    extension_ = extension;
    const ExtensionData data = DataOf(extension);
    Write(kExtensionIdAddress, data.id.data(), data.id.size());
    // Without calibration data, the calibration region keeps whatever an earlier Plug wrote there.
    if (!data.calibration.empty())
        Write(kExtensionCalibrationAddress, data.calibration.data(), data.calibration.size());
    extensionBytes_ = data.resting;
}

// Each byte is looked up on its own, so one range can mix written and unwritten bytes; the address
// wraps at 2^32.
std::vector<std::uint8_t> Controller::Memory(std::uint32_t address, std::size_t size) const {
    std::vector<std::uint8_t> bytes(size, 0);
    for (std::size_t i = 0; i < size; ++i) {
        const auto it = memory_.find(static_cast<std::uint32_t>(address + i));
        if (it != memory_.end()) bytes[i] = it->second;
    }
    return bytes;
}

void Controller::Write(std::uint32_t address, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        memory_[static_cast<std::uint32_t>(address + i)] = data[i];
}

Report Controller::Begin(std::uint8_t id) const {
    // Zero-initialized, so every byte not set later reads 0.
    Report report{};
    report[0] = id;
    report[1] = static_cast<std::uint8_t>(buttons_ >> 8);
    report[2] = static_cast<std::uint8_t>(buttons_);
    return report;
}

void Controller::Receive(const std::uint8_t* r, std::size_t length, std::vector<Report>& replies) {
    // Shorter reports are ignored entirely; from two bytes on, bit 0 of byte 1 sets rumble for any
    // report id, even one that is otherwise ignored.
    if (length < 2) return;
    rumble_ = (r[1] & 0x01) != 0;
    // Bytes 1 to 4 big-endian, with the rumble bit of byte 1 cleared. Example: 04 A4 00 FA gives
    // 0x04A400FA, the extension identifier's address.
    const auto address = [r] {
        return static_cast<std::uint32_t>((r[1] & 0xFE) << 24 | r[2] << 16 | r[3] << 8 | r[4]);
    };
    switch (r[0]) {
    case 0x12:
        if (length < 3) return;
        // Answered at once with one data report in the new mode.
        continuous_ = (r[1] & 0x04) != 0;
        mode_ = r[2];
        replies.push_back(DataReport());
        return;
    case 0x15:
        replies.push_back(StatusReport());
        return;
    case 0x16: {
        // Only full 22-byte reports are written; bytes 6 to 21 hold at most 16 data bytes, so a
        // larger size in byte 5 is cut to 16. The ack names the report it answers in byte 3.
        if (length < 22) return;
        const std::uint8_t size = std::min<std::uint8_t>(r[5], 16);
        Write(address(), r + 6, size);
        Report ack = Begin(kAckReport);
        ack[3] = 0x16;
        replies.push_back(ack);
        return;
    }
    case 0x17:
        // While reads are held, no reply is produced at all. The size is big-endian in bytes 5 and
        // 6.
        if (length < 7 || holdReads_) return;
        ReadReplies(address(), static_cast<std::uint16_t>(r[5] << 8 | r[6]), replies);
        return;
    default:
        return;
    }
}

void Controller::ReadReplies(std::uint32_t address, std::uint16_t size, std::vector<Report>& replies) const {
    // With no extension, a read in the extension's register range gets a single reply whose byte 3
    // holds the error code, with no data.
    if ((address & 0xFFFF0000) == kExtensionRegisters && extension_ == Extension::kNone) {
        Report refused = Begin(kReadDataReport);
        refused[3] = kReadErrorNoDevice;
        replies.push_back(refused);
        return;
    }
    // Splits the read into replies of up to 16 bytes. Example: 20 bytes at 0x0016 give byte 3 =
    // 0xF0 for 0x0016 to 0x0025, then 0x30 for 0x0026 to 0x0029. Bytes 4 and 5 carry only the low
    // 16 bits of the address. A size of 0 produces no reply.
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t count = std::min<std::uint32_t>(16, size - done);
        const std::uint32_t at = address + done;
        Report reply = Begin(kReadDataReport);
        reply[3] = static_cast<std::uint8_t>((count - 1) << 4);
        reply[4] = static_cast<std::uint8_t>(at >> 8);
        reply[5] = static_cast<std::uint8_t>(at);
        const std::vector<std::uint8_t> bytes = Memory(at, count);
        std::copy(bytes.begin(), bytes.end(), reply.begin() + 6);
        replies.push_back(reply);
        done += count;
    }
}

Report Controller::StatusReport() const {
    Report report = Begin(kStatusReport);
    // Bit 0x02 of byte 3 is set only while an extension is plugged; byte 6 holds the battery
    // level.
    report[3] = static_cast<std::uint8_t>(0x10 | (extension_ != Extension::kNone ? 0x02 : 0x00));
    report[6] = battery_;
    return report;
}

void Controller::PutIr(Report& report, std::size_t offset, bool extended) const {
    const auto point = [this](std::size_t i, IrPoint& p) {
        if (i >= ir_.size()) return false;
        p = ir_[i];
        return true;
    };
    // Three bytes per point, four points. Example: x = 700 (0x2BC) and y = 300 (0x12C) give BC 2C
    // 62. The third byte holds y's bits 8 and 9 in bits 6 and 7, x's in bits 4 and 5, and 0x02
    // below them. An unseen point is FF FF FF.
    if (extended) {
        for (std::size_t i = 0; i < 4; ++i) {
            std::uint8_t* at = report.data() + offset + 3 * i;
            IrPoint p{};
            if (!point(i, p)) {
                at[0] = at[1] = at[2] = 0xFF;
                continue;
            }
            at[0] = static_cast<std::uint8_t>(p.x);
            at[1] = static_cast<std::uint8_t>(p.y);
            at[2] = static_cast<std::uint8_t>((p.y >> 8) << 6 | ((p.x >> 8) & 3) << 4 | 0x02);
        }
        return;
    }
    // Two five-byte groups of two points each. Bytes 0 and 1 hold the first point's low bytes and
    // bytes 3 and 4 the second's. Byte 2 carries the first point's high bits in its upper nibble
    // and the second's in its lower nibble. Unseen points give FF bytes and zero high bits.
    for (std::size_t pair = 0; pair < 2; ++pair) {
        std::uint8_t* at = report.data() + offset + 5 * pair;
        IrPoint a{};
        IrPoint b{};
        const bool hasA = point(2 * pair, a);
        const bool hasB = point(2 * pair + 1, b);
        at[0] = hasA ? static_cast<std::uint8_t>(a.x) : 0xFF;
        at[1] = hasA ? static_cast<std::uint8_t>(a.y) : 0xFF;
        at[3] = hasB ? static_cast<std::uint8_t>(b.x) : 0xFF;
        at[4] = hasB ? static_cast<std::uint8_t>(b.y) : 0xFF;
        at[2] = static_cast<std::uint8_t>((hasA ? ((a.y >> 8) << 6 | ((a.x >> 8) & 3) << 4) : 0) |
                                          (hasB ? (((b.y >> 8) & 3) << 2 | ((b.x >> 8) & 3)) : 0));
    }
}

Report Controller::DataReport() const {
    Report report = Begin(mode_);
    // Only these modes carry the accelerometer; in the others bytes 3 to 5 hold IR or extension
    // data, or zero.
    const bool accel = mode_ == 0x31 || mode_ == 0x33 || mode_ == 0x35 || mode_ == 0x37;
    if (accel) {
        // Bits 2 to 9 of each value go to bytes 3 to 5; x's bits 0 and 1 go to bits 5 and 6 of
        // byte 1, and only bit 1 of y and of z goes to byte 2. Example: x = 513 gives byte 3 =
        // 0x80 and bit 5 of byte 1 set.
        report[1] = static_cast<std::uint8_t>(report[1] | (accel_[0] & 3) << 5);
        report[2] = static_cast<std::uint8_t>(report[2] | ((accel_[1] >> 1) & 1) << 5 | ((accel_[2] >> 1) & 1) << 6);
        report[3] = static_cast<std::uint8_t>(accel_[0] >> 2);
        report[4] = static_cast<std::uint8_t>(accel_[1] >> 2);
        report[5] = static_cast<std::uint8_t>(accel_[2] >> 2);
    }
    if (mode_ == 0x33) PutIr(report, 6, true);
    if (mode_ == 0x37) PutIr(report, 6, false);
    // Offset of the extension bytes for each mode; 0 means the mode carries none.
    const std::size_t extension = mode_ == 0x34 ? 3 : mode_ == 0x35 ? 6 : mode_ == 0x37 ? 16 : 0;
    if (extension != 0) {
        // At offset 16 only six of the eight bytes fit in 22, so d6 and d7 are dropped.
        const std::size_t room = std::min<std::size_t>(extensionBytes_.size(), report.size() - extension);
        std::copy_n(extensionBytes_.begin(), room, report.begin() + static_cast<std::ptrdiff_t>(extension));
    }
    return report;
}

}  // namespace wiisim
