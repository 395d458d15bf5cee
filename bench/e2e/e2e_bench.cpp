// Figures of the whole data path, from the simulated dongle's pseudo-terminal through the BLED112
// driver, the controller's dispatch and the relay to a reader on the socket, beside a baseline
// that only copies the same bytes from a pseudo-terminal to a Unix socket:
// - records a second when the simulator sends as fast as it can, and CPU time per record;
// - latency at 1,000 notifications a second, as the spread above the fastest record: the
//   simulator sends notification k at a fixed start plus k ms, so the read time less k ms is the
//   latency plus one constant, which the smallest such value removes.
// The simulator is a process of its own; the program's CPU time is this process's. The
// baseline's CPU time is that of its copying and reading threads, not of its writer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "app/vondrel_dlg.h"
#include "platform/message_pump.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;
using std::chrono::milliseconds;

constexpr std::uint64_t kR37Address = 0x00A050000037;  // the simulator's R37
constexpr std::size_t kNotifySize = 20;
// One attclient attribute_value event as the dongle sends it: 4 header bytes, connection,
// handle, type, length and the value.
constexpr std::size_t kFrameSize = 4 + 5 + kNotifySize;
constexpr std::size_t kSequenceOffsetInFrame = 9;
constexpr milliseconds kWarmUp{500};
constexpr milliseconds kWindow{3000};
constexpr milliseconds kLatencyPeriod{1};

