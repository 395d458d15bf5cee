#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/battery_estimator.h"
#include "app/device_link.h"
#include "app/relay_thread.h"
#include "app/state_files.h"
#include "app/status_image.h"
#include "app/status_view.h"
#include "app/text_table.h"
#include "app/trace.h"
#include "app/version_check.h"
#include "framework/bluetooth/gatt_client.h"
#include "framework/bluetooth/manager.h"

namespace vondrel {

// Where the link to the registered device stands, as the Connect and Disconnect buttons show it.
enum class LinkState {
    Idle,        // no link and no attempt: Connect works
    Connecting,  // an attempt or the link's set-up is under way
    Up,          // set up and relaying: Disconnect works
};

// Where the controller keeps and sends things; the defaults are the program's own.
struct ControllerSetup {
    std::filesystem::path stateFolder = StateFiles::DefaultFolder();
    // Empty: "RawData_pipe" in the runtime directory.
    std::optional<std::filesystem::path> relaySocket;
    UpdateServer updateServer = ConfiguredUpdateServer();
    TraceSink trace = TraceLine;
    // Told on the relay's thread whenever a reader connects to the socket or leaves it.
    std::function<void(bool connected)> readerChanged = nullptr;
    // Delivers the thread's messages for that many milliseconds (Connect waits so for its
    // discovery); a window replaces it with its own event loop so that it keeps painting.
    std::function<void(unsigned milliseconds)> pumpMessagesFor = DefaultPumpMessagesFor;

    static void DefaultPumpMessagesFor(unsigned milliseconds);
};

// The controller of the main window: it owns the Bluetooth manager, the GATT client and the relay,
// keeps the registration and the link state, reacts to the four buttons, the two timers and the
// client's events, and decides what the window shows. Everything runs on the thread that made it,
// which must pump its messages (platform/message_pump.h) for the framework's events to arrive.
class CVondrelDlg {
public:
    static constexpr unsigned kBatteryTimerMs = 60000;
    static constexpr unsigned kVersionTimerMs = 1000;

    explicit CVondrelDlg(StatusView& view, ControllerSetup setup = {});
    // Ends a link without telling the window, closes the manager and stops the relay.
    ~CVondrelDlg();
    CVondrelDlg(const CVondrelDlg&) = delete;
    CVondrelDlg& operator=(const CVondrelDlg&) = delete;

    // Once the window exists: texts, button pictures, the state files, the stored language and the
    // relay.
    void OnInitDialog();

    void OnRegisterClicked();
    void OnConnectClicked();
    void OnDisconnectClicked();
    void OnLanguageClicked();
    // Timer 1, every kBatteryTimerMs: keeps the battery class.
    void OnBatteryTimer();
    // Timer 2, once, kVersionTimerMs after start (the front end stops it first).
    void OnVersionTimer();
    // The version check in two halves, for a front end that must not wait for the server: the
    // question may be asked on any thread; its reply is handled here, on the controller's.
    std::function<UpdateReply()> VersionQuestion() const;
    void OnVersionReply(const UpdateReply& reply);

    // Makes a device the registered one, as the registration dialog's choice does; false when it
    // could not be kept for the next start.
    bool Register(const Registration& device);
    // Forgets the registered device, as the Disconnect button does after ending the link; false
    // when there was no registration file to remove.
    bool ForgetRegistration();
    void ApplyLanguage(std::string_view code);
    // Ends the link in order and closes the manager, keeping the registration (a front end stopping,
    // or about to try again).
    void CloseLink();

    bool connectEnabled() const { return connectEnabled_; }
    bool disconnectEnabled() const { return disconnectEnabled_; }
    bool linkReady() const { return linkReady_; }
    LinkState linkState() const {
        if (disconnectEnabled_) return LinkState::Up;
        return connectEnabled_ ? LinkState::Idle : LinkState::Connecting;
    }
    const StatusImageState& status() const { return status_; }
    std::uint64_t registeredAddress() const { return registeredAddress_; }
    const std::string& deviceName() const { return deviceName_; }
    const std::string& languageCode() const { return languageCode_; }
    std::int32_t batteryClass() const { return estimator_.batteryClass(); }
    // Data notifications handed to the relay since start.
    std::uint64_t recordsRelayed() const { return recordsRelayed_; }
    // How often the stack's reader held back because this thread fell behind, and for how long.
    zorBluetooth::zorNotificationHolds notificationHolds() { return client_.NotificationHolds(); }
    bool readerConnected() const { return relay_ && relay_->readerConnected(); }
    // The manager is open, and with it the radio it found (a dongle's port is held for as long).
    bool radioOpen() { return manager_.IsOpened(); }
    // Something not ours stands at the socket's path: nothing will ever be relayed.
    bool relayRefused() const { return relayRefused_; }

private:
    void OnCharacteristicChanged(zorBluetooth::CzorGattClient* client, std::uint16_t handle, const std::uint8_t* data,
                                 std::uint32_t length);
    void OnConnect(zorBluetooth::CzorGattClient* client, std::int32_t error);
    void OnDisconnect(zorBluetooth::CzorGattClient* client, std::int32_t reason);

    void OnBatteryReading(std::uint8_t reading);
    void OnChargeState(std::uint8_t state);
    void SetupLink();
    // The failure exit of the link set-up: the user is asked to check the device, Connect works again.
    void LinkSetupFailed(bool topmost);
    zorBluetooth::CzorBluetoothRadio* FindLeRadio();
    bool SaveRegistration();
    void UpdateConnectButton();
    void UpdateDisconnectButton();
    void ShowText(std::string_view key, MessageStyle style);
    void ShowLoadFailure(TextLoad result);

    StatusView& view_;
    const ControllerSetup setup_;
    const StateFiles stateFiles_;
    zorBluetooth::CzorBluetoothManager manager_;
    zorBluetooth::CzorGattClient client_;
    DeviceLink link_;
    BatteryEstimator estimator_;
    std::optional<RelayThread> relay_;

    std::uint64_t recordsRelayed_ = 0;
    bool relayRefused_ = false;
    std::uint64_t registeredAddress_ = 0;
    std::string deviceName_;
    std::string languageCode_;
    StatusImageState status_;
    bool connectEnabled_ = true;
    bool disconnectEnabled_ = false;
    bool linkReady_ = false;
};

}  // namespace vondrel
