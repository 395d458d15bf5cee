#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A shared library loaded at run time by file name, closed when the object goes.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Looks in `folder` first when one is given, then where the dynamic loader looks. False when
    // neither has the library or it cannot be loaded; a library already loaded is kept.
    bool Load(const std::string& file_name, const std::filesystem::path& folder = {});
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }

    // The address of an exported name, null when the library is not loaded or lacks it.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

// The folder that `variable` names, empty when it is unset, empty or not absolute. Ignored in a
// process running with raised rights, where the environment is not the user's to trust.
std::filesystem::path LibraryFolderFromEnvironment(const char* variable);

}  // namespace platform
