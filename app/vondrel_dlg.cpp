/*
 * Holds the registered device, the model flags, the button enable flags and the battery status
 * behind the main window, drives the GATT client and the Bluetooth manager, and reaches the screen
 * only through StatusView. The client's connect, disconnect and notification events are hooked in
 * the constructor and unhooked in the destructor before the link closes. OnInitDialog must run
 * once after construction: it sets default texts and pictures, restores registration, battery
 * class and language from the state files, and starts the relay. Data notifications go straight to
 * the relay; battery and charge notifications update status_ and the status picture.
 */
#include "app/vondrel_dlg.h"

#include <cstdio>
#include <span>
#include <utility>

#include "app/button_images.h"
#include "app/languages.h"
#include "app/program.h"
#include "app/text_keys.h"
#include "app/texts.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/exceptions.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"

namespace vondrel {

using namespace zorBluetooth;

namespace {

constexpr char kDefaultLanguage[] = "kr";
// Label 1004 until a language is applied.
constexpr char kRegisteredDeviceDefault[] = "등록된장치";
constexpr char kNotConnectedText[] = "연결 상태가 아닙니다.";
constexpr char kDeleteFailedText[] = "실패";
constexpr char kExceptionCaption[] = "ERROR";
constexpr char kLinkReadyCaption[] = "Notify";

// After the pre-connect discovery starts, the message loop runs for kPreConnectPumpMs before the
// client connects.
constexpr std::uint8_t kPreConnectDiscoverySeconds = 2;
constexpr unsigned kPreConnectPumpMs = 1000;
// The charge byte while the R37 is on its charger.
constexpr std::uint8_t kCharging = 0x80;

constexpr MessageStyle kPlain{};
constexpr MessageStyle kError{MessageButtons::Ok, MessageIcon::Error};
constexpr MessageStyle kInformation{MessageButtons::Ok, MessageIcon::Information};
constexpr MessageStyle kTopmost{MessageButtons::Ok, MessageIcon::None, true};

// Nine bytes hold eight hex digits and the null byte; the unsigned cast prints negative codes in
// two's complement, so -1 gives FFFFFFFF.
std::string Hex8(std::int32_t code) {
    char text[9];
    std::snprintf(text, sizeof(text), "%08X", static_cast<std::uint32_t>(code));
    return text;
}

}  // namespace

void ControllerSetup::DefaultPumpMessagesFor(unsigned milliseconds) {
    platform::PumpMessagesFor(milliseconds);
}

CVondrelDlg::CVondrelDlg(StatusView& view, ControllerSetup setup)
    : view_(view), setup_(std::move(setup)), stateFiles_(setup_.stateFolder, setup_.trace) {
    // With a socket in the setup the relay uses it; otherwise the relay is made with the trace
    // alone.
    if (setup_.relaySocket) {
        relay_.emplace(*setup_.relaySocket, setup_.trace);
    } else {
        relay_.emplace(setup_.trace);
    }
    if (setup_.readerChanged) relay_->OnReaderChange(setup_.readerChanged);
    client_.OnCharacteristicChanged.Hook(this, &CVondrelDlg::OnCharacteristicChanged);
    client_.OnConnect.Hook(this, &CVondrelDlg::OnConnect);
    client_.OnDisconnect.Hook(this, &CVondrelDlg::OnDisconnect);
}

CVondrelDlg::~CVondrelDlg() {
    // Handlers come off before Disconnect, so no event the disconnect raises reaches this object
    // while it is being destroyed; the relay is stopped last.
    client_.OnCharacteristicChanged.UnhookAll(this);
    client_.OnConnect.UnhookAll(this);
    client_.OnDisconnect.UnhookAll(this);
    client_.Disconnect();
    manager_.Close();
    relay_->Stop();
}

void CVondrelDlg::OnInitDialog() {
    ShowLoadFailure(LoadTexts(kDefaultLanguage));
    // Defaults first: the caption, the Register picture and both enable-flag pictures in the
    // default language, before saved state may change them.
    view_.SetLabelText(Label::RegisteredDeviceCaption, kRegisteredDeviceDefault);
    view_.SetButtonImage(Button::Register, ButtonImage(Button::Register, kDefaultLanguage, true));
    UpdateConnectButton();
    UpdateDisconnectButton();

    if (std::optional<Registration> registration = stateFiles_.ReadRegistration()) {
        registeredAddress_ = registration->address;
        deviceName_ = std::move(registration->deviceName);
        // Only a saved name containing R37 sets a model flag here; both flags are set again from
        // the name when connecting.
        if (deviceName_.find("R37") != std::string::npos) {
            status_.isR37 = true;
            status_.statusIcon = statusimage::kR37NoDevice;
        }
        view_.SetLabelText(Label::DeviceName, deviceName_);
        setup_.trace(TraceJoin("IsR37 : ", status_.isR37));
        setup_.trace(TraceJoin("pame name name : ", deviceName_));
    }
    if (std::optional<std::int32_t> batteryClass = stateFiles_.ReadBatteryClass()) {
        estimator_.RestoreClass(*batteryClass);
    }
    if (std::optional<std::string> code = stateFiles_.ReadLanguage()) {
        languageCode_ = std::move(*code);
        setup_.trace(languageCode_);
        // ApplyLanguage reloads texts and redraws the caption and buttons, replacing the defaults
        // set above.
        ApplyLanguage(std::string(languageCode_));
    }
    view_.Repaint(status_.statusIcon);

    // A relay that does not start leaves everything else running; relayRefused_ records it and an
    // error box is shown.
    if (!relay_->Start()) {
        relayRefused_ = true;
        ShowText(textkey::kIpcError, kError);
    }
}

void CVondrelDlg::OnRegisterClicked() {
    // Opening the manager here only checks for an LE radio; FindLeRadio shows the dongle box when
    // none is found.
    manager_.Open(true);
    CzorBluetoothRadio* radio = FindLeRadio();
    // The registration dialog opens a manager of its own, and only one may be open at a time.
    client_.Disconnect();
    manager_.Close();
    if (radio == nullptr) return;
    // A cancelled dialog leaves the registration unchanged.
    if (std::optional<Registration> device = view_.ChooseDevice()) Register(*device);
}

bool CVondrelDlg::Register(const Registration& device) {
    // The name and address change in memory and on screen even when saving fails; the result
    // reports only the save.
    deviceName_ = device.deviceName;
    registeredAddress_ = device.address;
    setup_.trace(TraceJoin("paname : ", deviceName_));
    view_.RepaintDeviceLabel();
    view_.SetLabelText(Label::DeviceName, deviceName_);
    return SaveRegistration();
}

void CVondrelDlg::OnConnectClicked() {
    // Connect stays disabled from an attempt until a failure or a disconnect re-enables it, so
    // clicks in between only trace.
    if (!connectEnabled_) {
        setup_.trace("return ");
        return;
    }
    // Address 0 means nothing is registered, so Connect then acts as Register.
    if (registeredAddress_ == 0) {
        setup_.trace("add device?");
        OnRegisterClicked();
        return;
    }
    connectEnabled_ = false;
    UpdateConnectButton();

    manager_.Open(true);
    CzorBluetoothRadio* radio = FindLeRadio();
    // FindLeRadio has already re-enabled Connect and shown the dongle box.
    if (radio == nullptr) return;
    const std::int32_t discovery = radio->Discover(kPreConnectDiscoverySeconds, true);
    setup_.pumpMessagesFor(kPreConnectPumpMs);
    // A discovery error is shown as eight hex digits, and the connection is still attempted.
    if (discovery != ZOR_ERR_SUCCESS) view_.ShowMessage("Error: 0x" + Hex8(discovery), kProgramName, kPlain);

    try {
        client_.SetAddress(registeredAddress_);
        client_.SetDeferredConnect(true);
        client_.SetLegacyMode(false);
        // A name matching neither string keeps the model flags as they were.
        if (deviceName_.find("MorvasetR31") != std::string::npos) {
            status_.isR31 = true;
            status_.isR37 = false;
        } else if (deviceName_.find("MorvasetR37") != std::string::npos) {
            status_.isR31 = false;
            status_.isR37 = true;
        }
        const std::int32_t result = client_.Connect(radio);
        if (result != ZOR_ERR_SUCCESS) {
            // On failure the button is re-enabled; on success it stays off, and OnConnect takes
            // over when the link comes up.
            ShowText(result == ZOR_ERR_CONNECTION_NOT_ACTIVE ? textkey::kDevicePowerCheck : textkey::kRestartProgram,
                     kError);
            connectEnabled_ = true;
            UpdateConnectButton();
        }
    } catch (const zorCommon::zorException& e) {
        view_.ShowMessage(e.what(), kExceptionCaption, kPlain);
    }
}

void CVondrelDlg::OnDisconnectClicked() {
    if (!disconnectEnabled_) {
        setup_.trace("return");
        return;
    }
    disconnectEnabled_ = false;
    UpdateDisconnectButton();
    // The registration is forgotten whether or not Disconnect succeeds; a failure only adds a box.
    if (client_.Disconnect() != ZOR_ERR_SUCCESS) view_.ShowMessage(kNotConnectedText, kProgramName, kPlain);
    ForgetRegistration();
}

bool CVondrelDlg::ForgetRegistration() {
    // Cleared before the delete, so even a failed delete leaves no address in memory, though the
    // label then keeps the name.
    registeredAddress_ = 0;
    if (!stateFiles_.DeleteRegistration()) {
        setup_.trace(kDeleteFailedText);
        return false;
    }
    view_.SetLabelText(Label::DeviceName, "");
    return true;
}

void CVondrelDlg::OnLanguageClicked() {
    if (std::optional<std::string> code = view_.ChooseLanguage(languageCode_)) ApplyLanguage(*code);
}

void CVondrelDlg::ApplyLanguage(std::string_view code) {
    // Each picture is chosen for the new code and the current enable flags, so a disabled Connect
    // is still drawn disabled.
    ShowLoadFailure(LoadTexts(code));
    view_.SetLabelText(Label::RegisteredDeviceCaption, LookupText(textkey::kRegisteredDevice));
    view_.SetButtonImage(Button::Register, ButtonImage(Button::Register, code, true));
    view_.SetButtonImage(Button::Connect, ButtonImage(Button::Connect, code, connectEnabled_));
    view_.SetButtonImage(Button::Disconnect, ButtonImage(Button::Disconnect, code, disconnectEnabled_));
    // The code kept and saved is the one LanguageOf reports for the request, which may differ from
    // the code passed in.
    languageCode_ = LanguageOf(code).code;
    stateFiles_.SaveLanguage(languageCode_);
}

void CVondrelDlg::CloseLink() {
    client_.Disconnect();
    // The next Connect opens the manager again and so finds the radios afresh: a dongle named in
    // VONDREL_BLED112_PORTS sends no hot-plug message when it comes back.
    manager_.Close();
}

void CVondrelDlg::OnBatteryTimer() {
    // Called by the window's battery timer; the saved class is what OnInitDialog restores on the
    // next start.
    stateFiles_.SaveBatteryClass(estimator_.batteryClass());
    setup_.trace(TraceJoin("current state : ", estimator_.batteryClass()));
}

// Blocking variant: the question and the handling of its reply happen in one call.
void CVondrelDlg::OnVersionTimer() {
    CheckForUpdate(view_, setup_.updateServer, kProgramVersion, setup_.trace);
}

std::function<UpdateReply()> CVondrelDlg::VersionQuestion() const {
    // The server is copied into the function, so it runs without touching the controller or the
    // view.
    return [server = setup_.updateServer] { return AskForUpdate(server, kProgramVersion); };
}

void CVondrelDlg::OnVersionReply(const UpdateReply& reply) {
    OfferUpdate(view_, setup_.updateServer, reply, setup_.trace);
}

void CVondrelDlg::OnConnect(CzorGattClient* client, std::int32_t) {
    setup_.trace(TraceJoin(client->Address(), " Connected Succeed"));
    SetupLink();
    // SetupLink may wait in a message box, and a disconnect meanwhile clears linkReady_; only a
    // link still ready enables Disconnect and minimises the window.
    if (linkReady_) {
        disconnectEnabled_ = true;
        UpdateDisconnectButton();
        view_.ShowMinimized();
    }
}

void CVondrelDlg::OnDisconnect(CzorGattClient* client, std::int32_t reason) {
    setup_.trace(TraceJoin(client->Address(), " Disconnected Reason : ", reason));
    view_.FlashCaption();
    // The set-up may still be waiting in one of its message boxes; the link it reports is gone.
    linkReady_ = false;
    // Connect is re-enabled and Disconnect disabled whatever state the link was in.
    connectEnabled_ = true;
    disconnectEnabled_ = false;
    UpdateConnectButton();
    UpdateDisconnectButton();
    // The no-device picture follows the R37 flag; without it the R31 no-device picture is used.
    status_.statusIcon = status_.isR37 ? statusimage::kR37NoDevice : statusimage::kR31NoDevice;
    status_.charging = false;
    view_.Repaint(status_.statusIcon);
    ShowText(textkey::kDisconnect, MessageStyle{MessageButtons::Ok, MessageIcon::None, true, true});
}

void CVondrelDlg::SetupLink() {
    setup_.trace(TraceJoin(status_.isR31, "  ", status_.isR37));
    // Empty changes no button and shows no box; every failure goes through LinkSetupFailed,
    // topmost only for a failed service read.
    switch (link_.Setup(client_, status_.isR31, status_.isR37)) {
    case LinkSetup::Ready:
        linkReady_ = true;
        view_.ShowMessage(LookupText(textkey::kConnectComplete), kLinkReadyCaption, kInformation);
        break;
    case LinkSetup::Empty:
        linkReady_ = false;
        break;
    case LinkSetup::UnknownModel:
        setup_.trace(TraceJoin("unknown device model : ", deviceName_));
        LinkSetupFailed(false);
        break;
    case LinkSetup::ServiceReadFailed:
        LinkSetupFailed(true);
        break;
    case LinkSetup::StepFailed:
        LinkSetupFailed(false);
        break;
    }
}

void CVondrelDlg::LinkSetupFailed(bool topmost) {
    ShowText(textkey::kDevicePowerCheck, MessageStyle{MessageButtons::Ok, MessageIcon::Error, topmost});
    // Disconnect keeps whatever enable state it had.
    linkReady_ = false;
    connectEnabled_ = true;
    UpdateConnectButton();
}

// Runs for every notification of the link, thousands of times a second for data: data goes to
// the relay as it is, without anything else on its way.
void CVondrelDlg::OnCharacteristicChanged(CzorGattClient*, std::uint16_t handle, const std::uint8_t* data,
                                          std::uint32_t length) {
    const LinkHandles& handles = link_.handles();
    // The data handle is tested first as the busy case; data that arrives while the relay's pipe
    // is not ready is dropped and not counted.
    if (handle == handles.dataHandle) {
        if (relay_->pipeReady()) {
            relay_->Enqueue(std::span<const std::uint8_t>(data, length));
            ++recordsRelayed_;
        }
        return;
    }
    // Battery and charge notifications read their first byte, so empty ones are ignored.
    if (length == 0) return;
    if (handle == handles.batteryHandle) {
        OnBatteryReading(data[0]);
    } else if (handle == handles.chargeHandle) {
        OnChargeState(data[0]);
    }
}

void CVondrelDlg::OnBatteryReading(std::uint8_t reading) {
    // The estimator updates status_ in place, picture included, before the repaint.
    const BatteryEstimator::Notice notice = estimator_.OnBatteryReading(reading, status_);
    view_.Repaint(status_.statusIcon);
    if (notice == BatteryEstimator::Notice::Charging) {
        view_.FlashCaption();
        ShowText(textkey::kDontUseChargingState, kInformation);
    }
}

void CVondrelDlg::OnChargeState(std::uint8_t state) {
    // Only the exact byte 0x80 counts as charging, and any other byte restores the last battery
    // picture. With neither model flag set, charging keeps the current picture.
    status_.charging = state == kCharging;
    if (status_.charging) {
        if (status_.isR31) {
            status_.statusIcon = statusimage::kR31Charging;
        } else if (status_.isR37) {
            status_.statusIcon = statusimage::kR37Charging;
        }
        view_.FlashCaption();
        ShowText(textkey::kDontUseChargingState, kInformation);
    } else {
        status_.statusIcon = status_.lastBatteryIcon;
    }
    view_.Repaint(status_.statusIcon);
}

CzorBluetoothRadio* CVondrelDlg::FindLeRadio() {
    CzorBluetoothRadio* radio = nullptr;
    // A failed lookup and a null radio are treated alike; Connect is re-enabled because
    // OnConnectClicked turned it off before calling.
    if (manager_.GetLeRadio(radio) == ZOR_ERR_SUCCESS && radio != nullptr) return radio;
    ShowText(textkey::kDongleError, kTopmost);
    connectEnabled_ = true;
    UpdateConnectButton();
    return nullptr;
}

bool CVondrelDlg::SaveRegistration() {
    return stateFiles_.SaveRegistration(Registration{registeredAddress_, deviceName_});
}

void CVondrelDlg::UpdateConnectButton() {
    // The picture shows the enable flag in the language in use.
    view_.SetButtonImage(Button::Connect, ButtonImage(Button::Connect, CurrentLanguage(), connectEnabled_));
}

void CVondrelDlg::UpdateDisconnectButton() {
    view_.SetButtonImage(Button::Disconnect, ButtonImage(Button::Disconnect, CurrentLanguage(), disconnectEnabled_));
}

void CVondrelDlg::ShowText(std::string_view key, MessageStyle style) {
    view_.ShowMessage(LookupText(key), kProgramName, style);
}

void CVondrelDlg::ShowLoadFailure(TextLoad result) {
    // Only a load that did not finish shows a box, with the text for that result.
    if (result != TextLoad::Loaded) view_.ShowMessage(LoadFailureText(result), kProgramName, kPlain);
}

}  // namespace vondrel
