/*
 * Checks that signals sent to the program's own bus connection count only when they come from the
 * connection that owns the service's name. Stranger is a second client on the same bus. It sends
 * forged signals addressed to the program's unique name, then makes a round trip to the bus so the
 * signal has been passed on before the checks run. The fixture holds a connected link whose
 * notifications arrive as property changes, while a discovery keeps the scan running.
 * ExpectUntouched shows that no forged disconnect, removal, notification or device took effect.
 * The test repeats a forgery after the service restarts under a new unique name.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "drivers/system/system_radio.h"
#include "drivers/system/system_result_codes.h"
#include "tests/system/system_gatt_fixture.h"
#include "tools/bluez-sim/errors.h"

namespace zorBluetooth {
namespace {

using Append = std::function<int(sd_bus_message*)>;

const std::string kAdapterPath = "/org/bluez/hci0";
const std::string kR37Path = "/org/bluez/hci0/dev_00_A0_50_00_00_37";
constexpr std::uint64_t kForgedDevice = 0x00A050000066;
constexpr std::uint8_t kForgedByte = 0xEE;

// Another program on the bus, run by any local user: the system bus lets it send signals to any
// connection, and it names the program's connection as their destination.
class Stranger {
public:
    // Each step runs only if the previous one succeeded. EXPECT is used because gtest's ASSERT
    // cannot be used in a constructor.
    explicit Stranger(const std::string& address) {
        int r = sd_bus_new(&bus_);
        if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
        if (r >= 0) r = sd_bus_start(bus_);
        EXPECT_GE(r, 0);
    }
    ~Stranger() { sd_bus_flush_close_unref(bus_); }
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;

    void Send(const std::string& destination, const std::string& path, const char* interface, const char* member,
              const Append& append) {
        sd_bus_message* signal = nullptr;
        // The destination makes the signal a unicast to one connection instead of a broadcast.
        ASSERT_GE(sd_bus_message_new_signal(bus_, &signal, path.c_str(), interface, member), 0);
        ASSERT_GE(sd_bus_message_set_destination(signal, destination.c_str()), 0);
        const int appended = append(signal);
        const int sent = appended < 0 ? appended : sd_bus_send(bus_, signal, nullptr);
        // The message is released whether or not appending or sending failed; the failure is
        // checked after.
        sd_bus_message_unref(signal);
        ASSERT_GE(sent, 0);
        // The bus takes one connection's messages in order: once it has answered this, it has
        // passed the signal on.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // GetId is a round trip on the same connection: its reply arrives only after the bus has
        // handled the signal sent before it.
        const int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "GetId", &error, nullptr, "");
        sd_bus_error_free(&error);
        ASSERT_GE(r, 0);
    }

private:
    sd_bus* bus_ = nullptr;
};

// The program holds a link with notifications coming as property changes, and scans.
class SystemForgedSignalTest : public SystemGattTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SystemGattTest::SetUp());
        // Refusing AcquireNotify once makes the link's notifications arrive as property changes,
        // which the forged notification then imitates.
        sim_->FailNext("AcquireNotify", kR37Fff6, bluezsim::errors::NotSupported());
        ASSERT_NO_FATAL_FAILURE(ConnectClient(kR37));
        ASSERT_NO_FATAL_FAILURE(SubscribeToData());
        // The discovery keeps a scan running, so the forged device announcement arrives while
        // devices are being reported.
        ASSERT_EQ(radio_->Discover(30, true), ZOR_ERR_SUCCESS);
        // The program's unique name is read on its own bus thread; the forgeries are sent to it.
        ASSERT_TRUE(SystemRadio().Bus().Run([&](sd_bus* bus) {
            const char* name = nullptr;
            if (sd_bus_get_unique_name(bus, &name) >= 0) program_ = name;
        }));
        ASSERT_FALSE(program_.empty());
    }

    CzorSystemRadio& SystemRadio() { return *dynamic_cast<CzorSystemRadio*>(radio_); }

    // Nothing forged took effect, and the service's own notifications still come.
    void ExpectUntouched() {
        EXPECT_TRUE(disconnects_.empty());
        EXPECT_TRUE(client_.Connected());
        EXPECT_TRUE(radio_->IsAvailable());
        for (const auto& value : ValuesOf(0x19))
            ASSERT_TRUE(value.empty() || value[0] != kForgedByte);
        EXPECT_EQ(std::ranges::count(found_, kForgedDevice), 0);
        std::string name;
        EXPECT_EQ(radio_->GetRemoteName(kForgedDevice, name), ZOR_ERR_REMOTE_DEVICE_UNKNOWN);
        const std::size_t before = ValuesOf(0x19).size();
        // A new genuine value must still arrive after the forgeries.
        EXPECT_TRUE(testsupport::PumpUntil([&] { return ValuesOf(0x19).size() > before; }));
    }

    Stranger stranger_{bus_.address()};
    std::string program_;
};

struct Forgery {
    const char* name;
    std::string path;
    const char* interface;
    const char* member;
    Append append;
};

// The service's unique name is a parameter so the NameOwnerChanged forgery claims that the real
// current owner released the name, leaving the new owner empty.
std::vector<Forgery> Forgeries(const std::string& service) {
    return {
        {"the link's device disconnected", kR37Path, kPropertiesInterface, "PropertiesChanged",
         [](sd_bus_message* m) {
             // Claims the device's Connected property became false, with an empty list of
             // invalidated properties.
             return sd_bus_message_append(m, "sa{sv}as", kDeviceInterface, 1, "Connected", "b", 0, 0);
         }},
        {"the adapter removed", "/", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "oas", kAdapterPath.c_str(), 1, kAdapterInterface); }},
        {"the service gone from the bus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
         [service](sd_bus_message* m) { return sd_bus_message_append(m, "sss", "org.bluez", service.c_str(), ""); }},
        {"a notification", kR37Fff6, kPropertiesInterface, "PropertiesChanged",
         [](sd_bus_message* m) {
             // A 62-byte value filled with the forged byte, nested as interface, then a{sv} with
             // one Value entry holding ay, and an empty invalidated list.
             const std::vector<std::uint8_t> value(62, kForgedByte);
             int r = sd_bus_message_append(m, "s", kCharacteristicInterface);
             if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
             if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
             if (r >= 0) r = sd_bus_message_append(m, "s", "Value");
             if (r >= 0) r = sd_bus_message_open_container(m, 'v', "ay");
             if (r >= 0) r = sd_bus_message_append_array(m, 'y', value.data(), value.size());
             if (r >= 0) r = sd_bus_message_close_container(m);
             if (r >= 0) r = sd_bus_message_close_container(m);
             if (r >= 0) r = sd_bus_message_close_container(m);
             return r < 0 ? r : sd_bus_message_append(m, "as", 0);
         }},
        {"a device heard in the scan", "/", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded",
         [](sd_bus_message* m) {
             // The object path and Address both name kForgedDevice. The RSSI is given as a 16-bit
             // value, matching the "n" type code.
             return sd_bus_message_append(m, "oa{sa{sv}}", (kAdapterPath + "/dev_00_A0_50_00_00_66").c_str(), 1,
                                          kDeviceInterface, 3, "Address", "s", "00:A0:50:00:00:66", "Name", "s",
                                          "MorvasetR37", "RSSI", "n", static_cast<std::int16_t>(-40));
         }},
    };
}

// Any local user can send a signal to the program's own connection; only the service's count,
// and the service is whoever owns its name, before and after it restarts.
TEST_F(SystemForgedSignalTest, SignalsFromAnyoneButTheServiceAreIgnored) {
    // Each forgery is sent, the events are settled, and everything is checked, so a forgery that
    // took effect fails under its own trace name.
    for (const Forgery& forgery : Forgeries(sim_->unique_name())) {
        SCOPED_TRACE(forgery.name);
        ASSERT_NO_FATAL_FAILURE(
            stranger_.Send(program_, forgery.path, forgery.interface, forgery.member, forgery.append));
        ASSERT_NO_FATAL_FAILURE(Settle());
        ExpectUntouched();
    }

    sim_->Restart();
    // The restart drops the link, so a disconnect arrives before the radio is available again.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !disconnects_.empty(); }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return radio_->IsAvailable(); }));
    // The adapter-removal forgery is sent again against the restarted service; the radio must stay
    // available.
    const Forgery removal = Forgeries(sim_->unique_name())[1];
    ASSERT_NO_FATAL_FAILURE(stranger_.Send(program_, removal.path, removal.interface, removal.member, removal.append));
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_TRUE(radio_->IsAvailable());
    // The new service's own signals are heard.
    const int before = statusChanges_;
    // Powering off through the new service must raise a status change, showing its genuine signals
    // are heard.
    sim_->SetPowered(false);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ > before; }));
}

}  // namespace
}  // namespace zorBluetooth
