/*
 * Opens a non-blocking pseudo-terminal master, puts its slave into raw mode, watches the slave
 * with inotify and can name it with a symbolic link. Callers can poll master() for host data and
 * watch() for open and close events, then use DrainWatch and HostAttached. The destructor removes
 * the link and closes both descriptors.
 */
#include "tools/bled112-sim/pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace bled112sim {
namespace {

[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtyPort::PtyPort(std::string link_path) : link_path_(std::move(link_path)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) Fail("posix_openpt");
    try {
        char name[128];
        if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("unlockpt");
        if (ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname_r");
        slave_path_ = name;

        // The slave is opened just long enough to set raw mode. errno is saved around close so
        // Fail reports the termios failure.
        const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) Fail("open pty slave");
        termios settings{};
        const bool raw =
            tcgetattr(slave, &settings) == 0 && (cfmakeraw(&settings), tcsetattr(slave, TCSANOW, &settings) == 0);
        const int saved = errno;
        close(slave);
        errno = saved;
        if (!raw) Fail("raw mode on the pty slave");

        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ < 0) Fail("inotify_init1");
        if (inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) Fail("inotify_add_watch");

        if (!link_path_.empty()) {
            // A new link replaces an old one in one step, so the path never dangles while we run.
            const std::string temporary = link_path_ + ".new";
            // A leftover temporary link would make symlink fail, so it is removed first; rename
            // then swaps the new link in.
            unlink(temporary.c_str());
            if (symlink(name, temporary.c_str()) != 0) Fail("symlink");
            if (rename(temporary.c_str(), link_path_.c_str()) != 0) Fail("rename link");
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, so both descriptors are closed
        // here.
        if (watch_ >= 0) close(watch_);
        close(master_);
        throw;
    }
}

PtyPort::~PtyPort() {
    if (!link_path_.empty()) unlink(link_path_.c_str());
    close(watch_);
    close(master_);
}

bool PtyPort::HostAttached() const {
    pollfd fd{master_, POLLIN, 0};
    // POLLHUP on the master means no process holds the slave open; a poll error also counts as
    // detached.
    return poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0;
}

void PtyPort::DrainWatch() {
    // Reads until the non-blocking descriptor is empty, so a poll on watch() stops reporting it
    // ready.
    char events[1024];
    while (read(watch_, events, sizeof events) > 0) {
    }
}

ssize_t PtyPort::Read(std::span<uint8_t> into) {
    const ssize_t count = read(master_, into.data(), into.size());
    if (count > 0) return count;
    // EAGAIN and EINTR mean nothing has arrived yet. End of file or any other error reports the
    // host as gone.
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;
}

ssize_t PtyPort::Write(std::span<const uint8_t> bytes) {
    const ssize_t count = write(master_, bytes.data(), bytes.size());
    if (count >= 0) return count;
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

void PtyPort::Discard() {
    tcflush(master_, TCIOFLUSH);
}

}  // namespace bled112sim
