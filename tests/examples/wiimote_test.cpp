#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/temp_dir.h"
#include "tests/examples/example_process.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"
#include "tools/wii-sim/commands.h"
#include "tools/wii-sim/simulator.h"

namespace {

// The example in a process of its own, with the test's environment and some variables added.
class Program : public examples::ExampleProcess {
public:
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& variables) {
        started_ = Start(VONDREL_WIIMOTE, arguments, variables);
    }
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

class WiimoteProgram : public ::testing::Test {
protected:
    void SetUp() override { stack_ = std::make_unique<bluezsim::Simulator>(bus_.address(), bluezsim::Options{}); }

    std::vector<std::string> Environment(const std::string& hidraw) const {
        return {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_.address(), "VONDREL_WII_HIDRAW=" + hidraw, "VONDREL_BLED112_PORTS="};
    }

    TempDir dir_;
    bluezsim::PrivateBus bus_;
    std::unique_ptr<bluezsim::Simulator> stack_;
};

TEST_F(WiimoteProgram, PrintsEveryEventAsJsonUntilCtrlC) {
    wiisim::Simulator controller((dir_ / "wii").string(), 20);
    Program program({"--json"}, Environment((dir_ / "wii").string()));
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForOutput(R"({"event":"Connect","error":0})"));
    ASSERT_TRUE(program.WaitForOutput(R"({"event":"StatusChanged","battery":100,"led1":true,)"));
    wiisim::Apply(controller, "press a minus");
    ASSERT_TRUE(program.WaitForOutput(
        R"({"event":"ButtonsChanged","a":true,"b":false,"plus":false,"home":false,"minus":true,)"));
    wiisim::Apply(controller, "plug classic");
    ASSERT_TRUE(program.WaitForOutput(R"({"event":"ExtensionConnected"})"));
    ASSERT_TRUE(program.WaitForOutput(R"({"event":"ClassicControllerChanged","left_x":32,)"));
    program.Signal(SIGINT);
    EXPECT_TRUE(program.WaitForOutput(R"({"event":"Disconnect","reason":0})"));
    EXPECT_EQ(program.ExitStatus(), 0);
}

TEST_F(WiimoteProgram, TakesTheControllerOfItsAddressAndSaysSoInPlainText) {
    wiisim::Simulator other((dir_ / "0000000000AB").string(), 0);
    wiisim::Simulator controller((dir_ / "001F32A0B1C2").string(), 0);
    Program program({"00:1f:32:a0:b1:c2"}, Environment(other.Path() + ":" + controller.Path()));
    ASSERT_TRUE(program.WaitForOutput("Connect error=0"));
    ASSERT_TRUE(program.WaitForOutput("StatusChanged battery=100 led1=true"));
    EXPECT_TRUE(other.Received().empty());
    EXPECT_FALSE(controller.Received().empty());
    wiisim::Apply(controller, "gone");
    ASSERT_TRUE(program.WaitForOutput("Disconnect reason="));
    EXPECT_EQ(program.ExitStatus(), 1);
}

TEST_F(WiimoteProgram, EndsWithAnErrorWhenNoControllerCanBeReached) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"001F32A0B1C2"}, 1},  // the stack has never seen it
        {{}, 1},                // nothing to take
        {{"wii"}, 2},
    };
    for (const Case& c : cases) {
        Program program(c.arguments, Environment((dir_ / "absent").string()));
        EXPECT_EQ(program.ExitStatus(), c.status) << (c.arguments.empty() ? "" : c.arguments[0]);
    }
}

}  // namespace
