#pragma once

#include <filesystem>
#include <optional>

#include "platform/instance_lock.h"

namespace vondrel {

// Shown when the program is started while it already runs.
inline constexpr char kAlreadyRunningText[] = "프로그램이 이미 실행 중입니다.";

// Lets one instance of the program run per user: a lock on "Vondrel.exe.lock", held while this
// object lives. A link in place of the lock file counts as a running instance, since the file it
// replaced may be held. A lock that cannot be taken for another reason (no usable runtime
// directory) does not stop the program, as only a running instance should.
class SingleInstance {
public:
    static constexpr const char* kLockName = "Vondrel.exe.lock";

    // The lock in the runtime directory.
    SingleInstance();
    explicit SingleInstance(const std::filesystem::path& folder);

    // True: show kAlreadyRunningText and end without opening a window.
    bool anotherIsRunning() const;

private:
    std::optional<platform::InstanceLock> lock_;
};

}  // namespace vondrel
