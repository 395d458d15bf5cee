/*
 * Queries a remote device's SDP server over L2CAP with ServiceSearchAttributeRequest PDUs. Open
 * connects within the caller's deadline and keeps that deadline and the stop descriptor, which
 * every later send and receive wait honours; Search needs a successful Open first. Search builds
 * one request per continuation state and passes it through Exchange. It appends each response's
 * attribute-list bytes to one buffer and, once no continuation remains, splits that buffer into
 * one blob per record.
 */
#include "drivers/system/sdp_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "drivers/system/socket_errors.h"
#include "drivers/system/socket_result_codes.h"
#include "drivers/system/socket_wait.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

constexpr std::uint16_t kSdpPsm = 1;
constexpr std::uint8_t kErrorResponse = 0x01;
constexpr std::uint8_t kSearchAttributeRequest = 0x06;
constexpr std::uint8_t kSearchAttributeResponse = 0x07;
constexpr std::size_t kMaxContinuation = 16;
// A device that keeps answering "more" is cut off here.
constexpr std::size_t kMaxListBytes = 1 << 20;
// Room for the 5-byte PDU header plus the largest parameter length a 16-bit field can state.
constexpr std::size_t kMaxPdu = 0x10000 + 5;

void PutBe16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Reads `width` bytes big-endian; callers pass 1, 2 or 4.
std::uint32_t Be(const std::uint8_t* bytes, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < width; ++k)
        value = (value << 8) | bytes[k];
    return value;
}

// A UUID of the base range goes out in 16 or 32 bits, as devices match those best.
void PutUuid(std::vector<std::uint8_t>& out, const zorCommon::zorGuid& uuid) {
    const zorCommon::zorGuid base{0, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    // Only Data1 differs from the Bluetooth base UUID, so only Data1 is sent: a 16-bit UUID
    // element (0x19) when it fits, else a 32-bit one (0x1A), in each case inside a sequence
    // holding that one UUID.
    if (uuid.Data2 == base.Data2 && uuid.Data3 == base.Data3 && uuid.Data4 == base.Data4) {
        if (uuid.Data1 <= 0xFFFF) {
            out.insert(out.end(), {0x35, 0x03, 0x19});
            PutBe16(out, uuid.Data1);
        } else {
            out.insert(out.end(), {0x35, 0x05, 0x1A});
            PutBe16(out, uuid.Data1 >> 16);
            PutBe16(out, uuid.Data1);
        }
        return;
    }
    // Otherwise the full 128 bits go out, big-endian, in field order.
    out.insert(out.end(), {0x35, 0x11, 0x1C});
    PutBe16(out, uuid.Data1 >> 16);
    PutBe16(out, uuid.Data1);
    PutBe16(out, uuid.Data2);
    PutBe16(out, uuid.Data3);
    out.insert(out.end(), uuid.Data4.begin(), uuid.Data4.end());
}

// The header length and the content length of the sequence at `at`; nothing for another element
// or one that runs past `size`.
bool SequenceAt(const std::uint8_t* bytes, std::size_t at, std::size_t size, std::size_t& header, std::size_t& length) {
    const std::uint8_t descriptor = bytes[at];
    // These are the sequence descriptors with a 1-, 2- or 4-byte length (size index 5, 6, 7); any
    // other byte is not a sequence.
    const std::size_t width = descriptor == 0x35 ? 1 : descriptor == 0x36 ? 2 : descriptor == 0x37 ? 4 : 0;
    // The length bytes must lie before `size`. This also needs `at` below `size`, which both calls
    // in SplitRecords keep.
    if (width == 0 || width >= size - at) return false;
    header = 1 + width;
    length = Be(bytes + at + 1, width);
    // Example: 0x35 0x0A at offset 0 with size 20 gives header 2 and length 10, accepted since 10
    // ≤ 18.
    return length <= size - at - header;
}

// The records of an attribute lists sequence, each one blob; those before a malformed one.
void SplitRecords(const std::vector<std::uint8_t>& lists, std::vector<std::vector<std::uint8_t>>& records) {
    std::size_t header = 0;
    std::size_t length = 0;
    if (lists.empty() || !SequenceAt(lists.data(), 0, lists.size(), header, length)) return;
    // Bytes after the outer sequence are ignored. Each record must fit inside the outer sequence,
    // since `end` bounds the inner checks.
    const std::size_t end = header + length;
    for (std::size_t at = header; at < end;) {
        std::size_t recordHeader = 0;
        std::size_t recordLength = 0;
        if (!SequenceAt(lists.data(), at, end, recordHeader, recordLength)) return;
        const std::size_t recordEnd = at + recordHeader + recordLength;
        // The blob keeps the record's own sequence header.
        records.emplace_back(lists.begin() + static_cast<std::ptrdiff_t>(at),
                             lists.begin() + static_cast<std::ptrdiff_t>(recordEnd));
        at = recordEnd;
    }
}

// A nonzero code ends the caller's loop; ZOR_ERR_SUCCESS lets it retry the socket call.
std::int32_t WaitCode(zorSocketWait wait) {
    switch (wait) {
    case zorSocketWait::Ready:
        return ZOR_ERR_SUCCESS;
    case zorSocketWait::Stopped:
        return ZOR_ERR_LINK_STOPPED;
    case zorSocketWait::TimedOut:
        return ZOR_ERR_TIMEOUT;
    case zorSocketWait::Failed:
        break;
    }
    return ZOR_ERR_SOCKET_WAIT;
}

}  // namespace

