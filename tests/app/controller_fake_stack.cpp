/*
 * Simulates a Bluetooth LE stack for the controller tests by registering a radio factory whose
 * radio and GATT connection answer from FakeStack's peripheral map. Constructing the stack
 * registers the factory, and the framework then creates a FakeLeRadio. Its discovery posts one
 * found message per mapped address, and its connections are FakeGattConnection objects that log
 * each GATT request as text through FakeStack::Record and take their results from the connected
 * peripheral's overrides. The radio and the live connection register themselves in the stack under
 * lock_, which also guards the call log, so the test thread can inject notifications or a lost
 * link. Posts come from a short-lived thread that is joined, so each post has happened when the
 * call returns.
 */
#include "controller_fake_stack.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/gatt_messages.h"
#include "framework/bluetooth/radio_factory_registry.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"

namespace vondrel::testing_support {

using namespace zorBluetooth;

namespace {

// Property bits for the tables below: the command characteristic combines both write bits, while
// battery, charge and data only notify.
constexpr std::uint8_t kWrite = 0x08;
constexpr std::uint8_t kWriteWithoutResponse = 0x04;
constexpr std::uint8_t kNotify = 0x10;

// Formats a handle as 0x plus four upper-case hex digits, e.g. 19 gives "0x0013"; for any 16-bit
// value these six characters and the terminator fit the 8-byte buffer.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04X", value);
    return text;
}

// The declaration sits at handle and its value at handle + 1, e.g. 0x0010 gives value handle
// 0x0011; ReadDescriptorsDriver later puts the configuration descriptor at handle + 2.
zorGattCharacteristic Characteristic(std::uint16_t service, std::uint16_t uuid, std::uint16_t handle,
                                     std::uint8_t properties) {
    zorGattCharacteristic characteristic;
    characteristic.ServiceHandle = service;
    characteristic.Uuid = zorGattUuid::FromShort(uuid);
    characteristic.Handle = handle;
    characteristic.ValueHandle = static_cast<std::uint16_t>(handle + 1);
    characteristic.SetProperties(properties);
    return characteristic;
}

// A generic service first, so that choosing the vendor service is not a matter of luck.
FakePeripheral Peripheral(std::string name, std::uint16_t serviceHandle, std::uint16_t command, std::uint16_t battery,
                          std::uint16_t charge, std::uint16_t data) {
    // Characteristics are listed in table order: generic, command, battery, optional charge, then
    // data. The unsubscribe test expects this same order.
    FakePeripheral peripheral;
    peripheral.name = std::move(name);
    peripheral.services = {{zorGattUuid::FromShort(0x1800), 0x0001}, {zorGattUuid::FromShort(0xfff0), serviceHandle}};
    peripheral.characteristics = {Characteristic(0x0001, 0x2a00, 0x0002, 0x02),
                                  Characteristic(serviceHandle, 0xfff1, command, kWrite | kWriteWithoutResponse),
                                  Characteristic(serviceHandle, 0xfff4, battery, kNotify)};
    // A charge handle of 0 means the model has none; R31 passes 0, so its table has one notify
    // characteristic fewer.
    if (charge != 0) peripheral.characteristics.push_back(Characteristic(serviceHandle, 0xfff5, charge, kNotify));
    peripheral.characteristics.push_back(Characteristic(serviceHandle, 0xfff6, data, kNotify));
    return peripheral;
}

// Enumerate reports one radio name per configured dongle, and none when dongles is 0. CreateRadio
// builds a FakeLeRadio bound to the same stack, whatever name is asked for.
class FakeFactory final : public CzorRadioFactory {
public:
    explicit FakeFactory(FakeStack& stack) : stack_(stack) {}
    std::vector<std::string> Enumerate() override {
        return std::vector<std::string>(static_cast<std::size_t>(stack_.dongles), "BLED112 (fake)");
    }
    std::unique_ptr<CzorBluetoothRadio> CreateRadio(CzorBluetoothManager& manager, const std::string&) override {
        return std::make_unique<FakeLeRadio>(&manager, stack_);
    }

private:
    // The stack owns this registration and unregisters the factory in its destructor.
    FakeStack& stack_;
};

}  // namespace

