#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simdevices {

// A command carried out this many seconds after start.
using ScheduledCommand = std::pair<double, std::string>;

// --at 'SECONDS COMMAND'.
bool ParseScheduled(std::string_view value, std::vector<ScheduledCommand>& scheduled);

// Carries out the scheduled commands at their time, in the order given, and the lines typed on
// standard input while the program runs in the foreground, printing what `apply` answers; returns
// once SIGINT or SIGTERM arrives. Block both signals before any thread starts.
void RunCommands(std::vector<ScheduledCommand> scheduled, const std::function<std::string(std::string_view)>& apply);

}  // namespace simdevices
