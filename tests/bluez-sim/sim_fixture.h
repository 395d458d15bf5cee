/*
 * Shared fixture for the simulator tests: it starts a private bus, runs a Simulator on it with an
 * R37 and an R31, and connects a BusClient to the same address. Tests reach the service through
 * client() and the simulator's controls through sim(). Discover and ConnectR37 build the two
 * common starting states, and ConnectR37 calls Discover first. A derived fixture changes timings
 * by passing its own Options to the constructor, starting from FastOptions.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/bluez-sim/bus_client.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"

// Device addresses are 48-bit integers, and the object paths below spell the same bytes as dev_
// followed by six hex pairs, so 0x00A050000037 becomes dev_00_A0_50_00_00_37.
inline constexpr uint64_t kR37 = 0x00A050000037;
inline constexpr uint64_t kR31 = 0x00A050000031;
inline const std::string kAdapter = "/org/bluez/hci0";
inline const std::string kR37Path = "/org/bluez/hci0/dev_00_A0_50_00_00_37";
inline const std::string kR31Path = "/org/bluez/hci0/dev_00_A0_50_00_00_31";

inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";

// A private bus with the simulated service on it, an R37 and an R31 in range, and a client.
class SimTest : public ::testing::Test {
protected:
    static bluezsim::Options FastOptions() {
        bluezsim::Options options;
        // A 20 ms advertising interval lets a scan see both devices quickly.
        options.advertising_interval = std::chrono::milliseconds(20);
        return options;
    }

    // bus_ is declared first, so it is already running when the body builds the simulator and
    // client from its address, and it is destroyed after both of them.
    explicit SimTest(bluezsim::Options options = FastOptions()) {
        sim_ = std::make_unique<bluezsim::Simulator>(bus_.address(), options);
        sim_->AddDevice({.address = kR37, .model = simdevices::MakeR37("MorvasetR37", 62)});
        sim_->AddDevice({.address = kR31, .model = simdevices::MakeR31("MorvasetR31", 62)});
        client_ = std::make_unique<BusClient>(bus_.address());
    }

    BusClient& client() { return *client_; }
    bluezsim::Simulator& sim() { return *sim_; }

    // Scans until the service knows both devices.
    void Discover() {
        client().Call(kAdapter, kAdapterInterface, "StartDiscovery");
        // An ASSERT in a helper returns only from the helper, so a failure here does not stop the
        // calling test.
        ASSERT_EQ(client().error(), "");
        ASSERT_TRUE(client().WaitFor([&] { return sim().Known(kR37) && sim().Known(kR31); }));
        // Discovery is stopped again so that tests start without a scan running.
        client().Call(kAdapter, kAdapterInterface, "StopDiscovery");
    }

    void ConnectR37() {
        Discover();
        client().Call(kR37Path, kDeviceInterface, "Connect");
        ASSERT_EQ(client().error(), "");
        ASSERT_TRUE(client().WaitFor([&] { return client().GetBool(kR37Path, kDeviceInterface, "ServicesResolved"); }));
    }

    bluezsim::PrivateBus bus_;
    std::unique_ptr<bluezsim::Simulator> sim_;
    std::unique_ptr<BusClient> client_;
};
