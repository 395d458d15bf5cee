#include "platform/event.h"

namespace platform {

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

bool Event::Set() {
    std::lock_guard guard(lock_);
    set_ = true;
    OfferToWaiters();
    return true;
}

bool Event::Reset() {
    std::lock_guard guard(lock_);
    set_ = false;
    return true;
}

Waitable::Take Event::TryTake(std::thread::id) {
    if (!set_) {
        return Take::None;
    }
    if (!manualReset_) {
        set_ = false;
    }
    return Take::Taken;
}

}  // namespace platform
