/*
 * Drives a fake beacon watcher and a fake advertiser through their connection classes and checks
 * what reaches the test's thread. The watcher fixture opens a fake radio, builds a watcher on it
 * and hooks a Recorder that turns every watcher event into one line of text. Receive hands raw
 * advertisement bytes to the fake's reader thread and then pumps the posted events so they run on
 * the test's thread. Structure and Concat build the length-type-data records an advertisement is
 * made of. Further tests cover scan values across start and stop, drivers that refuse, a radio
 * that goes away, and the advertiser's start and stop results.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "framework/bluetooth/beacon_decoders.h"
#include "framework/bluetooth/le_result_codes.h"
#include "framework/common/exceptions.h"
#include "framework/common/result_codes.h"
#include "tests/bluetooth/fake_beacon_connections.h"
#include "tests/bluetooth/fake_radio.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;
using Bytes = std::vector<std::uint8_t>;
using Watcher = CzorBluetoothLeBeaconWatcherConnection;
using testing::ElementsAre;
using testing::IsEmpty;

// The address every advertisement is received with; Recorder counts any event with another address
// as a stray.
constexpr std::uint64_t kBeacon = 0x00A050C0FFEE;

// Appends the parts in the given order; an empty list gives an empty vector.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// One advertising structure: a length byte that counts the type byte plus the data, then the type,
// then the data. For example Structure(0x2A, {0x01}) gives {0x02, 0x2A, 0x01}.
Bytes Structure(std::uint8_t type, const Bytes& data) {
    return Concat({{static_cast<std::uint8_t>(data.size() + 1), type}, data});
}

// Filler for every layout that needs a sixteen-byte identifier; no expectation prints these bytes.
const Bytes kSixteen{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// The watcher's events as text, with where and on which thread they came.
class Recorder {
public:
    // Hooks each watcher event to the member that formats it. The recorder must be built on the
    // thread that runs the events, because owner_ is taken at construction.
    explicit Recorder(Watcher& w) {
        w.OnAdvertisementReceived.Hook(this, &Recorder::Whole);
        w.OnFrameInformation.Hook(this, &Recorder::Information);
        w.OnUuidFrame.Hook(this, &Recorder::Uuid);
        w.OnService16DataFrame.Hook(this, &Recorder::Service16);
        w.OnManufacturerRawFrame.Hook(this, &Recorder::Manufacturer);
        w.OnRawFrame.Hook(this, &Recorder::Raw);
        w.OnIBeacon.Hook(this, &Recorder::IBeacon);
        w.OnAppleRecordOther.Hook(this, &Recorder::AppleOther);
        w.OnAppleRecord.Hook(this, &Recorder::AnyApple);
        w.OnAltBeacon.Hook(this, &Recorder::AltBeacon);
        w.OnMicrosoftBeacon.Hook(this, &Recorder::Microsoft);
        w.OnRemoteId.Hook(this, &Recorder::RemoteId);
        w.OnEddystoneUid.Hook(this, &Recorder::Uid);
        w.OnEddystoneUrl.Hook(this, &Recorder::Url);
        w.OnEddystoneTlm.Hook(this, &Recorder::Tlm);
        w.OnStarted.Hook(this, &Recorder::Started);
        w.OnStopped.Hook(this, &Recorder::Stopped);
    }

    // Every event in arrival order, including started and stopped, which carry no address.
    std::vector<std::string> events;
    // Events that came with another address, another time stamp or on another thread.
    int strays = 0;

    void Whole(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, zorLeBytes d) {
        Add(a, t, r, "whole " + std::to_string(d.size()));
    }
    // Type, name and flags are joined with single spaces, so an advertisement without a name gives
    // two spaces in a row, as in "info 3  6".
    void Information(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, std::int32_t type,
                     std::string_view name, zorLeAdvertisementFlags flags) {
        Add(a, t, r, "info " + std::to_string(type) + " " + std::string(name) + " " + std::to_string(flags));
    }
    void Uuid(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, const zorCommon::zorGuid& uuid) {
        Add(a, t, r, "uuid " + std::to_string(uuid.Data1));
    }
    void Service16(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, std::uint16_t uuid, zorLeBytes d) {
        Add(a, t, r, "service " + std::to_string(uuid) + " " + std::to_string(d.size()));
    }
    void Manufacturer(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, std::uint16_t company, zorLeBytes d) {
        Add(a, t, r, "manufacturer " + std::to_string(company) + " " + std::to_string(d.size()));
    }
    void Raw(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, std::uint8_t type, zorLeBytes) {
        Add(a, t, r, "raw " + std::to_string(type));
    }
    void IBeacon(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, const zorIBeacon& b) {
        Add(a, t, r, "ibeacon " + std::to_string(b.Major) + "/" + std::to_string(b.Minor));
    }
    void AppleOther(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, const zorAppleRecordOther& o) {
        Add(a, t, r, "apple " + std::to_string(o.Type));
    }
    // Raised for each Apple record of any type, next to the event for that type; AppleRecordType
    // gives the number printed.
    void AnyApple(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, const zorAppleRecord& record) {
        Add(a, t, r, "any apple " + std::to_string(AppleRecordType(record)));
    }
    void AltBeacon(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, std::uint16_t company,
                   const zorAltBeacon& b) {
        Add(a, t, r, "altbeacon " + std::to_string(company) + " " + std::to_string(b.Id2));
    }
    void Microsoft(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, const zorMicrosoftBeacon& b) {
        Add(a, t, r, "microsoft " + std::to_string(b.Scenario));
    }
    void RemoteId(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, zorLeBytes message) {
        Add(a, t, r, "remote-id " + std::to_string(message.size()));
    }
    void Uid(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, const zorEddystoneUid& uid) {
        Add(a, t, r, "uid " + std::to_string(uid.Power));
    }
    void Url(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, const zorEddystoneUrl& url) {
        Add(a, t, r, "url " + url.Url);
    }
    void Tlm(Watcher*, std::uint64_t a, std::uint64_t t, std::int32_t r, const zorEddystoneTlm& tlm) {
        Add(a, t, r, "tlm " + std::to_string(tlm.BatteryMillivolts));
    }
    // These carry no address, time stamp or signal, so they go straight into the list and never
    // count as strays.
    void Started(Watcher*) { events.emplace_back("started"); }
    void Stopped(Watcher*) { events.emplace_back("stopped"); }

    // Only the events of beacons and of manufacturer data.
    std::vector<std::string> Beacons() const {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (!e.starts_with("whole") && !e.starts_with("info") && !e.starts_with("uuid") &&
                !e.starts_with("service") && !e.starts_with("raw"))
                out.push_back(e);
        return out;
    }

private:
    void Add(std::uint64_t address, std::uint64_t timestamp, std::int32_t rssi, std::string event) {
        // The fake reader posts each advertisement with time stamp 1700000000, and the fixture
        // passes kBeacon and -60. Any other value, or a call on a thread other than the one that
        // built the recorder, is counted but still recorded.
        if (address != kBeacon || timestamp != 1700000000 || rssi != -60 || std::this_thread::get_id() != owner_)
            ++strays;
        events.push_back(std::move(event));
    }

    const std::thread::id owner_ = std::this_thread::get_id();
};

// Each test gets a fresh manager, radio, watcher and recorder, and the recorder is hooked before
// any test calls Start.
class BeaconWatcher : public ::testing::Test {
protected:
    // The radio must be open before the watcher can start; a failed open ends the test before its
    // body runs.
    void SetUp() override { ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS); }
    // Stops the watcher before closing its radio, so the driver is stopped while the radio is
    // still open.
    void TearDown() override {
        if (watcher.IsRunning()) watcher.Stop();
        if (radio.IsOpened()) radio.Close();
    }

    // Receives one advertisement and delivers what it became.
    void Receive(const Bytes& advertisement, std::int32_t type = kLeAdvertisementUnknown) {
        // The fake posts the frames from a reader thread and joins it. Pumping then runs the
        // posted events here, and the recorder's thread check depends on that.
        watcher.Receive(kBeacon, -60, advertisement, type);
        ASSERT_TRUE(testsupport::PumpPending());
    }

    // Members are built in declaration order: the radio needs the manager, the watcher needs the
    // radio, and the recorder hooks the watcher.
    CzorBluetoothManager manager;
    fake::FakeRadio radio{&manager, "BLED112 (/dev/ttyFAKE0)"};
    fake::FakeBeaconWatcher watcher{&radio};
    Recorder events{watcher};
};

TEST_F(BeaconWatcher, OneAdvertisementBecomesItsFramesAndBeaconsOnTheOwnerThread) {
    ASSERT_EQ(watcher.Start(), ZOR_ERR_SUCCESS);
    // Five structures: flags 0x06, a UUID list holding 0xFEAA, service data for 0xFEAA that
    // decodes to a URL, manufacturer data for company 0x004C that decodes to major 1 and minor 2,
    // and type 0x2A that no decoder takes.
    const Bytes ad = Concat({Structure(0x01, {0x06}), Structure(0x03, {0xAA, 0xFE}),
                             Structure(0x16, Concat({{0xAA, 0xFE, 0x10, 0xEB, 0x01}, {'a', 'b', 0x07}})),
                             Structure(0xFF, Concat({{0x4C, 0x00, 0x02, 0x15}, kSixteen, {0, 1, 0, 2, 0xC5}})),
                             Structure(0x2A, {0x01})});
    // Advertisement type 3 is passed through unchanged to the information event.
    Receive(ad, 3);

    // The whole advertisement and its information come first, then the structures in order. A
    // decoded beacon comes before the event of its own structure, as the url comes before "service
    // 65194 6", where 6 is 8 data bytes less the 2-byte UUID. 0xAA 0xFE reads low byte first as
    // 65194. Manufacturer 23 is 25 data bytes less the company, 0x4C 0x00 read as 76.
    EXPECT_THAT(events.events, ElementsAre("started", "whole " + std::to_string(ad.size()), "info 3  6", "uuid 65194",
                                           "url https://www.ab.com", "service 65194 6", "raw 42", "ibeacon 1/2",
                                           "any apple 2", "manufacturer 76 23"));
    // No strays means every event ran on the test's thread with the expected address, time stamp
    // and signal, even though each was posted from the reader thread.
    EXPECT_EQ(events.strays, 0);
}

TEST_F(BeaconWatcher, ManufacturerAndServiceDataGoToTheirDecoderAndAlwaysRaiseTheRawFrame) {
    struct Case {
        const char* what;
        Bytes structure;
        std::vector<std::string> beacons;
    };
    // A 27-byte payload whose first byte, 9, is printed as the scenario; the 26- and 28-byte cases
    // also start with 9 and are not decoded, so the length decides.
    Bytes microsoft(27, 0);
    microsoft[0] = 9;
    // A 26-byte payload, for which the expected event reports 25 bytes; one byte fewer decodes
    // nothing.
    Bytes remoteId(26, 0x42);
    remoteId[0] = 13;
    // Each case lists only the events Beacons() keeps. Company bytes read low byte first, so 0x18
    // 0x01 is 280; Id2 {0, 7} reads as 7; power 0xE7 is signed, giving -25; battery 0x0B 0xB8 is
    // 3000. Layouts must match exactly: the 0xBE 0xAD code, Microsoft data of 26 or 28 bytes, an
    // iBeacon with length 0x14 and a UUID of 0xFEAB raise no beacon.
    const Case cases[] = {
        {"altbeacon",
         Structure(0xFF, Concat({{0x18, 0x01, 0xBE, 0xAC}, kSixteen, {0, 7, 0, 9, 0xC5, 0}})),
         {"altbeacon 280 7", "manufacturer 280 24"}},
        {"no altbeacon code",
         Structure(0xFF, Concat({{0x18, 0x01, 0xBE, 0xAD}, kSixteen, {0, 7, 0, 9, 0xC5, 0}})),
         {"manufacturer 280 24"}},
        {"microsoft", Structure(0xFF, Concat({{0x06, 0x00}, microsoft})), {"microsoft 9", "manufacturer 6 27"}},
        {"microsoft of 26", Structure(0xFF, Concat({{0x06, 0x00}, Bytes(26, 9)})), {"manufacturer 6 26"}},
        {"microsoft of 28", Structure(0xFF, Concat({{0x06, 0x00}, Bytes(28, 9)})), {"manufacturer 6 28"}},
        {"altbeacon layout from microsoft",
         Structure(0xFF, Concat({{0x06, 0x00, 0xBE, 0xAC}, kSixteen, {0, 7, 0, 9, 0xC5, 0}})),
         {"manufacturer 6 24"}},
        {"ibeacon of 20",
         Structure(0xFF, Concat({{0x4C, 0x00, 0x02, 0x14}, kSixteen, {0, 1, 0, 2}})),
         {"manufacturer 76 22"}},
        {"two apple records",
         Structure(0xFF, {0x4C, 0x00, 0x01, 0x01, 0xAA, 0x13, 0x00}),
         {"apple 1", "any apple 1", "apple 19", "any apple 19", "manufacturer 76 5"}},
        {"remote id", Structure(0x16, Concat({{0xFA, 0xFF}, remoteId})), {"remote-id 25"}},
        {"remote id of 25", Structure(0x16, Concat({{0xFA, 0xFF}, Bytes(remoteId.begin(), remoteId.end() - 1)})), {}},
        {"eddystone uid", Structure(0x16, Concat({{0xAA, 0xFE, 0x00, 0xE7}, kSixteen})), {"uid -25"}},
        {"eddystone tlm",
         Structure(0x16, {0xAA, 0xFE, 0x20, 0, 0x0B, 0xB8, 0x17, 0, 0, 0, 0, 1, 0, 0, 0, 1}),
         {"tlm 3000"}},
        {"eddystone layout on another uuid", Structure(0x16, Concat({{0xAB, 0xFE, 0x00, 0xE7}, kSixteen})), {}},
    };
    ASSERT_EQ(watcher.Start(), ZOR_ERR_SUCCESS);
    // Two Apple records, type 1 with one byte and type 19 with none, each raise their own event
    // and the any-Apple event before the manufacturer event. Its 5 is the byte count after the
    // company. Service-data cases show no service event because Beacons() drops those.
    for (const Case& c : cases) {
        // Clears before each case so its expectations see only its own events; the first pass also
        // drops "started".
        events.events.clear();
        Receive(c.structure);
        EXPECT_EQ(events.Beacons(), c.beacons) << c.what;
        // Beacons() hides whole, info, service and raw events, so this checks that even a case
        // with no beacon raised something.
        EXPECT_FALSE(events.events.empty()) << c.what;
    }
}

TEST_F(BeaconWatcher, StopResetsTheScanValuesAndLaterFramesAreNotRaised) {
    // Set before Start so the driver sees them; the fake's StartDriver records interval, window
    // and mode.
    watcher.SetScanInterval(96);
    watcher.SetScanWindow(48);
    watcher.SetScanMode(Watcher::kPassiveScan);
    ASSERT_EQ(watcher.Start(), ZOR_ERR_SUCCESS);
    // Passive scan is recorded as mode 1.
    EXPECT_THAT(watcher.CallsOf("StartDriver"), ElementsAre("StartDriver 96 48 1"));

    // A failing StopDriver makes Stop return its code and leaves the watcher running with the
    // values it had.
    watcher.SetResult("StopDriver", ZOR_ERR_LE_SCAN_PARAMETERS);
    EXPECT_EQ(watcher.Stop(), ZOR_ERR_LE_SCAN_PARAMETERS);
    EXPECT_TRUE(watcher.IsRunning());
    EXPECT_EQ(watcher.ScanInterval(), 96);

    watcher.SetResult("StopDriver", ZOR_ERR_SUCCESS);
    EXPECT_EQ(watcher.Stop(), ZOR_ERR_SUCCESS);
    EXPECT_FALSE(watcher.IsRunning());
    // Only a successful stop restores the defaults: interval 189, window 29 and active scan.
    EXPECT_EQ(watcher.ScanInterval(), 189);
    EXPECT_EQ(watcher.ScanWindow(), 29);
    EXPECT_EQ(watcher.ScanMode(), Watcher::kActiveScan);
    // A second stop is refused, because the watcher is no longer running.
    EXPECT_EQ(watcher.Stop(), ZOR_ERR_WATCHER_NOT_RUNNING);

    // Nothing is raised for an advertisement after the stop, so the list still holds only started
    // and stopped.
    Receive(Structure(0x2A, {0x01}));
    EXPECT_THAT(events.events, ElementsAre("started", "stopped"));
}

TEST_F(BeaconWatcher, AStartTheDriverRefusesLeavesItStopped) {
    watcher.SetResult("StartDriver", ZOR_ERR_LE_ALREADY_STARTED);
    // A refused StartDriver is returned as is. The watcher stays stopped with its receiver closed,
    // and not even the started event is raised.
    EXPECT_EQ(watcher.Start(), ZOR_ERR_LE_ALREADY_STARTED);
    EXPECT_FALSE(watcher.IsRunning());
    EXPECT_FALSE(watcher.Receiver().IsOpened());
    EXPECT_THAT(events.events, IsEmpty());
}

TEST_F(BeaconWatcher, StopsWhenItsRadioBecomesUnavailable) {
    watcher.SetScanInterval(96);
    ASSERT_EQ(watcher.Start(), ZOR_ERR_SUCCESS);
    // The stop comes from the radio's posted status change, not from a call the test makes.
    radio.available = false;
    radio.PostStatusChanged();
    // The stop happens only when the status change is pumped, so the test pumps until the watcher
    // reports not running.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !watcher.IsRunning(); }));
    EXPECT_THAT(events.events, ElementsAre("started", "stopped"));
    // The driver is stopped once, and the interval set before the start is reset to 189, as a
    // normal Stop does.
    EXPECT_THAT(watcher.CallsOf("StopDriver"), ElementsAre("StopDriver"));
    EXPECT_EQ(watcher.ScanInterval(), 189);
}

// Both connection types throw zorEInvalidArgument when built without a radio; FAIL is reached only
// if the constructor returns. Each class's message is checked word for word.
TEST(BeaconConnections, RequireARadio) {
    try {
        fake::FakeBeaconWatcher watcher(nullptr);
        FAIL();
    } catch (const zorCommon::zorEInvalidArgument& e) {
        EXPECT_STREQ(e.what(), "The Radio parameter can not be nil.");
    }
    try {
        fake::FakeAdvertiser advertiser(nullptr);
        FAIL();
    } catch (const zorCommon::zorEInvalidArgument& e) {
        EXPECT_STREQ(e.what(), "The Radio parameter can not be NULL.");
    }
}

// Same radio setup as the watcher fixture, with the advertiser's started and stopped events
// appended to a plain list.
class Advertiser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);
        advertiser.OnStarted.Hook(this, &Advertiser::Started);
        advertiser.OnStopped.Hook(this, &Advertiser::Stopped);
    }
    // Only the radio is closed here; the fake advertiser stops itself in its destructor if it is
    // still running.
    void TearDown() override {
        if (radio.IsOpened()) radio.Close();
    }
    void Started(CzorBluetoothLeAdvertiserConnection*) { events.emplace_back("started"); }
    void Stopped(CzorBluetoothLeAdvertiserConnection*) { events.emplace_back("stopped"); }

    CzorBluetoothManager manager;
    fake::FakeRadio radio{&manager, "BLED112 (/dev/ttyFAKE0)"};
    fake::FakeAdvertiser advertiser{&radio};
    std::vector<std::string> events;
};

TEST_F(Advertiser, StartsWithItsListAndStopsWithTheDriversWord) {
    // Defaults are interval 160 and flags 0x810000, and a Stop before any start is refused.
    EXPECT_EQ(advertiser.Interval(), 160);
    EXPECT_EQ(advertiser.Flags(), 0x810000U);
    EXPECT_EQ(advertiser.Stop(), ZOR_ERR_ADVERTISER_NOT_RUNNING);

    // One advertisement with a single structure, so StartDriver records a count of 1.
    advertiser.Advertisements().push_back({{{0x09, 0, {'x'}}}});
    advertiser.SetResult("StartDriver", ZOR_ERR_ADVERTISEMENT_EMPTY);
    // A refused StartDriver is returned as is and leaves the advertiser stopped, with no started
    // event.
    EXPECT_EQ(advertiser.Start(), ZOR_ERR_ADVERTISEMENT_EMPTY);
    EXPECT_FALSE(advertiser.IsRunning());

    advertiser.SetResult("StartDriver", ZOR_ERR_SUCCESS);
    ASSERT_EQ(advertiser.Start(), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(advertiser.IsRunning());
    // A failing StopDriver leaves the advertiser running, as it does for the watcher.
    advertiser.SetResult("StopDriver", ZOR_ERR_ADVERTISER_THREAD);
    EXPECT_EQ(advertiser.Stop(), ZOR_ERR_ADVERTISER_THREAD);
    EXPECT_TRUE(advertiser.IsRunning());
    advertiser.SetResult("StopDriver", ZOR_ERR_SUCCESS);
    EXPECT_EQ(advertiser.Stop(), ZOR_ERR_SUCCESS);

    // Both starts reach the driver, including the refused one, each with interval 160 and one
    // advertisement. Only the successful start and stop raise events.
    EXPECT_THAT(advertiser.CallsOf("StartDriver"), ElementsAre("StartDriver 160 1", "StartDriver 160 1"));
    EXPECT_THAT(events, ElementsAre("started", "stopped"));
}

TEST_F(Advertiser, StopsWhenItsRadioBecomesUnavailable) {
    ASSERT_EQ(advertiser.Start(), ZOR_ERR_SUCCESS);
    radio.available = false;
    radio.PostStatusChanged();
    // The stop happens when the posted status change is pumped, and it calls the driver once.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !advertiser.IsRunning(); }));
    EXPECT_THAT(events, ElementsAre("started", "stopped"));
    EXPECT_THAT(advertiser.CallsOf("StopDriver"), ElementsAre("StopDriver"));
}

}  // namespace
