#pragma once

// The pieces both end-to-end benchmarks run: the program connected to a simulated R37 in a process
// of its own, with a reader on the program's socket, and the baseline that only copies the same
// bytes from a pseudo-terminal to a Unix socket.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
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
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "app/vondrel_dlg.h"
#include "bench/support/process_cpu.h"
#include "bench/support/sim_process.h"
#include "platform/message_pump.h"

namespace bench {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline constexpr std::uint64_t kR37Address = 0x00A050000037;  // the simulator's R37
inline constexpr std::size_t kNotifySize = 20;
inline constexpr std::size_t kRecordSize = 62;
// One attclient attribute_value event as the dongle sends it: 4 header bytes, connection,
// handle, type, length and the value.
inline constexpr std::size_t kFrameSize = 4 + 5 + kNotifySize;
inline constexpr std::size_t kSequenceOffsetInFrame = 9;

inline double ThreadCpuSeconds(std::thread& thread) {
    clockid_t clock;
    timespec now{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0) return 0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The simulator's counting pattern starts with the notification's sequence number.
inline std::uint32_t Sequence(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The simulated dongle with an R37 sending `rate` data notifications a second, and battery and
// charging ones at `statusRate`; its port goes into VONDREL_BLED112_PORTS.
class Simulator : public SimProcess {
public:
    explicit Simulator(const char* rate, const char* statusRate = "1")
        : SimProcess(BLED112_SIM_PROGRAM,
                     {"--models", "r37", "--rate", rate, "--status-rate", statusRate, "--size", "20"},
                     "VONDREL_BLED112_PORTS") {}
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
              tid_.store(::gettid(), std::memory_order_release);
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
    // The reader's kernel thread id, once it runs.
    pid_t tid() const { return tid_.load(std::memory_order_acquire); }

private:
    int fd_;
    std::atomic<pid_t> tid_{0};
    std::thread thread_;
};

inline bool PumpUntil(const std::function<bool()>& done, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        platform::PumpMessagesFor(5);
    }
    return true;
}

inline int ConnectTo(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.native().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 ? fd : (::close(fd), -1);
}

// The program connected to a simulator's R37, with a reader on its socket. The calling thread is
// the program's owner thread and must pump its messages.
class WholePath {
public:
    // Over the simulated dongle.
    WholePath(const char* rate, std::function<void(const std::uint8_t*)> onRecord, const char* statusRate = "1")
        : WholePath(std::make_unique<Simulator>(rate, statusRate), std::move(onRecord)) {}
    // Over a simulator already running, which the program finds through the environment.
    WholePath(std::unique_ptr<SimProcess> simulator, std::function<void(const std::uint8_t*)> onRecord)
        : simulator_(std::move(simulator)),
          dlg_(view_, vondrel::ControllerSetup{
                          dir_.path() / "state", dir_.path() / "RawData_pipe", {}, [](std::string_view) {}}) {
        dlg_.OnInitDialog();
        dlg_.Register(vondrel::Registration{kR37Address, "MorvasetR37"});
        int fd = -1;
        if (!PumpUntil([&] { return (fd = ConnectTo(dir_.path() / "RawData_pipe")) >= 0; }, milliseconds(5000))) {
            std::abort();
        }
        reader_.emplace(fd, kRecordSize, std::move(onRecord));
        dlg_.OnConnectClicked();
        ready_ = PumpUntil([&] { return dlg_.linkReady() || dlg_.connectEnabled(); }, milliseconds(15000)) &&
                 dlg_.linkReady();
    }
    ~WholePath() { dlg_.CloseLink(); }
    bool ready() const { return ready_; }
    StreamReader& reader() { return *reader_; }

private:
    std::unique_ptr<SimProcess> simulator_;
    BenchDir dir_;
    NullView view_;
    vondrel::CVondrelDlg dlg_;
    std::optional<StreamReader> reader_;
    bool ready_ = false;
};

// A writer on the terminal's master side, a copier from its other side into a socket pair, and a
// reader on the far end of the pair.
class Baseline {
public:
    explicit Baseline(std::function<void(const std::uint8_t*)> onFrame) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[64];
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0)
            std::abort();
        terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        ::tcgetattr(terminal_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(terminal_, TCSANOW, &raw);
        int pair[2];
        if (terminal_ < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        socket_ = pair[0];
        copier_ = std::thread([this] {
            copierTid_.store(::gettid(), std::memory_order_release);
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
    double CopierCpuSeconds() { return ThreadCpuSeconds(copier_); }
    pid_t copierTid() const { return copierTid_.load(std::memory_order_acquire); }

private:
    int master_ = -1;
    int terminal_ = -1;
    int socket_ = -1;
    std::atomic<pid_t> copierTid_{0};
    std::thread copier_;
    std::optional<StreamReader> reader_;
};

// One attribute_value event of the data characteristic carrying sequence number `sequence`.
inline std::array<std::uint8_t, kFrameSize> Frame(std::uint32_t sequence) {
    std::array<std::uint8_t, kFrameSize> frame{0x80, 0x19, 0x04, 0x05, 0x00, 0x1A, 0x00, 0x01, kNotifySize};
    for (std::size_t i = 0; i < kNotifySize; ++i) {
        frame[kSequenceOffsetInFrame + i] = static_cast<std::uint8_t>(i < 4 ? sequence >> (8 * i) : sequence + i);
    }
    return frame;
}

}  // namespace bench
