#include "fake_radio.h"

#include "framework/bluetooth/address_format.h"
#include "framework/common/bluetooth_radio_messages.h"
#include "framework/common/hardware_change_message.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"

namespace fake {

using namespace zorBluetooth;

FakeRadio::FakeRadio(CzorBluetoothManager* manager, std::string name, std::int32_t apiKind)
    : CzorBluetoothRadio(manager), name_(std::move(name)), apiKind_(apiKind) {}

std::vector<std::string> FakeRadio::Calls() {
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<std::string> FakeRadio::CallsOf(std::string_view operation) {
    std::lock_guard guard(lock_);
    std::vector<std::string> matching;
    for (const std::string& call : calls_) {
        if (call.substr(0, call.find(' ')) == operation) matching.push_back(call);
    }
    return matching;
}

void FakeRadio::ClearCalls() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

void FakeRadio::SetResult(std::string_view operation, std::int32_t result) {
    std::lock_guard guard(lock_);
    results_.insert_or_assign(std::string(operation), result);
}

std::int32_t FakeRadio::Record(std::string call) {
    std::lock_guard guard(lock_);
    const auto found = results_.find(std::string_view(call).substr(0, call.find(' ')));
    calls_.push_back(std::move(call));
    return found == results_.end() ? ZOR_ERR_SUCCESS : found->second;
}

void FakeRadio::Post(zorCommon::CzorMessage* message) {
    std::thread driverThread([this, message] {
        Receiver().Post(message);
        message->Release();
    });
    driverThread.join();
}

void FakeRadio::PostFound(std::uint64_t address) {
    Post(new CzorBluetoothDeviceFoundMessage(apiKind_, address));
}

void FakeRadio::PostCompleted(std::int32_t result) {
    Post(new CzorBluetoothDiscoveringCompletedMessage(apiKind_, result));
}

void FakeRadio::PostStatusChanged() {
    Post(new CzorBluetoothStatusChangedMessage(apiKind_));
}

std::string FakeRadio::Text(std::uint64_t address) {
    return FormatAddress(address);
}

std::int32_t FakeRadio::RecordDiscovery(std::string_view operation, std::uint8_t timeoutSeconds) {
    const std::int32_t result = Record(operation, timeoutSeconds);
    if (result == ZOR_ERR_SUCCESS && onDiscover) onDiscover();
    return result;
}

std::int32_t FakeRadio::GetHciVersion(std::uint8_t& version, std::uint16_t& revision) {
    version = hciVersion.load();
    revision = 1;
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeRadio::EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) {
    addresses = {0x111111111111};
    return Record("EnumPairedDevices");
}

std::int32_t FakeRadio::EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* /*service*/,
                                                 std::vector<zorBluetoothService>& services) {
    services = {zorBluetoothService{1, {}, 3, "Serial", ""}};
    return Record("EnumRemoteServices", address);
}

std::int32_t FakeRadio::GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) {
    type = remoteDeviceType.load();
    return Record("GetRemoteDeviceType", address);
}

std::int32_t FakeRadio::GetRemoteNameDriver(std::uint64_t address, std::string& name) {
    name = "MorvasetR37";
    return Record("GetRemoteName", address);
}

std::int32_t FakeRadio::GetRemotePairedDriver(std::uint64_t address, bool& paired) {
    paired = remotePaired.load();
    return Record("GetRemotePaired", address);
}

std::int32_t FakeRadio::GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) {
    connected = true;
    return Record("GetRemoteConnectedStatus", address);
}

std::int32_t FakeRadio::GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) {
    rssi = -40;
    return Record("GetRemoteRssi", address);
}

std::int32_t FakeRadio::CreateConnectionDriver(std::int32_t kind,
                                               std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) {
    const std::int32_t result = Record("CreateConnection", kind);
    if (result == ZOR_ERR_SUCCESS && makeConnection) connection = makeConnection();
    return result;
}

std::int32_t FakeRadio::CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& /*service*/,
                                               std::uint16_t& port) {
    const std::int32_t result = Record("CreateSerialPort", address);
    if (result == ZOR_ERR_SUCCESS) {
        std::lock_guard guard(lock_);
        port = nextPort_++;
    }
    return result;
}

EventLog::EventLog(CzorBluetoothManager& manager) : manager_(manager) {
    manager.OnOpened.Hook(this, &EventLog::Opened);
    manager.OnClosing.Hook(this, &EventLog::Closing);
    manager.OnClosed.Hook(this, &EventLog::Closed);
    manager.OnAuthenticationCompleted.Hook(this, &EventLog::AuthenticationCompleted);
    manager.OnConfirm.Hook(this, &EventLog::Confirm);
    manager.OnDeviceFound.Hook(this, &EventLog::DeviceFound);
    manager.OnDiscoveringCompleted.Hook(this, &EventLog::DiscoveringCompleted);
    manager.OnDiscoveringStarted.Hook(this, &EventLog::DiscoveringStarted);
    manager.OnIoCapabilityRequest.Hook(this, &EventLog::IoCapabilityRequest);
    manager.OnNumericComparison.Hook(this, &EventLog::NumericComparison);
    manager.OnOobDataRequest.Hook(this, &EventLog::OobDataRequest);
    manager.OnPasskeyNotification.Hook(this, &EventLog::PasskeyNotification);
    manager.OnPasskeyRequest.Hook(this, &EventLog::PasskeyRequest);
    manager.OnPinRequest.Hook(this, &EventLog::PinRequest);
    manager.OnProtectionLevelRequest.Hook(this, &EventLog::ProtectionLevelRequest);
    manager.OnStatusChanged.Hook(this, &EventLog::StatusChanged);
}

