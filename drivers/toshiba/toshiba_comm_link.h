#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/toshiba/toshiba_api.h"
#include "drivers/toshiba/toshiba_port.h"
#include "drivers/toshiba/toshiba_window.h"
#include "framework/common/sync_event.h"

namespace zorBluetooth {

// The stack's serial port under RFCOMM links, and the window that hears of them: the port is made
// in the stack, watched (BtNotifyCOMM) and, while a link is up, opened for the data. The window
// thread tells of the link's steps through an event; the end of a link shows on the port.
class CzorToshibaCommLink : private CzorToshibaWindowOwner {
public:
    // The kind the link's operation messages carry.
    static constexpr std::uintptr_t kCommKind = 5;

    CzorToshibaCommLink();
    ~CzorToshibaCommLink() { Close(); }

    // Registers the messages and makes the port with the window watching it; a client then asks
    // for the link with Connect. 0 or the failure, in which case nothing is left.
    std::int32_t Open(const char* windowName);
    // A client: asks the stack to connect the port to the device's channel and waits for the
    // outcome, the time limit, or `terminate` (ZOR_ERR_TOSHIBA_TERMINATED).
    std::int32_t Connect(std::uint64_t address, std::uint8_t channel, std::uint32_t timeoutMs,
                         zorSync::CzorManualResetEvent& terminate);
    // A server: waits for a client to connect, or `terminate` (ZOR_ERR_TOSHIBA_TERMINATED).
    std::int32_t WaitForClient(zorSync::CzorManualResetEvent& terminate);
    // Opens the port's device once the link is up.
    std::int32_t OpenPort() { return port_.Open(number_); }
    // Closes the port's device and drops the link in the stack; the port stays for the next client.
    void Disconnect();
    // Undoes Open and everything after it.
    void Close();

    unsigned Number() const noexcept { return number_; }
    CzorToshibaPort& Port() noexcept { return port_; }

private:
    std::int32_t WindowCreated(const TosBtWindow& window) override;
    void WindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void WindowDestroyed() override;

    CzorToshibaWindow window_;
    CzorToshibaPort port_;
    std::uint32_t notifyMessage_ = 0;
    std::uint32_t operationMessage_ = 0;
    unsigned number_ = 0;
    std::string name_;
    // Written by the library until it reports the connect's outcome.
    std::int32_t connectStatus_ = 0;
    std::atomic<std::int32_t> outcome_{0};
    zorSync::CzorAutoResetEvent answered_;
    std::atomic<bool> linked_{false};
};

}  // namespace zorBluetooth
