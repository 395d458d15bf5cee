#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zorCommunication {
class CzorCustomConnection;
}

namespace zorBluetooth {

// The serial port the SDK hands an RFCOMM link to. The SDK numbers its ports as the platform it
// came from does (COM1, COM2, ...); here port n is the device "COM<n>" in the folder that
// VONDREL_BLUESOLEIL_PORT_DIR names, /dev when it names none.
class CzorBlueSoleilSerialPort {
public:
    static constexpr std::uint32_t kDefaultBufferSize = 4096;

    CzorBlueSoleilSerialPort() = default;
    ~CzorBlueSoleilSerialPort() { Close(); }
    CzorBlueSoleilSerialPort(const CzorBlueSoleilSerialPort&) = delete;
    CzorBlueSoleilSerialPort& operator=(const CzorBlueSoleilSerialPort&) = delete;

    static std::string PortPath(std::uint8_t port);

    // Opens the port raw, for this process alone; ZOR_ERR_BLUESOLEIL_SERIAL_PORT_OPEN when it
    // cannot be.
    std::int32_t Open(std::uint8_t port);
    // Once no reader is left: closes the port after the senders still waiting have given up.
    void Close();
    bool IsOpen() const noexcept { return fd_ >= 0; }

    // The descriptor that polls readable once the link is being ended; a sender waiting for room
    // gives up then.
    void SetTerminate(int terminateFd) noexcept { terminateFd_.store(terminateFd, std::memory_order_release); }

    // The reading thread: posts what arrives to `connection` until the link ends. 0 once
    // terminated; ZOR_ERR_CONNECTION_CLOSED once `disconnectFd` polls readable (the SDK's link
    // went); ZOR_ERR_CONNECTION_BROKEN when the port failed.
    std::int32_t Pump(std::vector<std::uint8_t>& buffer, zorCommunication::CzorCustomConnection& connection,
                      int disconnectFd);

    // Sends all of it unless the link ends first; `sent` is what went out.
    std::int32_t Write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent);

    // A terminal has no buffer sizes to set: the receive size is the reader's chunk, the send size
    // is kept for the asking.
    std::uint32_t ReceiveBufferSize() const noexcept { return receiveSize_.load(); }
    void SetReceiveBufferSize(std::uint32_t size) noexcept { receiveSize_.store(size); }
    std::uint32_t SendBufferSize() const noexcept { return sendSize_.load(); }
    void SetSendBufferSize(std::uint32_t size) noexcept { sendSize_.store(size); }

private:
    int fd_ = -1;
    std::atomic<int> terminateFd_{-1};
    // One sender at a time; Close takes it to keep the descriptor from going under a sender.
    std::mutex sendLock_;
    std::atomic<std::uint32_t> receiveSize_{kDefaultBufferSize};
    std::atomic<std::uint32_t> sendSize_{kDefaultBufferSize};
};

}  // namespace zorBluetooth
