// The three state files (registered device, battery class, language), each holding the input, read
// back as at start-up.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/state_files.h"
#include "tests/fuzz/scratch_folder.h"

namespace {

void Write(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
}

// What the program shows and stores again must stay within the lengths the readers promise.
void Check(bool kept) {
    if (!kept) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder folder;
    for (const char* name : {"address.txt", "batteryState.txt", "language.txt"})
        Write(folder.path / name, data, size);

    const vondrel::StateFiles files(folder.path, [](std::string_view) {});
    const auto registration = files.ReadRegistration();
    const auto batteryClass = files.ReadBatteryClass();
    const auto language = files.ReadLanguage();
    // A file larger than any the program writes reads as missing.
    if (size > vondrel::StateFiles::kMaxFileBytes) {
        Check(!registration && !batteryClass && !language);
        return 0;
    }
    Check(registration && batteryClass && language);
    Check(registration->deviceName.size() <= 127 && registration->deviceName.find('\n') == std::string::npos);
    Check(*batteryClass >= 0);
    Check(language->size() <= 4 && language->find('\n') == std::string::npos);
    return 0;
}
