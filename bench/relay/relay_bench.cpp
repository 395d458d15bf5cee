// Figures of the data path from the notification dispatch to the reading program: how many
// Packets a second the queue and relay carry into a connected reader, and how long a Packet takes
// from Enqueue until the reader can read it when notifications come at 1,000 a second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/relay_thread.h"
#include "tests/support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using vondrel::Packet;
using vondrel::RelayThread;

class BenchDir {
public:
    BenchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vondrel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~BenchDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path socket() const { return path_ / "RawData_pipe"; }

private:
    std::filesystem::path path_;
};

int ConnectTo(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.native().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) std::abort();
    return fd;
}

// A relay with a reader connected to it. The reader calls onRecord for every whole record.
template <typename OnRecord>
class RelayWithReader {
public:
    explicit RelayWithReader(OnRecord onRecord) : relay_(dir_.socket(), [](std::string_view) {}) {
        if (!relay_.Start() || !testsupport::WaitUntil([this] { return relay_.pipeReady(); })) std::abort();
        fd_ = ConnectTo(dir_.socket());
        reader_ = std::thread([this, onRecord] {
            std::vector<std::uint8_t> buffer(64 * 1024);
            std::size_t held = 0;
            for (;;) {
                const ssize_t n = ::read(fd_, buffer.data() + held, buffer.size() - held);
                if (n <= 0) return;
                held += static_cast<std::size_t>(n);
                std::size_t at = 0;
                for (; held - at >= Packet::kRecordSize; at += Packet::kRecordSize)
                    onRecord(&buffer[at]);
                std::memmove(buffer.data(), buffer.data() + at, held - at);
                held -= at;
            }
        });
    }
    ~RelayWithReader() {
        relay_.Stop();  // closes the connection, which ends the reader
        reader_.join();
        ::close(fd_);
    }

    RelayThread& relay() { return relay_; }

private:
    BenchDir dir_;
    RelayThread relay_;
    int fd_ = -1;
    std::thread reader_;
};

// Packets a second into a connected reader. The producer holds back while the queue is nearly
// full, so that the overflow rule drops nothing and every Packet is counted at the reader.
void BM_RelayThroughput(benchmark::State& state) {
    constexpr std::int64_t kBatch = 20000;
    std::atomic<std::int64_t> received{0};
    RelayWithReader reader([&received](const std::uint8_t*) { received.fetch_add(1, std::memory_order_release); });
    std::array<std::uint8_t, Packet::kRecordSize> value{};
    std::int64_t sent = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < kBatch; ++i) {
            while (reader.relay().queuedCount() >= 8)
                std::this_thread::yield();
            reader.relay().Enqueue(value);
        }
        sent += kBatch;
        while (received.load(std::memory_order_acquire) < sent)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(sent);
}
BENCHMARK(BM_RelayThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Time from Enqueue until the record is readable, at 1,000 notifications a second. A stamp of 0
// marks the end; Packets the overflow rule dropped on a stalled machine are counted apart.
void BM_RelayLatencyAt1000PerSecond(benchmark::State& state) {
    constexpr int kPackets = 3000;
    std::vector<double> latenciesUs;
    latenciesUs.reserve(kPackets);
    std::atomic<bool> ended{false};
    RelayWithReader reader([&](const std::uint8_t* record) {
        std::int64_t stamp;
        std::memcpy(&stamp, record, sizeof(stamp));
        if (stamp == 0) {
            ended.store(true, std::memory_order_release);
            return;
        }
        const auto now = Clock::now().time_since_epoch();
        latenciesUs.push_back(std::chrono::duration<double, std::micro>(now - Clock::duration(stamp)).count());
    });
    for (auto _ : state) {
        auto next = Clock::now();
        std::array<std::uint8_t, Packet::kRecordSize> value{};
        for (int i = 0; i < kPackets; ++i) {
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
            const std::int64_t stamp = Clock::now().time_since_epoch().count();
            std::memcpy(value.data(), &stamp, sizeof(stamp));
            reader.relay().Enqueue(value);
        }
        while (reader.relay().queuedCount() != 0)
            std::this_thread::yield();
        value.fill(0);
        reader.relay().Enqueue(value);
        while (!ended.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
    state.counters["max_us"] = latenciesUs.back();
    state.counters["dropped"] = static_cast<double>(kPackets - static_cast<int>(latenciesUs.size()));
}
BENCHMARK(BM_RelayLatencyAt1000PerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a notification costs the dispatch thread: building the Packet and queueing it (no reader,
// so the overflow rule keeps the queue short).
void BM_EnqueueCost(benchmark::State& state) {
    BenchDir dir;
    RelayThread relay(dir.socket(), [](std::string_view) {});
    std::array<std::uint8_t, Packet::kRecordSize> value{};
    for (auto _ : state)
        relay.Enqueue(value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnqueueCost);

}  // namespace

BENCHMARK_MAIN();
