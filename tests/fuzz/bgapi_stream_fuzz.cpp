// The bytes a dongle sends, cut into packets by the port's reader and decoded by the device
// object, as the reader thread does, with a procedure running and subscribers on every event.
//
// Input: byte 0 is the connection whose procedure runs, byte 1 chooses where the reads end, the
// rest is the byte stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "drivers/bled112/bgapi_packet_reader.h"
#include "drivers/bled112/bled112_advertising_data.h"
#include "drivers/bled112/bled112_device.h"

namespace zorBluetooth {
namespace {

class StreamedDevice : public CzorBled112Device {
public:
    StreamedDevice() : CzorBled112Device("/dev/null") {}
    using CzorBled112Device::ProcessEvent;
};

// Touches every byte it is handed, so that the sanitizers see a span that overruns its packet.
class Subscriber {
public:
    explicit Subscriber(StreamedDevice& device) {
        device.AttClientValueEventHandler.Hook(this, &Subscriber::OnValue);
        device.ConDisconnectEventHandler.Hook(this, &Subscriber::OnDisconnected);
        device.ConStatusEventHandler.Hook(this, &Subscriber::OnStatus);
        device.GapScanResponseEventHandler.Hook(this, &Subscriber::OnScanResponse);
        device.SmBondingFailEventHandler.Hook(this, &Subscriber::OnBondingFail);
        device.SmPasskeyDisplayEventHandler.Hook(this, &Subscriber::OnPasskeyDisplay);
        device.SmPasskeyRequestEventHandler.Hook(this, &Subscriber::OnPasskeyRequest);
    }

    void OnValue(CzorBled112Device*, std::uint8_t, std::uint16_t, std::uint8_t, std::span<const std::uint8_t> value) {
        Touch(value);
    }
    void OnDisconnected(CzorBled112Device*, std::uint8_t connection) { sum_ += connection; }
    void OnStatus(CzorBled112Device*, std::uint8_t, std::uint64_t address, std::int32_t, std::uint8_t, std::uint16_t,
                  std::uint8_t, std::uint16_t, std::uint16_t) {
        sum_ += address;
    }
    // As the radio reads a device's name out of its advertising data.
    void OnScanResponse(CzorBled112Device*, std::uint64_t, std::int32_t, std::uint8_t,
                        std::span<const std::uint8_t> data, std::uint8_t, std::int8_t) {
        Touch(data);
        if (auto name = FindAdStructure(data, kAdTypeShortenedName, kAdTypeCompleteName)) Touch(*name);
    }
    void OnBondingFail(CzorBled112Device*, std::uint8_t, std::int32_t code) { sum_ += code; }
    void OnPasskeyDisplay(CzorBled112Device*, std::uint8_t, std::uint32_t passkey) { sum_ += passkey; }
    void OnPasskeyRequest(CzorBled112Device*, std::uint8_t connection) { sum_ += connection; }

    std::uint64_t Sum() const { return sum_; }

private:
    void Touch(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes)
            sum_ += b;
    }

    std::uint64_t sum_ = 0;
};

// Where the sum goes, so that no read of the bytes is optimised away.
volatile std::uint64_t sink;

}  // namespace
}  // namespace zorBluetooth

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorBluetooth;
    if (size < 2) return 0;
    StreamedDevice device;
    Subscriber subscriber(device);
    device.BeginProcedure(data[0]);
    std::uint32_t cuts = data[1];
    data += 2;
    size -= 2;

    CzorBgapiPacketReader reader;
    while (size > 0) {
        const std::span<std::uint8_t> space = reader.FreeSpace();
        // Mostly short reads that end anywhere in a packet, now and then one as long as there is room.
        cuts = cuts * 1103515245u + 12345u;
        const std::size_t wanted = (cuts & 0x80000000u) ? space.size() : 1 + (cuts >> 16) % 64;
        const std::size_t count = std::min({size, space.size(), wanted});
        std::copy_n(data, count, space.data());
        data += count;
        size -= count;
        // Responses find no command waiting, so the port drops them.
        reader.Commit(count,
                      [&](bool isEvent, std::uint16_t identifier, const std::uint8_t* payload, std::size_t length) {
                          if (isEvent) device.ProcessEvent(identifier, payload, length);
                      });
    }
    device.ConnectionFeatures();
    device.ConnectionVersion();
    device.RemoveSubscriber(&subscriber);
    sink = subscriber.Sum();
    return 0;
}
