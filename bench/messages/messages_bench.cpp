// Messages a second into one window-mode receiver, and post-to-delivery latency when the owner
// sits idle in poll().
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "framework/common/message_categories.h"
#include "framework/common/message_receiver.h"
#include "platform/message_pump.h"
#include "platform/message_target.h"

namespace {

using Clock = std::chrono::steady_clock;

// Captures the time at construction, so a delivery's latency covers the time from `new` in Post
// through the queue to OnMessage.
class StampedMessage final : public zorCommon::CzorConnectionCategoryMessage {
public:
    StampedMessage() noexcept : CzorConnectionCategoryMessage(1), posted(Clock::now()) {}
    const Clock::time_point posted;
};

// Counts deliveries and keeps the latency of each when asked to.
class Counter {
public:
    // The cast is valid only because Post is the sole sender to these receivers and always sends a
    // StampedMessage. notify_one wakes the latency producer, which blocks on `delivered` until its
    // message arrives.
    void OnMessage(zorCommon::CzorMessageReceiver*, zorCommon::CzorMessage* message) {
        if (latencies != nullptr) {
            latencies->push_back(Clock::now() - static_cast<StampedMessage*>(message)->posted);
        }
        delivered.fetch_add(1, std::memory_order_release);
        delivered.notify_one();
    }

    std::atomic<std::int64_t> delivered{0};
    // Null during the throughput run, so deliveries there only count. The latency run points it at
    // its own vector for the timed loop and sets it back to null afterwards.
    std::vector<Clock::duration>* latencies = nullptr;
};

// The calling thread owns the receiver: it sleeps in poll() on its wake descriptor and pumps.
void PumpUntil(const Counter& counter, std::int64_t target) {
    // poll with timeout -1 sleeps until the wake descriptor is readable. The count is checked
    // again after every pump because one wake can deliver several messages, or none yet.
    pollfd wake{platform::MessageWakeFd(), POLLIN, 0};
    while (counter.delivered.load(std::memory_order_acquire) < target) {
        poll(&wake, 1, -1);
        platform::PumpMessages();
    }
}

void Post(zorCommon::CzorMessageReceiver& receiver) {
    auto* message = new StampedMessage;
    receiver.Post(message);
    // Drops this function's reference once the receiver has the message.
    message->Release();
}

void BM_ReceiverThroughput(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    constexpr std::int64_t kPerProducer = 200000;
    Counter counter;
    zorCommon::CzorMessageReceiver receiver;
    receiver.OnMessage.Hook(&counter, &Counter::OnMessage);
    if (receiver.Open() != 0) state.SkipWithError("receiver did not open");
    std::int64_t target = 0;
    for (auto _ : state) {
        // The target grows across iterations because `delivered` is never reset. For example, with
        // 3 producers each iteration adds 600,000, so the second iteration waits for 1,200,000.
        target += producers * kPerProducer;
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(producers));
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&] {
                for (std::int64_t i = 0; i < kPerProducer; ++i)
                    Post(receiver);
            });
        }
        // Joining only after the target is reached is enough: every message has been delivered, so
        // every producer has finished posting.
        PumpUntil(counter, target);
        for (std::thread& t : threads)
            t.join();
    }
    state.SetItemsProcessed(target);
    receiver.Close();
}
BENCHMARK(BM_ReceiverThroughput)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReceiverLatency(benchmark::State& state) {
    constexpr int kSamples = 20000;
    Counter counter;
    std::vector<Clock::duration> latencies;
    latencies.reserve(kSamples);
    zorCommon::CzorMessageReceiver receiver;
    receiver.OnMessage.Hook(&counter, &Counter::OnMessage);
    if (receiver.Open() != 0) state.SkipWithError("receiver did not open");
    std::int64_t target = 0;
    for (auto _ : state) {
        latencies.clear();
        counter.latencies = &latencies;
        // Message i of this iteration counts as delivered once `delivered` exceeds i. For example,
        // when `first` is 0, the producer posts message 0 and waits until the count reaches 1.
        const std::int64_t first = target;
        target += kSamples;
        // One message at a time, each posted once the owner is back asleep in poll().
        std::thread producer([&] {
            for (std::int64_t i = first; i < first + kSamples; ++i) {
                Post(receiver);
                std::int64_t seen = counter.delivered.load(std::memory_order_acquire);
                while (seen <= i) {
                    // Blocks until `delivered` differs from `seen`. The reload and loop handle
                    // wakes that come before the count passes i.
                    counter.delivered.wait(seen, std::memory_order_acquire);
                    seen = counter.delivered.load(std::memory_order_acquire);
                }
                // The pause lets the owner drain and go back to sleeping in poll, so the next post
                // measures a wake from idle rather than a busy queue.
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
        PumpUntil(counter, target);
        producer.join();
    }
    counter.latencies = nullptr;
    std::sort(latencies.begin(), latencies.end());
    const auto micros = [&](double q) {
        // Truncates q·(n−1) to an index. With 20,000 samples, the median is sample 9,999, p99 is
        // sample 19,799 and max is sample 19,999. Iterations(1) means the vector holds exactly one
        // run's samples.
        const auto at = static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1));
        return std::chrono::duration<double, std::micro>(latencies[at]).count();
    };
    state.counters["median_us"] = micros(0.5);
    state.counters["p99_us"] = micros(0.99);
    state.counters["max_us"] = micros(1.0);
    receiver.Close();
}
BENCHMARK(BM_ReceiverLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The platform queue alone, without the receiver: one producer posting to one target.
void BM_PlatformQueueThroughput(benchmark::State& state) {
    constexpr std::int64_t kMessages = 1000000;
    std::int64_t delivered = 0;
    // The callback receives &delivered as its first argument and increments it; the other
    // arguments of each post are ignored.
    platform::MessageTarget* target = platform::CreateMessageTarget(
        [](void* count, std::uint32_t, std::uintptr_t, std::intptr_t) { ++*static_cast<std::int64_t*>(count); },
        &delivered);
    pollfd wake{platform::MessageWakeFd(), POLLIN, 0};
    std::int64_t expected = 0;
    for (auto _ : state) {
        expected += kMessages;
        std::thread producer([&] {
            for (std::int64_t i = 0; i < kMessages; ++i) {
                // A full queue refuses the post; wait for the owner to catch up.
                while (!platform::PostMessageTo(target, 1, 0, 0))
                    std::this_thread::yield();
            }
        });
        // Sleeps in poll between pumps, like PumpUntil, but compares against the plain local
        // counter instead of an atomic.
        while (delivered < expected) {
            poll(&wake, 1, -1);
            platform::PumpMessages();
        }
        producer.join();
    }
    state.SetItemsProcessed(expected);
    platform::DestroyMessageTarget(target);
}
BENCHMARK(BM_PlatformQueueThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
