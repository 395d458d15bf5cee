#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorBluetooth {

// The dongle's serial device: raw 8N1 at 256000 baud with RTS/CTS, opened exclusively and under an
// advisory lock on the device node while open. Reads and writes wait on the device and on a stop
// descriptor, so Stop() ends them from any thread.
class CzorBled112SerialLine {
public:
    CzorBled112SerialLine() = default;
    CzorBled112SerialLine(const CzorBled112SerialLine&) = delete;
    CzorBled112SerialLine& operator=(const CzorBled112SerialLine&) = delete;
    ~CzorBled112SerialLine();

    // Opens and configures the device; a framework code, ZOR_ERR_BLED112_OPEN_DEVICE also while
    // another open holds the device. Settings that a pseudo-terminal cannot carry are skipped there.
    std::int32_t Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Waits for at least one byte: 0 with `count` set, or the reason the line ended:
    // ZOR_ERR_CONNECTION_CLOSED (end of data), ZOR_ERR_CONNECTION_BROKEN (read failed),
    // ZOR_ERR_BLED112_READ_STOPPED (stopped).
    std::int32_t Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& count);

    // Writes everything: 0, or ZOR_ERR_BLED112_WRITE when the write failed or the line was stopped.
    std::int32_t Write(const std::uint8_t* data, std::size_t length);

    // Ends every wait, now and later, until the line is opened again.
    void Stop();

    // Waits without reading until Resume, or Stop (false). A Resume that came first ends it at once.
    bool Pause();
    // Any thread, as long as the line object exists.
    void Resume();

private:
    std::int32_t Configure();

    enum class Wait { Input, Stopped, Failed };
    Wait WaitForInput();

    int fd_ = -1;
    int stopFd_ = -1;
    int resumeFd_ = -1;  // made by the first Open, kept until the line object goes
    // Reads wait here, edge-triggered: a terminal's poll waits for the driver to finish handing
    // over input when it finds none, which would put the reader to sleep a second time per packet.
    int inputWaitFd_ = -1;
    // The last read may have left bytes behind, for which no new edge comes.
    bool maybeMore_ = false;
    std::atomic<bool> stopped_{false};
};

}  // namespace zorBluetooth
