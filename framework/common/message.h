#pragma once

#include <atomic>
#include <cstdint>

namespace zorCommon {

class CzorMessageReceiver;

// A reference-counted record posted across threads. The creator holds the first reference and
// releases it after posting; every receiver that queues the message holds one more.
class CzorMessage {
public:
    CzorMessage(const CzorMessage&) = delete;
    CzorMessage& operator=(const CzorMessage&) = delete;

    std::int32_t Id() const noexcept { return id_; }
    std::int32_t Category() const noexcept { return category_; }
    std::int32_t RefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }
    // Millisecond tick counts; QueueTime and ProcessTime stay 0 until those steps happen.
    std::uint32_t CreateTime() const noexcept { return createTime_; }
    std::uint32_t QueueTime() const noexcept { return queueTime_.load(std::memory_order_relaxed); }
    std::uint32_t ProcessTime() const noexcept { return processTime_.load(std::memory_order_relaxed); }

    void AddRef() noexcept { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;

protected:
    CzorMessage(std::int32_t id, std::int32_t category) noexcept;
    // Only Release destroys a message.
    virtual ~CzorMessage() = default;

private:
    friend class CzorMessageReceiver;

    const std::int32_t id_;
    const std::int32_t category_;
    std::atomic<std::int32_t> refCount_{1};
    const std::uint32_t createTime_;
    // Atomic because one broadcast message is stamped by several receivers at once.
    std::atomic<std::uint32_t> queueTime_{0};
    std::atomic<std::uint32_t> processTime_{0};
};

}  // namespace zorCommon
