#pragma once

#include <cstdint>
#include <string>

namespace zorBluetooth {

// Where the driver's classic links come from: the kernel's AF_BLUETOOTH sockets or, when
// VONDREL_BT_SOCKET_DIR names a folder, Unix sockets in it that stand in for them (stream
// sockets named ADDRESS-rfcomm-CHANNEL, sequenced-packet sockets named ADDRESS-l2cap-PSM, ADDRESS
// as 00A050000037). Above this, the code is the same for both.
//
// Descriptors are non-blocking and close on exec. Failures are negative errno values as the
// kernel's Bluetooth sockets give them: a stand-in that is not there refuses the connection.
class CzorBluetoothSockets {
public:
    // Reads VONDREL_BT_SOCKET_DIR now.
    static CzorBluetoothSockets FromEnvironment();

    // A stream socket for RFCOMM; with the link mode asking for authentication and encryption
    // (both ignored by the stand-ins). The descriptor, or -errno; -EPROTO when only the link mode
    // could not be set.
    int RfcommSocket(bool authenticate, bool encrypt) const;
    // A sequenced-packet socket for L2CAP, or -errno.
    int L2capSocket() const;
    // Starts connecting: 0 once connected, -EINPROGRESS while it goes on (poll for output, then
    // read SO_ERROR), -EAGAIN when the peer takes no connection now, else -errno.
    int ConnectRfcomm(int fd, std::uint64_t address, std::uint8_t channel) const;
    int ConnectL2cap(int fd, std::uint64_t address, std::uint16_t psm) const;

private:
    explicit CzorBluetoothSockets(std::string folder) : folder_(std::move(folder)) {}
    int ConnectStandIn(int fd, const std::string& name) const;

    std::string folder_;  // empty for the kernel's sockets
};

}  // namespace zorBluetooth
