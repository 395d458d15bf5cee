#include "drivers/bled112/bled112_serial_line.h"

// termios2 carries any baud rate (BOTHER); it cannot be mixed with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "drivers/bled112/bled112_result_codes.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

constexpr unsigned kBaudRate = 256000;

// Unix98 pseudo-terminal slaves use majors 136 to 143.
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

template <class Change>
bool ChangeSettings(int fd, Change&& change) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;
    change(tio);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

enum class Readiness { Ready, Stopped, Failed };

Readiness WaitFor(int fd, short events, int stopFd) {
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, events, 0}};
    for (;;) {
        const int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Readiness::Failed;
        }
        if (fds[0].revents != 0) return Readiness::Stopped;
        if (fds[1].revents & POLLNVAL) return Readiness::Failed;
        // Hang-up and errors are left to the following read or write to report.
        return Readiness::Ready;
    }
}

}  // namespace

CzorBled112SerialLine::~CzorBled112SerialLine() {
    Close();
    if (resumeFd_ >= 0) close(resumeFd_);
}

std::int32_t CzorBled112SerialLine::Open(const std::string& path) {
    Close();
    stopped_.store(false, std::memory_order_relaxed);
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (resumeFd_ < 0) resumeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    inputWaitFd_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event stop{EPOLLIN, {.fd = stopFd_}};
    if (stopFd_ < 0 || resumeFd_ < 0 || inputWaitFd_ < 0 ||
        epoll_ctl(inputWaitFd_, EPOLL_CTL_ADD, stopFd_, &stop) != 0) {
        Close();
        return ZOR_ERR_BLED112_CREATE_EVENT;
    }
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The port is the dongle's alone, as long as it is open. TIOCEXCL does not bind root, so every
    // one of our processes also takes the device node's lock, before it changes anything on the line.
    if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0 || !isatty(fd_) || ioctl(fd_, TIOCEXCL) != 0) {
        Close();
        return ZOR_ERR_BLED112_OPEN_DEVICE;
    }
    std::int32_t code = Configure();
    epoll_event input{EPOLLIN | EPOLLET, {.fd = fd_}};
    if (code == ZOR_ERR_SUCCESS && epoll_ctl(inputWaitFd_, EPOLL_CTL_ADD, fd_, &input) != 0)
        code = ZOR_ERR_BLED112_CREATE_EVENT;
    if (code != ZOR_ERR_SUCCESS) Close();
    maybeMore_ = true;
    return code;
}

std::int32_t CzorBled112SerialLine::Configure() {
    const bool pty = IsPseudoTerminal(fd_);
    // Reads return what is there, or EAGAIN when nothing is (a read of 0 bytes is the end of the
    // line); the wait before them does the waiting.
    if (!ChangeSettings(fd_, [](termios2& t) {
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
        }))
        return ZOR_ERR_BLED112_SET_TIMEOUTS;
    if (!ChangeSettings(fd_, [](termios2& t) {
            t.c_cflag &= ~CBAUD;
            t.c_cflag |= BOTHER;
            t.c_ispeed = kBaudRate;
            t.c_ospeed = kBaudRate;
        }))
        return ZOR_ERR_BLED112_SET_BAUD_RATE;
    const int dtr = TIOCM_DTR;
    // A pseudo-terminal has no modem lines.
    if (ioctl(fd_, TIOCMBIS, &dtr) != 0 && !pty) return ZOR_ERR_BLED112_SET_DTR;
    if (!ChangeSettings(fd_, [](termios2& t) {
            t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
            t.c_oflag &= ~OPOST;
            t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
            t.c_cflag |= CS8 | CREAD | CLOCAL;
        }))
        return ZOR_ERR_BLED112_SET_LINE_CONTROL;
    if (!ChangeSettings(fd_, [](termios2& t) { t.c_cflag |= CRTSCTS; }) && !pty) return ZOR_ERR_BLED112_SET_HANDFLOW;
    // Bytes left over from an earlier user would start the stream in the middle of a packet.
    ioctl(fd_, TCFLSH, TCIFLUSH);
    return ZOR_ERR_SUCCESS;
}

void CzorBled112SerialLine::Close() {
    if (fd_ >= 0) close(fd_);
    if (stopFd_ >= 0) close(stopFd_);
    if (inputWaitFd_ >= 0) close(inputWaitFd_);
    fd_ = -1;
    stopFd_ = -1;
    inputWaitFd_ = -1;
}

CzorBled112SerialLine::Wait CzorBled112SerialLine::WaitForInput() {
    epoll_event events[2];
    for (;;) {
        const int n = epoll_wait(inputWaitFd_, events, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Wait::Failed;
        }
        for (int i = 0; i < n; ++i)
            if (events[i].data.fd == stopFd_) return Wait::Stopped;
        // Hang-up and errors are left to the following read to report.
        return Wait::Input;
    }
}

std::int32_t CzorBled112SerialLine::Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& count) {
    count = 0;
    for (;;) {
        if (stopped_.load(std::memory_order_relaxed)) return ZOR_ERR_BLED112_READ_STOPPED;
        if (maybeMore_) {
            const ssize_t n = read(fd_, buffer, capacity);
            if (n > 0) {
                count = static_cast<std::size_t>(n);
                maybeMore_ = count == capacity;
                return ZOR_ERR_SUCCESS;
            }
            if (n == 0) return ZOR_ERR_CONNECTION_CLOSED;
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return ZOR_ERR_CONNECTION_BROKEN;
        }
        switch (WaitForInput()) {
        case Wait::Stopped:
            return ZOR_ERR_BLED112_READ_STOPPED;
        case Wait::Failed:
            return ZOR_ERR_CONNECTION_BROKEN;
        case Wait::Input:
            maybeMore_ = true;
            break;
        }
    }
}

std::int32_t CzorBled112SerialLine::Write(const std::uint8_t* data, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        const ssize_t n = write(fd_, data + sent, length - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN || WaitFor(fd_, POLLOUT, stopFd_) != Readiness::Ready)
            return ZOR_ERR_BLED112_WRITE;
    }
    return ZOR_ERR_SUCCESS;
}

bool CzorBled112SerialLine::Pause() {
    if (stopped_.load(std::memory_order_relaxed)) return false;
    if (WaitFor(resumeFd_, POLLIN, stopFd_) != Readiness::Ready) return false;
    std::uint64_t count = 0;
    (void)!read(resumeFd_, &count, sizeof count);
    return true;
}

void CzorBled112SerialLine::Resume() {
    const std::uint64_t one = 1;
    if (resumeFd_ >= 0) (void)!write(resumeFd_, &one, sizeof one);
}

void CzorBled112SerialLine::Stop() {
    stopped_.store(true, std::memory_order_relaxed);
    const std::uint64_t one = 1;
    if (stopFd_ >= 0) (void)!write(stopFd_, &one, sizeof one);
}

}  // namespace zorBluetooth
