/*
 * Tests address parsing for the text udev gives and for file names, and the environment seam
 * through which ListHidrawDevices takes extra device paths. The seam test binds Unix sockets and
 * writes a plain file in a temporary folder, then checks which listed paths come back and how each
 * is marked.
 */
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/hidraw_devices.h"
#include "tests/app/temp_dir.h"

namespace {

TEST(HidrawDevices, AddressesAsUdevAndFileNamesWriteThem) {
    struct Case {
        const char* text;
        std::uint64_t address;
    };
    // Accepted forms are six colon-separated pairs or twelve hex digits in either case; a wrong
    // digit count, other separators, other grouping or no hex at all give 0.
    const Case cases[] = {
        {"00:1f:32:a0:b1:c2", 0x001F32A0B1C2},
        {"001F32A0B1C2", 0x001F32A0B1C2},
        {"001f32a0b1c2", 0x001F32A0B1C2},
        {"001F32A0B1C", 0},
        {"001F32A0B1C2D", 0},
        {"00:1f:32:a0:b1:c2:d3", 0},
        {"001F:32A0:B1C2", 0},
        {"00-1F-32-A0-B1-C2", 0},
        {"wii", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ParseHidAddress(c.text), c.address) << c.text;
}

TEST(HidrawDevices, TheSeamListsWhatExistsWithTheAddressItsNameGives) {
    TempDir dir;
    const std::string named = (dir / "001F32A0B1C2").string();
    const std::string any = (dir / "wii").string();
    const std::string file = (dir / "hidraw9").string();
    // Binding a Unix socket leaves a socket file at the path, which the list reports as Socket;
    // closing the descriptor leaves the file in place.
    for (const std::string& path : {named, any}) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    dir.Write("hidraw9", "");
    // The seam is colon-separated; the empty entry between the two colons and the missing path are
    // dropped, leaving three devices in list order.
    const std::string list = named + "::" + (dir / "missing").string() + ":" + any + ":" + file;
    ::setenv("VONDREL_TEST_HIDRAW", list.c_str(), 1);
    // No HID device of this vendor is on a test machine, so only the seam's entries come back.
    const auto devices = platform::ListHidrawDevices(0xFFFF, {0xFFFF}, "VONDREL_TEST_HIDRAW");
    ::unsetenv("VONDREL_TEST_HIDRAW");
    // A name that parses as an address sets Address; one that does not, such as wii or hidraw9,
    // sets AnyAddress instead.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].Path, named);
    EXPECT_EQ(devices[0].Address, 0x001F32A0B1C2u);
    EXPECT_FALSE(devices[0].AnyAddress);
    EXPECT_TRUE(devices[0].Socket);
    EXPECT_EQ(devices[1].Path, any);
    EXPECT_TRUE(devices[1].AnyAddress);
    EXPECT_TRUE(devices[1].Socket);
    EXPECT_EQ(devices[2].Path, file);
    EXPECT_TRUE(devices[2].AnyAddress);
    EXPECT_FALSE(devices[2].Socket);
}

}  // namespace
