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
    return lock_ && lock_->status() == platform::InstanceLock::Status::HeldElsewhere;
}

}  // namespace vondrel
