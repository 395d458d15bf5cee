/*
 * Runs a hidden message window on a thread of its own for the Toshiba library to post to. Open
 * starts Run and waits on a ready event. Run creates and holds the message target, builds the
 * record the library posts through, lets the owner set up, then pumps messages until Proc sees the
 * close message. Close posts that message and joins the thread. The target stays held until the
 * destructor or the next Open.
 */
#include "drivers/toshiba/toshiba_window.h"

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <string>

#include "drivers/toshiba/toshiba_result_codes.h"
#include "framework/common/hidden_window.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "platform/message_pump.h"

namespace zorBluetooth {

// Close first ends the thread; then the target Run held can be let go.
CzorToshibaWindow::~CzorToshibaWindow() {
    Close();
    if (target_ != nullptr) platform::ReleaseMessageTarget(target_);
}

std::int32_t CzorToshibaWindow::Open(CzorToshibaWindowOwner& owner, const char* name) {
    // Shared with the thread, which may still be inside Set when this call returns.
    const std::shared_ptr<zorSync::CzorManualResetEvent> ready = zorSync::CreateManualResetEvent();
    if (!ready) return ZOR_ERR_TOSHIBA_EVENT;
    // A target still held from an earlier open is let go before Run creates a new one.
    if (target_ != nullptr) {
        platform::ReleaseMessageTarget(target_);
        target_ = nullptr;
    }
    openStatus_ = ZOR_ERR_SUCCESS;
    quit_ = false;
    thread_ = zorSync::CzorThread::Start([this, &owner, name, ready] { Run(owner, name, *ready); });
    if (!thread_) return ZOR_ERR_TOSHIBA_THREAD;
    // Run sets ready on each of its three exits, so openStatus_ is final once this returns. On
    // failure the thread is about to end and is joined.
    ready->WaitForever();
    if (openStatus_ != ZOR_ERR_SUCCESS) {
        thread_->WaitForever();
        thread_.reset();
    }
    return openStatus_;
}

void CzorToshibaWindow::Close() {
    if (!thread_) return;
    Post(kCloseMessage, 0, 0);
    thread_->WaitForever();
    thread_.reset();
}

bool CzorToshibaWindow::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) noexcept {
    return target_ != nullptr && platform::PostMessageTo(target_, message, wParam, lParam);
}

void CzorToshibaWindow::Run(CzorToshibaWindowOwner& owner, const char* name, zorSync::CzorManualResetEvent& ready) {
    // Thread names are limited to 15 characters.
    pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
    owner_ = &owner;
    target_ = zorCommon::CreateHiddenWindow(&CzorToshibaWindow::Proc, this);
    if (target_ == nullptr) {
        openStatus_ = ZOR_ERR_TOSHIBA_WINDOW;
        ready.Set();
        return;
    }
    platform::HoldMessageTarget(target_);
    // The library gets PostFromLibrary and the target, so its threads post straight into this
    // window's queue.
    record_ = {&CzorToshibaWindow::PostFromLibrary, target_};
    openStatus_ = owner.WindowCreated(record_);
    if (openStatus_ != ZOR_ERR_SUCCESS) {
        zorCommon::DestroyHiddenWindow(target_);
        ready.Set();
        return;
    }
    ready.Set();

    pollfd wake{platform::MessageWakeFd(), POLLIN, 0};
    while (!quit_) {
        // Blocks until the wake descriptor is readable. An interrupted poll is retried, and any
        // other poll error ends the loop; quit_ is set by Proc inside PumpMessages.
        if (poll(&wake, 1, -1) < 0 && errno != EINTR) break;
        platform::PumpMessages();
    }
}

void CzorToshibaWindow::Proc(void* self, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    auto* window = static_cast<CzorToshibaWindow*>(self);
    if (message != kCloseMessage) {
        window->owner_->WindowMessage(message, wParam, lParam);
        return;
    }
    // The owner hears of the destruction before the window goes, so it can stop the library
    // posting. quit_ then ends Run's loop after this pump.
    window->owner_->WindowDestroyed();
    zorCommon::DestroyHiddenWindow(window->target_);
    window->quit_ = true;
}

void CzorToshibaWindow::PostFromLibrary(void* target, std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
    platform::PostMessageTo(static_cast<platform::MessageTarget*>(target), message, wParam, lParam);
}

}  // namespace zorBluetooth
