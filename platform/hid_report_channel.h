#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hidraw_devices.h"

namespace platform {

// One HID device's reports, both ways: a hidraw node, or a socket that plays one. One thread
// reads while another writes.
class HidReportChannel {
public:
    enum class Result { Done, TimedOut, Failed };

    HidReportChannel() = default;
    ~HidReportChannel();
    HidReportChannel(const HidReportChannel&) = delete;
    HidReportChannel& operator=(const HidReportChannel&) = delete;

    // Opens the node for reading and writing, or connects to the socket. False on failure.
    bool Open(const HidrawDevice& device);
    void Close();
    bool IsOpen() const noexcept { return fd_ >= 0; }

    // Waits up to `timeoutMs` for one report and reads it (at most `size` bytes) into `buffer`;
    // `length` is its length. Failed when the device is gone.
    Result Read(std::uint8_t* buffer, std::size_t size, std::size_t& length, int timeoutMs);
    // Writes one report, waiting up to `timeoutMs` until the device takes it; `written` is how
    // much it took.
    Result Write(const std::uint8_t* report, std::size_t size, std::size_t& written, int timeoutMs);

private:
    int fd_ = -1;
    bool socket_ = false;
};

}  // namespace platform
