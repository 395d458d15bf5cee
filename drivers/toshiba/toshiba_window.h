#pragma once

#include <cstdint>
#include <memory>

#include "drivers/toshiba/toshiba_api.h"
#include "framework/common/sync_event.h"
#include "framework/common/sync_thread.h"
#include "platform/message_target.h"

namespace zorBluetooth {

// What runs on a window's thread.
class CzorToshibaWindowOwner {
public:
    // The window exists: set up what the library needs of it. Anything but 0 ends the thread.
    virtual std::int32_t WindowCreated(const TosBtWindow& window) = 0;
    virtual void WindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // The window is being destroyed: tell the library to stop posting to it.
    virtual void WindowDestroyed() = 0;

protected:
    ~CzorToshibaWindowOwner() = default;
};

// The vendor's hidden window: a thread of its own with a message target, whose record the library
// posts to from its threads. Closing the window (the close message) destroys it and ends the
// thread's message loop, as destroying a window and posting the quit message would.
class CzorToshibaWindow {
public:
    // The message that asks the window to close; registered messages never take it.
    static constexpr std::uint32_t kCloseMessage = 0x0010;

    CzorToshibaWindow() = default;
    CzorToshibaWindow(const CzorToshibaWindow&) = delete;
    CzorToshibaWindow& operator=(const CzorToshibaWindow&) = delete;
    ~CzorToshibaWindow();

    // Starts the thread and waits until the window is up, or failed: 0 or the failure, in which
    // case the thread has ended. `name` names the thread.
    std::int32_t Open(CzorToshibaWindowOwner& owner, const char* name);
    // Any thread but the window's: closes the window and waits for its thread.
    void Close();
    bool IsOpen() const noexcept { return thread_ != nullptr; }
    // Any thread: false once the window is gone.
    bool Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) noexcept;
    const TosBtWindow& Record() const noexcept { return record_; }

private:
    void Run(CzorToshibaWindowOwner& owner, const char* name, zorSync::CzorManualResetEvent& ready);
    static void Proc(void* self, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    static void PostFromLibrary(void* target, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    CzorToshibaWindowOwner* owner_ = nullptr;
    // Held until this object goes, so that a post after the window was destroyed fails harmlessly.
    platform::MessageTarget* target_ = nullptr;
    TosBtWindow record_{};
    std::int32_t openStatus_ = 0;
    bool quit_ = false;  // window thread only
    std::unique_ptr<zorSync::CzorThread> thread_;
};

}  // namespace zorBluetooth
