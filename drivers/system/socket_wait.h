#pragma once

#include <chrono>
#include <cstdint>

namespace zorBluetooth {

enum class zorSocketWait { Ready, Stopped, TimedOut, Failed };

// Waits until `fd` has one of `events` (or an error or hang-up), `stopFd` polls readable (-1:
// none) or `deadline` passes (time_point::max(): never). A stop wins over a ready socket.
zorSocketWait WaitForSocket(int fd, short events, int stopFd, std::chrono::steady_clock::time_point deadline);

// Connects `fd` once its connect was started, within the deadline: 0, the connect's -errno,
// -ETIMEDOUT, or -EINTR when stopped.
int FinishConnect(int fd, int started, int stopFd, std::chrono::steady_clock::time_point deadline);

}  // namespace zorBluetooth
