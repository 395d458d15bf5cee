#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_factory.h"
#include "framework/common/message.h"

namespace fake {

// Pumps the calling thread's messages until `done` holds or `limit` has passed; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Pumps what is pending now and what arrives within a short while, for checks that nothing comes.
void PumpBriefly();

// A driver for tests: records each call, answers with configured results and reports, like a
// stack, by posting messages from threads of its own.
class FakeRadio : public zorBluetooth::CzorBluetoothRadio {
public:
    FakeRadio(zorBluetooth::CzorBluetoothManager* manager, std::string name,
              std::int32_t apiKind = zorBluetooth::ApiBled112);

    // Driver calls in order, e.g. "SetInstance", "DiscoverLe 2", "PinReply 1234".
    std::vector<std::string> Calls();
    // Calls of one operation only, with their arguments.
    std::vector<std::string> CallsOf(std::string_view operation);
    void ClearCalls();
    // What `operation` returns from now on; 0 unless set.
    void SetResult(std::string_view operation, std::int32_t result);

    // Posts from a thread of the driver's own and returns once the post is done.
    void Post(zorCommon::CzorMessage* message);
    void PostFound(std::uint64_t address);
    void PostCompleted(std::int32_t result);
    void PostStatusChanged();

    std::atomic<bool> available{true};
    std::atomic<bool> status2{false};
    std::atomic<std::uint8_t> hciVersion{6};
    std::atomic<std::int32_t> remoteDeviceType{zorBluetooth::DeviceLowEnergy};
    std::atomic<bool> remotePaired{true};
    // Runs inside DiscoverLe and DiscoverClassic, for reports a stack sends at once.
    std::function<void()> onDiscover;
    // Makes the connection CreateConnectionDriver hands out.
    std::function<std::unique_ptr<zorCommunication::CzorCustomConnection>()> makeConnection;

    using CzorBluetoothRadio::ReportPaired;

protected:
    std::int32_t LoadApi() override;
    std::int32_t InitApi() override;
    std::int32_t LoadLibraries() override;
    std::int32_t StartAuthentication() override;
    std::int32_t SetInstance() override;
    void UnloadApi() override;
    void ClearInstance() override;
    void StopThreads() override;
    void UninitApi() override;
    void FreeLibraries() override;
    void StopAuthentication() override;
    std::int32_t GetAddress(std::uint64_t& address) override;
    std::int32_t GetCod(std::uint32_t& cod) override;
    std::int32_t GetConnectable(bool& connectable) override;
    std::int32_t GetDiscoverable(bool& discoverable) override;
    std::int32_t GetHciVersion(std::uint8_t& version, std::uint16_t& revision) override;
    std::int32_t GetLmpVersion(std::uint8_t& version, std::uint16_t& subversion) override;
    std::int32_t GetManufacturer(std::uint16_t& manufacturer) override;
    std::int32_t GetName(std::string& name) override;
    std::int32_t SetCod(std::uint32_t cod) override;
    std::int32_t SetConnectable(bool connectable) override;
    std::int32_t SetDiscoverable(bool discoverable) override;
    std::int32_t SetName(const std::string& name) override;
    std::int32_t TurnOn() override;
    std::int32_t TurnOff() override;
    std::int32_t DiscoverClassic(std::uint8_t timeoutSeconds) override;
    std::int32_t DiscoverLe(std::uint8_t timeoutSeconds) override;
    std::int32_t TerminateDiscovery() override;
    std::int32_t EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) override;
    std::int32_t EnumConnectedDevices(std::vector<std::uint64_t>& addresses) override;
    std::int32_t EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* service,
                                          std::vector<zorBluetooth::zorBluetoothService>& services) override;
    std::int32_t GetRemoteInRange(std::uint64_t address, bool& inRange) override;
    std::int32_t RemoteDisconnect(std::uint64_t address) override;
    std::int32_t GetRemoteAddressType(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteCod(std::uint64_t address, std::uint32_t& cod) override;
    std::int32_t GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteNameDriver(std::uint64_t address, std::string& name) override;
    std::int32_t GetRemotePairedDriver(std::uint64_t address, bool& paired) override;
    std::int32_t GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) override;
    std::int32_t GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) override;
    std::int32_t ConfirmReply(std::uint64_t address, bool confirm) override;
    std::int32_t IoCapabilityReply(std::uint64_t address, std::int32_t authenticationRequirements,
                                   std::int32_t ioCapability, bool oobPresent) override;
    std::int32_t NumericComparisonReply(std::uint64_t address, std::uint32_t number, bool confirm) override;
    std::int32_t OobDataReply(std::uint64_t address, const zorBluetooth::zorBluetoothOobData& data) override;
    std::int32_t PasskeyReply(std::uint64_t address, std::uint32_t passkey) override;
    std::int32_t PinReply(std::uint64_t address, const std::string& pin) override;
    std::int32_t ProtectionLevelReply(std::uint64_t address, zorBluetooth::zorGattProtectionLevel level) override;
    std::int32_t RemotePairDriver(std::uint64_t address, std::int32_t method) override;
    std::int32_t RemoteUnpairDriver(std::uint64_t address, std::int32_t method) override;
    std::int32_t GetSimplePairingSupported(bool& supported) override;
    std::int32_t SetSimplePairingMode(bool enabled) override;
    std::int32_t CreateConnectionDriver(std::int32_t kind,
                                        std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) override;
    std::int32_t CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& service,
                                        std::uint16_t& port) override;
    std::int32_t DestroySerialPortDriver(std::uint16_t port) override;
    std::int32_t EnumSerialPorts(std::vector<std::uint16_t>& ports) override;
    std::int32_t EnumInstalledServices(std::uint64_t address, std::vector<zorCommon::zorGuid>& services) override;
    std::int32_t EnableService(std::uint64_t address, const zorCommon::zorGuid& service) override;
    std::int32_t DisableService(std::uint64_t address, const zorCommon::zorGuid& service) override;

