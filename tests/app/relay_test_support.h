/*
 * Provides helpers shared by the relay tests. TraceLog collects trace lines from any thread and
 * lets a test wait until a line has appeared a given number of times. Client is a blocking UNIX
 * stream socket client that reads whole records, waiting on each read for the shared kDeadline.
 */
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/packet.h"
#include "app/trace.h"
#include "tests/support/deadline.h"

namespace vondrel::testing_support {

using Record = std::array<std::uint8_t, Packet::kRecordSize>;
using testsupport::kDeadline;

// Trace lines of the component under test, which a test can wait for.
class TraceLog {
public:
    // The sink captures this, so the TraceLog must outlive everything that holds the sink. Each
    // line wakes any WaitFor.
    TraceSink Sink() {
        return [this](std::string_view line) {
            std::lock_guard guard(lock_);
            lines_.emplace_back(line);
            changed_.notify_all();
        };
    }
    // Counts exact matches only and returns false if the deadline passes before there are enough.
    bool WaitFor(std::string_view line, std::size_t times = 1) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kDeadline, [&] { return CountLocked(line) >= times; });
    }
    std::size_t Count(std::string_view line) {
        std::lock_guard guard(lock_);
        return CountLocked(line);
    }

private:
    std::size_t CountLocked(std::string_view line) const {
        std::size_t count = 0;
        for (const std::string& l : lines_)
            count += l == line;
        return count;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// The reading end, as the other local program opens it.
class Client {
public:
    // A path longer than sun_path minus one byte is cut, and the zero-initialised address keeps
    // the terminator. If connect fails, connected_ stays false and the descriptor is still closed
    // by the destructor.
    explicit Client(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.native().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // False on end of stream or when nothing comes before the deadline.
    bool Read(Record& record) {
        std::size_t got = 0;
        // A stream may deliver a record in pieces, so reading goes on until all bytes have come.
        // Each piece gets its own full deadline.
        while (got < record.size()) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) != 1) return false;
            const ssize_t n = ::read(fd_, record.data() + got, record.size() - got);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // True when the other end closes the connection before the deadline.
    bool ClosedByPeer() {
        pollfd pfd{fd_, POLLIN, 0};
        std::uint8_t byte;
        // Readable followed by a zero-byte read means end of stream. Readable with a data byte, or
        // no event before the deadline, gives false.
        return ::poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) == 1 &&
               ::read(fd_, &byte, 1) == 0;
    }

private:
    int fd_;
    bool connected_ = false;
};

}  // namespace vondrel::testing_support
