// The simulated service through plain sd-bus calls: BlueZ's habits, its errors and the faults.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/bluez-sim/sim_fixture.h"

namespace {

using namespace std::chrono_literals;

// Path of R37's data characteristic, which the tests acquire notifications from; its object is
// exported only once services are resolved.
const std::string kData37 = kR37Path + "/service0010/char0019";

// Appends an empty a{sv} dictionary, the options argument that ReadValue, WriteValue and
// AcquireNotify take; opening and then closing the container with nothing between gives a
// zero-entry array.
void NoOptions(sd_bus_message* m) {
    sd_bus_message_open_container(m, 'a', "{sv}");
    sd_bus_message_close_container(m);
}

class ServiceTest : public SimTest {
protected:
    using SimTest::SimTest;
};

// Connect replies as soon as the link is up, so Connected is true while ServicesResolved is still
// false and the GATT objects are absent; kData37 appears only after ServicesResolved turns true.
TEST_F(ServiceTest, ConnectAnswersBeforeTheServicesAreResolved) {
    Discover();
    client().Call(kR37Path, kDeviceInterface, "Connect");
    ASSERT_EQ(client().error(), "");
    EXPECT_TRUE(client().GetBool(kR37Path, kDeviceInterface, "Connected"));
    EXPECT_FALSE(client().GetBool(kR37Path, kDeviceInterface, "ServicesResolved"));
    EXPECT_FALSE(client().HasObject(kData37));
    ASSERT_TRUE(client().WaitFor([&] { return client().GetBool(kR37Path, kDeviceInterface, "ServicesResolved"); }));
    EXPECT_TRUE(client().HasObject(kData37));
    EXPECT_FALSE(client().HasObject(kR37Path + "/service0001")) << "generic access stays inside the service";
}

TEST_F(ServiceTest, ErrorsAsBlueZNamesThem) {
    ConnectR37();
    // These are attribute handles on R37. The cases below expect char0013's read to fail with ATT
    // error 0x0e and char0016's read to fail with "Read not permitted", so these two settings are
    // what those reads run into.
    sim().SetAttError(kR37, 0x0014, 0x0E);
    sim().SetAttError(kR37, 0x0017, 0x02);
    struct Case {
        std::string path;
        const char* interface;
        const char* member;
        std::function<void(sd_bus_message*)> append;
        const char* error;
        const char* message;
    };
    // Builds an append function that writes a one-entry a{sv} dictionary. key and value are
    // captured by copy as pointers to string literals, so each closure stays valid after filter
    // returns.
    const auto filter = [](const char* key, const char* value) {
        return [=](sd_bus_message* m) { sd_bus_message_append(m, "a{sv}", 1, key, "s", value); };
    };
    // Each case is one call whose error name is compared, plus its message when message is not
    // null; the cases run in order against one simulator and one client.
    const std::vector<Case> cases = {
        {kAdapter, kAdapterInterface, "StopDiscovery", {}, "org.bluez.Error.Failed", "No discovery started"},
        {kAdapter, kAdapterInterface, "SetDiscoveryFilter", filter("Transport", "radio"),
         "org.bluez.Error.InvalidArguments", nullptr},
        {kAdapter, kAdapterInterface, "SetDiscoveryFilter", filter("Colour", "red"), "org.bluez.Error.InvalidArguments",
         nullptr},
        {kAdapter, kAdapterInterface, "RemoveDevice",
         [](sd_bus_message* m) { sd_bus_message_append(m, "o", "/org/bluez/hci0/dev_00_00_00_00_00_01"); },
         "org.bluez.Error.DoesNotExist", nullptr},
        {kR31Path, kDeviceInterface, "Disconnect", {}, "org.bluez.Error.NotConnected", nullptr},
        {kR37Path + "/service0010/char0011",
         kCharacteristicInterface,
         "StartNotify",
         {},
         "org.bluez.Error.NotSupported",
         nullptr},
        {kR37Path + "/service0010/char0013", kCharacteristicInterface, "ReadValue", NoOptions, "org.bluez.Error.Failed",
         "Operation failed with ATT error: 0x0e"},
        {kR37Path + "/service0010/char0016", kCharacteristicInterface, "ReadValue", NoOptions,
         "org.bluez.Error.NotPermitted", "Read not permitted"},
        {kR37Path + "/service0010/char0013/desc0015", "org.bluez.GattDescriptor1", "WriteValue",
         [](sd_bus_message* m) {
             const uint8_t on[] = {1, 0};
             sd_bus_message_append_array(m, 'y', on, 2);
             NoOptions(m);
         },
         "org.bluez.Error.NotPermitted", nullptr},
        {kR37Path, kDeviceInterface, "CancelPairing", {}, "org.bluez.Error.DoesNotExist", nullptr},
        {kR37Path, kDeviceInterface, "Frobnicate", {}, "org.freedesktop.DBus.Error.UnknownMethod", nullptr},
    };
    // client().error() holds the error name of the last call and is empty on success, so each
    // check reads the result of the call just made.
    for (const Case& c : cases) {
        client().Call(c.path, c.interface, c.member, c.append);
        EXPECT_EQ(client().error(), c.error) << c.path << " " << c.member;
        if (c.message != nullptr) {
            EXPECT_EQ(client().error_message(), c.message) << c.member;
        }
    }

    // The first StartDiscovery succeeds and is left unchecked; a second one while the scan runs is
    // refused with InProgress.
    client().Call(kAdapter, kAdapterInterface, "StartDiscovery");
    client().Call(kAdapter, kAdapterInterface, "StartDiscovery");
    EXPECT_EQ(client().error(), "org.bluez.Error.InProgress");

    // This Disconnect's result is not checked, because R31 was never connected, as the
    // NotConnected case above shows.
    client().Call(kR31Path, kDeviceInterface, "Disconnect");
    sim().AbortNextConnect(kR31);
    client().Call(kR31Path, kDeviceInterface, "Connect");
    EXPECT_EQ(client().error(), "org.bluez.Error.Failed");
    EXPECT_EQ(client().error_message(), "le-connection-abort-by-local");
    client().Call(kR31Path, kDeviceInterface, "Connect");
    EXPECT_EQ(client().error(), "") << "the abort is for one attempt only";
}

TEST_F(ServiceTest, ReadsAndWritesReachThePeripheral) {
    ConnectR37();
    sd_bus_message* reply =
        client().Call(kR37Path + "/service0010/char0013", kCharacteristicInterface, "ReadValue", NoOptions);
    ASSERT_EQ(client().error(), "");
    const void* data = nullptr;
    size_t size = 0;
    // sd_bus_message_read_array points data into the reply's own buffer rather than copying it.
    ASSERT_GE(sd_bus_message_read_array(reply, 'y', &data, &size), 0);
    ASSERT_EQ(size, 1u);
    EXPECT_EQ(*static_cast<const uint8_t*>(data), 75);

    // Both write types go to the command characteristic and each one is recorded, so the simulator
    // must log two writes; writes[1] is the one sent as "command".
    for (const char* type : {"request", "command"}) {
        client().Call(kR37Path + "/service0010/char0011", kCharacteristicInterface, "WriteValue",
                      [&](sd_bus_message* m) {
                          const uint8_t command[] = {0xA5, 0x01};
                          sd_bus_message_append_array(m, 'y', command, 2);
                          // The options dictionary carries the write type as its one entry, "type"
                          // set to the loop's string.
                          sd_bus_message_append(m, "a{sv}", 1, "type", "s", type);
                      });
        EXPECT_EQ(client().error(), "") << type;
    }
    const auto writes = sim().Writes(kR37, simdevices::r37::kCommand);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], (std::vector<uint8_t>{0xA5, 0x01}));
}

