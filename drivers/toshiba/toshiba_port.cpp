/*
 * Opens the terminal device behind a stack port number, feeds what it reads into a connection and
 * writes to it. Open sets the descriptor raw and non-blocking. Pump runs on one reading thread and
 * polls the port together with a terminate descriptor. Write may come from any thread and holds
 * lock_, so Close cannot close the descriptor in the middle of a write. Pump reads fd_ without the
 * lock, so Close belongs after Pump has returned.
 */
#include "drivers/toshiba/toshiba_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "drivers/toshiba/toshiba_result_codes.h"
#include "framework/common/result_codes.h"
#include "framework/communication/custom_connection.h"
#include "platform/dynamic_library.h"

namespace zorBluetooth {

std::string CzorToshibaPort::Name(unsigned number) {
    return "COM" + std::to_string(number);
}

// For example, with the variable unset, port 3 becomes /dev/rfcomm3.
std::filesystem::path CzorToshibaPort::DevicePath(unsigned number) {
    std::filesystem::path folder = platform::LibraryFolderFromEnvironment(kFolderVariable);
    if (folder.empty()) folder = "/dev";
    return folder / ("rfcomm" + std::to_string(number));
}

std::int32_t CzorToshibaPort::Open(unsigned number) {
    // Non-blocking, so Pump can drain reads and then wait in poll, where the terminate descriptor
    // is also heard. O_NOCTTY keeps the device from becoming the process's controlling terminal.
    const int fd = open(DevicePath(number).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ZOR_ERR_TOSHIBA_PORT;
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
    // The lock is taken only to publish the descriptor, so a concurrent Write sees either -1 or
    // the new descriptor.
    std::lock_guard hold(lock_);
    fd_ = fd;
    return ZOR_ERR_SUCCESS;
}

void CzorToshibaPort::Close() {
    std::lock_guard hold(lock_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// Reads until EAGAIN and only then polls. Hang-up is remembered: poll reports POLLHUP, hungUp
// becomes true, and the next read that gives EAGAIN returns ZOR_ERR_CONNECTION_CLOSED. The
// terminate check comes before the port's revents, so terminating wins even when data is waiting.
std::int32_t CzorToshibaPort::Pump(std::vector<std::uint8_t>& buffer,
                                   zorCommunication::CzorCustomConnection& connection, int terminateFd) {
    pollfd waits[2] = {{fd_, POLLIN, 0}, {terminateFd, POLLIN, 0}};
    bool hungUp = false;
    for (;;) {
        const ssize_t n = read(fd_, buffer.data(), buffer.size());
        if (n > 0) {
            connection.PostData(buffer.data(), static_cast<std::uint32_t>(n));
            continue;
        }
        // The far end of a terminal that goes reads as an error or as nothing more to come.
        if (n == 0 || errno == EIO || (errno == EAGAIN && hungUp)) return ZOR_ERR_CONNECTION_CLOSED;
        if (errno != EAGAIN && errno != EINTR) return ZOR_ERR_CONNECTION_BROKEN;
        if (poll(waits, 2, -1) < 0 && errno != EINTR) return ZOR_ERR_CONNECTION_BROKEN;
        if (waits[1].revents != 0) return ZOR_ERR_SUCCESS;
        if ((waits[0].revents & POLLNVAL) != 0) return ZOR_ERR_CONNECTION_BROKEN;
        hungUp = (waits[0].revents & (POLLHUP | POLLERR)) != 0;
    }
}

// Loops over partial writes, so with length 10 and a first write of 4, sent is 4 and the next
// write asks for 6. Waiting for POLLOUT happens under the lock, so other writers and Close wait
// too. sent keeps the bytes written even when the call fails.
std::int32_t CzorToshibaPort::Write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent) {
    sent = 0;
    if (data == nullptr || length == 0) return ZOR_ERR_INVALID_ARGUMENT;
    std::lock_guard hold(lock_);
    if (fd_ < 0) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    while (sent < length) {
        const ssize_t n = write(fd_, data + sent, length - sent);
        if (n > 0) {
            sent += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd room{fd_, POLLOUT, 0};
            if (poll(&room, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return ZOR_ERR_CONNECTION_BROKEN;
    }
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
