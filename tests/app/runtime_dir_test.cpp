/*
 * Tests the platform pieces that decide where the program keeps its socket and lock. They cover
 * the choice of runtime directory, the check of a private directory, the instance lock file and
 * SingleInstance built on it, and UnixSocketEndpoint, which replaces nothing but a socket left by
 * the same user. Cases that must hand files to another user need root and are skipped otherwise.
 */
#include "platform/runtime_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/single_instance.h"
#include "platform/instance_lock.h"
#include "platform/unix_socket_endpoint.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

TEST(RuntimeDirectoryTest, FollowsXdgRuntimeDirWhenItIsAbsolute) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/4242");
    std::error_code ec;
    // An absolute XDG_RUNTIME_DIR is returned exactly as given, with no error.
    EXPECT_EQ(platform::RuntimeDirectory(ec), "/run/user/4242");
    EXPECT_FALSE(ec);
}

TEST(RuntimeDirectoryTest, OtherwiseUsesAPrivateFolderInTmp) {
    // Unset, empty and relative values are all ignored. The fallback is /tmp/vondrel- followed by
    // the effective user id, for example /tmp/vondrel-1000 for user 1000.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative"}) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", ignored);
        std::error_code ec;
        EXPECT_EQ(platform::RuntimeDirectory(ec), "/tmp/vondrel-" + std::to_string(::geteuid()));
        EXPECT_FALSE(ec) << ec.message();
    }
}

TEST(PrivateDirectoryTest, AcceptsOnlyAPrivateDirectoryOfOurOwn) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> prepare;
        bool accepted;
    } cases[] = {
        {"missing", [](const auto&) {}, true},
        {"ours with 0700", [](const auto& p) { ::mkdir(p.c_str(), 0700); }, true},
        {"open to the group",
         [](const auto& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0750);
         },
         false},
        {"open to all",
         [](const auto& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 01777);
         },
         false},
        {"a file", [](const auto& p) { std::ofstream(p) << "x"; }, false},
        {"a link to a private directory",
         [](const auto& p) {
             ::mkdir((p.string() + "-target").c_str(), 0700);
             ::symlink((p.string() + "-target").c_str(), p.c_str());
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir / "vondrel-1000";
        c.prepare(path);
        std::error_code ec;
        const auto result = platform::PrivateDirectory(path, ec);
        EXPECT_EQ(!ec, c.accepted) << ec.message();
        // A rejected path yields an empty path together with the error.
        EXPECT_EQ(result, c.accepted ? path : std::filesystem::path());
        if (c.accepted) {
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            // lstat checks the entry itself, so the accepted directory really has mode 0700.
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
    }
}

TEST(PrivateDirectoryTest, RefusesADirectoryOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
    TempDir dir;
    const auto path = dir / "vondrel-0";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    // Only root can give the directory to user 65534. The check must then fail with
    // permission_denied.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    std::error_code ec;
    EXPECT_TRUE(platform::PrivateDirectory(path, ec).empty());
    EXPECT_EQ(ec, std::errc::permission_denied);
}

TEST(InstanceLockTest, OneHolderAtATime) {
    TempDir dir;
    const auto file = dir / "Vondrel.exe.lock";
    {
        platform::InstanceLock first(file);
        EXPECT_EQ(first.status(), platform::InstanceLock::Status::Acquired);
        // A second lock on the same file fails even within one process, so the lock is per opened
        // file.
        platform::InstanceLock second(file);
        EXPECT_EQ(second.status(), platform::InstanceLock::Status::HeldElsewhere);
    }
    platform::InstanceLock again(file);
    EXPECT_EQ(again.status(), platform::InstanceLock::Status::Acquired);

    // The lock makes no folders: a missing one gives Failed with no_such_file_or_directory.
    platform::InstanceLock nowhere(dir / "missing" / "Vondrel.exe.lock");
    EXPECT_EQ(nowhere.status(), platform::InstanceLock::Status::Failed);
    EXPECT_EQ(nowhere.error(), std::errc::no_such_file_or_directory);
}

TEST(SingleInstanceTest, ASecondStartSeesTheFirstRunning) {
    TempDir dir;
    vondrel::SingleInstance first(dir.path());
    EXPECT_FALSE(first.anotherIsRunning());
    // While first is alive, any further SingleInstance on the folder sees it running, and the lock
    // file stays on disk.
    EXPECT_TRUE(vondrel::SingleInstance(dir.path()).anotherIsRunning());
    EXPECT_TRUE(std::filesystem::exists(dir / "Vondrel.exe.lock"));

    // Without a usable folder the program still starts.
    EXPECT_FALSE(vondrel::SingleInstance(dir / "missing").anotherIsRunning());
}

// The running instance's lock file moved away and a link put in its place, or a link to nowhere:
// neither is followed, and neither lets a second instance start.
TEST(SingleInstanceTest, ALinkInPlaceOfTheLockFileIsNotFollowedAndStopsASecondStart) {
    TempDir dir;
    const auto file = dir / "Vondrel.exe.lock";
    {
        vondrel::SingleInstance first(dir.path());
        ASSERT_FALSE(first.anotherIsRunning());
        // The held file is moved away, and the link put in its place points at it. A second start
        // still reports another instance instead of locking through the link.
        std::filesystem::rename(file, dir / "held");
        std::filesystem::create_symlink(dir / "held", file);
        EXPECT_TRUE(vondrel::SingleInstance(dir.path()).anotherIsRunning());
    }
    std::filesystem::remove(file);
    std::filesystem::create_symlink(dir / "nowhere", file);
    // A dangling link also counts as another instance running, and its target is not created.
    EXPECT_TRUE(vondrel::SingleInstance(dir.path()).anotherIsRunning());
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

    platform::InstanceLock lock(file);
    EXPECT_EQ(lock.status(), platform::InstanceLock::Status::Failed);
    // InstanceLock reports a link at its path as too_many_symbolic_link_levels.
    EXPECT_EQ(lock.error(), std::errc::too_many_symbolic_link_levels);
}

// A socket file made and left with nobody listening, as a run that was killed leaves it.
void LeaveSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.native().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    // bind creates the socket file; closing without listening leaves it behind with no listener.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
}

