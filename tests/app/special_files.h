#pragma once

#include <sys/stat.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "temp_dir.h"
#include "tests/support/deadline.h"

// What may stand where the program expects one of its small files: each must read as a missing
// file does, at once, neither blocking (a named pipe with no writer) nor reading without end (a
// device).
struct SpecialFile {
    const char* kind;
    // Puts it at `name` in `dir`; `oversize` is the content of a regular file that is too large.
    void (*make)(const TempDir& dir, const std::string& name, const std::string& oversize);
};

inline constexpr SpecialFile kSpecialFiles[] = {
    {"named pipe",
     [](const TempDir& dir, const std::string& name, const std::string&) { ::mkfifo((dir / name).c_str(), 0600); }},
    {"link to a device", [](const TempDir& dir, const std::string& name,
                            const std::string&) { std::filesystem::create_symlink("/dev/zero", dir / name); }},
    {"folder", [](const TempDir& dir, const std::string& name,
                  const std::string&) { std::filesystem::create_directory(dir / name); }},
    {"file too large",
     [](const TempDir& dir, const std::string& name, const std::string& oversize) { dir.Write(name, oversize); }},
};

// Runs `read` on a thread of its own and gives its result; nothing when it has not returned by the
// deadline, so that a read that blocks or spins fails its test instead of hanging it (the thread
// is left behind; `read` must own what it uses).
template <typename Read>
auto WithinDeadline(Read read) -> std::optional<decltype(read())> {
    auto task = std::make_shared<std::packaged_task<decltype(read())()>>(std::move(read));
    auto result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(testsupport::kDeadline) != std::future_status::ready) return std::nullopt;
    return result.get();
}
