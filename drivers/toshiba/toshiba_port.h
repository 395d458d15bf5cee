#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zorCommunication {
class CzorCustomConnection;
}

namespace zorBluetooth {

// A serial port of the stack, which the library knows as "COM" and a number. On Linux port n is
// the device "rfcomm<n>" in the folder VONDREL_TOSHIBA_PORT_DIR names, /dev when it is unset.
class CzorToshibaPort {
public:
    static constexpr const char* kFolderVariable = "VONDREL_TOSHIBA_PORT_DIR";
    // The numbers tried when the stack is asked for a new port.
    static constexpr unsigned kLastNumber = 64;

    static std::string Name(unsigned number);
    static std::filesystem::path DevicePath(unsigned number);

    CzorToshibaPort() = default;
    CzorToshibaPort(const CzorToshibaPort&) = delete;
    CzorToshibaPort& operator=(const CzorToshibaPort&) = delete;
    ~CzorToshibaPort() { Close(); }

    // Opens the port's device, raw: 0 or ZOR_ERR_TOSHIBA_PORT.
    std::int32_t Open(unsigned number);
    // The reading thread, once it no longer reads.
    void Close();

    // The reading thread: posts what arrives to `connection` until `terminateFd` polls readable
    // (0) or the port ends (ZOR_ERR_CONNECTION_CLOSED, ZOR_ERR_CONNECTION_BROKEN).
    std::int32_t Pump(std::vector<std::uint8_t>& buffer, zorCommunication::CzorCustomConnection& connection,
                      int terminateFd);
    // Any thread: sends all of it, or fails with ZOR_ERR_CONNECTION_NOT_ACTIVE once closed.
    std::int32_t Write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent);

private:
    int fd_ = -1;
    // Writers and Close: no one writes to a descriptor that was closed and perhaps given out again.
    std::mutex lock_;
};

}  // namespace zorBluetooth
