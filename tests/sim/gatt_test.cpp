/*
 * Checks the simulated GATT servers through BGAPI procedures. It covers each model's service and
 * characteristic tables and their configuration descriptors, notification streams at a set rate,
 * and battery and charging values. It also covers long reads and queued writes on a test service,
 * indications that wait for confirmation, and the error codes of refused requests. The result of
 * Procedure is used as a list of events whose last element is the completion, with its result at
 * U16(1).
 */
#include <chrono>

#include "tests/sim/sim_fixture.h"

namespace {

using Ms = BgapiClient::Ms;

// The expected layout of one model's vendor service: its handle range, plus each characteristic
// declaration's handle with the 16-bit UUID of its value.
struct Model {
    const char* name;
    uint64_t address;
    uint16_t first, last;                                     // service fff0
    std::vector<std::pair<uint16_t, uint16_t>> declarations;  // handle, UUID
};

// In both tables a declaration at handle h has its value at h + 1 and, when it notifies, a
// descriptor at h + 2; the test below checks this pattern.
const Model kModels[] = {
    {"R37", kR37, 0x0010, 0x001B, {{0x0011, 0xFFF1}, {0x0013, 0xFFF4}, {0x0016, 0xFFF5}, {0x0019, 0xFFF6}}},
    {"R31", kR31, 0x0026, 0x0032, {{0x0027, 0xFFF1}, {0x0029, 0xFFF4}, {0x0030, 0xFFF6}}},
};

TEST_F(SimTest, ModelsExposeTheirAttributeTables) {
    for (const Model& model : kModels) {
        SCOPED_TRACE(model.name);
        const uint8_t link = Connect(model.address);

        // Reads primary services, UUID 0x2800 sent little-endian as 00 28, over the whole handle
        // range. The result is three groups plus a completion.
        auto groups = Procedure(ids::kReadByGroupType, Join({{link}, Le16(1), Le16(0xFFFF), {2, 0x00, 0x28}}));
        ASSERT_EQ(groups.size(), 4u);
        // The fourth packet is the completion, and its result is 0.
        EXPECT_EQ(groups.back().U16(1), 0);
        const auto& vendor = groups[2].payload;  // after generic access and generic attribute
        EXPECT_EQ(groups[2].U16(1), model.first);
        EXPECT_EQ(groups[2].U16(3), model.last);
        // After link, start and end handles, the group ends with a length byte of 2 and 0xFFF0
        // little-endian.
        EXPECT_EQ(std::vector<uint8_t>(vendor.begin() + 5, vendor.end()), (std::vector<uint8_t>{2, 0xF0, 0xFF}));

        auto characteristics =
            Procedure(ids::kReadByType, Join({{link}, Le16(model.first), Le16(model.last), {2, 0x03, 0x28}}));
        ASSERT_EQ(characteristics.size(), model.declarations.size() + 1);
        for (size_t i = 0; i < model.declarations.size(); ++i) {
            const auto& [handle, uuid] = model.declarations[i];
            const BgapiPacket& value = characteristics[i];
            EXPECT_EQ(value.payload[3], 3);  // read-by-type result
            EXPECT_EQ(value.U16(1), handle);
            ASSERT_EQ(value.payload[4], 5);  // properties, value handle, 16-bit UUID
            // The value handle follows the properties byte at bytes 6-7, and the UUID is at 8-9.
            EXPECT_EQ(value.U16(6), handle + 1);
            EXPECT_EQ(value.U16(8), uuid);
            // In both models only FFF1 lacks the notify property bit 0x10.
            const bool notifies = uuid != 0xFFF1;
            EXPECT_EQ((value.payload[5] & 0x10) != 0, notifies);
            if (notifies) {
                // Finding information on h + 2 alone yields one descriptor, 0x2902, plus the
                // completion.
                auto descriptors = Procedure(ids::kFindInformation, Join({{link}, Le16(handle + 2), Le16(handle + 2)}));
                ASSERT_EQ(descriptors.size(), 2u);
                EXPECT_EQ(descriptors[0].payload, Join({{link}, Le16(handle + 2), {2, 0x02, 0x29}}));
            }
        }
        EXPECT_EQ(characteristics.back().U16(1), 0);
    }
}

TEST_F(SimTest, DataStreamsAtTheSetRateOnceEnabled) {
    const uint8_t link = Connect(kR37);
    // A write without response of 0x25 to the command value; the command response only reports
    // acceptance.
    auto command = host().Command(ids::kWriteCommand, Join({{link}, Le16(simdevices::r37::kCommand + 1), {1, 0x25}}));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->U16(1), 0);

    const double rate = 400;
    // The stream uses the data characteristic at 400 per second; 20 matches the value length
    // checked below.
    dongle_.ConfigureStream(kR37, {simdevices::r37::kData, rate, 20, {}});
    const auto enabled = std::chrono::steady_clock::now();
    // Writing 01 00 to the configuration descriptor enables notifications, and the timing starts
    // here.
    EXPECT_EQ(Write(link, simdevices::r37::kData + 2, {1, 0}), 0);

