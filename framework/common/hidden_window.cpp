/*
 * Wraps creation and destruction of platform message targets with a process-wide counter, so
 * HiddenWindowCount shows how many hidden windows are alive.
 */
#include "framework/common/hidden_window.h"

#include <atomic>

namespace zorCommon {

namespace {

std::atomic<std::int32_t> g_windowCount{0};

}  // namespace

platform::MessageTarget* CreateHiddenWindow(platform::MessageProc proc, void* owner) noexcept {
    platform::MessageTarget* window = platform::CreateMessageTarget(proc, owner);
    // Only a successful creation counts, so a failed one needs no matching destroy.
    if (window != nullptr) g_windowCount.fetch_add(1, std::memory_order_relaxed);
    return window;
}

void DestroyHiddenWindow(platform::MessageTarget* window) noexcept {
    if (window == nullptr) return;
    platform::DestroyMessageTarget(window);
    g_windowCount.fetch_sub(1, std::memory_order_relaxed);
}

std::int32_t HiddenWindowCount() noexcept {
    return g_windowCount.load(std::memory_order_relaxed);
}

}  // namespace zorCommon
