#include "app/relay_thread.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include <sys/stat.h>

#include "relay_test_support.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "tests/support/deadline.h"
#include "tests/support/wait.h"

namespace vondrel {
namespace {

using testing_support::Client;
using testing_support::Record;
using testing_support::TraceLog;
using testsupport::WaitUntil;

constexpr char kConnectFail[] = "2. IPC Connect fail";

// A notification whose bytes all hold one value, so that a record tells which one it came from.
std::vector<std::uint8_t> Marked(std::uint8_t mark, std::size_t length = Packet::kRecordSize) {
    return std::vector<std::uint8_t>(length, mark);
}

Record MarkedRecord(std::uint8_t mark) {
    Record record;
    record.fill(mark);
    return record;
}

class RelayThreadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(relay.Start());
        ASSERT_TRUE(WaitUntil([this] { return relay.pipeReady(); }));
    }

    // Connects and makes sure the relay has taken the client before the test goes on.
    std::unique_ptr<Client> Connected(std::uint8_t probe) {
        auto client = std::make_unique<Client>(socketPath);
        EXPECT_TRUE(client->connected());
        relay.Enqueue(Marked(probe));
        Record record;
        EXPECT_TRUE(client->Read(record));
        EXPECT_EQ(record, MarkedRecord(probe));
        return client;
    }

    TempDir dir;
    std::filesystem::path socketPath = dir / "RawData_pipe";
    TraceLog trace;
    RelayThread relay{socketPath, trace.Sink()};
};

TEST_F(RelayThreadTest, RelaysEachNotificationAsOne62ByteRecord) {
    struct stat st {};
    ASSERT_EQ(::stat(socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    for (std::size_t length : {62u, 20u, 70u}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> value(length);
        std::iota(value.begin(), value.end(), 0);
        relay.Enqueue(value);

        Record record;
        ASSERT_TRUE(client.Read(record));
        for (std::size_t i = 0; i < record.size(); ++i)
            EXPECT_EQ(record[i], i < length ? i : 0) << "at " << i;
    }
}

TEST_F(RelayThreadTest, WithoutAClientAtMostTenPacketsWaitAndTheNextClientGetsThem) {
    for (int i = 0; i < 11; ++i)
        relay.Enqueue(Marked(static_cast<std::uint8_t>(i)));
    EXPECT_EQ(relay.queuedCount(), 1);
    for (int i = 11; i < 20; ++i)
        relay.Enqueue(Marked(static_cast<std::uint8_t>(i)));
    EXPECT_EQ(relay.queuedCount(), 10);
    relay.Enqueue(Marked(20));
    EXPECT_EQ(relay.queuedCount(), 1);

    Client client(socketPath);
    Record record;
    ASSERT_TRUE(client.Read(record));
    EXPECT_EQ(record, MarkedRecord(20));
    relay.Enqueue(Marked(21));
    ASSERT_TRUE(client.Read(record));
    EXPECT_EQ(record, MarkedRecord(21));
}

TEST_F(RelayThreadTest, AClientThatLeavesMakesRoomAndTheNextGetsWhatWasQueued) {
    EXPECT_FALSE(relay.readerConnected());
    auto first = Connected(1);
    EXPECT_TRUE(relay.readerConnected());
    first->Close();
    ASSERT_TRUE(trace.WaitFor(kConnectFail));
    EXPECT_FALSE(relay.readerConnected());

    relay.Enqueue(Marked(2));
    relay.Enqueue(Marked(3));
    EXPECT_EQ(relay.queuedCount(), 2);

    Client second(socketPath);
    Record record;
    ASSERT_TRUE(second.Read(record));
    EXPECT_EQ(record, MarkedRecord(2));
    ASSERT_TRUE(second.Read(record));
    EXPECT_EQ(record, MarkedRecord(3));
    EXPECT_EQ(trace.Count(kConnectFail), 1u);
}

TEST_F(RelayThreadTest, AFailedWriteIsTracedAndTheClientReplaced) {
    auto first = Connected(1);
    ::shutdown(first->fd(), SHUT_RD);  // still connected, but every write to it now fails

    relay.Enqueue(Marked(2));
    ASSERT_TRUE(trace.WaitFor("WriteFile failed GLE=32"));  // EPIPE, and no SIGPIPE
    ASSERT_TRUE(trace.WaitFor(kConnectFail));

    relay.Enqueue(Marked(3));
    Client second(socketPath);
    Record record;
    ASSERT_TRUE(second.Read(record));
    EXPECT_EQ(record, MarkedRecord(3));
}

TEST_F(RelayThreadTest, ASecondClientIsRefusedWhileOneIsConnected) {
    auto first = Connected(1);

    Client refused(socketPath);
    EXPECT_TRUE(refused.ClosedByPeer());

    relay.Enqueue(Marked(2));
    Record record;
    ASSERT_TRUE(first->Read(record));
    EXPECT_EQ(record, MarkedRecord(2));

    first->Close();
    ASSERT_TRUE(trace.WaitFor(kConnectFail));
    Connected(3);
}

TEST_F(RelayThreadTest, AReaderThatFallsBehindGetsWholeRecordsAndStopStillEnds) {
    // Taken by the relay first: otherwise a loaded machine may stop it before it ever sends.
    const auto client = Connected(0xAA);
    // Far more than the socket holds: the relay ends up waiting for the reader.
    for (int i = 0; i < 50000; ++i)
        relay.Enqueue(Marked(static_cast<std::uint8_t>(i)));
    // Some of them are on their way before the stop, which drops what is still queued.
    pollfd readable{client->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(testsupport::kDeadline).count())), 1);

    relay.Stop();
    EXPECT_FALSE(relay.pipeReady());
    EXPECT_FALSE(std::filesystem::exists(socketPath));

    Record record;
    std::size_t records = 0;
    while (client->Read(record)) {
        ++records;
        ASSERT_EQ(record, MarkedRecord(record[0])) << "record " << records;
    }
    EXPECT_GT(records, 0u);
}

