/*
 * Tests the sync layer: named mutexes shared within a process yet private to it, named and unnamed
 * events, WaitForAny over events and threads, and decorated names. Wait returns 0 when it gets the
 * object. The cases show 258 for a zero wait that finds nothing, and 128 once for a mutex left
 * held by an ended thread. A static initializer turns the program into a child that creates one
 * named mutex and reports by exit status, which RunChildCreating uses to look from a second
 * process.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "framework/common/decorated_name.h"
#include "framework/common/sync_factory.h"
#include "framework/common/sync_thread.h"

extern char** environ;

namespace {

constexpr std::uint32_t kLong = 10000;
constexpr const char* kChildVariable = "VONDREL_NAMED_MUTEX_CHILD";

// Started again as a child process with kChildVariable naming a mutex, this program only creates
// that mutex and reports by its exit status: 0 a new mutex of its own, 1 an existing one, 2 failure.
const bool childRun = [] {
    const char* name = std::getenv(kChildVariable);
    // Without the variable this is an ordinary test run.
    if (name == nullptr) {
        return false;
    }
    bool exists = false;
    auto mutex = zorSync::CreateNamedMutex(name, exists);
    // _Exit skips gtest and static destructors; a mutex the child cannot create or take at once
    // gives 2.
    std::_Exit(mutex == nullptr || mutex->Wait(0) != 0 ? 2 : exists ? 1 : 0);
}();

// Spawns this same executable with the parent's environment plus the child variable, then waits
// for it. Returns the exit status, or -1 if spawning fails or the child did not exit normally.
int RunChildCreating(const std::string& name) {
    const std::string variable = std::string(kChildVariable) + "=" + name;
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    // A writable array, since argv takes char*.
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, argv, env.data()) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(DecoratedName, AppendsTheProcessIdAsSixteenLowerCaseHexDigits) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "ZOR_MESSAGE_BROADCASTER_MUTEX_%016llx",
                  static_cast<unsigned long long>(getpid()));
    EXPECT_EQ(zorSync::DecoratedName("ZOR_MESSAGE_BROADCASTER_MUTEX"), expected);
    // An empty name gives just the underscore and the sixteen digits.
    EXPECT_TRUE(std::regex_match(zorSync::DecoratedName(""), std::regex("_[0-9a-f]{16}")));
}

TEST(NamedMutex, IsSharedInTheProcessAndPrivateToIt) {
    bool exists = true;
    auto first = zorSync::CreateNamedMutex("Vondrel.test.shared", exists);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(exists);
    auto second = zorSync::CreateNamedMutex("Vondrel.test.shared", exists);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(exists);

    ASSERT_EQ(first->Wait(0), 0);
    // Checked on another thread, since the abandoned-mutex test shows one thread may wait twice
    // and release twice; a second Wait here would succeed.
    auto other = zorSync::CzorThread::Start([&] { EXPECT_EQ(second->Wait(0), 258); });
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Wait(kLong), 0);

    // Held here, yet another process gets a mutex of its own under the same name.
    EXPECT_EQ(RunChildCreating("Vondrel.test.shared"), 0);
    // Releases the single Wait taken through first.
    EXPECT_TRUE(second->Release());
}

TEST(NamedEvent, FactoriesMakeTheAskedKindAndOpenTheSameEvent) {
    bool exists = true;
    auto manual = zorSync::CreateNamedEvent("Vondrel.test.event", true, exists);
    ASSERT_NE(dynamic_cast<zorSync::CzorManualResetEvent*>(manual.get()), nullptr);
    EXPECT_FALSE(exists);
    EXPECT_EQ(manual->Wait(0), 258);

    auto opened = zorSync::OpenNamedEvent("Vondrel.test.event");
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->Set());
    EXPECT_EQ(manual->Wait(0), 0);
    // A manual-reset event stays set, so a second zero wait still gets 0.
    EXPECT_EQ(manual->Wait(0), 0);

    EXPECT_EQ(zorSync::OpenNamedEvent(""), nullptr);
    EXPECT_EQ(zorSync::OpenNamedEvent("Vondrel.test.missing"), nullptr);

    auto mutex = zorSync::CreateNamedMutex("Vondrel.test.clash");
    ASSERT_NE(mutex, nullptr);
    // A name already held by a mutex can be neither created nor opened as an event.
    EXPECT_EQ(zorSync::CreateNamedEvent("Vondrel.test.clash", false), nullptr);
    EXPECT_EQ(zorSync::OpenNamedEvent("Vondrel.test.clash"), nullptr);
}

TEST(NamedEvent, UnnamedEventsAreDistinct) {
    bool exists = true;
    auto a = zorSync::CreateNamedEvent("", false, exists);
    EXPECT_FALSE(exists);
    ASSERT_NE(dynamic_cast<zorSync::CzorAutoResetEvent*>(a.get()), nullptr);
    auto b = zorSync::CreateAutoResetEvent();
    auto c = zorSync::CreateManualResetEvent();
    ASSERT_TRUE(b && c);
    a->Set();
    EXPECT_EQ(b->Wait(0), 258);
    EXPECT_EQ(c->Wait(0), 258);
    EXPECT_EQ(a->Wait(0), 0);
    // An auto-reset event is consumed by the first wait, so the second finds nothing.
    EXPECT_EQ(a->Wait(0), 258);
}

TEST(WaitForAny, RejectsBadSetsAndTimesOut) {
    std::vector<std::unique_ptr<zorSync::CzorManualResetEvent>> events;
    std::vector<zorSync::CzorWaitableSyncObject*> set;
    for (int i = 0; i < 65; ++i) {
        events.push_back(zorSync::CreateManualResetEvent());
        set.push_back(events.back().get());
    }
    EXPECT_EQ(zorSync::WaitForAny(0, set.data()), -1);
    // 65 is refused although all 65 entries are valid events.
    EXPECT_EQ(zorSync::WaitForAny(65, set.data()), -1);
    EXPECT_EQ(zorSync::WaitForAny(1, nullptr), -1);
    set[1] = nullptr;
    // A null entry inside the count makes the whole set refused.
    EXPECT_EQ(zorSync::WaitForAny(2, set.data()), -1);
    // With a count of 1 only the unsignalled first event is waited on, and the null entry is never
    // looked at.
    EXPECT_EQ(zorSync::WaitForAny(1, set.data(), 0), 258);
}

TEST(WaitForAny, WaitsForAThreadBesideEvents) {
    auto stop = zorSync::CreateManualResetEvent();
    auto go = zorSync::CreateAutoResetEvent();
    auto worker = zorSync::CzorThread::Start([&] { go->WaitForever(); });
    ASSERT_NE(worker, nullptr);
    zorSync::CzorWaitableSyncObject* set[] = {stop.get(), worker.get()};
    EXPECT_EQ(zorSync::WaitForAny(2, set, 0), 258);
    go->Set();
    // The worker ends once go is set, and its index 1 in the set is returned.
    EXPECT_EQ(zorSync::WaitForAny(2, set, kLong), 1);
}

TEST(NamedMutex, AbandonedByItsThreadIsReportedOnce) {
    auto mutex = zorSync::CreateNamedMutex();
    ASSERT_NE(mutex, nullptr);
    auto owner = zorSync::CzorThread::Start([&] { mutex->WaitForever(); });
    // The owner takes the mutex and ends without releasing it.
    ASSERT_EQ(owner->WaitForever(), 0);
    // The first wait reports 128 and also takes ownership. The next wait nests, and two Releases
    // succeed before a third fails.
    EXPECT_EQ(mutex->Wait(0), 128);
    EXPECT_EQ(mutex->Wait(0), 0);
    EXPECT_TRUE(mutex->Release());
    EXPECT_TRUE(mutex->Release());
    EXPECT_FALSE(mutex->Release());
}

}  // namespace
