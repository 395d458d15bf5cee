// Bytes a second that an RFCOMM client of the system stack's driver sends and gets back from the
// simulated classic device's echo, over the socket seam, beside a plain Unix socket that copies
// the same data through the same echo. x_plain is the client's time per byte over the plain
// socket's: what the framework's thread, messages and owner-thread delivery cost. The echo runs
// on the simulator's thread in this process for both.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/rfcomm_client_connection.h"
#include "platform/message_pump.h"
#include "tools/bluez-sim/classic_device.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zorBluetooth;

constexpr std::uint8_t kChannel = bluezsim::ClassicDevice::kDataChannel;

// The simulated stack with the classic device, and a manager on this thread.
class Setting {
public:
    Setting() {
        char folder[] = "/tmp/vondrel-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        folder_ = folder;
        setenv("VONDREL_BT_SOCKET_DIR", folder_.c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        unsetenv("VONDREL_BLED112_PORTS");
        sim_.emplace(bus_.address());
        device_.emplace(folder_);
        if (manager_.Open({ApiSystemStack}, false) != 0 || manager_.Count() == 0) std::abort();
    }
    ~Setting() {
        manager_.Close();
        device_.reset();
        sim_.reset();
        rmdir(folder_.c_str());
    }
    CzorBluetoothRadio& Radio() { return *manager_.Radio(0); }
    std::string EchoPath() const {
        char name[48];
        std::snprintf(name, sizeof name, "/%012llX-rfcomm-%u",
                      static_cast<unsigned long long>(bluezsim::ClassicDevice::kAddress), kChannel);
        return folder_ + name;
    }

private:
    bluezsim::PrivateBus bus_;
    std::optional<bluezsim::Simulator> sim_;
    std::optional<bluezsim::ClassicDevice> device_;
    std::string folder_;
    CzorBluetoothManager manager_;
};

class Receiver {
public:
    void Connected(zorCommunication::CzorClientConnection*, std::int32_t error) { result = error; }
    void Data(zorCommunication::CzorClientDataConnection*, const std::uint8_t*, std::uint32_t length) {
        received += length;
    }
    std::int32_t result = -1;
    std::uint64_t received = 0;
};

// Sends `total` bytes in blocks through the plain socket and reads the echo; the seconds it took.
double PlainCopy(const std::string& path, std::uint64_t total, std::size_t block) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
    std::vector<std::uint8_t> out(block, 0x5A);
    std::vector<std::uint8_t> in(256 * 1024);
    const auto start = Clock::now();
    for (std::uint64_t done = 0; done < total; done += block) {
        if (send(fd, out.data(), block, MSG_NOSIGNAL) != static_cast<ssize_t>(block)) std::abort();
        for (std::size_t back = 0; back < block;) {
            const ssize_t n = recv(fd, in.data(), in.size(), 0);
            if (n <= 0) std::abort();
            back += static_cast<std::size_t>(n);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    return seconds;
}

void BM_RfCommClientEcho(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    Setting setting;
    std::unique_ptr<zorCommunication::CzorCustomConnection> made;
    if (setting.Radio().CreateConnection(ConnRfCommClient, made) != 0) std::abort();
    auto& client = static_cast<CzorRfCommClientConnection&>(*made);
    Receiver receiver;
    client.SetAddress(bluezsim::ClassicDevice::kAddress);
    client.SetChannel(kChannel);
    client.OnConnect.Hook(&receiver, &Receiver::Connected);
    client.OnData.Hook(&receiver, &Receiver::Data);
    if (client.Connect(zorCommon::kReceiverWindowMode, 10000) != 0) std::abort();
    while (receiver.result == -1)
        platform::PumpMessagesFor(5);
    if (receiver.result != 0) std::abort();

    std::vector<std::uint8_t> out(block, 0x5A);
    std::uint64_t sent = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        std::uint32_t written = 0;
        if (client.Write(out.data(), static_cast<std::uint32_t>(block), written) != 0) std::abort();
        sent += written;
        while (receiver.received < sent) {
            pollfd wake{platform::MessageWakeFd(), POLLIN, 0};
            poll(&wake, 1, 100);
            platform::PumpMessages();
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    client.Disconnect();
    state.SetBytesProcessed(static_cast<std::int64_t>(sent) * 2);
    state.counters["x_plain"] = seconds / PlainCopy(setting.EchoPath(), sent, block);
}
BENCHMARK(BM_RfCommClientEcho)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
