#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A minimal BGAPI host for talking to the simulator over its pseudo-terminal.
struct BgapiPacket {
    bool event = false;
    uint16_t id = 0;
    std::vector<uint8_t> payload;

    uint16_t U16(size_t at) const { return static_cast<uint16_t>(payload.at(at) | (payload.at(at + 1) << 8)); }
};

class BgapiClient {
public:
    using Ms = std::chrono::milliseconds;

    explicit BgapiClient(const std::string& path);
    ~BgapiClient();
    BgapiClient(const BgapiClient&) = delete;
    BgapiClient& operator=(const BgapiClient&) = delete;

    void Send(uint16_t id, const std::vector<uint8_t>& parameters);
    void SendRaw(std::span<const uint8_t> bytes);
    // The next packet as it comes off the wire; none on time-out or when the port has gone.
    std::optional<BgapiPacket> Read(Ms timeout = Ms(2000));
    // Sends a command and returns its response; events seen meanwhile are kept for Event().
    std::optional<BgapiPacket> Command(uint16_t id, const std::vector<uint8_t>& parameters, Ms timeout = Ms(2000));
    // The first event with this id that matches, kept ones first; the others are kept.
    std::optional<BgapiPacket> Event(uint16_t id, Ms timeout = Ms(2000),
                                     const std::function<bool(const BgapiPacket&)>& match = {});
    // A response that arrives while waiting for an event is kept here.
    std::deque<BgapiPacket>& kept() { return kept_; }

    bool closed() const { return closed_; }
    // Sizes of the reads that returned data, in order.
    const std::vector<size_t>& read_sizes() const { return read_sizes_; }

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    std::deque<BgapiPacket> kept_;
    std::vector<size_t> read_sizes_;
    bool closed_ = false;
};

std::vector<uint8_t> Le16(uint16_t value);
std::vector<uint8_t> Address(uint64_t address);
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts);
