#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bled112sim {

// The dongle's end of a pseudo-terminal. The host opens the slave path as its serial port; the
// slave is left in raw mode so bytes pass unchanged. The simulator does not keep the slave open
// itself (an exclusive open by the host would otherwise outlive the host's close), so it learns
// of the host opening and closing the port through an inotify watch on the slave.
class PtyPort {
public:
    // With a link path, a symbolic link there names the slave and is what path() returns.
    explicit PtyPort(std::string link_path = {});
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    const std::string& path() const { return link_path_.empty() ? slave_path_ : link_path_; }
    int master() const { return master_; }
    int watch() const { return watch_; }

    // True while some process has the slave open.
    bool HostAttached() const;
    void DrainWatch();
    // Bytes read or written; 0 when nothing could move now; -1 when the host is gone.
    ssize_t Read(std::span<uint8_t> into);
    ssize_t Write(std::span<const uint8_t> bytes);
    // Drops what was written but not yet read by the host.
    void Discard();

private:
    int master_ = -1;
    int watch_ = -1;
    std::string slave_path_;
    std::string link_path_;
};

}  // namespace bled112sim
