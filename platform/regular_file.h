#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The whole content of a file of at most maxBytes, read only when the name is a regular file
// itself: a link, a named pipe, a device, a folder or a larger file reads as empty, as a missing
// one does. Opening never blocks and never follows the name anywhere else.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace platform