TEST_F(ServiceTest, AcquiredNotificationsArriveAsDatagramsAfterTheEarlyOnesAreLost) {
    ConnectR37();
    // The stream on R37's data characteristic starts before the client acquires it, and 62 is the
    // payload size that recv must return below.
    sim().SetStream(kR37, simdevices::r37::kData, 1000, 62);
    sd_bus_message* reply = client().Call(kData37, kCharacteristicInterface, "AcquireNotify", NoOptions);
    ASSERT_EQ(client().error(), "");
    int received_fd = -1;
    uint16_t mtu = 0;
    ASSERT_GE(sd_bus_message_read(reply, "hq", &received_fd, &mtu), 0);
    // A descriptor read from an sd-bus message stays owned by that message. The test therefore
    // takes its own duplicate, numbered 3 or above and close-on-exec, and closes it at the end.
    const int fd = fcntl(received_fd, F_DUPFD_CLOEXEC, 3);
    EXPECT_EQ(mtu, 247);
    EXPECT_TRUE(client().GetBool(kData37, kCharacteristicInterface, "NotifyAcquired"));

    // While the notifications are acquired, StartNotify on the same characteristic is refused with
    // NotPermitted.
    client().Call(kData37, kCharacteristicInterface, "StartNotify");
    EXPECT_EQ(client().error(), "org.bluez.Error.NotPermitted");

    uint32_t previous = 0;
    for (int i = 0; i < 20; ++i) {
        // The descriptor is non-blocking, as BlueZ hands it out.
        pollfd readable{fd, POLLIN, 0};
        // Each datagram gets up to 10000 ms; a timeout makes poll return 0 and fails the assertion
        // instead of hanging.
        ASSERT_EQ(poll(&readable, 1, 10000), 1);
        uint8_t datagram[512];
        const ssize_t n = recv(fd, datagram, sizeof datagram, 0);
        ASSERT_EQ(n, 62);
        // The first four bytes are a little-endian sequence number, so bytes 05 00 00 00 give 5.
        // The top byte is cast to uint32_t because an int shifted left by 24 could overflow into
        // the sign bit.
        const uint32_t sequence = datagram[0] | datagram[1] << 8 | datagram[2] << 16 | uint32_t(datagram[3]) << 24;
        if (i == 0) {
            EXPECT_GT(sequence, 0u) << "what was sent before the reply is lost";
        } else {
            // Notifications after the first must follow with no gap, so a sequence of 5 must be
            // followed by 6.
            EXPECT_EQ(sequence, previous + 1);
        }
        // The last byte carries the sequence plus 61, truncated to eight bits: sequence 5 must end
        // in 66, and sequence 200 must end in 261 mod 256 = 5.
        EXPECT_EQ(datagram[61], static_cast<uint8_t>(sequence + 61));
        previous = sequence;
    }
    close(fd);
    // Closing the descriptor gives up the acquisition. NotifyAcquired clears only after the
    // service notices, which is why the test waits for it.
    EXPECT_TRUE(
        client().WaitFor([&] { return !client().GetBool(kData37, kCharacteristicInterface, "NotifyAcquired"); }));
}

