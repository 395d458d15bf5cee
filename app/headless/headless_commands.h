#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/headless/signal_loop.h"
#include "app/vondrel_dlg.h"

// The commands of vondrel-headless; each returns the program's exit status.
namespace vondrel::headless {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitLinkEnded = 3;

struct RunOptions {
    bool reconnect = false;
    bool stats = false;
};

// The controller's set-up of every command: the program's own folders, its trace lines shown
// only when asked for.
ControllerSetup HeadlessSetup(bool trace);

// Lists the maker's devices as they are seen in a discovery of `seconds`.
int Scan(SignalLoop& loop, std::uint8_t seconds, bool trace);
// Discovers until the device is seen and registers it under its advertised name.
int Register(SignalLoop& loop, std::uint64_t address, bool trace);
int Forget(bool trace);
// Connects to the registered device and relays its data until stopped or the link ends.
int Run(SignalLoop& loop, RunOptions options, bool trace);
// The registered device, the language and the battery class kept.
int Status();
// Shows the language of the messages, or sets it when `code` is given.
int Language(std::optional<std::string_view> code);

// "vondrel-headless ARGUMENTS…" as the program's main runs it.
int Main(int argc, char** argv);

}  // namespace vondrel::headless
