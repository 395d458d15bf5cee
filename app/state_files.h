#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/trace.h"

namespace vondrel {

// The registered device as kept in "address.txt".
struct Registration {
    std::uint64_t address = 0;  // 0: no device
    std::string deviceName;
};

// The three small files in which the program keeps its state between runs: the registered device,
// the battery class and the language. Each save creates the folder (all levels) when missing and
// replaces the file whole, so a failed save leaves the old file as it was.
class StateFiles {
public:
    // $XDG_DATA_HOME/Morvaset/BT/Vondrel, by default ~/.local/share/Morvaset/BT/Vondrel.
    static std::filesystem::path DefaultFolder();

    explicit StateFiles(std::filesystem::path folder = DefaultFolder(), TraceSink trace = TraceLine);

    const std::filesystem::path& folder() const { return folder_; }

    // Larger files are none the program wrote: they read as missing.
    static constexpr std::size_t kMaxFileBytes = 4096;

    // Empty when the file is missing or does not lead to a regular file of at most kMaxFileBytes
    // (a named pipe, a device, a folder, or a link to one of them).
    std::optional<Registration> ReadRegistration() const;
    std::optional<std::int32_t> ReadBatteryClass() const;
    std::optional<std::string> ReadLanguage() const;

    // Also traces "save_address : " and the address.
    bool SaveRegistration(const Registration& registration) const;
    bool DeleteRegistration() const;
    bool SaveBatteryClass(std::int32_t batteryClass) const;
    bool SaveLanguage(std::string_view code) const;

private:
    std::optional<std::string> Read(const char* name) const;
    bool Save(const char* name, std::string_view content) const;

    std::filesystem::path folder_;
    TraceSink trace_;
};

}  // namespace vondrel
