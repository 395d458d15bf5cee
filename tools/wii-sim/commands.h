#pragma once

#include <string>
#include <string_view>

#include "tools/wii-sim/simulator.h"

namespace wiisim {

// One command of standard input or --at; what to print back (an error says why it was refused).
std::string Apply(Simulator& simulator, std::string_view command);

// The commands, for the usage text.
inline constexpr const char* kCommandHelp =
    "  press BUTTON...        hold buttons: a b plus home minus one two up down left right\n"
    "  release BUTTON...      let them go\n"
    "  accel X Y Z            accelerometer readings, 0 to 1023\n"
    "  ir [X Y]...            up to four points the camera sees (none: nothing seen)\n"
    "  battery LEVEL          battery byte, 0 to 255 (192 is full)\n"
    "  plug EXTENSION         nunchuk, classic, guitar, drums, balance-board or unknown\n"
    "  unplug                 the extension is pulled out\n"
    "  ext BYTE...            the extension's data bytes d0 to d7, in hexadecimal\n"
    "  hold-reads             memory reads go unanswered from now on\n"
    "  gone                   the controller is switched off\n";

}  // namespace wiisim