EventLog::~EventLog() {
    manager_.OnOpened.UnhookAll(this);
    manager_.OnClosing.UnhookAll(this);
    manager_.OnClosed.UnhookAll(this);
    manager_.OnAuthenticationCompleted.UnhookAll(this);
    manager_.OnConfirm.UnhookAll(this);
    manager_.OnDeviceFound.UnhookAll(this);
    manager_.OnDiscoveringCompleted.UnhookAll(this);
    manager_.OnDiscoveringStarted.UnhookAll(this);
    manager_.OnIoCapabilityRequest.UnhookAll(this);
    manager_.OnNumericComparison.UnhookAll(this);
    manager_.OnOobDataRequest.UnhookAll(this);
    manager_.OnPasskeyNotification.UnhookAll(this);
    manager_.OnPasskeyRequest.UnhookAll(this);
    manager_.OnPinRequest.UnhookAll(this);
    manager_.OnProtectionLevelRequest.UnhookAll(this);
    manager_.OnStatusChanged.UnhookAll(this);
}

std::vector<std::string> EventLog::EventsOf(std::string_view prefix) const {
    std::vector<std::string> matching;
    for (const std::string& event : events_) {
        if (event.starts_with(prefix)) matching.push_back(event);
    }
    return matching;
}

void EventLog::Add(std::string event) {
    if (std::this_thread::get_id() != thread_) ++foreignThreadEvents;
    events_.push_back(std::move(event));
}

std::string EventLog::NameOf(CzorBluetoothRadio* radio) {
    std::string name;
    radio->GetApiName(name);
    return name;
}

void EventLog::Opened(CzorBluetoothManager*) {
    Add("Opened");
}
void EventLog::Closing(CzorBluetoothManager*) {
    Add("Closing");
}
void EventLog::Closed(CzorBluetoothManager*) {
    Add("Closed");
}

void EventLog::AuthenticationCompleted(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                                       std::int32_t error) {
    Add("AuthenticationCompleted " + NameOf(radio) + " " + FormatAddress(address) + " " + std::to_string(error));
}

void EventLog::Confirm(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address, bool& answer) {
    Add("Confirm " + NameOf(radio) + " " + FormatAddress(address));
    if (confirm) answer = *confirm;
}

void EventLog::DeviceFound(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address) {
    Add("DeviceFound " + NameOf(radio) + " " + FormatAddress(address));
}

void EventLog::DiscoveringCompleted(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::int32_t error) {
    Add("DiscoveringCompleted " + NameOf(radio) + " " + std::to_string(error));
}

void EventLog::DiscoveringStarted(CzorBluetoothManager*, CzorBluetoothRadio* radio) {
    Add("DiscoveringStarted " + NameOf(radio));
}

void EventLog::IoCapabilityRequest(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                                   std::int32_t& /*requirements*/, std::int32_t& /*capability*/, bool& /*oobPresent*/) {
    Add("IoCapabilityRequest " + NameOf(radio) + " " + FormatAddress(address));
}

void EventLog::NumericComparison(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                                 std::uint32_t number, bool& answer) {
    Add("NumericComparison " + NameOf(radio) + " " + FormatAddress(address) + " " + std::to_string(number));
    if (confirm) answer = *confirm;
}

void EventLog::OobDataRequest(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                              zorBluetoothOobData& /*data*/) {
    Add("OobDataRequest " + NameOf(radio) + " " + FormatAddress(address));
}

void EventLog::PasskeyNotification(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                                   std::uint32_t value) {
    Add("PasskeyNotification " + NameOf(radio) + " " + FormatAddress(address) + " " + std::to_string(value));
}

void EventLog::PasskeyRequest(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                              std::uint32_t& answer) {
    Add("PasskeyRequest " + NameOf(radio) + " " + FormatAddress(address));
    if (passkey) answer = *passkey;
}

void EventLog::PinRequest(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                          std::string& answer) {
    Add("PinRequest " + NameOf(radio) + " " + FormatAddress(address));
    if (pin) answer = *pin;
}

void EventLog::ProtectionLevelRequest(CzorBluetoothManager*, CzorBluetoothRadio* radio, std::uint64_t address,
                                      zorGattProtectionLevel& /*level*/) {
    Add("ProtectionLevelRequest " + NameOf(radio) + " " + FormatAddress(address));
}

void EventLog::StatusChanged(CzorBluetoothManager*, CzorBluetoothRadio* radio) {
    Add("StatusChanged " + NameOf(radio));
}

bool FakeRadioFactory::GetRadioChange(const zorCommon::CzorMessage& message, zorRadioChange& change) {
    const auto* port = dynamic_cast<const zorCommon::CzorHardwareChangeMessage*>(&message);
    if (apiKind_ != ApiBled112 || port == nullptr || port->DeviceClass() != zorCommon::kPortsClassGuid ||
        port->InstanceId().find("USB\\VID_2458&PID_0001") == std::string::npos)
        return false;
    change = {port->PortName(), port->Arrived()};
    return true;
}

std::unique_ptr<CzorBluetoothRadio> FakeRadioFactory::CreateRadio(CzorBluetoothManager& manager,
                                                                  const std::string& name) {
    // A dongle's radio carries its port in its name, as the real one does.
    auto radio =
        std::make_unique<FakeRadio>(&manager, apiKind_ == ApiBled112 ? "BLED112 (" + name + ")" : name, apiKind_);
    if (failing.contains(name)) radio->SetResult("InitApi", ZOR_ERR_NOT_SUPPORTED);
    if (withoutLe.contains(name)) radio->leCapable = false;
    made.push_back(radio.get());
    return radio;
}

}  // namespace fake
