/*
 * Stamps each message's creation tick and frees it on its last Release.
 */
#include "framework/common/message.h"

#include "platform/tick_count.h"

namespace zorCommon {

CzorMessage::CzorMessage(std::int32_t id, std::int32_t category) noexcept
    : id_(id), category_(category), createTime_(platform::GetTickCount()) {}

void CzorMessage::Release() noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace zorCommon