CzorSdpClient::~CzorSdpClient() {
    if (fd_ >= 0) close(fd_);
}

std::int32_t CzorSdpClient::Open(std::chrono::steady_clock::time_point deadline, int stopFd) {
    deadline_ = deadline;
    stopFd_ = stopFd;
    fd_ = sockets_.L2capSocket();
    if (fd_ < 0) return ZOR_ERR_SOCKET_CREATE;
    // The connect's result is taken as 0 or a negative errno; FinishConnect waits out one still in
    // progress.
    const int result = FinishConnect(fd_, sockets_.ConnectL2cap(fd_, address_, kSdpPsm), stopFd, deadline);
    // A stop comes back as -EINTR and is reported apart from other errors; TranslateSocketErrno
    // turns 0 into success.
    if (result == -EINTR) return ZOR_ERR_LINK_STOPPED;
    return TranslateSocketErrno(result);
}

std::int32_t CzorSdpClient::Exchange(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& response) {
    for (;;) {
        // The whole request goes in one send. A failed try is retried after waiting for room,
        // within the deadline.
        if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) >= 0) break;
        if (errno != EAGAIN && errno != EINTR) return TranslateSocketErrno(errno);
        if (const auto code = WaitCode(WaitForSocket(fd_, POLLOUT, stopFd_, deadline_))) return code;
    }
    // Each recv takes one whole response PDU; the buffer is sized for the largest and then cut to
    // what arrived.
    response.resize(kMaxPdu);
    for (;;) {
        const ssize_t n = recv(fd_, response.data(), response.size(), 0);
        if (n > 0) {
            response.resize(static_cast<std::size_t>(n));
            return ZOR_ERR_SUCCESS;
        }
        if (n == 0) return ZOR_ERR_CONNECTION_CLOSED;
        if (errno != EAGAIN && errno != EINTR) return TranslateSocketErrno(errno);
        if (const auto code = WaitCode(WaitForSocket(fd_, POLLIN, stopFd_, deadline_))) return code;
    }
}

std::int32_t CzorSdpClient::Search(const zorCommon::zorGuid& uuid, std::vector<std::vector<std::uint8_t>>& records,
                                   std::uint16_t maxAttributeBytes) {
    records.clear();
    std::vector<std::uint8_t> lists;
    std::vector<std::uint8_t> continuation;
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> response;
    do {
        // Each PDU gets a fresh transaction ID, wrapping at 16 bits, and the response must echo
        // it.
        const std::uint16_t transaction = ++transaction_;
        request = {kSearchAttributeRequest};
        PutBe16(request, transaction);
        // The parameter length is a placeholder until the request is complete.
        PutBe16(request, 0);
        PutUuid(request, uuid);
        PutBe16(request, maxAttributeBytes);
        // Every attribute: the range 0x0000 to 0xFFFF.
        request.insert(request.end(), {0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF});
        // The continuation state is a length byte followed by the bytes the previous response
        // returned; it is empty on the first request.
        request.push_back(static_cast<std::uint8_t>(continuation.size()));
        request.insert(request.end(), continuation.begin(), continuation.end());
        // Example: a 5-byte header, a 5-byte pattern for a 16-bit UUID, the 2-byte maximum, the
        // 7-byte ID list and a 1-byte empty state make 20 bytes, so 15 parameter bytes.
        const std::size_t parameters = request.size() - 5;
        request[3] = static_cast<std::uint8_t>(parameters >> 8);
        request[4] = static_cast<std::uint8_t>(parameters);

        if (const auto code = Exchange(request, response)) return code;
        // The header must echo this transaction and state exactly the number of bytes received
        // after it.
        if (response.size() < 5 || Be(&response[1], 2) != transaction || Be(&response[3], 2) != response.size() - 5)
            return ZOR_ERR_UNEXPECTED;
        // An SDP error response ends the search; records stays empty, since it is filled only at
        // the end.
        if (response[0] == kErrorResponse) return ZOR_ERR_UNEXPECTED;
        if (response[0] != kSearchAttributeResponse || response.size() < 8) return ZOR_ERR_UNEXPECTED;
        const std::size_t count = Be(&response[5], 2);
        // Keeps the continuation length byte at 7 + count inside the response.
        if (count > response.size() - 8) return ZOR_ERR_UNEXPECTED;
        const std::size_t stateAt = 7 + count;
        const std::size_t stateSize = response[stateAt];
        // The continuation state must end the PDU exactly. Example: a 20-byte response with count
        // 10 puts the state length at offset 17, and that byte must read 2.
        if (stateSize > kMaxContinuation || stateAt + 1 + stateSize != response.size()) return ZOR_ERR_UNEXPECTED;
        // Caps the bytes gathered across all continuations.
        if (lists.size() + count > kMaxListBytes) return ZOR_ERR_UNEXPECTED;
        // Pieces are joined raw, because a continued response may split an element anywhere, so
        // parsing waits for the whole.
        lists.insert(lists.end(), response.begin() + 7, response.begin() + static_cast<std::ptrdiff_t>(stateAt));
        continuation.assign(response.begin() + static_cast<std::ptrdiff_t>(stateAt) + 1, response.end());
    } while (!continuation.empty());
    // A record that fails to parse is dropped along with those after it, yet the search still
    // reports success.
    SplitRecords(lists, records);
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
