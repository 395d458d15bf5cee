/*
 * Checks how a radio opens and closes. LifecycleRadio records each driver step, so tests compare
 * their exact order. Open runs five steps and, when one fails, undoes the steps that finished,
 * newest first. Close undoes the driver, ends any discovery, pairing and serial ports, and reports
 * a status change when something was up. Only one open radio per manager may hold a given name,
 * and building a radio without a manager throws.
 */
#include <gtest/gtest.h>

#include "framework/common/exceptions.h"
#include "framework/common/result_codes.h"
#include "tests/bluetooth/event_log.h"
#include "tests/bluetooth/fake_radio.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using Calls = std::vector<std::string>;

constexpr const char* kName = "BLED112 (/dev/ttyFAKE0)";
constexpr std::uint64_t kDevice = 0x0000C0FFEE01;

// Records the open and close steps as well.
class LifecycleRadio : public fake::FakeRadio {
public:
    using fake::FakeRadio::FakeRadio;

protected:
    // Start steps return what Record gives back, so SetResult can make any of them fail; undo
    // steps are only recorded.
    std::int32_t LoadApi() override { return Record("LoadApi"); }
    std::int32_t LoadLibraries() override { return Record("LoadLibraries"); }
    std::int32_t StartAuthentication() override { return Record("StartAuthentication"); }
    std::int32_t SetInstance() override { return Record("SetInstance"); }
    void UnloadApi() override { Record("UnloadApi"); }
    void ClearInstance() override { Record("ClearInstance"); }
    void StopThreads() override { Record("StopThreads"); }
    void UninitApi() override { Record("UninitApi"); }
    void FreeLibraries() override { Record("FreeLibraries"); }
    void StopAuthentication() override { Record("StopAuthentication"); }
};

class RadioLifecycle : public ::testing::Test {
protected:
    void TearDown() override {
        if (radio->IsOpened()) radio->Close();
    }

    std::vector<std::string> StatusEvents() { return log.EventsOf("StatusChanged"); }

    CzorBluetoothManager manager;
    fake::EventLog log{manager};
    // Declared after the manager and log, so it is destroyed before them.
    std::unique_ptr<LifecycleRadio> radio = std::make_unique<LifecycleRadio>(&manager, kName);
};

TEST(RadioConstruction, RefusesAMissingManager) {
    try {
        LifecycleRadio radio(nullptr, kName);
        FAIL() << "constructed without a manager";
    } catch (const zorCommon::zorEInvalidArgument& error) {
        // The exception carries this exact text.
        EXPECT_STREQ(error.what(), "The Manager parameter can not be NULL.");
    }
}

TEST_F(RadioLifecycle, OpenRunsTheDriverStepsOnce) {
    ASSERT_EQ(radio->Open(), ZOR_ERR_SUCCESS);
    // The five open steps run in this order.
    EXPECT_EQ(radio->Calls(), (Calls{"SetInstance", "LoadLibraries", "LoadApi", "InitApi", "StartAuthentication"}));
    EXPECT_TRUE(radio->IsOpened());
    EXPECT_TRUE(radio->IsAvailable());

    radio->ClearCalls();
    // A second Open is refused before any driver step runs.
    EXPECT_EQ(radio->Open(), ZOR_ERR_RADIO_ALREADY_OPENED);
    EXPECT_TRUE(radio->Calls().empty());
}

TEST_F(RadioLifecycle, AFailedOpenStepUndoesTheStepsBeforeIt) {
    // A failing step is recorded but not undone; only the steps before it are undone, in reverse.
    // For example, a failing LoadApi is followed by FreeLibraries, then ClearInstance.
    const std::vector<std::pair<std::string, Calls>> cases = {
        {"SetInstance", {"SetInstance"}},
        {"LoadLibraries", {"SetInstance", "LoadLibraries", "ClearInstance"}},
        {"LoadApi", {"SetInstance", "LoadLibraries", "LoadApi", "FreeLibraries", "ClearInstance"}},
        {"InitApi",
         {"SetInstance", "LoadLibraries", "LoadApi", "InitApi", "UnloadApi", "FreeLibraries", "ClearInstance"}},
        {"StartAuthentication",
         {"SetInstance", "LoadLibraries", "LoadApi", "InitApi", "StartAuthentication", "UninitApi", "UnloadApi",
          "FreeLibraries", "ClearInstance"}},
    };
    for (const auto& [failing, expected] : cases) {
        SCOPED_TRACE(failing);
        // Each failed radio shares the manager and name with the fixture's radio.
        LifecycleRadio failed(&manager, kName);
        failed.SetResult(failing, ZOR_ERR_API_NOT_FOUND);
        EXPECT_EQ(failed.Open(), ZOR_ERR_API_NOT_FOUND);
        EXPECT_EQ(failed.Calls(), expected);
        EXPECT_FALSE(failed.IsOpened());
    }
    // Nothing of the failed radios is left holding the name.
    EXPECT_EQ(radio->Open(), ZOR_ERR_SUCCESS);
}

TEST_F(RadioLifecycle, ASecondRadioOfTheSameNameWaitsForTheFirstToClose) {
    ASSERT_EQ(radio->Open(), ZOR_ERR_SUCCESS);
    LifecycleRadio same(&manager, kName);
    LifecycleRadio other(&manager, "BLED112 (/dev/ttyFAKE1)");

    // A name already held is refused with no driver call, while a different name opens at once.
    EXPECT_EQ(same.Open(), ZOR_ERR_RADIO_EXISTS);
    EXPECT_TRUE(same.Calls().empty());
    EXPECT_FALSE(same.IsOpened());
    EXPECT_EQ(other.Open(), ZOR_ERR_SUCCESS);

    ASSERT_EQ(radio->Close(), ZOR_ERR_SUCCESS);
    // The name is free again once the first radio has closed.
    EXPECT_EQ(same.Open(), ZOR_ERR_SUCCESS);
    same.Close();
    other.Close();
}

