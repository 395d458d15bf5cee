#include "framework/common/message_broadcaster.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "framework/common/broadcaster_worker.h"
#include "framework/common/critical_section.h"
#include "framework/common/message.h"
#include "framework/common/message_receiver.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "platform/message_pump.h"

namespace zorCommon {

namespace {

class CzorMessageBroadcaster {
public:
    std::int32_t Start() { return worker_.Start(); }

    std::vector<CzorMessageReceiver*> receivers;  // guarded by lock
    zorSync::CzorCriticalSection lock;

private:
    CzorBroadcasterWorker worker_;
};

// Both touched only while holding the broadcaster mutex. The count is the registered receivers
// plus the Broadcast, SendTo and ProcessMessages calls under way.
CzorMessageBroadcaster* g_broadcaster = nullptr;
std::int32_t g_userCount = 0;

// The broadcaster mutex, held for the life of a scope. It is opened once and kept open: a named
// mutex whose last handle closes ends, and a later one of the same name would not order its
// holder after the previous one. Never freed, as receivers may close during exit.
class BroadcasterMutex {
public:
    BroadcasterMutex() : mutex_(Handle()) {
        held_ = mutex_ != nullptr && mutex_->WaitForever() != zorSync::kWaitFailed;
    }
    ~BroadcasterMutex() {
        if (held_) mutex_->Release();
    }
    BroadcasterMutex(const BroadcasterMutex&) = delete;
    BroadcasterMutex& operator=(const BroadcasterMutex&) = delete;

    bool Held() const noexcept { return held_; }

private:
    static zorSync::CzorMutex* Handle() {
        static zorSync::CzorMutex* const mutex = zorSync::CreateNamedMutex("ZOR_MESSAGE_BROADCASTER_MUTEX").release();
        return mutex;
    }

    zorSync::CzorMutex* const mutex_;
    bool held_ = false;
};

// Counts the caller as a user of the broadcaster for the life of a scope, so the broadcaster
// outlives the call without the mutex being held during it.
class BroadcasterUse {
public:
    BroadcasterUse() {
        BroadcasterMutex mutex;
        if (!mutex.Held()) {
            result_ = ZOR_ERR_BROADCASTER_MUTEX;
        } else if (g_broadcaster == nullptr) {
            result_ = ZOR_ERR_BROADCASTER_NOT_CREATED;
        } else {
            broadcaster_ = g_broadcaster;
            ++g_userCount;
        }
    }
    ~BroadcasterUse() {
        if (broadcaster_ == nullptr) return;
        std::unique_ptr<CzorMessageBroadcaster> last;
        {
            // Without the mutex the count cannot be given back; leaking the broadcaster then is
            // better than destroying it under another user.
            BroadcasterMutex mutex;
            if (mutex.Held() && --g_userCount == 0) {
                last.reset(g_broadcaster);
                g_broadcaster = nullptr;
            }
        }
    }
    BroadcasterUse(const BroadcasterUse&) = delete;
    BroadcasterUse& operator=(const BroadcasterUse&) = delete;