// R31: vendor service at 0x0025, command 0x0026, battery 0x0029, no charge, data 0x0030.
FakePeripheral FakePeripheral::R31(std::string name) {
    return Peripheral(std::move(name), 0x0025, 0x0026, 0x0029, 0, 0x0030);
}

// R37 characteristics sit three apart, so each value and descriptor lands in between, e.g. battery
// 0x0013 has value 0x0014 and descriptor 0x0015.
FakePeripheral FakePeripheral::R37(std::string name) {
    return Peripheral(std::move(name), 0x000F, 0x0010, 0x0013, 0x0016, 0x0019);
}

// Becomes the stack's current connection, replacing any earlier one, so Connected, Notify and
// DropLink act on the newest connection.
FakeGattConnection::FakeGattConnection(CzorBluetoothRadio* radio, FakeStack& stack)
    : CzorGattClientConnection(radio), stack_(stack) {
    std::lock_guard guard(stack_.lock_);
    stack_.connection_ = this;
}

// Disconnects first, then clears the stack's pointer only if it still points here, so an older
// connection destroyed late cannot unregister a newer one.
FakeGattConnection::~FakeGattConnection() {
    Disconnect();
    std::lock_guard guard(stack_.lock_);
    if (stack_.connection_ == this) stack_.connection_ = nullptr;
}

// A base-class failure is passed on. Otherwise an address missing from the map fails with
// ZOR_ERR_CONNECTION_FAILED, and a mapped one returns its connectResult, which is 0 unless a test
// set it.
std::int32_t FakeGattConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    if (const std::int32_t result = CzorGattClientConnection::ConnectProc(terminate); result != ZOR_ERR_SUCCESS) {
        return result;
    }
    std::lock_guard guard(stack_.lock_);
    const auto found = stack_.peripherals.find(Address());
    return found == stack_.peripherals.end() ? ZOR_ERR_CONNECTION_FAILED : found->second.connectResult;
}

std::int32_t FakeGattConnection::ReadServicesDriver(zorGattOperationFlag, std::vector<zorGattService>& services) {
    // Record locks lock_ itself and std::mutex is not recursive, so it must run before the guard;
    // the call is logged even when the result is a failure.
    const std::int32_t result = stack_.Record("services", "services");
    std::lock_guard guard(stack_.lock_);
    // Services are filled in only when a mapped peripheral is connected and the result is success;
    // on a failure the vector is left untouched.
    if (const FakePeripheral* peripheral = stack_.Connected(); peripheral != nullptr && result == ZOR_ERR_SUCCESS) {
        services = peripheral->services;
    }
    return result;
}

std::int32_t FakeGattConnection::ReadCharacteristicsDriver(const zorGattService& service, zorGattOperationFlag,
                                                           std::vector<zorGattCharacteristic>& characteristics) {
    // The log names the service, e.g. "characteristics 0x000F", but the override key is the bare
    // operation name, so one override fails every service.
    const std::int32_t result = stack_.Record("characteristics " + Hex4(service.Handle), "characteristics");
    std::lock_guard guard(stack_.lock_);
    if (const FakePeripheral* peripheral = stack_.Connected(); peripheral != nullptr && result == ZOR_ERR_SUCCESS) {
        for (const zorGattCharacteristic& characteristic : peripheral->characteristics) {
            // Only the asked service's characteristics are appended, in table order; the vector is
            // added to, not cleared.
            if (characteristic.ServiceHandle == service.Handle) characteristics.push_back(characteristic);
        }
    }
    return result;
}