public:
    std::int32_t GetApiKind() override { return apiKind_; }
    void GetApiName(std::string& name) override { name = name_; }

protected:
    bool IsAvailableDriver() override { return available.load(); }
    bool GetStatus2() override { return status2.load(); }

private:
    std::int32_t Record(std::string call);

    const std::string name_;
    const std::int32_t apiKind_;
    std::mutex lock_;
    std::vector<std::string> calls_;
    std::map<std::string, std::int32_t, std::less<>> results_;
    std::uint16_t nextPort_ = 1;
};

// Records every event of a manager as text, e.g. "DeviceFound BLED112 (/dev/ttyACM0) 0000000000A1",
// and answers pairing questions with what a test set.
class EventLog {
public:
    explicit EventLog(zorBluetooth::CzorBluetoothManager& manager);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    std::vector<std::string> Events() const { return events_; }
    // Events whose text starts with `prefix`.
    std::vector<std::string> EventsOf(std::string_view prefix) const;
    // Events raised on a thread other than the one that made the log.
    int foreignThreadEvents = 0;

    // Answers; a question without an answer is left untouched.
    std::optional<std::string> pin;
    std::optional<std::uint32_t> passkey;
    std::optional<bool> confirm;

    void Opened(zorBluetooth::CzorBluetoothManager*);
    void Closing(zorBluetooth::CzorBluetoothManager*);
    void Closed(zorBluetooth::CzorBluetoothManager*);
    void AuthenticationCompleted(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                                 std::uint64_t address, std::int32_t error);
    void Confirm(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio, std::uint64_t address,
                 bool& confirm);
    void DeviceFound(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                     std::uint64_t address);
    void DiscoveringCompleted(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                              std::int32_t error);
    void DiscoveringStarted(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio);
    void IoCapabilityRequest(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                             std::uint64_t address, std::int32_t& requirements, std::int32_t& capability,
                             bool& oobPresent);
    void NumericComparison(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                           std::uint64_t address, std::uint32_t number, bool& confirm);
    void OobDataRequest(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                        std::uint64_t address, zorBluetooth::zorBluetoothOobData& data);
    void PasskeyNotification(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                             std::uint64_t address, std::uint32_t passkey);
    void PasskeyRequest(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                        std::uint64_t address, std::uint32_t& passkey);
    void PinRequest(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio, std::uint64_t address,
                    std::string& pin);
    void ProtectionLevelRequest(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                                std::uint64_t address, zorBluetooth::zorGattProtectionLevel& level);
    void StatusChanged(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio);

private:
    void Add(std::string event);
    static std::string NameOf(zorBluetooth::CzorBluetoothRadio* radio);

    zorBluetooth::CzorBluetoothManager& manager_;
    const std::thread::id thread_ = std::this_thread::get_id();
    std::vector<std::string> events_;
};

// Offers a fixed set of fake radios for one API kind, and dongles that arrive later.
class FakeRadioFactory : public zorBluetooth::CzorRadioFactory {
public:
    explicit FakeRadioFactory(std::int32_t apiKind, std::vector<std::string> names = {})
        : apiKind_(apiKind), names_(std::move(names)) {}

    std::vector<std::string> Enumerate() override { return names_; }
    // A dongle is any arrival whose instance id names the dongle's USB ids.
    bool GetHotPlugName(const zorCommon::CzorHardwareChangeMessage& arrival, std::string& name) override;
    std::unique_ptr<zorBluetooth::CzorBluetoothRadio> CreateRadio(zorBluetooth::CzorBluetoothManager& manager,
                                                                  const std::string& name) override;

    // Radios that fail their open.
    std::set<std::string> failing;
    // Every radio made, in order; the manager owns them.
    std::vector<FakeRadio*> made;

private:
    const std::int32_t apiKind_;
    const std::vector<std::string> names_;
};

}  // namespace fake
