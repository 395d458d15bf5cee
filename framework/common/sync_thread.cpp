#include "framework/common/sync_thread.h"

#include <new>

namespace zorSync {

std::unique_ptr<CzorThread> CzorThread::Start(std::function<void()> body) {
    try {
        auto thread = platform::Thread::Start(std::move(body));
        if (thread == nullptr) {
            return nullptr;
        }
        return std::unique_ptr<CzorThread>(new CzorThread(std::move(thread)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace zorSync
