#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "framework/common/guid.h"
#include "framework/common/message_categories.h"

namespace zorCommon {

// The Ports class {4D36E978-E325-11CE-BFC1-08002BE10318}: setup class and interface class of
// every serial device this system reports.
inline constexpr zorGuid kPortsClassGuid{0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Arrival or removal of a device, broadcast to every open receiver.
class CzorHardwareChangeMessage final : public CzorSystemCategoryMessage {
public:
    static constexpr std::int32_t kId = 1;

    CzorHardwareChangeMessage(const zorGuid& interfaceClass, const zorGuid& deviceClass, std::string instanceId,
                              bool arrived, std::string portName) noexcept
        : CzorSystemCategoryMessage(kId),
          interfaceClass_(interfaceClass),
          deviceClass_(deviceClass),
          instanceId_(std::move(instanceId)),
          arrived_(arrived),
          portName_(std::move(portName)) {}

    const zorGuid& InterfaceClass() const noexcept { return interfaceClass_; }
    const zorGuid& DeviceClass() const noexcept { return deviceClass_; }
    // Upper case, with back-slashes: "USB\VID_2458&PID_0001\1".
    const std::string& InstanceId() const noexcept { return instanceId_; }
    bool Arrived() const noexcept { return arrived_; }
    // The device node that opens the port: "/dev/ttyACM0".
    const std::string& PortName() const noexcept { return portName_; }

private:
    const zorGuid interfaceClass_;
    const zorGuid deviceClass_;
    const std::string instanceId_;
    const bool arrived_;
    const std::string portName_;
};

}  // namespace zorCommon