struct Figures {
    double recordsPerSecond = 0;
    double cpuUsPerRecord = 0;
    double medianUs = 0;
    double p99Us = 0;
};
Figures pathFigures;
Figures baselineFigures;
Figures pacedBaselineFigures;

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds(std::thread& thread) {
    clockid_t clock;
    timespec now{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0) return 0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::uint32_t Sequence(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

double NowUs() {
    return duration<double, std::micro>(Clock::now().time_since_epoch()).count();
}

// Read times of records less the times they were sent, turned into the spread above the fastest.
class LatencyLog {
public:
    LatencyLog() { offsetsUs_.reserve(1 << 16); }
    void Start() { collecting_.store(true, std::memory_order_release); }
    void Stop() { collecting_.store(false, std::memory_order_release); }
    // Reader thread.
    void Record(double sentUs) {
        if (!collecting_.load(std::memory_order_acquire) || offsetsUs_.size() == offsetsUs_.capacity()) return;
        offsetsUs_.push_back(NowUs() - sentUs);
    }
    void Report(Figures& figures) {
        std::vector<double> spread = offsetsUs_;
        if (spread.empty()) return;
        const double fastest = *std::min_element(spread.begin(), spread.end());
        for (double& value : spread)
            value -= fastest;
        std::sort(spread.begin(), spread.end());
        figures.medianUs = spread[spread.size() / 2];
        figures.p99Us = spread[spread.size() * 99 / 100];
    }

private:
    std::atomic<bool> collecting_{false};
    std::vector<double> offsetsUs_;
};

// ---- the whole path -------------------------------------------------------------------------

class Simulator {
public:
    explicit Simulator(const char* rate) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {BLED112_SIM_PROGRAM, "--models", "r37", "--rate", rate, "--size", "20", nullptr};
        if (posix_spawn(&pid_, BLED112_SIM_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            std::abort();
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string output;
        char buffer[256];
        while (output.find("VONDREL_BLED112_PORTS=") == std::string::npos || output.back() != '\n') {
            const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
            if (n <= 0) std::abort();
            output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        const std::size_t at = output.find("VONDREL_BLED112_PORTS=") + std::strlen("VONDREL_BLED112_PORTS=");
        ::setenv("VONDREL_BLED112_PORTS", output.substr(at, output.find('\n', at) - at).c_str(), 1);
    }
    ~Simulator() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

class NullView final : public vondrel::StatusView {
public:
    void SetLabelText(vondrel::Label, std::string_view) override {}
    void SetButtonImage(vondrel::Button, std::int32_t) override {}
    void Repaint(std::int32_t) override {}
    void RepaintDeviceLabel() override {}
    void FlashCaption() override {}
    void ShowMinimized() override {}
    vondrel::MessageResult ShowMessage(std::string_view, std::string_view, vondrel::MessageStyle) override {
        return vondrel::MessageResult::Ok;
    }
    void OpenUrl(std::string_view) override {}
    std::optional<vondrel::Registration> ChooseDevice() override { return std::nullopt; }
    std::optional<std::string> ChooseLanguage(std::string_view) override { return std::nullopt; }
};

class BenchDir {
public:
    BenchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vondrel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~BenchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Reads whole records from a stream socket and hands each to onRecord, until the socket closes.
class StreamReader {
public:
    StreamReader(int fd, std::size_t recordSize, std::function<void(const std::uint8_t*)> onRecord)
        : fd_(fd), thread_([this, recordSize, onRecord = std::move(onRecord)] {
              std::vector<std::uint8_t> buffer(64 * 1024);
              std::size_t held = 0;
              for (;;) {
                  const ssize_t n = ::read(fd_, buffer.data() + held, buffer.size() - held);
                  if (n <= 0) return;
                  held += static_cast<std::size_t>(n);
                  std::size_t at = 0;
                  for (; held - at >= recordSize; at += recordSize)
                      onRecord(&buffer[at]);
                  std::memmove(buffer.data(), buffer.data() + at, held - at);
                  held -= at;
              }
          }) {}
    ~StreamReader() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::thread& thread() { return thread_; }

private:
    int fd_;
    std::thread thread_;
};

bool PumpUntil(const std::function<bool()>& done, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        platform::PumpMessagesFor(5);
    }
    return true;
}

int ConnectTo(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.native().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 ? fd : (::close(fd), -1);
}

// The program connected to the simulated R37, with a reader on its socket.
class WholePath {
public:
    explicit WholePath(const char* rate, std::function<void(const std::uint8_t*)> onRecord)
        : simulator_(rate),
          dlg_(view_, vondrel::ControllerSetup{
                          dir_.path() / "state", dir_.path() / "RawData_pipe", {}, [](std::string_view) {}}) {
        dlg_.OnInitDialog();
        dlg_.Register(vondrel::Registration{kR37Address, "MorvasetR37"});
        int fd = -1;
        if (!PumpUntil([&] { return (fd = ConnectTo(dir_.path() / "RawData_pipe")) >= 0; }, milliseconds(5000))) {
            std::abort();
        }
        reader_.emplace(fd, 62, std::move(onRecord));
        dlg_.OnConnectClicked();
        ready_ = PumpUntil([&] { return dlg_.linkReady() || dlg_.connectEnabled(); }, milliseconds(15000)) &&
                 dlg_.linkReady();
    }
    ~WholePath() { dlg_.CloseLink(); }
    bool ready() const { return ready_; }

private:
    Simulator simulator_;
    BenchDir dir_;
    NullView view_;
    vondrel::CVondrelDlg dlg_;
    std::optional<StreamReader> reader_;
    bool ready_ = false;
};

void BM_WholePathThroughput(benchmark::State& state) {
    std::atomic<std::uint64_t> records{0};
    WholePath path("1000000", [&records](const std::uint8_t*) { records.fetch_add(1, std::memory_order_relaxed); });
    if (!path.ready()) {
        state.SkipWithError("the link was not set up");
        return;
    }
    for (auto _ : state) {
        platform::PumpMessagesFor(static_cast<unsigned>(kWarmUp.count()));
        const std::uint64_t before = records.load();
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = Clock::now();
        platform::PumpMessagesFor(static_cast<unsigned>(kWindow.count()));
        const double seconds = duration<double>(Clock::now() - start).count();
        const double count = static_cast<double>(records.load() - before);
        pathFigures.recordsPerSecond = count / seconds;
        pathFigures.cpuUsPerRecord = (ProcessCpuSeconds() - cpuBefore) * 1e6 / count;
    }
    state.counters["records_per_s"] = pathFigures.recordsPerSecond;
    state.counters["cpu_us_per_record"] = pathFigures.cpuUsPerRecord;
}
BENCHMARK(BM_WholePathThroughput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholePathLatencyAt1000PerSecond(benchmark::State& state) {
    LatencyLog log;
    // Notification k leaves the simulator at its start plus k periods, a constant the spread drops.
    const double periodUs = duration<double, std::micro>(kLatencyPeriod).count();
    {
        WholePath path("1000", [&](const std::uint8_t* record) { log.Record(Sequence(record) * periodUs); });
        if (!path.ready()) {
            state.SkipWithError("the link was not set up");
            return;
        }
        for (auto _ : state) {
            platform::PumpMessagesFor(static_cast<unsigned>(kWarmUp.count()));
            log.Start();
            platform::PumpMessagesFor(static_cast<unsigned>(kWindow.count()));
            log.Stop();
        }
    }
    // Only now has the reader thread ended, and with it every Record.
    log.Report(pathFigures);
    state.counters["median_us"] = pathFigures.medianUs;
    state.counters["p99_us"] = pathFigures.p99Us;
}
BENCHMARK(BM_WholePathLatencyAt1000PerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the baseline: pseudo-terminal to Unix socket, nothing else ----------------------------

// A writer on the terminal's master side, a copier from its other side into a socket pair, and a
// reader on the far end of the pair.
class Baseline {
public:
    explicit Baseline(std::function<void(const std::uint8_t*)> onFrame) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
        terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        ::tcgetattr(terminal_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(terminal_, TCSANOW, &raw);
        int pair[2];
        if (terminal_ < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        socket_ = pair[0];
        copier_ = std::thread([this] {
            std::array<std::uint8_t, 4096> buffer;
            for (;;) {
                const ssize_t n = ::read(terminal_, buffer.data(), buffer.size());
                if (n <= 0) return;
                for (ssize_t done = 0; done < n;) {
                    const ssize_t written =
                        ::send(socket_, buffer.data() + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
                    if (written <= 0) return;
                    done += written;
                }
            }
        });
        reader_.emplace(pair[1], kFrameSize, std::move(onFrame));
    }
    ~Baseline() {
        reader_.reset();
        ::close(master_);  // ends the copier's read
        copier_.join();
        ::close(terminal_);
        ::close(socket_);
    }

    int master() const { return master_; }
    double CopyingCpuSeconds() { return ThreadCpuSeconds(copier_) + ThreadCpuSeconds(reader_->thread()); }

private:
    int master_ = -1;
    int terminal_ = -1;
    int socket_ = -1;
    std::thread copier_;
    std::optional<StreamReader> reader_;
};

std::array<std::uint8_t, kFrameSize> Frame(std::uint32_t sequence) {
    std::array<std::uint8_t, kFrameSize> frame{0x80, 0x19, 0x04, 0x05, 0x00, 0x1A, 0x00, 0x01, kNotifySize};
    for (std::size_t i = 0; i < kNotifySize; ++i) {
        frame[kSequenceOffsetInFrame + i] = static_cast<std::uint8_t>(i < 4 ? sequence >> (8 * i) : sequence + i);
    }
    return frame;
}

// Frames in bursts of 64, as the simulator writes them, as fast as it can or at a given rate;
// the copying and reading threads' CPU time over the window.
void MeasureBaseline(benchmark::State& state, double framesPerSecond, Figures& figures) {
    constexpr std::uint32_t kBurst = 64;
    std::atomic<std::uint64_t> frames{0};
    Baseline baseline([&frames](const std::uint8_t*) { frames.fetch_add(1, std::memory_order_relaxed); });
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::vector<std::uint8_t> burst;
        for (std::uint32_t i = 0; i < kBurst; ++i) {
            const auto frame = Frame(i);
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        const auto interval = std::chrono::duration_cast<Clock::duration>(
            duration<double>(framesPerSecond > 0 ? kBurst / framesPerSecond : 0));
        auto next = Clock::now();
        while (writing.load(std::memory_order_relaxed)) {
            if (framesPerSecond > 0) std::this_thread::sleep_until(next += interval);
            if (::write(baseline.master(), burst.data(), burst.size()) <= 0) return;
        }
    });
    for (auto _ : state) {
        std::this_thread::sleep_for(kWarmUp);
        const std::uint64_t before = frames.load();
        const double cpuBefore = baseline.CopyingCpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(kWindow);
        const double seconds = duration<double>(Clock::now() - start).count();
        const double count = static_cast<double>(frames.load() - before);
        figures.recordsPerSecond = count / seconds;
        figures.cpuUsPerRecord = (baseline.CopyingCpuSeconds() - cpuBefore) * 1e6 / count;
    }
    writing = false;
    writer.join();
    state.counters["records_per_s"] = figures.recordsPerSecond;
    state.counters["cpu_us_per_record"] = figures.cpuUsPerRecord;
}

void BM_BaselineThroughput(benchmark::State& state) {
    MeasureBaseline(state, 0, baselineFigures);
}
BENCHMARK(BM_BaselineThroughput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cost per record depends on how many records each wake-up finds, so the baseline also runs at
// the rate the whole path reached.
void BM_BaselineAtThePathsRate(benchmark::State& state) {
    if (pathFigures.recordsPerSecond <= 0) {
        state.SkipWithError("the whole path was not measured");
        return;
    }
    MeasureBaseline(state, pathFigures.recordsPerSecond, pacedBaselineFigures);
}
BENCHMARK(BM_BaselineAtThePathsRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BaselineLatencyAt1000PerSecond(benchmark::State& state) {
    LatencyLog log;
    const auto frames = static_cast<std::uint32_t>((kWarmUp + kWindow) / kLatencyPeriod);
    // Written before the frame, read after it: no race on an entry.
    std::vector<std::atomic<double>> sentUs(frames);
    {
        Baseline baseline([&](const std::uint8_t* frame) {
            log.Record(sentUs[Sequence(frame + kSequenceOffsetInFrame)].load(std::memory_order_acquire));
        });
        for (auto _ : state) {
            const auto start = Clock::now();
            const auto warmFrames = static_cast<std::uint32_t>(kWarmUp / kLatencyPeriod);
            for (std::uint32_t k = 0; k < frames; ++k) {
                std::this_thread::sleep_until(start + k * kLatencyPeriod);
                if (k == warmFrames) log.Start();
                const auto frame = Frame(k);
                sentUs[k].store(NowUs(), std::memory_order_release);
                if (::write(baseline.master(), frame.data(), frame.size()) <= 0) break;
            }
            log.Stop();
        }
    }
    log.Report(baselineFigures);
    state.counters["median_us"] = baselineFigures.medianUs;
    state.counters["p99_us"] = baselineFigures.p99Us;
}
BENCHMARK(BM_BaselineLatencyAt1000PerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintSummary() {
    const Figures& p = pathFigures;
    const Figures& b = baselineFigures;
    const Figures& r = pacedBaselineFigures;
    std::printf("\n%-34s %12s %15s %13s %11s\n", "", "records/s", "CPU us/record", "latency p50", "p99 (us)");
    std::printf("%-34s %12.0f %15.2f %13.1f %11.1f\n", "whole path", p.recordsPerSecond, p.cpuUsPerRecord, p.medianUs,
                p.p99Us);
    std::printf("%-34s %12.0f %15.3f %13.1f %11.1f\n", "baseline: pty to socket", b.recordsPerSecond, b.cpuUsPerRecord,
                b.medianUs, b.p99Us);
    std::printf("%-34s %12.0f %15.3f\n", "baseline at the whole path's rate", r.recordsPerSecond, r.cpuUsPerRecord);
    std::printf("%-34s %12.3f %15.1f %13s %11.1f\n", "path / baseline (p99: path - base)",
                p.recordsPerSecond / b.recordsPerSecond, p.cpuUsPerRecord / b.cpuUsPerRecord, "", p.p99Us - b.p99Us);
    std::printf("%-34s %12s %15.1f\n", "path / baseline at the same rate", "", p.cpuUsPerRecord / r.cpuUsPerRecord);
    std::printf(
        "goals: at least 25000 records/s; CPU per record within 20 times the baseline's; "
        "p99 added under 2000 us\n");
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average during the run: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
