#include "fake_radio.h"

#include "framework/bluetooth/address_format.h"
#include "framework/common/bluetooth_radio_messages.h"
#include "framework/common/hardware_change_message.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"

namespace fake {

using namespace zorBluetooth;

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        platform::PumpMessagesFor(10);
    }
    return true;
}

void PumpBriefly() {
    platform::PumpMessagesFor(50);
}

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

std::int32_t FakeRadio::LoadApi() {
    return Record("LoadApi");
}
std::int32_t FakeRadio::InitApi() {
    return Record("InitApi");
}
std::int32_t FakeRadio::LoadLibraries() {
    return Record("LoadLibraries");
}
std::int32_t FakeRadio::StartAuthentication() {
    return Record("StartAuthentication");
}
std::int32_t FakeRadio::SetInstance() {
    return Record("SetInstance");
}
void FakeRadio::UnloadApi() {
    Record("UnloadApi");
}
void FakeRadio::ClearInstance() {
    Record("ClearInstance");
}
void FakeRadio::StopThreads() {
    Record("StopThreads");
}
void FakeRadio::UninitApi() {
    Record("UninitApi");
}
void FakeRadio::FreeLibraries() {
    Record("FreeLibraries");
}
void FakeRadio::StopAuthentication() {
    Record("StopAuthentication");
}

std::int32_t FakeRadio::GetAddress(std::uint64_t& address) {
    address = 0x00AABBCCDDEE;
    return Record("GetAddress");
}

std::int32_t FakeRadio::GetCod(std::uint32_t& cod) {
    cod = 0;
    return Record("GetCod");
}
std::int32_t FakeRadio::GetConnectable(bool& connectable) {
    connectable = false;
    return Record("GetConnectable");
}
std::int32_t FakeRadio::GetDiscoverable(bool& discoverable) {
    discoverable = false;
    return Record("GetDiscoverable");
}

std::int32_t FakeRadio::GetHciVersion(std::uint8_t& version, std::uint16_t& revision) {
    version = hciVersion.load();
    revision = 1;
    return Record("GetHciVersion");
}

std::int32_t FakeRadio::GetLmpVersion(std::uint8_t& version, std::uint16_t& subversion) {
    version = hciVersion.load();
    subversion = 1;
    return Record("GetLmpVersion");
}

std::int32_t FakeRadio::GetManufacturer(std::uint16_t& manufacturer) {
    manufacturer = 0;
    return Record("GetManufacturer");
}
std::int32_t FakeRadio::GetName(std::string& name) {
    name = name_;
    return Record("GetName");
}
std::int32_t FakeRadio::SetCod(std::uint32_t cod) {
    return Record("SetCod " + std::to_string(cod));
}
std::int32_t FakeRadio::SetConnectable(bool connectable) {
    return Record("SetConnectable " + std::to_string(connectable));
}
std::int32_t FakeRadio::SetDiscoverable(bool discoverable) {
    return Record("SetDiscoverable " + std::to_string(discoverable));
}
std::int32_t FakeRadio::SetName(const std::string& name) {
    return Record("SetName " + name);
}
std::int32_t FakeRadio::TurnOn() {
    return Record("TurnOn");
}
std::int32_t FakeRadio::TurnOff() {
    return Record("TurnOff");
}

std::int32_t FakeRadio::DiscoverClassic(std::uint8_t timeoutSeconds) {
    const std::int32_t result = Record("DiscoverClassic " + std::to_string(timeoutSeconds));
    if (result == ZOR_ERR_SUCCESS && onDiscover) onDiscover();
    return result;
}

std::int32_t FakeRadio::DiscoverLe(std::uint8_t timeoutSeconds) {
    const std::int32_t result = Record("DiscoverLe " + std::to_string(timeoutSeconds));
    if (result == ZOR_ERR_SUCCESS && onDiscover) onDiscover();
    return result;
}

std::int32_t FakeRadio::TerminateDiscovery() {
    return Record("TerminateDiscovery");
}

std::int32_t FakeRadio::EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) {
    addresses = {0x111111111111};
    return Record("EnumPairedDevices");
}

std::int32_t FakeRadio::EnumConnectedDevices(std::vector<std::uint64_t>& addresses) {
    addresses.clear();
    return Record("EnumConnectedDevices");
}

std::int32_t FakeRadio::EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* /*service*/,
                                                 std::vector<zorBluetoothService>& services) {
    services = {zorBluetoothService{1, {}, 3, "Serial", ""}};
    return Record("EnumRemoteServices " + FormatAddress(address));
}

std::int32_t FakeRadio::GetRemoteInRange(std::uint64_t address, bool& inRange) {
    inRange = true;
    return Record("GetRemoteInRange " + FormatAddress(address));
}

std::int32_t FakeRadio::RemoteDisconnect(std::uint64_t address) {
    return Record("RemoteDisconnect " + FormatAddress(address));
}

std::int32_t FakeRadio::GetRemoteAddressType(std::uint64_t address, std::int32_t& type) {
    type = 1;
    return Record("GetRemoteAddressType " + FormatAddress(address));
}

std::int32_t FakeRadio::GetRemoteCod(std::uint64_t address, std::uint32_t& cod) {
    cod = 0;
    return Record("GetRemoteCod " + FormatAddress(address));
}

std::int32_t FakeRadio::GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) {
    type = remoteDeviceType.load();
    return Record("GetRemoteDeviceType " + FormatAddress(address));
}

