/*
 * Creates and connects RFCOMM and L2CAP sockets, either in the kernel's Bluetooth family or, when
 * the environment named a folder, as Unix sockets whose file names are built from the address and
 * the channel or PSM. The folder chosen in FromEnvironment decides the branch in every method, and
 * each kernel call passes through Result so callers always get a descriptor, 0 or a negative
 * errno.
 */
#include "drivers/system/bluetooth_sockets.h"

#include <endian.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zorBluetooth {

namespace {

// The kernel's Bluetooth socket interface (include/net/bluetooth in Linux), which the build does
// not otherwise need headers for.
constexpr int kAfBluetooth = 31;
constexpr int kBtProtoL2cap = 0;
constexpr int kBtProtoRfcomm = 3;
constexpr int kSolRfcomm = 18;
constexpr int kRfcommLinkMode = 0x03;
constexpr int kRfcommLinkAuth = 0x0002;
constexpr int kRfcommLinkEncrypt = 0x0004;

// Six bytes with no padding, so it can sit inside the socket address structs below in the kernel's
// layout.
struct BdAddr {
    std::uint8_t b[6];  // least significant byte first
};

struct SockAddrRfcomm {
    sa_family_t family;
    BdAddr address;
    std::uint8_t channel;
};

// cid and addressType are left 0 when connecting.
struct SockAddrL2cap {
    sa_family_t family;
    std::uint16_t psm;  // little-endian
    BdAddr address;
    std::uint16_t cid;
    std::uint8_t addressType;
};

// Same byte order as the SDK's form: 0x00A050000037 becomes {0x37,0x00,0x00,0x50,0xA0,0x00}.
BdAddr ToBdAddr(std::uint64_t address) {
    BdAddr bd{};
    for (int k = 0; k < 6; ++k)
        bd.b[k] = static_cast<std::uint8_t>(address >> (8 * k));
    return bd;
}

// Must run right after the system call, before anything else can overwrite errno.
int Result(int returned) {
    return returned < 0 ? -errno : returned;
}

// Twelve upper-case hex digits, zero padded: address 0xA050000037, kind "rfcomm" and number 3 give
// "00A050000037-rfcomm-3", well within the 48-byte buffer.
std::string StandInName(std::uint64_t address, const char* kind, unsigned number) {
    char name[48];
    std::snprintf(name, sizeof name, "%012llX-%s-%u", static_cast<unsigned long long>(address), kind, number);
    return name;
}

}  // namespace

// An unset variable and an empty one both give an empty folder, which selects the kernel's
// sockets.
CzorBluetoothSockets CzorBluetoothSockets::FromEnvironment() {
    const char* folder = std::getenv("VONDREL_BT_SOCKET_DIR");
    return CzorBluetoothSockets(folder != nullptr ? folder : "");
}

int CzorBluetoothSockets::RfcommSocket(bool authenticate, bool encrypt) const {
    constexpr int kFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;
    if (!folder_.empty()) return Result(socket(AF_UNIX, SOCK_STREAM | kFlags, 0));
    const int fd = Result(socket(kAfBluetooth, SOCK_STREAM | kFlags, kBtProtoRfcomm));
    if (fd < 0) return fd;
    // The link mode is set before any connect; if setting it fails the descriptor is closed here,
    // so the caller never receives one it would have to close.
    const int mode = (authenticate ? kRfcommLinkAuth : 0) | (encrypt ? kRfcommLinkEncrypt : 0);
    if (setsockopt(fd, kSolRfcomm, kRfcommLinkMode, &mode, sizeof mode) != 0) {
        close(fd);
        return -EPROTO;
    }
    return fd;
}

int CzorBluetoothSockets::L2capSocket() const {
    constexpr int kFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;
    if (!folder_.empty()) return Result(socket(AF_UNIX, SOCK_SEQPACKET | kFlags, 0));
    return Result(socket(kAfBluetooth, SOCK_SEQPACKET | kFlags, kBtProtoL2cap));
}

int CzorBluetoothSockets::ConnectRfcomm(int fd, std::uint64_t address, std::uint8_t channel) const {
    if (!folder_.empty()) return ConnectStandIn(fd, StandInName(address, "rfcomm", channel));
    const SockAddrRfcomm target{kAfBluetooth, ToBdAddr(address), channel};
    return Result(connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
}

int CzorBluetoothSockets::ConnectL2cap(int fd, std::uint64_t address, std::uint16_t psm) const {
    if (!folder_.empty()) return ConnectStandIn(fd, StandInName(address, "l2cap", psm));
    // The PSM is stored little-endian whatever the host's byte order.
    const SockAddrL2cap target{kAfBluetooth, htole16(psm), ToBdAddr(address), 0, 0};
    return Result(connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
}

int CzorBluetoothSockets::ConnectStandIn(int fd, const std::string& name) const {
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    const std::string path = folder_ + "/" + name;
    // sun_path must hold the path plus its terminating zero, so a path of exactly sizeof sun_path
    // characters is refused as well.
    if (path.size() >= sizeof target.sun_path) return -ENAMETOOLONG;
    std::memcpy(target.sun_path, path.c_str(), path.size() + 1);
    const int result = Result(connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
    // No socket there is no device or no service there.
    return result == -ENOENT ? -ECONNREFUSED : result;
}

}  // namespace zorBluetooth
