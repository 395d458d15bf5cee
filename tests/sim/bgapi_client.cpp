/*
 * Implements a host-side BGAPI client over a raw, non-blocking serial device. Send frames a 4-byte
 * header plus payload, and SendRaw writes it, polling for room when a write fails. Read pulls
 * bytes into buffer_ through Fill until a whole packet is present. Command and Event sort the
 * incoming packets, parking the ones they are not after in kept_ so the other call can find them
 * later. Le16, Address and Join build parameter bytes least significant first.
 */
#include "tests/sim/bgapi_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

BgapiClient::BgapiClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    termios settings{};
    tcgetattr(fd_, &settings);
    // Raw mode turns off line editing and character translation, so binary packets pass through
    // unchanged.
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
}

BgapiClient::~BgapiClient() {
    close(fd_);
}

void BgapiClient::Send(uint16_t id, const std::vector<uint8_t>& parameters) {
    // Byte 0 holds bits 8-10 of the payload length, with the event bit 0x80 left clear. Byte 1
    // holds the low eight bits, and bytes 2-3 hold the id, high byte first. For example, 300 bytes
    // with id 0x0601 give 01 2C 06 01.
    std::vector<uint8_t> packet = {static_cast<uint8_t>((parameters.size() >> 8) & 7),
                                   static_cast<uint8_t>(parameters.size()), static_cast<uint8_t>(id >> 8),
                                   static_cast<uint8_t>(id)};
    packet.insert(packet.end(), parameters.begin(), parameters.end());
    SendRaw(packet);
}

void BgapiClient::SendRaw(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd_, bytes.data(), bytes.size());
        // A failed write, including one refused because the non-blocking port is full, waits up to
        // 2 s for room. A time-out, a poll error or a hang-up throws; otherwise the write is
        // retried.
        if (written < 0) {
            pollfd fd{fd_, POLLOUT, 0};
            if (poll(&fd, 1, 2000) <= 0 || (fd.revents & (POLLHUP | POLLERR))) throw std::runtime_error("write failed");
            continue;
        }
        // A partial write advances the span, so only the rest is sent on the next pass.
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
}

bool BgapiClient::Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now()).count();
    pollfd fd{fd_, POLLIN, 0};
    // A deadline already passed returns false without polling or reading.
    if (left < 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
    uint8_t chunk[4096];
    const ssize_t count = read(fd_, chunk, sizeof chunk);
    // A read that returns zero or fails after poll reported input marks the port closed, which
    // ends every later Read.
    if (count <= 0) {
        closed_ = true;
        return false;
    }
    // Recording each read size lets tests see how the sender's bytes were split or merged into
    // reads.
    read_sizes_.push_back(static_cast<size_t>(count));
    buffer_.insert(buffer_.end(), chunk, chunk + count);
    return true;
}

std::optional<BgapiPacket> BgapiClient::Read(Ms timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (buffer_.size() >= 4) {
            // The length uses the low three bits of byte 0 and all of byte 1, matching Send. For
            // example, 00 0C means a 12-byte payload, so 16 bytes must be buffered.
            const size_t length = ((buffer_[0] & 7u) << 8) | buffer_[1];
            if (buffer_.size() >= 4 + length) {
                BgapiPacket packet{(buffer_[0] & 0x80) != 0,
                                   static_cast<uint16_t>((buffer_[2] << 8) | buffer_[3]),
                                   {buffer_.begin() + 4, buffer_.begin() + 4 + static_cast<std::ptrdiff_t>(length)}};
                // Only the parsed packet is removed, so the bytes of a following packet stay for
                // the next call.
                buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + static_cast<std::ptrdiff_t>(length));
                return packet;
            }
        }
        // Fill adds at most one chunk per pass, so the loop parses again until a packet is
        // complete, the deadline passes or the port closes.
        if (closed_ || !Fill(deadline)) return std::nullopt;
    }
}

std::optional<BgapiPacket> BgapiClient::Command(uint16_t id, const std::vector<uint8_t>& parameters, Ms timeout) {
    Send(id, parameters);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        // Clamping at zero still lets Read hand back a packet already buffered once the deadline
        // has passed.
        auto packet = Read(std::max(left, Ms(0)));
        if (!packet) return std::nullopt;
        // Events and responses to other ids are parked in kept_; a response already parked there
        // is not searched for.
        if (!packet->event && packet->id == id) return packet;
        kept_.push_back(std::move(*packet));
    }
}

std::optional<BgapiPacket> BgapiClient::Event(uint16_t id, Ms timeout,
                                              const std::function<bool(const BgapiPacket&)>& match) {
    const auto fits = [&](const BgapiPacket& p) { return p.event && p.id == id && (!match || match(p)); };
    // kept_ is searched oldest first. The function returns right after erase, so the invalidated
    // iterator is never used again.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (fits(*it)) {
            BgapiPacket packet = std::move(*it);
            kept_.erase(it);
            return packet;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        auto packet = Read(std::max(left, Ms(0)));
        if (!packet) return std::nullopt;
        if (fits(*packet)) return packet;
        kept_.push_back(std::move(*packet));
    }
}

std::vector<uint8_t> Le16(uint16_t value) {
    // Low byte first: 0x1234 gives 34 12.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// Takes the lowest six bytes of address, least significant first; higher bits are dropped.
std::vector<uint8_t> Address(uint64_t address) {
    std::vector<uint8_t> bytes;
    bytes.reserve(6);
    for (int i = 0; i < 6; ++i)
        bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
    return bytes;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}