    const int count = 100;
    for (uint32_t sequence = 0; sequence < count; ++sequence) {
        auto value = host().Event(ids::kEvtValue);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->U16(1), simdevices::r37::kData + 1);
        // Type byte 1 marks these values, unlike the 5 of an indication below; byte 4 is the value
        // length.
        EXPECT_EQ(value->payload[3], 1);
        ASSERT_EQ(value->payload[4], 20);
        EXPECT_EQ(value->payload[5], static_cast<uint8_t>(sequence));
        // Byte i of value n is n + i modulo 256, so the first and last bytes check both ends of
        // the pattern.
        EXPECT_EQ(value->payload[5 + 19], static_cast<uint8_t>(sequence + 19));
    }
    // Never faster than the rate: the n-th notification is due n periods after enabling.
    EXPECT_GE(std::chrono::steady_clock::now() - enabled, std::chrono::duration<double>((count - 5) / rate));
    // The stream may run past the hundred values read, so only a lower bound holds. The time bound
    // above is taken five periods short: 95 / 400 = 237.5 ms.
    EXPECT_GE(dongle_.NotificationsSent(kR37, simdevices::r37::kData), static_cast<uint64_t>(count));

    const auto writes = dongle_.Writes();
    // Only the command write and the configuration write are logged; notifications add none.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].handle, simdevices::r37::kCommand + 1);
    EXPECT_EQ(writes[0].value, std::vector<uint8_t>{0x25});
    EXPECT_EQ(writes[0].kind, bled112sim::WriteKind::kCommand);
    EXPECT_EQ(writes[1].handle, simdevices::r37::kData + 2);
    EXPECT_EQ(writes[1].kind, bled112sim::WriteKind::kRequest);
}

TEST_F(SimTest, BatteryAndChargingReachTheHost) {
    struct Case {
        const char* what;
        uint64_t address;
        uint16_t characteristic;
        std::function<void(bled112sim::Dongle&)> change;
        uint8_t byte;
    };
    // R37 reports charging on its own characteristic as 0x80, while R31 shows it in its battery
    // value as 121.
    const Case cases[] = {
        {"R37 battery", kR37, simdevices::r37::kBattery, [](auto& d) { d.SetBatteryLevel(kR37, 42); }, 42},
        {"R37 charging", kR37, simdevices::r37::kCharge, [](auto& d) { d.SetCharging(kR37, true); }, 0x80},
        {"R31 charging", kR31, simdevices::r31::kBattery, [](auto& d) { d.SetCharging(kR31, true); }, 121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto connection = dongle_.ConnectionOf(c.address);
        // R37 appears twice, so the link left from the first case is reused rather than connecting
        // again.
        const uint8_t link = connection ? *connection : Connect(c.address);
        EXPECT_EQ(Write(link, c.characteristic + 2, {1, 0}), 0);
        c.change(dongle_);
        // The match skips earlier values on the same handle until the changed byte arrives.
        auto value = host().Event(ids::kEvtValue, Ms(2000), [&](const BgapiPacket& p) {
            return p.U16(1) == c.characteristic + 1 && p.payload[5] == c.byte;
        });
        EXPECT_TRUE(value);
        auto read = Procedure(ids::kReadByHandle, Join({{link}, Le16(c.characteristic + 1)}));
        ASSERT_FALSE(read.empty());
        // A read by handle ends with link, handle, type 0, length 1 and the byte.
        EXPECT_EQ(read.back().payload, Join({{link}, Le16(c.characteristic + 1), {0, 1, c.byte}}));
    }
}

// Adds a device named Tester that carries the test service and connects to it once per test,
// keeping the link. ReadLong, Prepare and Execute wrap the long-read and queued-write procedures.
class TestServiceTest : public SimTest {
protected:
    static constexpr uint64_t kTester = 0x0000C0FFEE00;

    TestServiceTest() {
        auto device = bled112sim::MakeDevice(kTester, "Tester");
        service_ = bled112sim::AddTestService(device);
        dongle_.AddDevice(std::move(device));
        link_ = Connect(kTester);
    }

    // Joins the values of every read-blob event before the completion; parts, when given, receives
    // how many there were.
    std::vector<uint8_t> ReadLong(uint16_t handle, size_t* parts = nullptr) {
        auto events = Procedure(ids::kReadLong, Join({{link_}, Le16(handle)}));
        std::vector<uint8_t> value;
        for (size_t i = 0; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].payload[3], 4);  // read-blob result
            // Value bytes start at 5, after link, handle, type and length.
            value.insert(value.end(), events[i].payload.begin() + 5, events[i].payload.end());
        }
        EXPECT_EQ(events.back().U16(1), 0);
        if (parts) *parts = events.size() - 1;
        return value;
    }

    uint16_t Prepare(uint16_t handle, uint16_t offset, const std::vector<uint8_t>& part) {
        auto events = Procedure(ids::kPrepareWrite,
                                Join({{link_}, Le16(handle), Le16(offset), {static_cast<uint8_t>(part.size())}, part}));
        // The result comes from the last event of the procedure.
        return events.back().U16(1);
    }

    // commit 1 writes the queued parts, and 0 drops them.
    uint16_t Execute(uint8_t commit) { return Procedure(ids::kExecuteWrite, {link_, commit}).back().U16(1); }

    bled112sim::TestService service_;
    uint8_t link_ = 0;
};

