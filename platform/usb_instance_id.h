#pragma once

#include <string>
#include <string_view>

namespace platform {

// The instance identifier a USB device goes by: "USB\VID_2458&PID_0001\<serial>", upper case.
// The vendor and product are the four hexadecimal digits udev reports.
std::string UsbInstanceId(std::string_view vendorId, std::string_view productId, std::string_view serial);

}  // namespace platform
