#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The whole content of a file of at most maxBytes, read only when the name leads to a regular file
// (a link to one is read: desktops keep dotfiles as links): a named pipe, a device, a folder, a
// link to any of them or a larger file reads as empty, as a missing one does. Opening never blocks.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace platform