TEST_F(RadioLifecycle, CloseUndoesTheDriverAndReportsTheLostStatus) {
    ASSERT_EQ(radio->Open(), ZOR_ERR_SUCCESS);
    radio->ClearCalls();

    EXPECT_EQ(radio->Close(), ZOR_ERR_SUCCESS);
    // Close runs the undo steps in this order, starting with ClearInstance.
    EXPECT_EQ(radio->Calls(),
              (Calls{"ClearInstance", "StopAuthentication", "StopThreads", "UninitApi", "UnloadApi", "FreeLibraries"}));
    EXPECT_EQ(StatusEvents(), Calls{std::string("StatusChanged ") + kName});
    EXPECT_FALSE(radio->IsOpened());
    EXPECT_FALSE(radio->IsAvailable());
    // A second Close is refused with its own code.
    EXPECT_EQ(radio->Close(), ZOR_ERR_RADIO_NOT_OPENED_CLOSE);
}

TEST_F(RadioLifecycle, CloseReportsAStatusChangeOnlyWhenSomethingWasUp) {
    struct Case {
        bool available;
        bool status2;
        std::size_t statusEvents;
    };
    // A status event on close follows when either flag was set; with both clear none is logged.
    for (const Case& c : {Case{true, false, 1}, Case{false, true, 1}, Case{false, false, 0}}) {
        SCOPED_TRACE(::testing::Message() << "available " << c.available << ", status2 " << c.status2);
        LifecycleRadio closing(&manager, kName);
        closing.available = c.available;
        closing.status2 = c.status2;
        ASSERT_EQ(closing.Open(), ZOR_ERR_SUCCESS);
        // The log is shared across cases, so only the events added by this Close are counted.
        const std::size_t before = StatusEvents().size();
        closing.Close();
        EXPECT_EQ(StatusEvents().size() - before, c.statusEvents);
    }
}

TEST_F(RadioLifecycle, ClosingARunningDiscoveryReportsItsAbortBeforeTheStatusChange) {
    for (const bool lowEnergy : {true, false}) {
        SCOPED_TRACE(lowEnergy ? "Low Energy" : "classic");
        LifecycleRadio discovering(&manager, kName);
        ASSERT_EQ(discovering.Open(), ZOR_ERR_SUCCESS);
        ASSERT_EQ(discovering.Discover(10, lowEnergy), ZOR_ERR_SUCCESS);
        // Events are sliced from here, so only what Close logged is compared.
        const std::size_t before = log.Events().size();

        discovering.Close();

        const Calls all = log.Events();
        const Calls events(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // The abort code depends on whether the discovery was Low Energy or classic.
        const std::int32_t aborted = lowEnergy ? ZOR_ERR_LE_DISCOVERY_ABORTED : ZOR_ERR_DISCOVERY_ABORTED;
        EXPECT_EQ(events, (Calls{"DiscoveringCompleted " + std::string(kName) + " " + std::to_string(aborted),
                                 "StatusChanged " + std::string(kName)}));
        EXPECT_EQ(discovering.CallsOf("TerminateDiscovery").size(), 1u);
        // The started message queued by Discover is not delivered after the close.
        ASSERT_TRUE(testsupport::PumpPending());
        EXPECT_TRUE(log.EventsOf("DiscoveringStarted").empty());
    }
}

TEST_F(RadioLifecycle, ClosingWithAPairingUnderWayCancelsIt) {
    ASSERT_EQ(radio->Open(), ZOR_ERR_SUCCESS);
    // A pairing left under way makes Close log a cancelled AuthenticationCompleted ahead of the
    // StatusChanged event.
    ASSERT_EQ(radio->RemotePair(kDevice, PairLowEnergy), ZOR_ERR_SUCCESS);

    radio->Close();

    EXPECT_EQ(log.Events(), (Calls{"AuthenticationCompleted " + std::string(kName) + " 0000C0FFEE01 " +
                                       std::to_string(ZOR_ERR_PAIRING_CANCELLED),
                                   "StatusChanged " + std::string(kName)}));
}

TEST_F(RadioLifecycle, CloseTriesEverySerialPortLeftOnce) {
    ASSERT_EQ(radio->Open(), ZOR_ERR_SUCCESS);
    std::uint16_t ports[3] = {};
    for (std::uint16_t& port : ports)
        ASSERT_EQ(radio->CreateSerialPort(kDevice, {}, port), ZOR_ERR_SUCCESS);
    // The middle port is destroyed first, and every later destroy is set to fail.
    ASSERT_EQ(radio->DestroySerialPort(ports[1]), ZOR_ERR_SUCCESS);
    radio->SetResult("DestroySerialPort", ZOR_ERR_NOT_SUPPORTED);
    radio->ClearCalls();

    radio->Close();

    // Close tries each remaining port once, even though each attempt fails, and never retries the
    // port destroyed earlier.
    EXPECT_EQ(radio->CallsOf("DestroySerialPort"), (Calls{"DestroySerialPort " + std::to_string(ports[0]),
                                                          "DestroySerialPort " + std::to_string(ports[2])}));
}

}  // namespace
