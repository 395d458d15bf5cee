#include "app/single_instance.h"

#include <system_error>

#include "platform/runtime_dir.h"

namespace vondrel {

SingleInstance::SingleInstance() {
    std::error_code ec;
    const std::filesystem::path folder = platform::RuntimeDirectory(ec);
    if (!ec) lock_.emplace(folder / kLockName);
}

SingleInstance::SingleInstance(const std::filesystem::path& folder) {
    lock_.emplace(folder / kLockName);
}

bool SingleInstance::anotherIsRunning() const {
    if (!lock_) return false;
    // A link in place of the lock file is not followed; the file it replaced may be held.
    return lock_->status() == platform::InstanceLock::Status::HeldElsewhere ||
           lock_->error() == std::errc::too_many_symbolic_link_levels;
}

}  // namespace vondrel
