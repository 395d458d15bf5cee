/*
 * Tests opening and closing the manager. It covers the order in which radios are listed, the
 * events reported, refused calls, the choice of a Low Energy radio, the rule of one open manager
 * per process, what Open stores, and how radio events stop at Close. Tests register fake factories
 * through Offer. TearDown closes the manager and unregisters all four kinds, so no factory carries
 * over into the next test. RadioNames reads each radio's API name by index.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/bluetooth/radio_factory_registry.h"
#include "framework/common/result_codes.h"
#include "tests/bluetooth/event_log.h"
#include "tests/bluetooth/fake_radio_factory.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using fake::FakeRadioFactory;
using Names = std::vector<std::string>;

// The address posted by the fake dongle. The log prints it as twelve hex digits, 0000000000A1.
constexpr std::uint64_t kDevice = 0x0000000000A1;

class ManagerOpen : public ::testing::Test {
protected:
    void TearDown() override {
        manager.Close();
        for (const std::int32_t kind : {ApiBlueSoleil, ApiSystemStack, ApiToshiba, ApiBled112})
            CzorRadioFactoryRegistry::Unregister(kind);
    }

    // Returns the registered factory so a test can mark names as failing or without Low Energy, or
    // reach the radios it made.
    std::shared_ptr<FakeRadioFactory> Offer(std::int32_t kind, Names names) {
        auto factory = std::make_shared<FakeRadioFactory>(kind, std::move(names));
        CzorRadioFactoryRegistry::Register(kind, factory);
        return factory;
    }

    void OfferEveryStack() {
        Offer(ApiBled112, {"/dev/ttyACM0", "/dev/ttyACM1"});
        Offer(ApiSystemStack, {"Microsoft"});
        Offer(ApiBlueSoleil, {"BlueSoleil"});
        Offer(ApiToshiba, {"Toshiba"});
    }

    Names RadioNames() {
        Names names;
        for (std::int32_t index = 0; index < manager.Count(); ++index) {
            std::string name;
            manager.Radio(index)->GetApiName(name);
            names.push_back(name);
        }
        return names;
    }

    CzorBluetoothManager manager;
    fake::EventLog log{manager};
};

TEST_F(ManagerOpen, ListsRadiosInTheFixedOrderOfStacks) {
    OfferEveryStack();
    // Whatever kinds Open is given, radios come out as dongles first, then system stack,
    // BlueSoleil and Toshiba, skipping the kinds left out.
    const std::pair<std::set<std::int32_t>, Names> cases[] = {
        {{ApiBlueSoleil, ApiSystemStack, ApiToshiba, ApiBled112},
         {"BLED112 (/dev/ttyACM0)", "BLED112 (/dev/ttyACM1)", "Microsoft", "BlueSoleil", "Toshiba"}},
        {{ApiSystemStack, ApiBled112}, {"BLED112 (/dev/ttyACM0)", "BLED112 (/dev/ttyACM1)", "Microsoft"}},
        {{ApiToshiba, ApiBlueSoleil}, {"BlueSoleil", "Toshiba"}},
    };
    for (const auto& [kinds, expected] : cases) {
        SCOPED_TRACE(expected.front());
        ASSERT_EQ(manager.Open(kinds, true), ZOR_ERR_SUCCESS);
        EXPECT_EQ(RadioNames(), expected);
        // Indexes outside 0 to Count-1, both Count itself and -1, give nullptr.
        EXPECT_EQ(manager.Radio(manager.Count()), nullptr);
        EXPECT_EQ(manager.Radio(-1), nullptr);
        ASSERT_EQ(manager.Close(), ZOR_ERR_SUCCESS);
        EXPECT_EQ(manager.Count(), 0);
        // After Close the list is empty, so even index 0 gives nullptr.
        EXPECT_EQ(manager.Radio(0), nullptr);
    }
}

TEST_F(ManagerOpen, ReportsEachRadioAddedThenTheOpening) {
    Offer(ApiBled112, {"/dev/ttyACM0"});
    Offer(ApiSystemStack, {"Microsoft"});
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
    // One StatusChanged per radio, in listing order, comes before Opened, and all of them are
    // raised on the test's own thread.
    EXPECT_EQ(log.Events(), (Names{"StatusChanged BLED112 (/dev/ttyACM0)", "StatusChanged Microsoft", "Opened"}));
    EXPECT_EQ(log.foreignThreadEvents, 0);
}

TEST_F(ManagerOpen, ARadioThatCannotOpenIsLeftOut) {
    auto dongles = Offer(ApiBled112, {"/dev/ttyACM0", "/dev/ttyACM1"});
    // The port that fails to open gets neither a place in the list nor a StatusChanged event.
    dongles->failing = {"/dev/ttyACM0"};
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
    EXPECT_EQ(RadioNames(), Names{"BLED112 (/dev/ttyACM1)"});
    EXPECT_EQ(log.EventsOf("StatusChanged"), Names{"StatusChanged BLED112 (/dev/ttyACM1)"});
}

TEST_F(ManagerOpen, RefusesWhatItCannotDo) {
    // An empty set of kinds is refused and leaves the manager closed. Closing a closed manager and
    // opening an open one are each refused with their own code.
    EXPECT_EQ(manager.Open({}, true), ZOR_ERR_INVALID_ARGUMENT);
    EXPECT_FALSE(manager.IsOpened());
    EXPECT_EQ(manager.Close(), ZOR_ERR_MANAGER_NOT_OPENED);
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
    EXPECT_EQ(manager.Open(true), ZOR_ERR_MANAGER_ALREADY_OPENED);
    EXPECT_TRUE(manager.IsOpened());
}

TEST_F(ManagerOpen, GetLeRadioTakesTheFirstCapableRadio) {
    fake::FakeRadio stale(&manager, "Stale");
    CzorBluetoothRadio* radio = &stale;
    // Even on failure, GetLeRadio sets the out pointer to nullptr and overwrites the stale radio.
    EXPECT_EQ(manager.GetLeRadio(radio), ZOR_ERR_MANAGER_NOT_OPENED);
    EXPECT_EQ(radio, nullptr);

    // A stack without a driver in this program adds no radio.
    ASSERT_EQ(manager.Open({ApiSystemStack}, true), ZOR_ERR_SUCCESS);
    EXPECT_EQ(manager.Count(), 0);
    // No radios at all gives RADIO_NOT_AVAILABLE. Radios that exist but lack Low Energy give
    // LE_RADIO_NOT_FOUND instead.
    EXPECT_EQ(manager.GetLeRadio(radio), ZOR_ERR_RADIO_NOT_AVAILABLE);
    manager.Close();

    Offer(ApiToshiba, {"Toshiba"})->withoutLe = {"Toshiba"};
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
    EXPECT_EQ(manager.GetLeRadio(radio), ZOR_ERR_LE_RADIO_NOT_FOUND);
    EXPECT_EQ(radio, nullptr);
    manager.Close();

    OfferEveryStack();
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
    EXPECT_EQ(manager.GetLeRadio(radio), ZOR_ERR_SUCCESS);
    // With every stack offered, the first listed radio is a dongle, so index 0 is chosen.
    EXPECT_EQ(radio, manager.Radio(0));
    manager.Close();

    // A system-stack radio whose driver says it can do Low Energy is chosen, whatever its HCI version.
    const std::shared_ptr<FakeRadioFactory> systemStack = Offer(ApiSystemStack, {"Microsoft"});
    ASSERT_EQ(manager.Open({ApiSystemStack, ApiBlueSoleil}, true), ZOR_ERR_SUCCESS);
    // These fields are set on the radio after Open and before GetLeRadio reads them.
    systemStack->made.back()->hciVersion = 0;
    systemStack->made.back()->leCapable = true;
    EXPECT_EQ(manager.GetLeRadio(radio), ZOR_ERR_SUCCESS);
    EXPECT_EQ(radio, manager.Radio(0));
    manager.Close();

    Offer(ApiSystemStack, {"Microsoft"})->withoutLe = {"Microsoft"};
    ASSERT_EQ(manager.Open({ApiSystemStack, ApiBlueSoleil}, true), ZOR_ERR_SUCCESS);
    EXPECT_EQ(manager.GetLeRadio(radio), ZOR_ERR_SUCCESS);
    // With the Microsoft radio lacking Low Energy, the next radio in listing order, BlueSoleil at
    // index 1, is taken.
    EXPECT_EQ(radio, manager.Radio(1));
}

TEST_F(ManagerOpen, OneOpenManagerPerProcess) {
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
    {
        CzorBluetoothManager second;
        // A second manager cannot open while another is open in the process, but it can once the
        // first has closed.
        EXPECT_EQ(second.Open(true), ZOR_ERR_MANAGER_EXISTS);
        EXPECT_FALSE(second.IsOpened());
        ASSERT_EQ(manager.Close(), ZOR_ERR_SUCCESS);
        EXPECT_EQ(second.Open(true), ZOR_ERR_SUCCESS);
    }
    // Destroying the open second manager closed it.
    EXPECT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
}

TEST_F(ManagerOpen, KeepsWhatOpenWasGiven) {
    // Before Open, pairing handling defaults to true and messages to window mode. Open(false)
    // turns pairing handling off and records the calling thread as owner, and Close resets the
    // owner to an empty id.
    EXPECT_TRUE(manager.HandlePairing());
    EXPECT_EQ(manager.MessageMode(), zorCommon::kReceiverWindowMode);
    ASSERT_EQ(manager.Open(false), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(manager.HandlePairing());
    EXPECT_EQ(manager.OwnerThread(), std::this_thread::get_id());
    manager.Close();
    EXPECT_EQ(manager.OwnerThread(), std::thread::id());
}

TEST_F(ManagerOpen, RadioEventsArriveOnTheOwnerThreadUntilClose) {
    auto dongles = Offer(ApiBled112, {"/dev/ttyACM0"});
    ASSERT_EQ(manager.Open(true), ZOR_ERR_SUCCESS);
    fake::FakeRadio& dongle = *dongles->made.front();
    ASSERT_EQ(dongle.Discover(5, true), ZOR_ERR_SUCCESS);
    // Pumping until DiscoveringStarted makes the found devices posted next arrive during the
    // discovery.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !log.EventsOf("DiscoveringStarted").empty(); }));
    dongle.PostFound(kDevice);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !log.EventsOf("DeviceFound").empty(); }));
    // Posted but not pumped before Close, so this device must never be delivered.
    dongle.PostFound(kDevice + 1);
    const std::size_t before = log.Events().size();

    ASSERT_EQ(manager.Close(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpPending());

    const Names all = log.Events();
    // Close reports Closing, ends the discovery with LE_DISCOVERY_ABORTED, reports the radio's
    // status change, then reports Closed.
    EXPECT_EQ(
        Names(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
        (Names{"Closing", "DiscoveringCompleted BLED112 (/dev/ttyACM0) " + std::to_string(ZOR_ERR_LE_DISCOVERY_ABORTED),
               "StatusChanged BLED112 (/dev/ttyACM0)", "Closed"}));
    EXPECT_EQ(log.EventsOf("DeviceFound"), Names{"DeviceFound BLED112 (/dev/ttyACM0) 0000000000A1"});
    EXPECT_EQ(log.foreignThreadEvents, 0);
}

TEST_F(ManagerOpen, ClosedFromARadioEventHandlerKeepsThatRadioUntilItsDeliveryHasReturned) {
    // EXPECT_EXIT runs the scenario in a child process. The threadsafe style makes the child
    // re-run the test binary instead of forking a process that has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto scenario = [&] {
        struct CloseOnFound {
            // Closes the manager from inside the DeviceFound handler and keeps Close's result for
            // the final check.
            void Found(CzorBluetoothManager* manager, CzorBluetoothRadio*, std::uint64_t) { result = manager->Close(); }
            std::int32_t result = -1;
        } handler;
        auto dongles = Offer(ApiBled112, {"/dev/ttyACM0"});
        manager.OnDeviceFound.Hook(&handler, &CloseOnFound::Found);
        // In the child, failures are reported through the exit code, and any nonzero code fails
        // the EXPECT_EXIT.
        if (manager.Open(true) != ZOR_ERR_SUCCESS) std::exit(2);
        fake::FakeRadio& dongle = *dongles->made.front();
        if (dongle.Discover(5, true) != ZOR_ERR_SUCCESS) std::exit(3);
        dongle.PostFound(kDevice);
        dongle.PostFound(kDevice + 1);
        const bool closed = testsupport::PumpUntil([&] { return !log.EventsOf("Closed").empty(); });
        ASSERT_TRUE(testsupport::PumpPending());
        // Only the first device is delivered, because Close in its handler drops the second, and
        // the manager ends closed with no radios.
        const bool ok = closed && handler.result == ZOR_ERR_SUCCESS && !manager.IsOpened() && manager.Count() == 0 &&
                        log.EventsOf("DeviceFound").size() == 1;
        // Unhooked before reopening, so a later found device cannot close the reopened manager.
        manager.OnDeviceFound.UnhookAll(&handler);
        // A manager opened again afterwards starts from fresh radios.
        std::exit(ok && manager.Open(true) == ZOR_ERR_SUCCESS && manager.Count() == 1 ? 0 : 1);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

}  // namespace