std::int32_t FakeGattConnection::ReadDescriptorsDriver(const zorGattCharacteristic& characteristic,
                                                       zorGattOperationFlag,
                                                       std::vector<zorGattDescriptor>& descriptors) {
    // Every characteristic gets exactly one client configuration descriptor at handle + 2,
    // whatever its properties; this request is not logged and always succeeds.
    zorGattDescriptor configuration;
    configuration.ServiceHandle = characteristic.ServiceHandle;
    configuration.CharacteristicHandle = characteristic.Handle;
    configuration.DescriptorType = GattDescClientConfiguration;
    configuration.Uuid = zorGattUuid::FromShort(kClientConfigurationUuid);
    configuration.Handle = static_cast<std::uint16_t>(characteristic.Handle + 2);
    descriptors.push_back(configuration);
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeGattConnection::WriteCharacteristicValueDriver(const zorGattCharacteristic& characteristic,
                                                                zorGattProtectionLevel, const std::uint8_t* data,
                                                                std::uint32_t length) {
    // Logs the declaration handle and then each byte in lower-case hex, e.g. handle 0x0010 with
    // bytes 0x25 0x01 gives "write 0x0010 25 01".
    std::string call = "write " + Hex4(characteristic.Handle);
    for (std::uint32_t i = 0; i < length; ++i) {
        char byte[4];
        // " %02x" of one byte is three characters, which with the terminator fill the 4-byte
        // buffer.
        std::snprintf(byte, sizeof(byte), " %02x", data[i]);
        call += byte;
    }
    return stack_.Record(std::move(call), "write");
}

std::int32_t FakeGattConnection::WriteDescriptorValueDriver(const zorGattDescriptor& descriptor, zorGattProtectionLevel,
                                                            const zorGattDescriptorValue& value) {
    // Notification wins when both flags are set, and neither flag set is logged as " off".
    const char* what = value.IsSubscribeToNotification ? " notify"
                       : value.IsSubscribeToIndication ? " indicate"
                                                       : " off";
    // Logged under the characteristic's declaration handle, not the descriptor's own, e.g.
    // "configure 0x0030 notify" for R31 data.
    return stack_.Record("configure " + Hex4(descriptor.CharacteristicHandle) + what, "configure");
}

std::int32_t FakeGattConnection::SubscribeDriver(const zorGattCharacteristic& characteristic,
                                                 std::uintptr_t& subscription) {
    // The token is the characteristic handle. It is set before Record, so it stays set even when
    // an override makes the subscribe fail.
    subscription = characteristic.Handle;
    return stack_.Record("subscribe " + Hex4(characteristic.Handle), "subscribe");
}

std::int32_t FakeGattConnection::UnsubscribeDriver(std::uintptr_t, const zorGattCharacteristic& characteristic) {
    // The token is ignored; the line names the characteristic handle, so subscribe and unsubscribe
    // lines pair up by handle.
    return stack_.Record("unsubscribe " + Hex4(characteristic.Handle), "unsubscribe");
}

// Registers as the stack's radio under lock_; the destructor clears the pointer only if it still
// points to this radio.
FakeLeRadio::FakeLeRadio(CzorBluetoothManager* manager, FakeStack& stack) : CzorBluetoothRadio(manager), stack_(stack) {
    std::lock_guard guard(stack_.lock_);
    stack_.radio_ = this;
}

FakeLeRadio::~FakeLeRadio() {
    std::lock_guard guard(stack_.lock_);
    if (stack_.radio_ == this) stack_.radio_ = nullptr;
}

void FakeLeRadio::Post(zorCommon::CzorMessage* message) {
    // The post runs on a new thread and join waits for it, so the message has reached Receiver()
    // when Post returns. Release is called there after posting, so callers hand over their
    // reference and must not use the message afterwards.
    std::thread([this, message] {
        Receiver().Post(message);
        message->Release();
    }).join();
}

std::int32_t FakeLeRadio::GetHciVersion(std::uint8_t& version, std::uint16_t& revision) {
    version = 8;
    revision = 1;
    return ZOR_ERR_SUCCESS;
}

// Everything around is seen at once; the radio holds the reports back until it has started.
std::int32_t FakeLeRadio::DiscoverLe(std::uint8_t timeoutSeconds) {
    // The "discover" override of a connected peripheral is checked first, then discoverResult; on
    // failure nothing is posted.
    const std::int32_t result = stack_.Record("discover " + std::to_string(timeoutSeconds), "discover");
    if (result != ZOR_ERR_SUCCESS) return result;
    std::vector<std::uint64_t> around;
    {
        std::lock_guard guard(stack_.lock_);
        for (const auto& [address, peripheral] : stack_.peripherals)
            around.push_back(address);
    }
    // The map is ordered, so devices come in ascending address order, and the completed message
    // always follows the last one.
    for (const std::uint64_t address : around)
        Post(new CzorBluetoothDeviceFoundMessage(ApiBled112, address));
    Post(new CzorBluetoothDiscoveringCompletedMessage(ApiBled112, ZOR_ERR_SUCCESS));
    return ZOR_ERR_SUCCESS;
}

// An unmapped address gives ZOR_ERR_NOT_FOUND and leaves name untouched; name and RSSI lookups are
// not logged.
std::int32_t FakeLeRadio::GetRemoteNameDriver(std::uint64_t address, std::string& name) {
    std::lock_guard guard(stack_.lock_);
    const auto found = stack_.peripherals.find(address);
    if (found == stack_.peripherals.end()) return ZOR_ERR_NOT_FOUND;
    name = found->second.name;
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeLeRadio::GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) {
    std::lock_guard guard(stack_.lock_);
    const auto found = stack_.peripherals.find(address);
    if (found == stack_.peripherals.end()) return ZOR_ERR_NOT_FOUND;
    rssi = found->second.rssi;
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeLeRadio::CreateConnectionDriver(std::int32_t kind,
                                                 std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) {
    // Only GATT client connections are offered. createConnectionResult is read on each request, so
    // a test can change it between attempts.
    if (kind != ConnGattClient) return ZOR_ERR_NOT_SUPPORTED;
    if (stack_.createConnectionResult != ZOR_ERR_SUCCESS) return stack_.createConnectionResult;
    connection = std::make_unique<FakeGattConnection>(this, stack_);
    return ZOR_ERR_SUCCESS;
}

FakeStack::FakeStack() {
    CzorRadioFactoryRegistry::Register(ApiBled112, std::make_shared<FakeFactory>(*this));
}

FakeStack::~FakeStack() {
    CzorRadioFactoryRegistry::Unregister(ApiBled112);
}

void FakeStack::Notify(std::uint16_t valueHandle, std::vector<std::uint8_t> value) {
    // The value moves into the thread, which forwards it under lock_ to the current connection;
    // with no connection it is dropped silently.
    std::thread([this, valueHandle, value = std::move(value)] {
        std::lock_guard guard(lock_);
        if (connection_ == nullptr) return;
        connection_->PostCharacteristicChanged(valueHandle, value.data(), static_cast<std::uint32_t>(value.size()));
    }).join();
}

void FakeStack::DropLink() {
    // Mimics the driver reporting a lost link by sending a disconnected message for the
    // connection's address to its own receiver; it does nothing when no connection is live.
    std::thread([this] {
        std::lock_guard guard(lock_);
        if (connection_ == nullptr) return;
        auto* message = new CzorBluetoothLeDeviceDisconnectedMessage(ApiBled112, connection_->Address());
        connection_->Receiver().Post(message);
        message->Release();
    }).join();
}

// Returns a copy taken under lock_, so the test can read it while driver threads keep logging.
std::vector<std::string> FakeStack::Calls() {
    std::lock_guard guard(lock_);
    return calls_;
}

// Keeps log order; e.g. prefix "configure 0x0030" selects only that characteristic's configuration
// writes.
std::vector<std::string> FakeStack::CallsStartingWith(std::string_view prefix) {
    std::lock_guard guard(lock_);
    std::vector<std::string> found;
    for (const std::string& call : calls_) {
        if (call.starts_with(prefix)) found.push_back(call);
    }
    return found;
}

void FakeStack::ClearCalls() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

// Appends the call first, then answers with the connected peripheral's override for operation if
// it has one, else discoverResult for "discover", else success. Callers must not hold lock_.
std::int32_t FakeStack::Record(std::string call, std::string_view operation) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
    // Before any connection exists Connected is null, so an early discovery sees only
    // discoverResult.
    if (const FakePeripheral* peripheral = Connected()) {
        if (const auto found = peripheral->results.find(operation); found != peripheral->results.end()) {
            return found->second;
        }
    }
    if (operation == "discover") return discoverResult;
    return ZOR_ERR_SUCCESS;
}

// With lock_ held.
const FakePeripheral* FakeStack::Connected() {
    // The pointer points into peripherals and is valid only while lock_ is held and the map stays
    // unchanged. It is null with no connection or when the connection's address is not mapped.
    if (connection_ == nullptr) return nullptr;
    const auto found = peripherals.find(connection_->Address());
    return found == peripherals.end() ? nullptr : &found->second;
}

}  // namespace vondrel::testing_support
