/*
 * Starts platform threads for CzorThread, optionally behind a Gate that holds the body back until
 * Resume or the destructor opens it, once.
 */
#include "framework/common/sync_thread.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace zorSync {

struct CzorThread::Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    bool run = false;
};

std::unique_ptr<CzorThread> CzorThread::Start(std::function<void()> body) {
    try {
        auto thread = platform::Thread::Start(std::move(body));
        if (thread == nullptr) {
            return nullptr;
        }
        // Start passes a null gate, so Resume and the destructor do nothing for such a thread.
        return std::unique_ptr<CzorThread>(new CzorThread(std::move(thread), nullptr));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CzorThread> CzorThread::StartSuspended(std::function<void()> body) {
    if (!body) {
        return nullptr;
    }
    try {
        auto gate = std::make_shared<Gate>();
        // The lambda holds its own gate reference, so the Gate outlives the CzorThread if that is
        // destroyed first.
        auto thread = platform::Thread::Start([gate, body = std::move(body)] {
            {
                std::unique_lock guard(gate->lock);
                // The predicate covers a notify that arrives before the wait starts, and any
                // spurious wakeup.
                gate->opened.wait(guard, [&] { return gate->open; });
                if (!gate->run) {
                    return;
                }
            }
            body();
        });
        if (thread == nullptr) {
            return nullptr;
        }
        return std::unique_ptr<CzorThread>(new CzorThread(std::move(thread), std::move(gate)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CzorThread::~CzorThread() {
    OpenGate(false);
}

void CzorThread::Resume() {
    OpenGate(true);
}

void CzorThread::OpenGate(bool run) {
    if (!gate_) {
        return;
    }
    std::lock_guard guard(gate_->lock);
    // Only the first opening counts: Resume followed by destruction runs the body, destruction
    // first ends the thread with the body unrun, and a second Resume does nothing.
    if (gate_->open) {
        return;
    }
    gate_->open = true;
    gate_->run = run;
    gate_->opened.notify_all();
}

}  // namespace zorSync
