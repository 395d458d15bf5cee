#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

// One blocked WaitForAny call. Objects hand themselves over by setting `granted` under `lock`;
// the first grant wins. Lock order: the object's lock, then the waiter's.
struct Waiter {
    std::mutex lock;
    std::condition_variable wake;
    std::thread::id thread = std::this_thread::get_id();
    std::int32_t granted = -1;
    bool abandoned = false;
};

}  // namespace platform
