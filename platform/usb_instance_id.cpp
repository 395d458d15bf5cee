/*
 * Joins vendor, product and serial into one instance identifier and upper-cases every character,
 * so a serial "ab12" ends up as "AB12".
 */
#include "platform/usb_instance_id.h"

#include <cctype>

namespace platform {

std::string UsbInstanceId(std::string_view vendorId, std::string_view productId, std::string_view serial) {
    std::string id;
    id.reserve(22 + serial.size());
    id.append("USB\\VID_").append(vendorId).append("&PID_").append(productId).append("\\").append(serial);
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

}  // namespace platform