    std::int32_t Result() const noexcept { return result_; }
    CzorMessageBroadcaster& Broadcaster() const noexcept { return *broadcaster_; }

private:
    CzorMessageBroadcaster* broadcaster_ = nullptr;
    std::int32_t result_ = ZOR_ERR_SUCCESS;
};

}  // namespace

std::int32_t Register(CzorMessageReceiver* receiver) {
    if (receiver == nullptr) return ZOR_ERR_INVALID_ARGUMENT;
    // Destroyed after the mutex is released: its worker may be broadcasting and so waiting for it.
    std::unique_ptr<CzorMessageBroadcaster> discarded;
    BroadcasterMutex mutex;
    if (!mutex.Held()) return ZOR_ERR_BROADCASTER_MUTEX;
    if (g_broadcaster == nullptr) {
        auto created = std::unique_ptr<CzorMessageBroadcaster>(new (std::nothrow) CzorMessageBroadcaster);
        if (!created) return ZOR_ERR_OUT_OF_MEMORY;
        const std::int32_t started = created->Start();
        if (started != ZOR_ERR_SUCCESS) return started;
        g_broadcaster = created.release();
    }
    zorSync::CzorLock guard(g_broadcaster->lock);
    std::vector<CzorMessageReceiver*>& receivers = g_broadcaster->receivers;
    if (std::find(receivers.begin(), receivers.end(), receiver) != receivers.end()) {
        if (g_userCount == 0) {
            discarded.reset(g_broadcaster);
            g_broadcaster = nullptr;
        }
        return ZOR_ERR_RECEIVER_ALREADY_REGISTERED;
    }
    try {
        receivers.push_back(receiver);
    } catch (const std::bad_alloc&) {
        return ZOR_ERR_OUT_OF_MEMORY;
    }
    ++g_userCount;
    return ZOR_ERR_SUCCESS;
}

std::int32_t Unregister(CzorMessageReceiver* receiver) {
    if (receiver == nullptr) return ZOR_ERR_INVALID_ARGUMENT;
    std::unique_ptr<CzorMessageBroadcaster> last;
    BroadcasterMutex mutex;
    if (!mutex.Held()) return ZOR_ERR_BROADCASTER_MUTEX;
    if (g_broadcaster == nullptr) return ZOR_ERR_BROADCASTER_NOT_CREATED;
    if (g_userCount <= 0) {
        g_userCount = 1;
        return ZOR_ERR_BROADCASTER_COUNT;
    }
    {
        zorSync::CzorLock guard(g_broadcaster->lock);
        std::vector<CzorMessageReceiver*>& receivers = g_broadcaster->receivers;
        const auto removed = std::remove(receivers.begin(), receivers.end(), receiver);
        if (removed == receivers.end()) return ZOR_ERR_RECEIVER_NOT_REGISTERED;
        receivers.erase(removed, receivers.end());
    }
    if (--g_userCount == 0) {
        last.reset(g_broadcaster);
        g_broadcaster = nullptr;
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t Broadcast(CzorMessage* message) {
    if (message == nullptr) return ZOR_ERR_INVALID_ARGUMENT;
    BroadcasterUse use;
    if (use.Result() != ZOR_ERR_SUCCESS) return use.Result();
    CzorMessageBroadcaster& broadcaster = use.Broadcaster();
    zorSync::CzorLock guard(broadcaster.lock);
    for (CzorMessageReceiver* receiver : broadcaster.receivers)
        receiver->Post(message);
    return ZOR_ERR_SUCCESS;
}

std::int32_t SendTo(std::int32_t receiverId, CzorMessage* message) {
    if (message == nullptr) return ZOR_ERR_INVALID_ARGUMENT;
    BroadcasterUse use;
    if (use.Result() != ZOR_ERR_SUCCESS) return use.Result();
    CzorMessageBroadcaster& broadcaster = use.Broadcaster();
    zorSync::CzorLock guard(broadcaster.lock);
    for (CzorMessageReceiver* receiver : broadcaster.receivers) {
        if (receiver->Id() == receiverId) return receiver->Post(message);
    }
    return ZOR_ERR_RECEIVER_ID_UNKNOWN;
}

std::int32_t ProcessMessages() {
    BroadcasterUse use;
    if (use.Result() != ZOR_ERR_SUCCESS) return use.Result();
    bool owned = false;
    {
        CzorMessageBroadcaster& broadcaster = use.Broadcaster();
        zorSync::CzorLock guard(broadcaster.lock);
        for (CzorMessageReceiver* receiver : broadcaster.receivers) {
            if (receiver->DeliversOnCallingThread()) {
                owned = true;
                break;
            }
        }
    }
    // The calling thread's queue carries the wake-ups of all its receivers, so one pump serves them all.
    if (owned) {
        while (platform::PumpMessages() != 0) {
        }
    }
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorCommon
