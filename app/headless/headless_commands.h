#pragma once

#include <cstdint>

#include "app/headless/signal_loop.h"

// The commands of vondrel-headless; each returns the program's exit status.
namespace vondrel::headless {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitLinkEnded = 3;

// Lists the maker's devices seen in a discovery of `seconds`, strongest first.
int Scan(SignalLoop& loop, std::uint8_t seconds);
// Discovers until the device is seen and registers it under its advertised name.
int Register(SignalLoop& loop, std::uint64_t address);
int Forget();
// Connects to the registered device and relays its data until stopped or the link ends.
int Run(SignalLoop& loop, bool reconnect);

}  // namespace vondrel::headless
