// A text file of the program's languages, read by the text table as at start-up or on a change of
// language.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/languages.h"
#include "app/text_table.h"
#include "tests/fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder folder;
    const std::filesystem::path folders[] = {folder.path};
    {
        std::ofstream file(folder.path / vondrel::LanguageOf("en").textFile, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file) std::abort();
    }
    vondrel::TextTable table;
    if (table.Load("en", folders) == vondrel::TextLoad::Loaded) {
        table.Lookup("BT_RegisteredDevice");
        table.Lookup("");
    }
    return 0;
}