TEST_F(ServiceTest, LinkLossAndAdapterRemovalWithdrawTheObjects) {
    ConnectR37();
    // A dropped link clears Connected and withdraws the GATT objects, but the device object itself
    // stays.
    sim().DropLink(kR37);
    EXPECT_FALSE(client().GetBool(kR37Path, kDeviceInterface, "Connected"));
    EXPECT_FALSE(client().HasObject(kData37));
    EXPECT_TRUE(client().HasObject(kR37Path));

    // Removing the adapter withdraws the device under it as well; adding it again brings only the
    // adapter object back.
    sim().RemoveAdapter();
    EXPECT_FALSE(client().HasObject(kAdapter));
    EXPECT_FALSE(client().HasObject(kR37Path));
    sim().AddAdapter();
    EXPECT_TRUE(client().HasObject(kAdapter));

    // With the radio blocked the adapter reads as unpowered, and the two requests below fail with
    // different errors: the property write with Blocked and discovery with NotReady.
    sim().SetBlocked(true);
    EXPECT_FALSE(client().GetBool(kAdapter, kAdapterInterface, "Powered"));
    client().Call(kAdapter, "org.freedesktop.DBus.Properties", "Set",
                  [](sd_bus_message* m) { sd_bus_message_append(m, "ssv", kAdapterInterface, "Powered", "b", 1); });
    EXPECT_EQ(client().error(), "org.bluez.Error.Blocked");
    client().Call(kAdapter, kAdapterInterface, "StartDiscovery");
    EXPECT_EQ(client().error(), "org.bluez.Error.NotReady");
}

