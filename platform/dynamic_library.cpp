#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform {

DynamicLibrary::~DynamicLibrary() {
    Unload();
}

bool DynamicLibrary::Load(const std::string& file_name, const std::filesystem::path& folder) {
    if (handle_ != nullptr) return true;
    // A bare file name would make dlopen search; a path in the folder is taken as it stands.
    if (!folder.empty()) handle_ = dlopen((folder / file_name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) handle_ = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void DynamicLibrary::Unload() {
    if (handle_ == nullptr) return;
    dlclose(handle_);
    handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

std::filesystem::path LibraryFolderFromEnvironment(const char* variable) {
    const char* value = secure_getenv(variable);
    if (value == nullptr) return {};
    std::filesystem::path folder(value);
    return folder.is_absolute() ? folder : std::filesystem::path{};
}

}  // namespace platform
