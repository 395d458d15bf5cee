/*
 * Opens and runs an RFCOMM client link on kernel Bluetooth sockets. ConnectProc finds the channel
 * by an SDP search when none was given, then connects, retrying under one deadline while the
 * terminate event's descriptor can stop any wait. Once connected, link_ holds the socket: Run
 * pumps incoming data through it, and the write, buffer and disconnect calls all go to link_.
 */
#include "drivers/system/system_rfcomm_client_connection.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "drivers/system/bluetooth_sockets.h"
#include "drivers/system/sdp_client.h"
#include "drivers/system/socket_errors.h"
#include "drivers/system/socket_result_codes.h"
#include "drivers/system/socket_wait.h"
#include "framework/bluetooth/sdp_parser.h"
#include "framework/bluetooth/sdp_service.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

using Clock = std::chrono::steady_clock;

// A device that takes no connection now is asked again after this long.
constexpr std::chrono::milliseconds kRetryPause{50};

}  // namespace

// Takes the first blob whose first record yields a nonzero channel; blobs are tried in the order
// the search returned them.
std::int32_t CzorSystemRfCommClientConnection::FindChannel(Clock::time_point deadline, int stopFd,
                                                           std::uint8_t& channel) {
    const CzorBluetoothSockets sockets = CzorBluetoothSockets::FromEnvironment();
    CzorSdpClient client(sockets, Address());
    std::vector<std::vector<std::uint8_t>> blobs;
    if (const std::int32_t result = client.Open(deadline, stopFd)) return result;
    if (const std::int32_t result = client.Search(Service(), blobs)) return result;
    for (const std::vector<std::uint8_t>& blob : blobs) {
        const std::vector<zorSdpServiceRecord> records = ParseSdpRecords(blob);
        const auto service = records.empty() ? std::nullopt : SdpRecordToService(records.front());
        if (service && service->Channel != 0) {
            channel = service->Channel;
            return ZOR_ERR_SUCCESS;
        }
    }
    return ZOR_ERR_SERVICE_NOT_FOUND;
}

std::int32_t CzorSystemRfCommClientConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    // Every wait below also watches this descriptor, so setting terminate cuts the connect short.
    const int stopFd = terminate.PollDescriptor();
    if (stopFd < 0) return ZOR_ERR_SOCKET_EVENT;
    // One deadline covers the SDP search and every connect attempt: with a 10000 ms timeout and a
    // search taking 3 s, the attempts share the 7 s left.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(Timeout());
    std::uint8_t channel = Channel();
    if (channel == 0) {
        if (const std::int32_t result = FindChannel(deadline, stopFd, channel)) return result;
    }
    const CzorBluetoothSockets sockets = CzorBluetoothSockets::FromEnvironment();
    for (;;) {
        // A fresh socket for each attempt, since a failed one is closed below.
        const int fd = sockets.RfcommSocket(Authentication(), Encryption());
        // -EPROTO from socket creation means the authentication or encryption option could not be
        // set.
        if (fd == -EPROTO) return ZOR_ERR_SOCKET_OPTION;
        if (fd < 0) return ZOR_ERR_SOCKET_CREATE;
        const int result = FinishConnect(fd, sockets.ConnectRfcomm(fd, Address(), channel), stopFd, deadline);
        if (result == 0) {
            // From here link_ holds the socket and this method does not close it.
            link_.Attach(fd, stopFd);
            return ZOR_ERR_SUCCESS;
        }
        close(fd);
        // -EINTR means terminate was set while connecting.
        if (result == -EINTR) return ZOR_ERR_LINK_STOPPED;
        // Only a timeout or a device not taking connections now is retried; any other error ends
        // the connect.
        if (result != -ETIMEDOUT && result != -EAGAIN) return TranslateSocketErrno(result);
        if (Clock::now() >= deadline) return ZOR_ERR_TIMEOUT;
        // A timed-out attempt is retried at once, while -EAGAIN first pauses 50 ms, or less if the
        // deadline is nearer: with 30 ms left, the pause is 30 ms.
        if (result == -EAGAIN) {
            const Clock::time_point pause = std::min(deadline, Clock::now() + kRetryPause);
            // No socket to watch, only the stop descriptor until the pause ends.
            if (WaitForSocket(-1, 0, stopFd, pause) == zorSocketWait::Stopped) return ZOR_ERR_LINK_STOPPED;
        }
    }
}

void CzorSystemRfCommClientConnection::Run(zorSync::CzorManualResetEvent& terminate) {
    std::vector<std::uint8_t> buffer;
    std::int32_t result = AllocateReadBuffer(buffer);
    if (result == ZOR_ERR_SUCCESS) result = link_.Pump(buffer, *this);
    // The pump ended without error, so no disconnect is reported.
    if (result == ZOR_ERR_SUCCESS) return;
    PostDisconnect(result);
    // After reporting the failure, waits without limit, so Run returns only once the owner sets
    // terminate.
    terminate.Wait(zorSync::kInfinite);
}

std::int32_t CzorSystemRfCommClientConnection::DisconnectProc() {
    // Always succeeds; whatever closing the link does is left to link_.
    link_.Close();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRfCommClientConnection::WriteDriver(const std::uint8_t* data, std::uint32_t length,
                                                           std::uint32_t& sent) {
    return link_.Write(data, length, sent);
}

std::int32_t CzorSystemRfCommClientConnection::GetReceiveBufferSizeDriver(std::uint32_t& size) {
    return link_.GetReceiveBufferSize(size);
}

std::int32_t CzorSystemRfCommClientConnection::SetReceiveBufferSizeDriver(std::uint32_t size) {
    return link_.SetReceiveBufferSize(size);
}

std::int32_t CzorSystemRfCommClientConnection::GetSendBufferSizeDriver(std::uint32_t& size) {
    return link_.GetSendBufferSize(size);
}

std::int32_t CzorSystemRfCommClientConnection::SetSendBufferSizeDriver(std::uint32_t size) {
    return link_.SetSendBufferSize(size);
}

}  // namespace zorBluetooth
