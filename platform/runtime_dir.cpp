#include "platform/runtime_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::filesystem::path RuntimeDirectory(std::error_code& ec) {
    ec.clear();
    // XDG base directories must be absolute; a relative value is ignored.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    return PrivateDirectory("/tmp/vondrel-" + std::to_string(::geteuid()), ec);
}

std::filesystem::path PrivateDirectory(const std::filesystem::path& dir, std::error_code& ec) {
    ec.clear();
    if (::mkdir(dir.c_str(), 0700) == 0) {
        ::chmod(dir.c_str(), 0700);  // the umask may have taken bits away
    } else if (errno != EEXIST) {
        ec.assign(errno, std::generic_category());
        return {};
    }
    // lstat, so that a link planted under the name is refused rather than followed.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        ec.assign(errno, std::generic_category());
        return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        ec = std::make_error_code(std::errc::permission_denied);
        return {};
    }
    return dir;
}

}  // namespace platform