// Records go out from the dispatch thread while the socket takes them and through the queue while it
// is full. The reader first lets the socket fill, then reads one record for every two that come, so
// that both ways keep taking turns; it must see whole records, in order, and the newest one last.
TEST_F(RelayThreadTest, RecordsWrittenDirectlyOrQueuedKeepTheirOrder) {
    constexpr std::uint32_t kFill = 5000;
    constexpr std::uint32_t kCount = 20000;
    const auto numbered = [](std::uint32_t n) {
        std::vector<std::uint8_t> value(Packet::kRecordSize, static_cast<std::uint8_t>(n));
        for (int i = 0; i < 4; ++i)
            value[i] = static_cast<std::uint8_t>(n >> (8 * i));
        return value;
    };
    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    std::uint32_t next = 0;
    while (next < kFill)
        relay.Enqueue(numbered(next++));

    Record record;
    std::int64_t last = -1;
    std::size_t records = 0;
    while (last != kCount - 1 && client.Read(record)) {
        const std::uint32_t n = record[0] | record[1] << 8 | record[2] << 16 | record[3] << 24;
        ASSERT_GT(static_cast<std::int64_t>(n), last) << "record " << records;
        const std::vector<std::uint8_t> expected = numbered(n);
        ASSERT_TRUE(std::equal(record.begin(), record.end(), expected.begin())) << "record " << records;
        last = n;
        ++records;
        for (int i = 0; i < 2 && next < kCount; ++i)
            relay.Enqueue(numbered(next++));
    }
    EXPECT_EQ(last, kCount - 1);
    EXPECT_EQ(trace.Count(kConnectFail), 0u);
}

TEST(RelayThreadSocketTest, ASocketLeftByAnEarlierRunIsReplaced) {
    TempDir dir;
    const auto path = dir / "RawData_pipe";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.native().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);  // the file stays, with nobody listening

    RelayThread relay(path);
    ASSERT_TRUE(relay.Start());
    ASSERT_TRUE(WaitUntil([&] { return relay.pipeReady(); }));
    Client client(path);
    relay.Enqueue(Marked(7));
    Record record;
    ASSERT_TRUE(client.Read(record));
    EXPECT_EQ(record, MarkedRecord(7));
}

// A link planted where the socket belongs would have the program say it relays while nobody can
// reach it: the relay refuses to start, says why, and leaves the link and its target alone.
TEST(RelayThreadSocketTest, ALinkInTheSocketsPlaceIsRefusedAtStart) {
    TempDir dir;
    const auto path = dir / "RawData_pipe";
    dir.Write("target", "keep me");
    std::filesystem::create_symlink(dir / "target", path);
    TraceLog trace;
    RelayThread relay(path, trace.Sink());

    EXPECT_FALSE(relay.Start());
    EXPECT_FALSE(relay.pipeReady());
    EXPECT_EQ(trace.Count("The socket " + path.string() +
                          " is refused: a link, a file or another user's socket stands there"),
              1u);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(dir.Read("target"), "keep me");
}

TEST(RelayThreadSocketTest, AnEndpointThatCannotBeMadeIsTriedAgain) {
    TempDir dir;
    const auto path = dir / "later" / "RawData_pipe";
    RelayThread relay(path);
    ASSERT_TRUE(relay.Start());
    EXPECT_FALSE(relay.pipeReady());

    std::filesystem::create_directory(dir / "later");
    EXPECT_TRUE(WaitUntil([&] { return relay.pipeReady(); }));
}

TEST(RelayThreadSocketTest, TheSocketLivesInTheRuntimeDirectory) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    RelayThread relay;
    ASSERT_TRUE(relay.Start());
    ASSERT_TRUE(WaitUntil([&] { return relay.pipeReady(); }));
    EXPECT_TRUE(Client(dir / "RawData_pipe").connected());
    relay.Stop();
}

}  // namespace
}  // namespace vondrel
