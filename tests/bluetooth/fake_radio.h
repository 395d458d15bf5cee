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

// A driver for tests: records each call it overrides, answers with configured results and
// reports, like a stack, by posting messages from threads of its own.
class FakeRadio : public zorBluetooth::CzorBluetoothRadio {
public:
    FakeRadio(zorBluetooth::CzorBluetoothManager* manager, std::string name,
              std::int32_t apiKind = zorBluetooth::ApiBled112);

    // Driver calls in order, e.g. "SetInstance", "DiscoverLe 2", "PinReply 0000C0FFEE01 \"1234\"".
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
    // The stack's own word on Low Energy; without it the radio keeps the framework's answer.
    std::optional<bool> leCapable;
    std::atomic<std::int32_t> remoteDeviceType{zorBluetooth::DeviceLowEnergy};
    std::atomic<bool> remotePaired{true};
    // Runs inside DiscoverLe and DiscoverClassic, for reports a stack sends at once.
    std::function<void()> onDiscover;
    // Makes the connection CreateConnectionDriver hands out.
    std::function<std::unique_ptr<zorCommunication::CzorCustomConnection>()> makeConnection;

    using CzorBluetoothRadio::ReportPaired;

    std::int32_t GetApiKind() override { return apiKind_; }
    void GetApiName(std::string& name) override { name = name_; }

protected:
    std::int32_t LoadApi() override { return Record("LoadApi"); }
    std::int32_t InitApi() override { return Record("InitApi"); }
    std::int32_t LoadLibraries() override { return Record("LoadLibraries"); }
    std::int32_t StartAuthentication() override { return Record("StartAuthentication"); }
    std::int32_t SetInstance() override { return Record("SetInstance"); }
    void UnloadApi() override { Record("UnloadApi"); }
    void ClearInstance() override { Record("ClearInstance"); }
    void StopThreads() override { Record("StopThreads"); }
    void UninitApi() override { Record("UninitApi"); }
    void FreeLibraries() override { Record("FreeLibraries"); }
    void StopAuthentication() override { Record("StopAuthentication"); }
    bool IsAvailableDriver() override { return available.load(); }
    bool GetStatus2() override { return status2.load(); }
    bool IsLeCapableDriver() override { return leCapable.value_or(CzorBluetoothRadio::IsLeCapableDriver()); }
    std::int32_t GetHciVersion(std::uint8_t& version, std::uint16_t& revision) override;
    std::int32_t DiscoverClassic(std::uint8_t timeoutSeconds) override {
        return RecordDiscovery("DiscoverClassic", timeoutSeconds);
    }
    std::int32_t DiscoverLe(std::uint8_t timeoutSeconds) override {
        return RecordDiscovery("DiscoverLe", timeoutSeconds);
    }
    std::int32_t TerminateDiscovery() override { return Record("TerminateDiscovery"); }
    std::int32_t EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) override;
    std::int32_t EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* service,
                                          std::vector<zorBluetooth::zorBluetoothService>& services) override;
    std::int32_t GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) override;
    std::int32_t GetRemoteNameDriver(std::uint64_t address, std::string& name) override;
    std::int32_t GetRemotePairedDriver(std::uint64_t address, bool& paired) override;
    std::int32_t GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) override;
    std::int32_t GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) override;
    std::int32_t ConfirmReply(std::uint64_t address, bool confirm) override {
        return Record("ConfirmReply", address, confirm);
    }
    std::int32_t IoCapabilityReply(std::uint64_t address, std::int32_t requirements, std::int32_t capability,
                                   bool oobPresent) override {
        return Record("IoCapabilityReply", address, requirements, capability, oobPresent);
    }
    std::int32_t NumericComparisonReply(std::uint64_t address, std::uint32_t number, bool confirm) override {
        return Record("NumericComparisonReply", address, number, confirm);
    }
    std::int32_t OobDataReply(std::uint64_t address, const zorBluetooth::zorBluetoothOobData& data) override {
        return Record("OobDataReply", address, data.Hash[0], data.Randomizer[15]);
    }
    std::int32_t PasskeyReply(std::uint64_t address, std::uint32_t passkey) override {
        return Record("PasskeyReply", address, passkey);
    }
    std::int32_t PinReply(std::uint64_t address, const std::string& pin) override {
        return Record("PinReply", address, "\"" + pin + "\"");
    }
    std::int32_t ProtectionLevelReply(std::uint64_t address, zorBluetooth::zorGattProtectionLevel level) override {
        return Record("ProtectionLevelReply", address, level);
    }
    std::int32_t RemotePairDriver(std::uint64_t address, std::int32_t method) override {
        return Record("RemotePair", address, method);
    }
    std::int32_t RemoteUnpairDriver(std::uint64_t address, std::int32_t method) override {
        return Record("RemoteUnpair", address, method);
    }
    std::int32_t CreateConnectionDriver(std::int32_t kind,
                                        std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) override;
    std::int32_t CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& service,
                                        std::uint16_t& port) override;
    std::int32_t DestroySerialPortDriver(std::uint16_t port) override { return Record("DestroySerialPort", port); }

private:
    // Records the operation with its arguments, addresses as twelve hex digits.
    template <typename... Arguments>
    std::int32_t Record(std::string_view operation, const Arguments&... arguments) {
        std::string call(operation);
        ((call += ' ', call += Text(arguments)), ...);
        return Record(std::move(call));
    }
    std::int32_t Record(std::string call);
    static std::string Text(std::uint64_t address);
    static std::string Text(const std::string& text) { return text; }
    template <typename Number>
    static std::string Text(Number number) {
        return std::to_string(number);
    }
    std::int32_t RecordDiscovery(std::string_view operation, std::uint8_t timeoutSeconds);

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
    // A dongle is any serial-port change whose instance id names the dongle's USB ids.
    bool GetRadioChange(const zorCommon::CzorMessage& message, zorBluetooth::zorRadioChange& change) override;
    std::unique_ptr<zorBluetooth::CzorBluetoothRadio> CreateRadio(zorBluetooth::CzorBluetoothManager& manager,
                                                                  const std::string& name) override;

    // Radios that fail their open, and radios whose stack says they cannot do Low Energy.
    std::set<std::string> failing;
    std::set<std::string> withoutLe;
    // Every radio made, in order; the manager owns them.
    std::vector<FakeRadio*> made;

private:
    const std::int32_t apiKind_;
    const std::vector<std::string> names_;
};

}  // namespace fake
