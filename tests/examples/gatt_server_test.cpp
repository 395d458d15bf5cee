#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/examples/example_process.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"

namespace {

constexpr std::uint64_t kR37 = 0x00A050000037;
constexpr const char* kCounter = "a0b40002-926d-4d61-98df-8c5c62ee53b3";
constexpr const char* kText = "a0b40003-926d-4d61-98df-8c5c62ee53b3";

// The example on the simulated stack's bus.
class GattServerProgram : public testing::Test {
protected:
    void SetUp() override {
        sim_ = std::make_unique<bluezsim::Simulator>(bus_.address());
        sim_->AddDevice({.address = kR37, .model = simdevices::MakeR37()});
    }

    bool Start(const std::vector<std::string>& arguments) {
        return program_.Start(VONDREL_GATT_SERVER, arguments,
                              {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_.address(), "VONDREL_BLED112_PORTS="});
    }
    bool Printed(const std::string& line) { return program_.WaitForOutput(line + "\n"); }
    bool ClientGot(const std::string& line) {
        return program_.WaitFor([&] {
            const auto log = sim_->GattLog();
            return std::find(log.begin(), log.end(), line) != log.end();
        });
    }

    bluezsim::PrivateBus bus_;
    std::unique_ptr<bluezsim::Simulator> sim_;
    examples::ExampleProcess program_;
};

TEST_F(GattServerProgram, ServesTheCounterAndTheTextAndUnpublishesOnCtrlC) {
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(Printed("serving a0b40001-926d-4d61-98df-8c5c62ee53b3")) << program_.Output();
    ASSERT_TRUE(sim_->GattRegistered());

    ASSERT_TRUE(sim_->GattWrite(kR37, kText, {'h', 'i'}));
    EXPECT_TRUE(ClientGot(std::string("write ") + kText + " by 00A050000037: ok"));
    ASSERT_TRUE(sim_->GattRead(kR37, kText));
    EXPECT_TRUE(ClientGot(std::string("read ") + kText + " by 00A050000037: 6869"));
    // 65 bytes in pieces: the piece that passes 64 is refused.
    ASSERT_TRUE(sim_->GattWriteLong(kR37, kText, std::vector<std::uint8_t>(65, 'x')));
    EXPECT_TRUE(ClientGot(std::string("write-long ") + kText +
                          " by 00A050000037: error org.bluez.Error.InvalidValueLength after 4 pieces"));

    ASSERT_TRUE(sim_->GattSubscribe(kR37, kCounter, true));
    EXPECT_TRUE(program_.WaitFor([&] {
        const auto log = sim_->GattLog();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
                   return line.starts_with(std::string("notify ") + kCounter + " to 00A050000037: ");
               }) >= 2;
    }));
    // The count goes up by one a second, little-endian.
    ASSERT_TRUE(sim_->GattRead(kR37, kCounter));
    EXPECT_TRUE(program_.WaitFor([&] {
        for (const std::string& line : sim_->GattLog()) {
            if (line.starts_with(std::string("read ") + kCounter) && line.ends_with("000000")) return true;
        }
        return false;
    }));
    EXPECT_TRUE(Printed("write text by 00A050000037 at 0: 2 bytes, text now \"hi\"")) << program_.Output();
    EXPECT_TRUE(Printed("subscribe counter by 00A050000037")) << program_.Output();

    program_.Signal(SIGINT);
    EXPECT_EQ(program_.ExitStatus(), 0) << program_.Output();
    EXPECT_TRUE(Printed("unpublished")) << program_.Output();
    EXPECT_FALSE(sim_->GattRegistered());
}

TEST_F(GattServerProgram, EndsByItselfAfterItsSeconds) {
    ASSERT_TRUE(Start({"--seconds", "1"}));
    EXPECT_EQ(program_.ExitStatus(), 0) << program_.Output();
    EXPECT_FALSE(sim_->GattRegistered());
}

}  // namespace
