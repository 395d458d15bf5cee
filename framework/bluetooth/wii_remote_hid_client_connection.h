#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/bluetooth/wii_remote_client_connection.h"
#include "platform/hid_report_channel.h"
#include "platform/hidraw_devices.h"

namespace zorBluetooth {

// A Wii Remote reached as a HID device of the system: a hidraw node that udev lists under a HID
// parent of the controller's vendor and product with the controller's address as HID_UNIQ, or a
// stand-in named in VONDREL_WII_HIDRAW. Any radio whose stack gives the controller to the kernel's
// HID layer makes this one.
class CzorWiiRemoteHidClientConnection : public CzorWiiRemoteClientConnection {
public:
    static constexpr const char* kSeamVariable = "VONDREL_WII_HIDRAW";

    // Throws zorEInvalidArgument without a radio.
    explicit CzorWiiRemoteHidClientConnection(CzorBluetoothRadio* radio);
    ~CzorWiiRemoteHidClientConnection() override;

    // Owner thread: the controller of `address` (0: the first found). When its HID device is not
    // there yet, the radio is asked to connect the controller's HID service, and the attempt looks
    // again every 100 ms until `timeoutMs` has passed. The outcome comes as OnConnect.
    std::int32_t ConnectTo(std::uint64_t address, std::uint32_t timeoutMs,
                           std::int32_t receiverMode = zorCommon::kReceiverWindowMode);

    // The device in use while connected.
    std::string DevicePath() const;

protected:
    void DoConnect(std::int32_t error) override;
    void DoDisconnect(std::int32_t reason) override;
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    void Run(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t DisconnectProc() override;
    std::int32_t WriteReport(const std::uint8_t* bytes, std::size_t length) override;

private:
    bool Find(platform::HidrawDevice& device) const;
    void UndoService();

    platform::HidReportChannel channel_;
    // Keeps a write of the owner thread from meeting the close of the connection's thread.
    mutable std::mutex channelLock_;
    std::string path_;
    // The radio was asked for the HID service and is to let it go at the end.
    bool serviceAsked_ = false;
};

}  // namespace zorBluetooth
