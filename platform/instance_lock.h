#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// An exclusive lock on a file, held until the object is destroyed (or the process ends). A second
// holder, in this process or another, is refused. A link at the file's place is not followed: the
// lock fails with too_many_symbolic_link_levels.
class InstanceLock {
public:
    enum class Status { Acquired, HeldElsewhere, Failed };

    explicit InstanceLock(const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Status status() const { return status_; }
    // Why the lock could not be taken when status() is Failed.
    std::error_code error() const { return error_; }

private:
    int fd_ = -1;
    Status status_ = Status::Failed;
    std::error_code error_;
};

}  // namespace platform
