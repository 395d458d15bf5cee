#pragma once

#include <string>

namespace zorBluetooth {

// Why a dongle's port could not be used, as far as opening it tells.
enum class Bled112PortState {
    Usable,        // it opens; whatever failed came later
    Missing,       // no such device node
    AccessDenied,  // the user may not open it
    InUse,         // another program has it open, exclusively or under its lock
    NotATerminal,  // something other than a serial port
    OpenFailed,    // any other failure
};

// Opens the port for a moment, without touching the dongle, and says what stood in the way.
Bled112PortState CheckBled112Port(const std::string& path);

}  // namespace zorBluetooth