std::int32_t FakeRadio::GetRemoteNameDriver(std::uint64_t address, std::string& name) {
    name = "MorvasetR37";
    return Record("GetRemoteName " + FormatAddress(address));
}

std::int32_t FakeRadio::GetRemotePairedDriver(std::uint64_t address, bool& paired) {
    paired = remotePaired.load();
    return Record("GetRemotePaired " + FormatAddress(address));
}

std::int32_t FakeRadio::GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) {
    connected = true;
    return Record("GetRemoteConnectedStatus " + FormatAddress(address));
}

std::int32_t FakeRadio::GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) {
    rssi = -40;
    return Record("GetRemoteRssi " + FormatAddress(address));
}

std::int32_t FakeRadio::ConfirmReply(std::uint64_t address, bool confirm) {
    return Record("ConfirmReply " + FormatAddress(address) + " " + std::to_string(confirm));
}

std::int32_t FakeRadio::IoCapabilityReply(std::uint64_t address, std::int32_t authenticationRequirements,
                                          std::int32_t ioCapability, bool oobPresent) {
    return Record("IoCapabilityReply " + FormatAddress(address) + " " + std::to_string(authenticationRequirements) +
                  " " + std::to_string(ioCapability) + " " + std::to_string(oobPresent));
}

std::int32_t FakeRadio::NumericComparisonReply(std::uint64_t address, std::uint32_t number, bool confirm) {
    return Record("NumericComparisonReply " + FormatAddress(address) + " " + std::to_string(number) + " " +
                  std::to_string(confirm));
}

std::int32_t FakeRadio::OobDataReply(std::uint64_t address, const zorBluetoothOobData& data) {
    return Record("OobDataReply " + FormatAddress(address) + " " + std::to_string(data.Hash[0]) + " " +
                  std::to_string(data.Randomizer[15]));
}

std::int32_t FakeRadio::PasskeyReply(std::uint64_t address, std::uint32_t passkey) {
    return Record("PasskeyReply " + FormatAddress(address) + " " + std::to_string(passkey));
}

std::int32_t FakeRadio::PinReply(std::uint64_t address, const std::string& pin) {
    return Record("PinReply " + FormatAddress(address) + " \"" + pin + "\"");
}

std::int32_t FakeRadio::ProtectionLevelReply(std::uint64_t address, zorGattProtectionLevel level) {
    return Record("ProtectionLevelReply " + FormatAddress(address) + " " + std::to_string(level));
}

std::int32_t FakeRadio::RemotePairDriver(std::uint64_t address, std::int32_t method) {
    return Record("RemotePair " + FormatAddress(address) + " " + std::to_string(method));
}

std::int32_t FakeRadio::RemoteUnpairDriver(std::uint64_t address, std::int32_t method) {
    return Record("RemoteUnpair " + FormatAddress(address) + " " + std::to_string(method));
}

std::int32_t FakeRadio::GetSimplePairingSupported(bool& supported) {
    supported = false;
    return Record("GetSimplePairingSupported");
}

std::int32_t FakeRadio::SetSimplePairingMode(bool enabled) {
    return Record("SetSimplePairingMode " + std::to_string(enabled));
}

std::int32_t FakeRadio::CreateConnectionDriver(std::int32_t kind,
                                               std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) {
    const std::int32_t result = Record("CreateConnection " + std::to_string(kind));
    if (result == ZOR_ERR_SUCCESS && makeConnection) connection = makeConnection();
    return result;
}

std::int32_t FakeRadio::CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& /*service*/,
                                               std::uint16_t& port) {
    const std::int32_t result = Record("CreateSerialPort " + FormatAddress(address));
    if (result == ZOR_ERR_SUCCESS) {
        std::lock_guard guard(lock_);
        port = nextPort_++;
    }
    return result;
}

std::int32_t FakeRadio::DestroySerialPortDriver(std::uint16_t port) {
    return Record("DestroySerialPort " + std::to_string(port));
}

std::int32_t FakeRadio::EnumSerialPorts(std::vector<std::uint16_t>& ports) {
    ports.clear();
    return Record("EnumSerialPorts");
}

std::int32_t FakeRadio::EnumInstalledServices(std::uint64_t address, std::vector<zorCommon::zorGuid>& services) {
    services.clear();
    return Record("EnumInstalledServices " + FormatAddress(address));
}

std::int32_t FakeRadio::EnableService(std::uint64_t address, const zorCommon::zorGuid& /*service*/) {
    return Record("EnableService " + FormatAddress(address));
}

std::int32_t FakeRadio::DisableService(std::uint64_t address, const zorCommon::zorGuid& /*service*/) {
    return Record("DisableService " + FormatAddress(address));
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

bool FakeRadioFactory::GetHotPlugName(const zorCommon::CzorHardwareChangeMessage& arrival, std::string& name) {
    name.clear();
    if (arrival.InstanceId().find("USB\\VID_2458&PID_0001") == std::string::npos) return false;
    name = arrival.PortName();
    return true;
}

std::unique_ptr<CzorBluetoothRadio> FakeRadioFactory::CreateRadio(CzorBluetoothManager& manager,
                                                                  const std::string& name) {
    // A dongle's radio carries its port in its name, as the real one does.
    auto radio =
        std::make_unique<FakeRadio>(&manager, apiKind_ == ApiBled112 ? "BLED112 (" + name + ")" : name, apiKind_);
    if (failing.contains(name)) radio->SetResult("InitApi", ZOR_ERR_NOT_SUPPORTED);
    made.push_back(radio.get());
    return radio;
}

}  // namespace fake
