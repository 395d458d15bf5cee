/*
 * Reads and writes the program's state files in one folder. Reads go through a size-capped
 * regular-file read and use only the first line or two, each cut to a fixed byte count. Parsing is
 * forgiving: a missing number reads as 0, and an overlong line is cut at a UTF-8 character
 * boundary. Saves write a temporary file beside the target and rename it over the target.
 */
#include "app/state_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/regular_file.h"

namespace vondrel {

namespace {

constexpr char kAddressFile[] = "address.txt";
constexpr char kBatteryFile[] = "batteryState.txt";
constexpr char kLanguageFile[] = "language.txt";

// How much of each line is used; the rest of the line is skipped.
constexpr std::size_t kAddressChars = 15;
constexpr std::size_t kNameChars = 127;
constexpr std::size_t kBatteryChars = 9;
constexpr std::size_t kLanguageChars = 4;

// HOME is used only when absolute; otherwise the folder comes from the password entry of the real
// user id, and the result is empty when neither gives one.
std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_dir;
    }
    return {};
}

// A cut at maxBytes must not leave half a UTF-8 character behind.
void DropPartialCharacter(std::string& text) {
    // Example: "ab" then the first two bytes of a three-byte character. Lead walks back over the
    // one continuation byte to the lead byte at index 2, which asks for 3 bytes while only 2
    // remain, so the text becomes "ab". A complete last character, or text made only of
    // continuation bytes, is left alone.
    std::size_t lead = text.size();
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0) return;
    const auto byte = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (text.size() - (lead - 1) < length) text.resize(lead - 1);
}

// The next line of `text` without its line end (LF or CR LF), of which at most maxBytes are kept;
// `text` moves past it.
std::string ReadLine(std::string_view& text, std::size_t maxBytes) {
    // Example: "123\r\nname" gives "123" and leaves "name"; text without a newline is taken whole
    // and left empty.
    std::size_t end = text.find('\n');
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > 0 && text[end - 1] == '\r') --end;
    std::string line(text.substr(0, std::min(end, maxBytes)));
    if (end > maxBytes) DropPartialCharacter(line);
    text.remove_prefix(next);
    return line;
}

// Leading white space skipped, then decimal digits up to the first other character; none give 0.
std::int64_t ParseDecimal(std::string_view text) {
    std::size_t i = 0;
    // Example: "  42abc" gives 42, and "-5" gives 0, since a sign stops the digits.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::filesystem::path StateFiles::DefaultFolder() {
    std::filesystem::path dataHome;
    // XDG base directories must be absolute; a relative value is ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        dataHome = xdg;
    } else {
        dataHome = HomeFolder() / ".local" / "share";
    }
    return dataHome / "Morvaset" / "BT" / "Vondrel";
}

StateFiles::StateFiles(std::filesystem::path folder, TraceSink trace)
    : folder_(std::move(folder)), trace_(std::move(trace)) {}

std::optional<Registration> StateFiles::ReadRegistration() const {
    const std::optional<std::string> content = Read(kAddressFile);
    if (!content) return std::nullopt;
    std::string_view text = *content;
    Registration registration;
    // Cut to 15 characters, the address has at most 15 digits and so stays inside the 64-bit
    // parse.
    registration.address = static_cast<std::uint64_t>(ParseDecimal(ReadLine(text, kAddressChars)));
    registration.deviceName = ReadLine(text, kNameChars);
    return registration;
}

std::optional<std::int32_t> StateFiles::ReadBatteryClass() const {
    const std::optional<std::string> content = Read(kBatteryFile);
    if (!content) return std::nullopt;
    std::string_view text = *content;
    // Nine digits at most stay below the 32-bit limit, so the narrowing keeps the value.
    return static_cast<std::int32_t>(ParseDecimal(ReadLine(text, kBatteryChars)));
}

std::optional<std::string> StateFiles::ReadLanguage() const {
    const std::optional<std::string> content = Read(kLanguageFile);
    if (!content) return std::nullopt;
    std::string_view text = *content;
    return ReadLine(text, kLanguageChars);
}

std::optional<std::string> StateFiles::Read(const char* name) const {
    return platform::ReadRegularFile(folder_ / name, kMaxFileBytes);
}

bool StateFiles::SaveRegistration(const Registration& registration) const {
    // The address is traced whether or not the save succeeded.
    const bool saved = Save(kAddressFile, std::to_string(registration.address) + '\n' + registration.deviceName + '\n');
    trace_(TraceJoin("save_address : ", registration.address));
    return saved;
}

bool StateFiles::DeleteRegistration() const {
    // A registration that is already absent also gives false, as remove fails on a missing file.
    return std::remove((folder_ / kAddressFile).c_str()) == 0;
}

bool StateFiles::SaveBatteryClass(std::int32_t batteryClass) const {
    return Save(kBatteryFile, std::to_string(batteryClass) + '\n');
}

bool StateFiles::SaveLanguage(std::string_view code) const {
    return Save(kLanguageFile, std::string(code) + '\n');
}

// Written beside the file and renamed over it, so that a reader never sees half a file.
bool StateFiles::Save(const char* name, std::string_view content) const {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) return false;
    const std::filesystem::path target = folder_ / name;
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    // O_NOFOLLOW makes the open fail on a link at the temporary name instead of writing through
    // it. O_TRUNC clears a temporary left by an earlier failed save, and the umask further narrows
    // the mode.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    // The content is flushed before the rename makes it the file.
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    // close is checked too, since it can report a failed write. Any failure after the open removes
    // the temporary and leaves the target as it was.
    if (::close(fd) == 0 && written && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace vondrel
