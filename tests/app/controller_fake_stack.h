#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bluetooth/gatt_client_connection.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_factory.h"

// A Bluetooth stack for the controller's tests: one LE radio, registered as the BLED112 kind, with
// peripherals around it that advertise and, once connected, serve an attribute table and send
// notifications. Like a driver, it reports by posting messages from threads of its own.
namespace vondrel::testing_support {

// One device around the radio. What the controller asks of it is written down as text, e.g.
// "write 0x0011 25", "subscribe 0x0013", "configure 0x0013 notify".
struct FakePeripheral {
    std::string name;
    std::int8_t rssi = -60;
    std::vector<zorBluetooth::zorGattService> services;
    std::vector<zorBluetooth::zorGattCharacteristic> characteristics;
    std::int32_t connectResult = 0;
    // Results by operation: "services", "characteristics", "write", "subscribe", "configure".
    std::map<std::string, std::int32_t, std::less<>> results;

    // The attribute tables of the two models, under the handles the devices really use.
    static FakePeripheral R31(std::string name = "MorvasetR31");
    static FakePeripheral R37(std::string name = "MorvasetR37");
};

class FakeStack;

class FakeGattConnection final : public zorBluetooth::CzorGattClientConnection {
public:
    FakeGattConnection(zorBluetooth::CzorBluetoothRadio* radio, FakeStack& stack);
    ~FakeGattConnection() override;

    // Called on a driver thread of the stack's.
    using zorBluetooth::CzorGattClientConnection::PostCharacteristicChanged;

protected:
    std::int32_t ConnectProc(zorSync::CzorManualResetEvent& terminate) override;
    std::int32_t ReadServicesDriver(zorBluetooth::zorGattOperationFlag,
                                    std::vector<zorBluetooth::zorGattService>& services) override;
    std::int32_t ReadCharacteristicsDriver(const zorBluetooth::zorGattService& service,
                                           zorBluetooth::zorGattOperationFlag,
                                           std::vector<zorBluetooth::zorGattCharacteristic>& characteristics) override;
    std::int32_t ReadDescriptorsDriver(const zorBluetooth::zorGattCharacteristic& characteristic,
                                       zorBluetooth::zorGattOperationFlag,
                                       std::vector<zorBluetooth::zorGattDescriptor>& descriptors) override;
    std::int32_t WriteCharacteristicValueDriver(const zorBluetooth::zorGattCharacteristic& characteristic,
                                                zorBluetooth::zorGattProtectionLevel, const std::uint8_t* data,
                                                std::uint32_t length) override;
    std::int32_t WriteDescriptorValueDriver(const zorBluetooth::zorGattDescriptor& descriptor,
                                            zorBluetooth::zorGattProtectionLevel,
                                            const zorBluetooth::zorGattDescriptorValue& value) override;
    std::int32_t SubscribeDriver(const zorBluetooth::zorGattCharacteristic& characteristic,
                                 std::uintptr_t& subscription) override;
    std::int32_t UnsubscribeDriver(std::uintptr_t, const zorBluetooth::zorGattCharacteristic&) override;

private:
    FakeStack& stack_;
};

class FakeLeRadio final : public zorBluetooth::CzorBluetoothRadio {
public:
    FakeLeRadio(zorBluetooth::CzorBluetoothManager* manager, FakeStack& stack);
    ~FakeLeRadio() override;

    // Posts from a thread of the driver's own and returns once posted.
    void Post(zorCommon::CzorMessage* message);

    std::int32_t GetApiKind() override { return zorBluetooth::ApiBled112; }
    void GetApiName(std::string& name) override { name = "BLED112 (fake)"; }

protected:
    bool IsAvailableDriver() override { return true; }
    std::int32_t GetHciVersion(std::uint8_t& version, std::uint16_t& revision) override;
    std::int32_t DiscoverLe(std::uint8_t timeoutSeconds) override;
    std::int32_t TerminateDiscovery() override { return 0; }
    std::int32_t GetRemoteNameDriver(std::uint64_t address, std::string& name) override;
    std::int32_t GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) override;
    std::int32_t CreateConnectionDriver(std::int32_t kind,
                                        std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) override;

private:
    FakeStack& stack_;
};

// Registers itself as the BLED112 driver while it lives; the manager then finds one radio, or
// none while `dongles` is 0.
class FakeStack {
public:
    FakeStack();
    ~FakeStack();
    FakeStack(const FakeStack&) = delete;
    FakeStack& operator=(const FakeStack&) = delete;

    // Peripherals by address; set before the manager opens or between operations.
    std::map<std::uint64_t, FakePeripheral> peripherals;
    int dongles = 1;
    std::int32_t discoverResult = 0;
    // What the radio answers when asked for a connection.
    std::int32_t createConnectionResult = 0;

    // The peripheral's notification of a characteristic's value, from a driver thread.
    void Notify(std::uint16_t valueHandle, std::vector<std::uint8_t> value);
    // The peripheral going away, as the stack reports it.
    void DropLink();

    // What the peripherals were asked, in order.
    std::vector<std::string> Calls();
    std::vector<std::string> CallsStartingWith(std::string_view prefix);
    void ClearCalls();

private:
    friend class FakeGattConnection;
    friend class FakeLeRadio;

    std::int32_t Record(std::string call, std::string_view operation);
    const FakePeripheral* Connected();

    std::mutex lock_;
    std::vector<std::string> calls_;
    FakeLeRadio* radio_ = nullptr;
    FakeGattConnection* connection_ = nullptr;
};

}  // namespace vondrel::testing_support
