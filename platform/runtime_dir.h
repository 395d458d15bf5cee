#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// The per-user directory for the program's socket and lock: $XDG_RUNTIME_DIR when it is set to an
// absolute path, otherwise the private directory /tmp/vondrel-<uid>. Empty with ec set on failure.
std::filesystem::path RuntimeDirectory(std::error_code& ec);

// Creates dir with mode 0700 when it is missing. An existing one is accepted only when it is a real
// directory (not a link), owned by this user, with mode 0700, so that nobody else can place or
// read files in it. Empty with ec set when it cannot be used.
std::filesystem::path PrivateDirectory(const std::filesystem::path& dir, std::error_code& ec);

}  // namespace platform