TEST_F(ServiceTest, RestartChangesTheOwnerAndBringsTheAdapterBack) {
    ConnectR37();
    const std::string before = sim().unique_name();
    // The adapter object is gone as soon as Restart returns and comes back later under a new
    // unique name. The old connection is forgotten, so ConnectR37 has to discover and connect from
    // scratch.
    sim().Restart();
    EXPECT_FALSE(client().HasObject(kAdapter));
    ASSERT_TRUE(client().WaitFor([&] { return client().HasObject(kAdapter); }));
    EXPECT_NE(sim().unique_name(), before);
    EXPECT_FALSE(sim().Connected(kR37));
    ConnectR37();
}

class ShortLivedDevicesTest : public SimTest {
protected:
    // Devices that have not been seen for 200 ms are dropped, and an unanswered agent request
    // gives up after 300 ms, which keeps the tests below short.
    static bluezsim::Options Options() {
        bluezsim::Options options = FastOptions();
        options.device_timeout = 200ms;
        options.agent_timeout = 300ms;
        return options;
    }
    ShortLivedDevicesTest() : SimTest(Options()) {}
};

// Discover stops the scan, so no device is sighted afterwards. The unconnected R31 disappears once
// the timeout passes, while R37 stays as long as it is connected and goes only after Disconnect.
TEST_F(ShortLivedDevicesTest, DevicesGoAfterTheirLastSightingUnlessConnected) {
    Discover();
    client().Call(kR37Path, kDeviceInterface, "Connect");
    ASSERT_TRUE(client().WaitFor([&] { return !client().HasObject(kR31Path); }));
    EXPECT_TRUE(client().HasObject(kR37Path));
    client().Call(kR37Path, kDeviceInterface, "Disconnect");
    EXPECT_TRUE(client().WaitFor([&] { return !client().HasObject(kR37Path); }));
}

// An agent on the client's connection; `answer` false: it never answers.
struct TestAgent {
    // Records every call's member name and then replies by member. RequestPasskey gets the passkey
    // when answer is true, and Cancel always gets an empty reply. When answer is false, anything
    // else returns 1 with no reply sent; otherwise the call gets an empty reply.
    static int Method(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestAgent*>(userdata);
        self->calls.push_back(sd_bus_message_get_member(m));
        if (self->calls.back() == "RequestPasskey" && self->answer)
            return sd_bus_reply_method_return(m, "u", self->passkey);
        if (self->calls.back() == "Cancel") return sd_bus_reply_method_return(m, nullptr);
        if (!self->answer) return 1;
        return sd_bus_reply_method_return(m, nullptr);
    }
    bool answer = true;
    uint32_t passkey = 123456;
    std::vector<std::string> calls;
};

