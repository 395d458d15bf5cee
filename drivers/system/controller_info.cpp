/*
 * Asks the kernel's Bluetooth management control channel for one controller's information and
 * reads its HCI version and manufacturer from the reply. ReadControllerInfo opens a non-blocking
 * raw socket bound to no device on the control channel and sends a read-info command. It then
 * polls until a deadline, passing each packet to ParseControllerInfoAnswer to be judged unrelated,
 * refused or answered. Socket closes the descriptor on every return.
 */
#include "drivers/system/controller_info.h"

#include <array>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorBluetooth {
namespace {

// The kernel's public interface (linux/bluetooth/hci.h, mgmt.h), without the development headers.
constexpr int kBtProtoHci = 1;
constexpr std::uint16_t kHciDevNone = 0xFFFF;
constexpr std::uint16_t kHciChannelControl = 3;
// Family, then device index, then channel, in the order the bind call hands to the kernel.
struct SockaddrHci {
    sa_family_t Family;
    std::uint16_t Dev;
    std::uint16_t Channel;
};

constexpr std::uint16_t kOpReadInfo = 0x0004;
constexpr std::uint16_t kEvCommandComplete = 0x0001;
constexpr std::uint16_t kEvCommandStatus = 0x0002;
constexpr std::size_t kHeaderSize = 6;  // event, controller index, parameter length
// Command opcode and status, then address (6), HCI version, manufacturer.
constexpr std::size_t kVersionAt = kHeaderSize + 3 + 6;
// With kHeaderSize 6, the version sits at byte 15 and the little-endian manufacturer at bytes 16
// and 17. A full answer therefore needs at least 18 bytes.
constexpr std::size_t kInfoMinimum = kVersionAt + 3;

// Little-endian: the bytes 0x04, 0x00 give 0x0004.
std::uint16_t Le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

zorControllerInfoAnswer ParseControllerInfoAnswer(std::span<const std::uint8_t> packet, std::uint16_t index) {
    // Fewer than nine bytes cannot hold the header, opcode and status, so such a packet counts as
    // unrelated rather than refused.
    if (packet.size() < kHeaderSize + 3) return {};
    const std::uint16_t event = Le16(&packet[0]);
    if (Le16(&packet[2]) != index || Le16(&packet[kHeaderSize]) != kOpReadInfo) return {};
    if (event != kEvCommandComplete && event != kEvCommandStatus) return {};
    const std::uint8_t status = packet[kHeaderSize + 2];
    if (event == kEvCommandStatus || status != 0 || packet.size() < kInfoMinimum ||
        Le16(&packet[4]) + kHeaderSize > packet.size()) {
        return {zorControllerInfoAnswer::Refused, {}};
    }
    return {zorControllerInfoAnswer::Answered, {packet[kVersionAt], Le16(&packet[kVersionAt + 1])}};
}

std::optional<zorControllerInfo> ReadControllerInfo(std::uint16_t index, std::chrono::milliseconds limit) {
    const Socket socket(::socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, kBtProtoHci));
    if (socket.fd() < 0) return std::nullopt;
    const SockaddrHci address{AF_BLUETOOTH, kHciDevNone, kHciChannelControl};
    if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return std::nullopt;
    // Opcode, controller index and a parameter length of zero, each little-endian.
    const std::array<std::uint8_t, kHeaderSize> command{kOpReadInfo & 0xFF,
                                                        kOpReadInfo >> 8,
                                                        static_cast<std::uint8_t>(index),
                                                        static_cast<std::uint8_t>(index >> 8),
                                                        0,
                                                        0};
    if (::send(socket.fd(), command.data(), command.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(command.size()))
        return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::array<std::uint8_t, 512> packet;  // the answer is 286 bytes
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is recomputed each pass, so interrupted polls and unrelated packets cannot
        // stretch the wait past `limit`.
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{socket.fd(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR) return std::nullopt;
        // EINTR and a timed-out poll both loop back, and the deadline check then ends a timed-out
        // wait.
        if (polled <= 0) continue;
        const ssize_t got = ::recv(socket.fd(), packet.data(), packet.size(), 0);
        if (got < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
        if (got <= 0) continue;
        const zorControllerInfoAnswer answer =
            ParseControllerInfoAnswer(std::span(packet.data(), static_cast<std::size_t>(got)), index);
        if (answer.What == zorControllerInfoAnswer::Answered) return answer.Info;
        if (answer.What == zorControllerInfoAnswer::Refused) return std::nullopt;
    }
}

}  // namespace zorBluetooth
