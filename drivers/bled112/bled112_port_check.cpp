/*
 * Probes a serial device path without talking to the dongle. It opens the path non-blocking and
 * without making it the controlling terminal, and maps the open error to a Bled112PortState. If
 * the open succeeds, it checks that the descriptor is a terminal and that an exclusive
 * non-blocking flock can be taken. The descriptor is closed before the function returns, which
 * also drops the lock.
 */
#include "drivers/bled112/bled112_port_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zorBluetooth {

Bled112PortState CheckBled112Port(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return Bled112PortState::Missing;
        case EACCES:
        case EPERM:
            return Bled112PortState::AccessDenied;
        case EBUSY:  // held with TIOCEXCL
            return Bled112PortState::InUse;
        default:
            return Bled112PortState::OpenFailed;
        }
    }
    Bled112PortState state = Bled112PortState::Usable;
    if (!::isatty(fd)) {
        state = Bled112PortState::NotATerminal;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another descriptor already holds the lock; any other flock error
        // counts as a plain failure.
        state = errno == EWOULDBLOCK ? Bled112PortState::InUse : Bled112PortState::OpenFailed;
    }
    ::close(fd);
    return state;
}

}  // namespace zorBluetooth