// Only a socket this user left is replaced: whatever else stands at the path is neither followed
// nor removed, and what a link points at stays as it was.
TEST(UnixSocketEndpointTest, LeavesAnythingButItsOwnLeftSocketAlone) {
    const struct {
        const char* what;
        std::function<void(const TempDir& dir, const std::filesystem::path& path)> place;
    } cases[] = {
        {"file", [](const TempDir& dir, const auto&) { dir.Write("RawData_pipe", "keep me"); }},
        {"folder", [](const TempDir&, const auto& path) { std::filesystem::create_directory(path); }},
        {"link to a file",
         [](const TempDir& dir, const auto& path) {
             dir.Write("target", "keep me");
             std::filesystem::create_symlink(dir / "target", path);
         }},
        {"link to a socket",
         [](const TempDir& dir, const auto& path) {
             LeaveSocket(dir / "target");
             std::filesystem::create_symlink(dir / "target", path);
         }},
        {"link to nowhere",
         [](const TempDir& dir, const auto& path) { std::filesystem::create_symlink(dir / "target", path); }},
        {"socket of another user",
         [](const TempDir&, const auto& path) {
             LeaveSocket(path);
             ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Skipped without root, since lchown to user 65534 needs it.
        if (std::string_view(c.what) == "socket of another user" && ::geteuid() != 0) continue;  // needs root
        TempDir dir;
        const auto path = dir / "RawData_pipe";
        c.place(dir, path);
        struct stat before {};
        // lstat records the entry itself, not a link's target, so any replacement shows as a new
        // inode or mode.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const auto target = std::filesystem::symlink_status(dir / "target").type();

        EXPECT_TRUE(platform::UnixSocketEndpoint::Taken(path));
        platform::UnixSocketEndpoint endpoint;
        std::error_code ec;
        EXPECT_FALSE(endpoint.Listen(path, ec));
        // Every case refuses with file_exists instead of removing what stands there.
        EXPECT_EQ(ec, std::errc::file_exists);

        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // A link's target keeps its type, and a regular target keeps its content.
        EXPECT_EQ(std::filesystem::symlink_status(dir / "target").type(), target);
        if (target == std::filesystem::file_type::regular) {
            EXPECT_EQ(dir.Read("target"), "keep me");
        }
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(dir.Read("RawData_pipe"), "keep me");
        }
    }

    // A socket left by an earlier run of this user's is replaced; nothing at all is no obstacle.
    TempDir dir;
    EXPECT_FALSE(platform::UnixSocketEndpoint::Taken(dir / "RawData_pipe"));
    LeaveSocket(dir / "RawData_pipe");
    // A socket left by this user does not count as taken, and Listen below replaces it.
    EXPECT_FALSE(platform::UnixSocketEndpoint::Taken(dir / "RawData_pipe"));
    platform::UnixSocketEndpoint endpoint;
    std::error_code ec;
    EXPECT_TRUE(endpoint.Listen(dir / "RawData_pipe", ec)) << ec.message();

    platform::UnixSocketEndpoint other;
    // The directory plus 120 characters exceeds the 108 bytes of sun_path on Linux, so Listen
    // fails with filename_too_long.
    EXPECT_FALSE(other.Listen(dir / std::string(120, 'x'), ec));
    EXPECT_EQ(ec, std::errc::filename_too_long);
}

}  // namespace
