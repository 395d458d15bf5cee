#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/bluez-sim/sdp_server.h"

namespace bluezsim {

// A classic device behind the driver's socket seam: in `folder` it serves SDP on
// ADDRESS-l2cap-1 and echoes every byte on its RFCOMM channels ADDRESS-rfcomm-N. Channel 3 is a
// serial port service and channel 5 a service of its own 128-bit UUID; both records carry long
// descriptions, so that a search of every record needs continuation states at any maximum byte
// count below 1000. Channel 9 takes no connection: its queue is full and nobody accepts.
//
// It runs on a thread of its own; every method may be called from any thread and returns once
// done.
class ClassicDevice {
public:
    static constexpr uint64_t kAddress = 0x00A0500000C1;
    static constexpr uint8_t kSerialPortChannel = 3;
    static constexpr uint8_t kDataChannel = 5;
    static constexpr uint8_t kSilentChannel = 9;
    static constexpr uint32_t kSerialPortHandle = 0x00010001;
    static constexpr uint32_t kDataHandle = 0x00010002;
    // The second service's class, 5A0E1C00-6B7A-4C3E-9A55-00A0500000C1.
    static const std::array<uint8_t, 16> kDataClass;

    // Throws when the folder's sockets cannot be made.
    explicit ClassicDevice(std::string folder, uint64_t address = kAddress);
    ~ClassicDevice();
    ClassicDevice(const ClassicDevice&) = delete;
    ClassicDevice& operator=(const ClassicDevice&) = delete;

    // Every RFCOMM link ends in order: what the device has read is echoed, then it closes.
    void HangUp();
    // The links stop reading: what the other side sends stays unread.
    void Hold();
    // Every RFCOMM link is cut; what the device had not read yet is thrown away, which the other
    // side sees as a reset.
    void Cut();

    size_t Links();
    // SDP requests answered since the start.
    size_t SdpRequests();

private:
    struct Link {
        bool sdp = false;
        bool held = false;
        std::vector<uint8_t> pending;  // echo still to send
    };

    void Do(std::function<void()> work);
    void Loop();
    void Accept(int listener, bool sdp);
    void Serve(int fd, Link& link);
    void Drop(int fd);

    std::string folder_;
    std::vector<std::string> paths_;
    std::vector<SdpRecord> records_;
    int wake_fd_ = -1;
    int sdp_listener_ = -1;
    std::vector<int> rfcomm_listeners_;
    int silent_listener_ = -1;
    int silent_filler_ = -1;
    std::map<int, Link> links_;  // simulator thread
    size_t sdp_requests_ = 0;    // simulator thread
    bool stopping_ = false;      // simulator thread

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace bluezsim
