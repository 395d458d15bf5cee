/*
 * Keeps a three-line text file in the runtime directory that says what the running program is
 * doing: its name, its link state as a word, and whether it holds the radio. Write skips unchanged
 * content and replaces the file through a temporary sibling. Read parses the same three lines back
 * and rejects anything else. The destructor removes the file only if this object wrote to it. An
 * empty path, which results when the runtime directory cannot be found, turns every call into a
 * no-op.
 */
#include "app/activity_file.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/runtime_dir.h"

namespace vondrel {
namespace {

// Indexed by the LinkState value: Write casts the enum to int to pick the word, and Read maps the
// word's position back with a cast, so both directions rely on this order.
constexpr const char* kLinkWords[] = {"idle", "connecting", "up"};

// An error from the runtime-directory lookup yields an empty path, which Write and Read treat as
// having no file.
std::filesystem::path RuntimeFolder() {
    std::error_code ec;
    std::filesystem::path folder = platform::RuntimeDirectory(ec);
    return ec ? std::filesystem::path() : folder;
}

}  // namespace

ActivityFile::ActivityFile() : ActivityFile(RuntimeFolder()) {}

// An empty folder stays empty rather than becoming just kName, which would name a file in the
// current directory.
ActivityFile::ActivityFile(const std::filesystem::path& folder) : path_(folder.empty() ? folder : folder / kName) {}

ActivityFile::~ActivityFile() {
    if (written_) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

void ActivityFile::Write(const Activity& activity) {
    if (path_.empty()) return;
    // A repeat of the last written activity, compared field by field, costs no disk write.
    if (written_ && written_->program == activity.program && written_->link == activity.link &&
        written_->holdsRadio == activity.holdsRadio) {
        return;
    }
    // Recorded before the write, so an activity whose write fails is not tried again until
    // something in it changes.
    written_ = activity;
    // Beside the file and renamed over it, so that a reader never sees half of it.
    std::filesystem::path temporary = path_;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << activity.program << '\n'
            << kLinkWords[static_cast<int>(activity.link)] << '\n'
            << (activity.holdsRadio ? "radio" : "no radio") << '\n';
        // On a stream failure the old file stays in place, and the temporary is left beside it.
        if (!out) return;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path_, ec);
}

std::optional<Activity> ActivityFile::Read() const {
    if (path_.empty()) return std::nullopt;
    std::ifstream in(path_);
    Activity activity;
    std::string link;
    std::string radio;
    // A file cut short, with any of the three lines missing, counts as no file.
    if (!std::getline(in, activity.program) || !std::getline(in, link) || !std::getline(in, radio)) {
        return std::nullopt;
    }
    bool known = false;
    for (int i = 0; i < 3; ++i) {
        if (link == kLinkWords[i]) {
            activity.link = static_cast<LinkState>(i);
            known = true;
        }
    }
    // For example, "up" and "radio" give link index 2 and holdsRadio true, while "Up" or "radios"
    // give nothing.
    if (!known || (radio != "radio" && radio != "no radio")) return std::nullopt;
    activity.holdsRadio = radio == "radio";
    return activity;
}

}  // namespace vondrel