// Exports the three Agent1 methods the service may call, all routed to Method, which tells them
// apart by member name.
const sd_bus_vtable kAgentVtable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("RequestPasskey", "o", "u", TestAgent::Method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Cancel", "", "", TestAgent::Method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Release", "", "", TestAgent::Method, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

TEST_F(ShortLivedDevicesTest, PairingAsksTheAgentAndGivesUpOnSilence) {
    // A keypad that pairs by passkey, so Pair has to go through the agent registered below.
    sim().AddDevice(
        {.address = 0x00A0500000AA, .model = simdevices::MakeDevice("Keypad"), .pairing = bluezsim::Pairing::kPasskey});
    const std::string path = "/org/bluez/hci0/dev_00_A0_50_00_00_AA";
    TestAgent agent;
    sd_bus_slot* slot = nullptr;
    ASSERT_GE(sd_bus_add_object_vtable(client().bus(), &slot, "/test/agent", "org.bluez.Agent1", kAgentVtable, &agent),
              0);
    client().Call("/org/bluez", "org.bluez.AgentManager1", "RegisterAgent",
                  [](sd_bus_message* m) { sd_bus_message_append(m, "os", "/test/agent", "KeyboardDisplay"); });
    ASSERT_EQ(client().error(), "");
    client().Call("/org/bluez", "org.bluez.AgentManager1", "RequestDefaultAgent",
                  [](sd_bus_message* m) { sd_bus_message_append(m, "o", "/test/agent"); });
    ASSERT_EQ(client().error(), "");
    client().Call(kAdapter, kAdapterInterface, "StartDiscovery");
    ASSERT_TRUE(client().WaitFor([&] { return sim().Known(0x00A0500000AA); }));

    // Pair waits for the agent, so it is called asynchronously while the test's bus is pumped.
    const auto pair = [&](std::string& error) {
        bool done = false;
        // The callback captures nothing, so it converts to the C callback type; it reaches done
        // and error through the pair passed as userdata and records the error name, or an empty
        // string on success.
        const auto on_reply = [](sd_bus_message* m, void* userdata, sd_bus_error*) {
            auto* result = static_cast<std::pair<bool*, std::string*>*>(userdata);
            const sd_bus_error* e = sd_bus_message_get_error(m);
            *result->second = e != nullptr ? e->name : "";
            *result->first = true;
            return 0;
        };
        std::pair<bool*, std::string*> result{&done, &error};
        sd_bus_slot* call = nullptr;
        sd_bus_call_method_async(client().bus(), &call, "org.bluez", path.c_str(), kDeviceInterface, "Pair", on_reply,
                                 &result, "");
        const bool finished = client().WaitFor([&] { return done; });
        // Unreferencing the slot cancels the call if it is still pending, so the callback can
        // never write through result after this lambda's locals are gone.
        sd_bus_slot_unref(call);
        return finished;
    };
    // With the agent silent, the service gives up after agent_timeout and fails Pair with
    // AuthenticationTimeout. It then sends Cancel, so the recorded calls end as RequestPasskey,
    // Cancel.
    agent.answer = false;
    std::string error;
    ASSERT_TRUE(pair(error));
    EXPECT_EQ(error, "org.bluez.Error.AuthenticationTimeout");
    EXPECT_TRUE(client().WaitFor([&] { return agent.calls.size() >= 2; }));
    EXPECT_EQ(agent.calls, (std::vector<std::string>{"RequestPasskey", "Cancel"}));

    agent.answer = true;
    // Passkey 1 is not the one the keypad expects, while 123456 pairs it; pairing again once
    // bonded gives AlreadyExists.
    agent.passkey = 1;
    ASSERT_TRUE(pair(error));
    EXPECT_EQ(error, "org.bluez.Error.AuthenticationFailed") << "a wrong passkey";
    agent.passkey = 123456;
    ASSERT_TRUE(pair(error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(sim().Bonded(0x00A0500000AA));
    EXPECT_TRUE(client().GetBool(path, kDeviceInterface, "Paired"));
    ASSERT_TRUE(pair(error));
    EXPECT_EQ(error, "org.bluez.Error.AlreadyExists");
    sd_bus_slot_unref(slot);
}

}  // namespace
