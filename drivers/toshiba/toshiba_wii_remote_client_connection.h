#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "drivers/toshiba/toshiba_api.h"
#include "drivers/toshiba/toshiba_window.h"
#include "framework/bluetooth/wii_remote_client_connection.h"
#include "framework/common/sync_event.h"

namespace zorBluetooth {

class CzorToshibaRadio;

// A Wii Remote over the Toshiba stack's own L2CAP calls: the window thread opens the controller's
// HID control and interrupt channels, hears of its input reports (BtNotify) and reads them
// (BtRecvData) into the decoder; output reports go out on the interrupt channel.
class CzorToshibaWiiRemoteClientConnection : public CzorWiiRemoteClientConnection, private CzorToshibaWindowOwner {
public:
    static constexpr const char* kWindowName = "WindowForToshibaWiIRemoteClient";
    static constexpr const char* kConnectMessage = "ZOR_TOSHIBA_WII_REMOTE_CONNECT_MESSAGE";
    static constexpr const char* kDisconnectMessage = "ZOR_TOSHIBA_WII_REMOTE_DISCONNECT_MESSAGE";
    static constexpr const char* kDataMessage = "ZOR_TOSHIBA_WII_REMOTE_DATA_MESSAGE";
    // The HID transaction headers of reports on the interrupt channel.
    static constexpr std::uint8_t kInputHeader = 0xA1;
    static constexpr std::uint8_t kOutputHeader = 0xA2;

    explicit CzorToshibaWiiRemoteClientConnection(CzorToshibaRadio* radio);
    ~CzorToshibaWiiRemoteClientConnection() override;

protected:
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    void Run(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;
    std::int32_t WriteReport(const std::uint8_t* bytes, std::size_t length) override;

private:
    // Window thread.
    std::int32_t WindowCreated(const TosBtWindow& window) override;
    void WindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void WindowDestroyed() override;
    void OpenChannels();
    void CloseChannels();
    void ReadReports();

    CzorToshibaWindow window_;
    std::uint32_t connectMessage_ = 0;
    std::uint32_t disconnectMessage_ = 0;
    std::uint32_t dataMessage_ = 0;
    // Set on the window thread while the channels are open; 0 when closed.
    std::atomic<std::uint32_t> control_{0};
    std::atomic<std::uint32_t> interrupt_{0};
    std::atomic<std::int32_t> connectResult_{0};
    zorSync::CzorAutoResetEvent connected_;
};

}  // namespace zorBluetooth
