/*
 * Implements the zorSync factories by calling the platform create and open functions and wrapping
 * each result in a framework object. Each one turns std::bad_alloc or a null platform result into
 * a null return.
 */
#include "framework/common/sync_factory.h"

#include <new>

#include "framework/common/decorated_name.h"
#include "platform/named_objects.h"

namespace zorSync {

namespace {

// An empty name skips DecoratedName, so the platform receives an empty string and makes an unnamed
// object.
std::string PlatformName(std::string_view name) {
    return name.empty() ? std::string() : DecoratedName(name);
}

}  // namespace

std::unique_ptr<CzorEvent> CreateNamedEvent(std::string_view name, bool manualReset, bool& alreadyExists) {
    // Cleared first, so the value seen after a failure never comes from the caller.
    alreadyExists = false;
    try {
        auto event = platform::CreateNamedEvent(PlatformName(name), manualReset, alreadyExists);
        if (event == nullptr) {
            return nullptr;
        }
        if (manualReset) {
            return std::make_unique<CzorManualResetEvent>(std::move(event));
        }
        return std::make_unique<CzorAutoResetEvent>(std::move(event));
    } catch (const std::bad_alloc&) {
        // Cleared again because the platform call may already have set it before make_unique
        // threw; event is destroyed while unwinding, so a null return never reports an existing
        // object.
        alreadyExists = false;
        return nullptr;
    }
}

std::unique_ptr<CzorEvent> CreateNamedEvent(std::string_view name, bool manualReset) {
    bool alreadyExists = false;
    return CreateNamedEvent(name, manualReset, alreadyExists);
}

std::unique_ptr<CzorAutoResetEvent> CreateAutoResetEvent() {
    try {
        return std::make_unique<CzorAutoResetEvent>(std::make_shared<platform::Event>(false));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CzorManualResetEvent> CreateManualResetEvent() {
    try {
        return std::make_unique<CzorManualResetEvent>(std::make_shared<platform::Event>(true));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CzorEvent> OpenNamedEvent(std::string_view name) {
    // Checked here instead of going through PlatformName, since opening has no meaning for an
    // unnamed object.
    if (name.empty()) {
        return nullptr;
    }
    try {
        auto event = platform::OpenNamedEvent(DecoratedName(name));
        if (event == nullptr) {
            return nullptr;
        }
        // Returned as a plain CzorEvent, since nothing here tells whether the opened event resets
        // itself.
        return std::make_unique<CzorEvent>(std::move(event));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CzorMutex> CreateNamedMutex(std::string_view name, bool& alreadyExists) {
    alreadyExists = false;
    try {
        auto mutex = platform::CreateNamedMutex(PlatformName(name), alreadyExists);
        if (mutex == nullptr) {
            return nullptr;
        }
        return std::make_unique<CzorMutex>(std::move(mutex));
    } catch (const std::bad_alloc&) {
        alreadyExists = false;
        return nullptr;
    }
}

std::unique_ptr<CzorMutex> CreateNamedMutex(std::string_view name) {
    bool alreadyExists = false;
    return CreateNamedMutex(name, alreadyExists);
}

// An empty view, so PlatformName yields an empty string and the mutex is unnamed.
std::unique_ptr<CzorMutex> CreateNamedMutex() {
    return CreateNamedMutex(std::string_view());
}

}  // namespace zorSync
