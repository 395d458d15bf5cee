#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/e2e/counting_records.h"
#include "tests/support/wait.h"

namespace vondrel {

// The other local program, on a thread of its own: connects to the relay's socket once it is
// there and checks every record it reads.
class RecordReader {
public:
    RecordReader(std::filesystem::path path, std::size_t notifySize)
        : path_(std::move(path)), records_(notifySize), thread_([this] { Run(); }) {}
    ~RecordReader() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    std::uint64_t count() {
        std::lock_guard guard(lock_);
        return records_.count();
    }
    CountingRecords records() {
        std::lock_guard guard(lock_);
        return records_;
    }

private:
    void Run() {
        // Nothing announces the socket, so the reader tries until the relay has made it.
        if (!testsupport::WaitUntil([this] { return stop_ || Connect(); }) || stop_) return;
        Record record{};
        std::size_t got = 0;
        while (!stop_) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 50) != 1) continue;
            const ssize_t n = ::read(fd_, record.data() + got, record.size() - got);
            if (n <= 0) return;
            got += static_cast<std::size_t>(n);
            if (got < record.size()) continue;
            got = 0;
            std::lock_guard guard(lock_);
            records_.Take(record);
        }
    }

    bool Connect() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path_.native().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return true;
        ::close(fd_);
        fd_ = -1;
        return false;
    }

    const std::filesystem::path path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    CountingRecords records_;
    std::thread thread_;
};

}  // namespace vondrel
