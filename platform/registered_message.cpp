/*
 * Hands out message numbers per name from a static map under a mutex, numbering new names in order
 * of first registration.
 */
#include "platform/registered_message.h"

#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace platform {

namespace {

constexpr std::uint32_t kFirstRegistered = 0xC000;
constexpr std::uint32_t kLastRegistered = 0xFFFF;

}  // namespace

std::uint32_t RegisterMessage(std::string_view name) noexcept {
    if (name.empty()) return 0;
    static std::mutex lock;
    static std::unordered_map<std::string, std::uint32_t> numbers;
    std::lock_guard guard(lock);
    try {
        const auto [it, added] = numbers.try_emplace(std::string(name), 0);
        if (added) {
            // The new name is already counted, so the first gets 0xC000, and the 16385th would get
            // 0x10000, past 0xFFFF, and is erased again.
            const auto next = static_cast<std::uint32_t>(kFirstRegistered + numbers.size() - 1);
            if (next > kLastRegistered) {
                numbers.erase(it);
                return 0;
            }
            it->second = next;
        }
        return it->second;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace platform