TEST_F(TestServiceTest, LongValuesAreReadAndWrittenInParts) {
    const uint16_t value_handle = service_.long_value + 1;
    size_t parts = 0;
    const auto initial = ReadLong(value_handle, &parts);
    // 60 bytes arrive in three parts, and the last byte is 59.
    ASSERT_EQ(initial.size(), 60u);
    EXPECT_EQ(parts, 3u);
    EXPECT_EQ(initial[59], 59);

    std::vector<uint8_t> written(45);
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<uint8_t>(0xA0 + i);
    // 45 bytes in parts of 18: offsets 0, 18 and 36, with the last part 9 bytes long.
    for (size_t offset = 0; offset < written.size(); offset += 18) {
        const size_t size = std::min<size_t>(18, written.size() - offset);
        EXPECT_EQ(Prepare(value_handle, static_cast<uint16_t>(offset),
                          {written.begin() + offset, written.begin() + offset + size}),
                  0);
    }
    EXPECT_EQ(Execute(1), 0);
    EXPECT_EQ(ReadLong(value_handle), written);
    // The three parts are logged as one long write holding the whole value.
    ASSERT_EQ(dongle_.Writes().size(), 1u);
    EXPECT_EQ(dongle_.Writes()[0].kind, bled112sim::WriteKind::kLong);
    EXPECT_EQ(dongle_.Writes()[0].value, written);

    // Parts that leave a gap are refused as a whole; a cancelled queue writes nothing.
    EXPECT_EQ(Prepare(value_handle, 5, {1, 2, 3}), 0);
    EXPECT_EQ(Execute(1), 0x0407);
    EXPECT_EQ(Prepare(value_handle, 0, {1, 2, 3}), 0);
    EXPECT_EQ(Execute(0), 0);
    EXPECT_EQ(ReadLong(value_handle), written);
}

TEST_F(TestServiceTest, IndicationsWaitForTheirConfirmation) {
    // Writing 02 00 to the configuration descriptor enables indications.
    EXPECT_EQ(Write(link_, service_.indicate + 2, {2, 0}), 0);
    const auto indication = [&](Ms timeout) {
        return host().Event(ids::kEvtValue, timeout,
                            [&](const BgapiPacket& p) { return p.U16(1) == service_.indicate + 1; });
    };
    auto first = indication(Ms(2000));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload[3], 5);  // indication that wants a confirmation
    // At ten a second, three periods without a confirmation bring nothing more.
    EXPECT_FALSE(indication(Ms(300)));
    EXPECT_EQ(Result(ids::kIndicateConfirm, {link_}), 0);
    EXPECT_TRUE(indication(Ms(2000)));
}

TEST_F(SimTest, RefusedRequestsCarryTheirAttError) {
    const uint8_t link = Connect(kR37);
    struct Case {
        const char* what;
        uint16_t handle;
        std::vector<uint8_t> value;
        uint16_t result;
    };
    const Case cases[] = {
        {"value that only notifies", simdevices::r37::kBattery + 1, {1}, 0x0403},
        {"no such handle", 0x00FF, {1}, 0x0401},
        {"configuration of one byte", simdevices::r37::kBattery + 2, {1}, 0x040D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Write(link, c.handle, c.value), c.result);
    }
    // A range whose start, 9, lies above its end, 8, fails the procedure with 0x0401, the same
    // code as a missing handle.
    EXPECT_EQ(Procedure(ids::kReadByType, Join({{link}, Le16(9), Le16(8), {2, 0x03, 0x28}})).back().U16(1), 0x0401);

    // A 21-byte value is refused in the command response itself with 0x0180.
    auto too_long = host().Command(ids::kAttributeWrite, Join({{link}, Le16(0x0012), {21}, std::vector<uint8_t>(21)}));
    ASSERT_TRUE(too_long);
    EXPECT_EQ(too_long->U16(1), 0x0180);
    // Link 2 is not open, so the command fails with 0x0186.
    auto not_connected = host().Command(ids::kReadByHandle, Join({{2}, Le16(0x0012)}));
    ASSERT_TRUE(not_connected);
    EXPECT_EQ(not_connected->U16(1), 0x0186);
    // None of the refused writes was logged.
    EXPECT_TRUE(dongle_.Writes().empty());
}

}  // namespace
