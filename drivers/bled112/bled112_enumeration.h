#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorBluetooth {

// Port names (device nodes) of the BLED112 dongles present, in the order udev lists them,
// followed by the paths of the colon-separated environment variable VONDREL_BLED112_PORTS.
std::vector<std::string> EnumerateBled112Ports();

// True when the device instance id (USB\VID_2458&PID_0001\<SERIAL>) is a BLED112 dongle;
// portName is then its device node, or empty when the node is unknown.
bool GetBled112PortName(std::string_view instanceId, std::string& portName);

}  // namespace zorBluetooth
