/*
 * Runs the beacon-scan example as a separate process against simulated beacons, heard once through
 * the simulated dongle and once through the simulated system stack, and checks its JSON lines
 * against kLines. Both fixtures fill their stack in SetUp from the same simdevices::Beacons()
 * table, so both radios must yield the same eight lines. The remaining tests check that SIGINT
 * ends a scan with no duration with status 0, and that bad command lines end with status 2.
 */
#include <csignal>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/drivers/dongle_stack.h"
#include "tests/drivers/system_stack.h"
#include "tests/examples/example_process.h"
#include "tools/bled112-sim/beacon_devices.h"
#include "tools/bluez-sim/peripheral.h"
#include "tools/sim-devices/beacons.h"

namespace {

// What the simulators' table of beacons prints, one line per format.
const std::vector<std::string> kLines{
    R"({"format":"ibeacon","address":"C0:B0:EA:C0:00:01","rssi":-58,"uuid":"e2c56db5-dffb-48d2-b060-d0f5a71096e0","major":1,"minor":2,"power":-59})",
    R"({"format":"altbeacon","address":"C0:B0:EA:C0:00:02","rssi":-63,"company":280,"id1":"edd1ebea-c04e-5def-a017-0badc0ffee01","id2":7,"id3":9,"power":-63})",
    R"({"format":"eddystone-uid","address":"C0:B0:EA:C0:00:03","rssi":-66,"power":-20,"namespace":"edd1ebeac04e5defa017","instance":"0badc0ffee01"})",
    R"({"format":"eddystone-url","address":"C0:B0:EA:C0:00:04","rssi":-70,"power":-21,"url":"https://www.example.com"})",
    R"({"format":"eddystone-tlm","address":"C0:B0:EA:C0:00:05","rssi":-72,"battery_mv":3000,"temperature_c":23.25,"pdu_count":4096,"uptime_s":3600.0})",
    R"({"format":"microsoft","address":"C0:B0:EA:C0:00:06","rssi":-75,"scenario":1})",
    R"({"format":"remote-id","address":"C0:B0:EA:C0:00:07","rssi":-80,"message":"0102564f4e4452454c53494d3030303030310000000000000000"})",
    R"({"format":"apple-16","address":"C0:B0:EA:C0:00:08","rssi":-67})",
};

class BeaconScan : public ::testing::Test {
protected:
    // Devices are added before any test body starts the program, so they are present from its
    // first scan.
    void SetUp() override {
        for (const simdevices::Beacon& beacon : simdevices::Beacons())
            stack_.Dongle().AddDevice(bled112sim::MakeBeacon(beacon));
    }

    // Declared before program_, so it is destroyed after it, and a still-running example is killed
    // before the dongle goes away.
    zorBluetooth::DongleStack stack_;
    examples::ExampleProcess program_;
};

TEST_F(BeaconScan, JsonLinesCarryEveryFormatsFieldsAndTheTimeEndsIt) {
    ASSERT_TRUE(program_.Start(VONDREL_BEACON_SCAN, {"--seconds", "2", "--radio", "dongle", "--json"}));
    ASSERT_EQ(program_.ExitStatus(), 0) << program_.Output();
    const std::vector<std::string> lines = program_.Lines();
    // Together with the Each check below, the printed lines must match kLines as a set: every
    // expected line appears and no other line does, though a repeated line would still pass.
    for (const std::string& expected : kLines)
        EXPECT_THAT(lines, testing::Contains(expected)) << program_.Output();
    EXPECT_THAT(lines, testing::Each(testing::AnyOfArray(kLines)));
}

TEST_F(BeaconScan, CtrlCEndsItWithExitZero) {
    // There is no --seconds here, so SIGINT has to end the scan, and waiting for an ibeacon line
    // first makes sure scanning has begun before the signal arrives.
    ASSERT_TRUE(program_.Start(VONDREL_BEACON_SCAN, {"--radio", "any"}));
    ASSERT_TRUE(program_.WaitFor([&] { return program_.Stdout().find("ibeacon") != std::string::npos; }))
        << program_.Output();
    program_.Signal(SIGINT);
    EXPECT_EQ(program_.ExitStatus(), 0) << program_.Output();
}

// The same beacons around the system stack's adapter, heard through its discovery.
class BeaconScanSystem : public ::testing::Test {
protected:
    void SetUp() override {
        stack_.Start();
        for (const simdevices::Beacon& beacon : simdevices::Beacons())
            stack_.Sim()->AddDevice(bluezsim::BeaconSetup(beacon));
    }

    zorBluetooth::SystemStack stack_;
    examples::ExampleProcess program_;
};

TEST_F(BeaconScanSystem, JsonLinesCarryEveryFormatsFields) {
    ASSERT_TRUE(program_.Start(VONDREL_BEACON_SCAN, {"--seconds", "2", "--radio", "system", "--json"}));
    ASSERT_EQ(program_.ExitStatus(), 0) << program_.Output();
    const std::vector<std::string> lines = program_.Lines();
    for (const std::string& expected : kLines)
        EXPECT_THAT(lines, testing::Contains(expected)) << program_.Output();
    EXPECT_THAT(lines, testing::Each(testing::AnyOfArray(kLines)));
}

TEST(BeaconScanUsage, WrongArgumentsAreRefused) {
    // The cases are an unknown radio, a zero duration, --seconds with no value and a stray word;
    // each must end with status 2, and the failure message names the case by its first argument.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--radio", "usb"}, {"--seconds", "0"}, {"--seconds"}, {"scan"}}) {
        // A fresh process for each case; if it is still running, its destructor kills it before
        // the next case starts.
        examples::ExampleProcess program;
        ASSERT_TRUE(program.Start(VONDREL_BEACON_SCAN, arguments));
        EXPECT_EQ(program.ExitStatus(), 2) << arguments.front();
    }
}

}  // namespace
