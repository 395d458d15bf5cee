/*
 * Drives the serial port device the SDK ties to an RFCOMM service, as a raw non-blocking file
 * descriptor. Open maps a port number to a device path and opens it for exclusive use in raw mode.
 * Pump runs on the reading thread and posts each chunk it reads to the connection until terminate,
 * disconnect or an error. Write loops over partial writes, waiting for room with poll; sendLock_
 * keeps Close from closing the descriptor under a write, and the terminate descriptor ends both
 * Pump and a blocked Write.
 */
#include "drivers/bluesoleil/bluesoleil_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "framework/common/result_codes.h"
#include "framework/communication/custom_connection.h"

namespace zorBluetooth {
namespace {

constexpr const char* kFolderVariable = "VONDREL_BLUESOLEIL_PORT_DIR";
constexpr const char* kDefaultFolder = "/dev";

}  // namespace

std::string CzorBlueSoleilSerialPort::PortPath(std::uint8_t port) {
    const char* value = secure_getenv(kFolderVariable);
    // secure_getenv gives null when the process runs with raised privileges; an unset or relative
    // value falls back to /dev, so port 3 with no variable set opens /dev/COM3.
    std::filesystem::path folder = value != nullptr ? std::filesystem::path(value) : std::filesystem::path{};
    if (!folder.is_absolute()) folder = kDefaultFolder;
    return (folder / ("COM" + std::to_string(port))).string();
}

std::int32_t CzorBlueSoleilSerialPort::Open(std::uint8_t port) {
    // Opening again closes any descriptor already held, so two opens never leak one.
    Close();
    const int fd = open(PortPath(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ZOR_ERR_BLUESOLEIL_SERIAL_PORT_OPEN;
    termios settings{};
    // TIOCEXCL makes further opens of the same terminal fail for non-root processes while this
    // descriptor is open.
    if (ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &settings) != 0) {
        close(fd);
        return ZOR_ERR_BLUESOLEIL_SERIAL_PORT_OPEN;
    }
    // cfmakeraw turns off echo, line editing and character translation, so bytes pass through
    // unchanged.
    cfmakeraw(&settings);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        close(fd);
        return ZOR_ERR_BLUESOLEIL_SERIAL_PORT_OPEN;
    }
    fd_ = fd;
    return ZOR_ERR_SUCCESS;
}

void CzorBlueSoleilSerialPort::Close() {
    std::lock_guard sender(sendLock_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

std::int32_t CzorBlueSoleilSerialPort::Pump(std::vector<std::uint8_t>& buffer,
                                            zorCommunication::CzorCustomConnection& connection, int disconnectFd) {
    for (;;) {
        pollfd waits[3] = {
            {fd_, POLLIN, 0}, {terminateFd_.load(std::memory_order_acquire), POLLIN, 0}, {disconnectFd, POLLIN, 0}};
        // A timeout of -1 waits without limit; a signal (EINTR) just restarts the wait.
        if (poll(waits, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return ZOR_ERR_CONNECTION_BROKEN;
        }
        // Terminate is checked first, so it ends the pump even when data is waiting.
        if (waits[1].revents != 0) return ZOR_ERR_SUCCESS;
        if (waits[0].revents & POLLIN) {
            const ssize_t n = read(fd_, buffer.data(), buffer.size());
            // n == 0 means end of file and falls through to ZOR_ERR_CONNECTION_BROKEN; EAGAIN or
            // EINTR only retry.
            if (n > 0) {
                connection.PostData(buffer.data(), static_cast<std::uint32_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return ZOR_ERR_CONNECTION_BROKEN;
        }
        // Checked after reading, so bytes already waiting are posted before the server's
        // disconnect event ends the link.
        if (waits[2].revents != 0) return ZOR_ERR_CONNECTION_CLOSED;
        // An error or hang-up on the port without readable data ends the link as broken.
        if (waits[0].revents != 0) return ZOR_ERR_CONNECTION_BROKEN;
    }
}

std::int32_t CzorBlueSoleilSerialPort::Write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent) {
    sent = 0;
    // A zero length is refused rather than treated as an empty success.
    if (data == nullptr || length == 0) return ZOR_ERR_INVALID_ARGUMENT;
    std::lock_guard sender(sendLock_);
    if (fd_ < 0) return ZOR_ERR_CONNECTION_NOT_ACTIVE;
    while (sent < length) {
        const ssize_t n = write(fd_, data + sent, length - sent);
        if (n > 0) {
            sent += static_cast<std::uint32_t>(n);
            continue;
        }
        // When write returns 0 or EAGAIN/EINTR, the loop waits below for the port to be writable
        // before trying again.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return ZOR_ERR_CONNECTION_BROKEN;
        pollfd waits[2] = {{fd_, POLLOUT, 0}, {terminateFd_.load(std::memory_order_acquire), POLLIN, 0}};
        // After EINTR the revents stay zero, so the checks below pass and the loop retries the
        // write.
        if (poll(waits, 2, -1) < 0 && errno != EINTR) return ZOR_ERR_CONNECTION_BROKEN;
        // Terminate stops a write that is still waiting for room, reporting the bytes already
        // counted in sent.
        if (waits[1].revents != 0) return ZOR_ERR_CONNECTION_CLOSED;
        if (waits[0].revents & (POLLERR | POLLHUP)) return ZOR_ERR_CONNECTION_BROKEN;
    }
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
