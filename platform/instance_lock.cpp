#include "platform/instance_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

InstanceLock::InstanceLock(const std::filesystem::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_.assign(errno, std::generic_category());
        return;
    }
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        status_ = Status::Acquired;
        return;
    }
    if (errno == EWOULDBLOCK) {
        status_ = Status::HeldElsewhere;
    } else {
        error_.assign(errno, std::generic_category());
    }
    ::close(fd_);
    fd_ = -1;
}

// The file stays: removing it would let a third process lock a fresh file while a second still
// waits on the old one.
InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
