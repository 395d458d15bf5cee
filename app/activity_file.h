#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/vondrel_dlg.h"

namespace vondrel {

// What the running Vondrel (a run or the window) is doing, for "vondrel-headless status".
struct Activity {
    std::string program;  // "vondrel-headless run", "the window"
    LinkState link = LinkState::Idle;
    bool holdsRadio = false;  // its manager is open: a dongle is held for as long
};

// "Vondrel.activity" beside the single-instance lock in the runtime directory, written by the
// instance that holds the lock whenever what it does changes and removed when it ends. Only the
// lock tells whether the file is current: a killed instance leaves it behind.
class ActivityFile {
public:
    static constexpr const char* kName = "Vondrel.activity";

    // The file in the runtime directory; or in `folder`.
    ActivityFile();
    explicit ActivityFile(const std::filesystem::path& folder);
    ~ActivityFile();
    ActivityFile(const ActivityFile&) = delete;
    ActivityFile& operator=(const ActivityFile&) = delete;

    // Writes only what changed since the last write; removes the file when this object ends.
    void Write(const Activity& activity);
    // What the file says, if anything.
    std::optional<Activity> Read() const;

private:
    std::filesystem::path path_;
    std::optional<Activity> written_;
};

}  // namespace vondrel
