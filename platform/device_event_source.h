#pragma once

#include <string>

namespace platform {

// A USB serial device that arrived or left.
struct UsbSerialEvent {
    bool arrived = false;
    // Upper case: "USB\VID_2458&PID_0001\<serial>".
    std::string instanceId;
    // The device node: "/dev/ttyACM0".
    std::string portName;
};

// A pollable source of device arrivals and removals.
class DeviceEventSource {
public:
    DeviceEventSource() = default;
    DeviceEventSource(const DeviceEventSource&) = delete;
    DeviceEventSource& operator=(const DeviceEventSource&) = delete;
    virtual ~DeviceEventSource() = default;

    // Readable while events wait.
    virtual int Fd() const noexcept = 0;
    // Takes the next waiting event; false when none is left.
    virtual bool Next(UsbSerialEvent& event) noexcept = 0;
};

}  // namespace platform
