/*
 * Checks the radio's public operations on remote devices against a QueriedRadio whose driver hooks
 * give fixed answers and record the address asked about. kOperations wraps each operation, so one
 * loop checks the returned code and whether the output was reset. The tests confirm that argument
 * and state checks refuse a call before the driver is asked. They also confirm that Low Energy
 * connections and discovery need the driver's claim plus, where the driver can read it, an HCI
 * version of at least 6, as the cases refuse 5 and accept 6 and 12.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "framework/common/result_codes.h"
#include "tests/bluetooth/fake_radio.h"

namespace {

using namespace zorBluetooth;

constexpr const char* kName = "BLED112 (/dev/ttyFAKE0)";
constexpr std::uint64_t kDevice = 0x0000C0FFEE01;

// Answers questions about remote devices as well.
class QueriedRadio : public fake::FakeRadio {
public:
    using fake::FakeRadio::FakeRadio;

    // Atomic and public, so a test can steer what the type hook reports and with it
    // EnumRemoteServices' device-type check.
    std::atomic<std::int32_t> remoteDeviceType{DeviceLowEnergy};

protected:
    // Recorded without an address, so OperationCalls leaves this call out.
    std::int32_t EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) override {
        addresses = {0x111111111111};
        return Record("EnumPairedDevices");
    }
    // Each hook with an address records the name, a space and the address; OperationCalls keeps
    // calls by that space.
    std::int32_t EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid*,
                                          std::vector<zorBluetoothService>& services) override {
        services = {zorBluetoothService{1, {}, 3, "Serial", ""}};
        return Record("EnumRemoteServices", address);
    }
    std::int32_t GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) override {
        type = remoteDeviceType.load();
        return Record("GetRemoteDeviceType", address);
    }
    std::int32_t GetRemoteNameDriver(std::uint64_t address, std::string& name) override {
        name = "MorvasetR37";
        return Record("GetRemoteName", address);
    }
    std::int32_t GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) override {
        connected = true;
        return Record("GetRemoteConnectedStatus", address);
    }
    std::int32_t GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) override {
        rssi = -40;
        return Record("GetRemoteRssi", address);
    }
};

// A public operation called with an address; returns its code and whether its output was left
// in its cleared state.
struct Operation {
    const char* name;
    // Returns the result code and whether the output ended in its cleared value.
    std::function<std::pair<std::int32_t, bool>(QueriedRadio&, std::uint64_t)> call;
};

const Operation kOperations[] = {
    {"EnumRemoteServices",
     [](QueriedRadio& radio, std::uint64_t address) {
         // The output starts non-empty, so an empty vector afterwards proves it was cleared. The
         // other wrappers seed a stale value for the same reason.
         std::vector<zorBluetoothService> services(1);
         const std::int32_t result = radio.EnumRemoteServices(address, nullptr, services);
         return std::pair{result, services.empty()};
     }},
    {"GetRemoteDeviceType",
     [](QueriedRadio& radio, std::uint64_t address) {
         std::int32_t type = DeviceClassic;
         const std::int32_t result = radio.GetRemoteDeviceType(address, type);
         return std::pair{result, type == DeviceUnknown};
     }},
    {"GetRemoteName",
     [](QueriedRadio& radio, std::uint64_t address) {
         std::string name = "stale";
         const std::int32_t result = radio.GetRemoteName(address, name);
         return std::pair{result, name.empty()};
     }},
    {"GetRemotePaired",
     [](QueriedRadio& radio, std::uint64_t address) {
         bool paired = true;
         const std::int32_t result = radio.GetRemotePaired(address, paired);
         return std::pair{result, !paired};
     }},
    {"GetRemoteConnectedStatus",
     [](QueriedRadio& radio, std::uint64_t address) {
         bool connected = true;
         const std::int32_t result = radio.GetRemoteConnectedStatus(address, connected);
         return std::pair{result, !connected};
     }},
    {"GetRemoteRssi",
     [](QueriedRadio& radio, std::uint64_t address) {
         std::int8_t rssi = -1;
         const std::int32_t result = radio.GetRemoteRssi(address, rssi);
         return std::pair{result, rssi == 0};
     }},
    {"RemoteUnpair",
     [](QueriedRadio& radio, std::uint64_t address) {
         // RemoteUnpair and RemotePair have no output, so their cleared flag is always true.
         return std::pair{radio.RemoteUnpair(address, PairLowEnergy, true), true};
     }},
    {"RemotePair",
     [](QueriedRadio& radio, std::uint64_t address) {
         return std::pair{radio.RemotePair(address, PairLowEnergy), true};
     }},
    {"CreateSerialPort",
     [](QueriedRadio& radio, std::uint64_t address) {
         std::uint16_t port = 7;
         const std::int32_t result = radio.CreateSerialPort(address, {}, port);
         return std::pair{result, port == 0};
     }},
};

class RadioOperations : public ::testing::Test {
protected:
    void TearDown() override {
        if (radio.IsOpened()) radio.Close();
    }

    // Driver calls made by operations, leaving out the open and close steps and the checks.
    std::vector<std::string> OperationCalls() {
        std::vector<std::string> calls;
        for (const std::string& call : radio.Calls()) {
            // Calls with an address contain a space, while open and close steps such as
            // "SetInstance" do not.
            if (call.find(' ') != std::string::npos) calls.push_back(call);
        }
        return calls;
    }

    CzorBluetoothManager manager;
    QueriedRadio radio{&manager, kName};
};

TEST_F(RadioOperations, CheckArgumentsThenStateBeforeTheDriver) {
    const struct {
        const char* situation;
        bool open;
        bool available;
        std::uint64_t address;
        std::int32_t expected;
    } cases[] = {
        {"closed", false, true, kDevice, ZOR_ERR_RADIO_NOT_OPENED},
        {"address 0", true, true, 0, ZOR_ERR_INVALID_ARGUMENT},
        {"unavailable", true, false, kDevice, ZOR_ERR_RADIO_NOT_AVAILABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        // The radio is opened once, at the second case, and stays open for the third.
        if (c.open && !radio.IsOpened()) {
            ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);
        }
        radio.available = c.available;
        for (const Operation& operation : kOperations) {
            SCOPED_TRACE(operation.name);
            radio.ClearCalls();
            const auto [result, cleared] = operation.call(radio, c.address);
            EXPECT_EQ(result, c.expected);
            // Even a refused call resets its output.
            EXPECT_TRUE(cleared);
            // A refused call reaches no driver hook.
            EXPECT_TRUE(OperationCalls().empty());
        }
    }
}

TEST_F(RadioOperations, AnOpenRadioAsksTheDriver) {
    ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);
    // A classic device keeps EnumRemoteServices from being refused for its device type.
    radio.remoteDeviceType = DeviceClassic;
    for (const Operation& operation : kOperations) {
        SCOPED_TRACE(operation.name);
        radio.ClearCalls();
        EXPECT_EQ(operation.call(radio, kDevice).first, ZOR_ERR_SUCCESS);
        const std::vector<std::string> calls = OperationCalls();
        ASSERT_FALSE(calls.empty());
        // Only the last call is checked, since an operation such as EnumRemoteServices may first
        // ask the device type.
        EXPECT_TRUE(calls.back().starts_with(operation.name));
    }

    std::vector<std::uint64_t> paired;
    // EnumPairedDevices takes no address, so it is checked outside the loop.
    EXPECT_EQ(radio.EnumPairedDevices(paired), ZOR_ERR_SUCCESS);
    EXPECT_EQ(paired, std::vector<std::uint64_t>{0x111111111111});
}

TEST_F(RadioOperations, ServicesOfALowEnergyDeviceAreNotAsked) {
    ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);
    std::vector<zorBluetoothService> services;
    // Only a plain Low Energy device is refused; dual mode is asked like classic.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {DeviceLowEnergy, ZOR_ERR_WRONG_DEVICE_TYPE},
        {DeviceClassic, ZOR_ERR_SUCCESS},
        {DeviceDualMode, ZOR_ERR_SUCCESS},
    };
    for (const auto& [type, expected] : cases) {
        SCOPED_TRACE(type);
        radio.remoteDeviceType = type;
        EXPECT_EQ(radio.EnumRemoteServices(kDevice, nullptr, services), expected);
        EXPECT_EQ(services.empty(), expected != ZOR_ERR_SUCCESS);
    }
    // A device whose type the stack cannot tell is asked all the same.
    radio.SetResult("GetRemoteDeviceType", ZOR_ERR_NOT_SUPPORTED);
    radio.remoteDeviceType = DeviceUnknown;
    EXPECT_EQ(radio.EnumRemoteServices(kDevice, nullptr, services), ZOR_ERR_SUCCESS);
}

TEST_F(RadioOperations, LowEnergyConnectionsNeedABluetooth4Radio) {
    std::unique_ptr<zorCommunication::CzorCustomConnection> connection;
    // On a closed radio the not-opened code comes first.
    EXPECT_EQ(radio.CreateConnection(ConnGattClient, connection), ZOR_ERR_RADIO_NOT_OPENED);
    ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);
    radio.hciVersion = 5;
    // At version 5 all four Low Energy kinds are refused before the driver is called.
    for (const std::int32_t kind : {ConnGattClient, ConnGattServer, ConnLeBeaconWatcher, ConnLeAdvertiser})
        EXPECT_EQ(radio.CreateConnection(kind, connection), ZOR_ERR_LE_NOT_SUPPORTED) << kind;
    EXPECT_TRUE(radio.CallsOf("CreateConnection").empty());

    radio.SetResult("CreateConnection", ZOR_ERR_FEATURE_NOT_SUPPORTED);
    // A classic kind reaches the driver, and the driver's error is returned unchanged; the call is
    // recorded as kind 0.
    EXPECT_EQ(radio.CreateConnection(ConnRfCommClient, connection), ZOR_ERR_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(radio.CallsOf("CreateConnection"), std::vector<std::string>{"CreateConnection 0"});
}

// A driver that says it does Low Energy is still held to the HCI version it reports.
TEST_F(RadioOperations, LowEnergyOperationsNeedTheDriversWordAndABluetooth4VersionWhereOneIsKnown) {
    const struct {
        const char* situation;
        bool driverSays;
        std::optional<std::uint8_t> hciVersion;  // none: the driver cannot read it
        std::int32_t expected;
    } cases[] = {
        {"Low Energy driver on an older controller", true, 5, ZOR_ERR_LE_NOT_SUPPORTED},
        {"Low Energy driver on Bluetooth 4.0", true, 6, ZOR_ERR_SUCCESS},
        {"Low Energy driver on a later controller", true, 12, ZOR_ERR_SUCCESS},
        {"Low Energy driver, version unknown", true, std::nullopt, ZOR_ERR_SUCCESS},
        {"driver without Low Energy", false, 12, ZOR_ERR_LE_NOT_SUPPORTED},
        {"driver without Low Energy, version unknown", false, std::nullopt, ZOR_ERR_LE_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        // A fresh radio per case avoids state carried over from earlier cases.
        fake::FakeRadio candidate(&manager, "Candidate", ApiSystemStack);
        candidate.leCapable = c.driverSays;
        // An unknown version is stored as 0 with hciVersionKnown cleared.
        candidate.hciVersion = c.hciVersion.value_or(0);
        candidate.hciVersionKnown = c.hciVersion.has_value();
        ASSERT_EQ(candidate.Open(), ZOR_ERR_SUCCESS);
        std::unique_ptr<zorCommunication::CzorCustomConnection> connection;
        for (const std::int32_t kind : {ConnGattClient, ConnGattServer, ConnLeBeaconWatcher, ConnLeAdvertiser})
            EXPECT_EQ(candidate.CreateConnection(kind, connection), c.expected) << kind;
        EXPECT_EQ(candidate.Discover(2, true), c.expected);
        // On success, the one Low Energy discovery and the four connection kinds each reach the
        // driver once.
        const std::size_t driverCalls = c.expected == ZOR_ERR_SUCCESS ? 1 : 0;
        EXPECT_EQ(candidate.CallsOf("DiscoverLe").size(), driverCalls);
        EXPECT_EQ(candidate.CallsOf("CreateConnection").size(), 4 * driverCalls);
        candidate.Close();
    }
}

TEST_F(RadioOperations, LowEnergyCapabilityIsTheDriversWordOnAUsableRadio) {
    const struct {
        const char* situation;
        bool available;
        std::uint8_t hciVersion;
        // With no driver answer, capability follows the HCI version: 6 is capable, 5 is not. A
        // driver answer overrides the version either way.
        std::optional<bool> driverSays;
        bool capable;
    } cases[] = {
        {"Bluetooth 4 by default", true, 6, std::nullopt, true},
        {"older by default", true, 5, std::nullopt, false},
        {"driver says yes", true, 0, true, true},
        {"driver says no", true, 9, false, false},
        {"unavailable", false, 6, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        QueriedRadio candidate(&manager, "Candidate", ApiSystemStack);
        candidate.available = c.available;
        candidate.hciVersion = c.hciVersion;
        candidate.leCapable = c.driverSays;
        // Before Open the radio never reports Low Energy capability, whatever the case sets.
        EXPECT_FALSE(candidate.IsLeCapable());
        ASSERT_EQ(candidate.Open(), ZOR_ERR_SUCCESS);
        // An unavailable radio reports no capability even when the driver says yes.
        EXPECT_EQ(candidate.IsLeCapable(), c.capable);
        candidate.Close();
    }
}

}  // namespace
