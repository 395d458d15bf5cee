// A data notification from the driver's post to the application's OnCharacteristicChanged on the
// owner thread: message, receiver queue, window-mode delivery, routing by handle, client event.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "framework/bluetooth/gatt_client.h"
#include "framework/bluetooth/radio_factory_registry.h"
#include "platform/message_pump.h"
#include "tests/bluetooth/fake_gatt_connection.h"
#include "tests/bluetooth/fake_radio_factory.h"
#include "tests/support/pump.h"

namespace {

using namespace zorBluetooth;

constexpr std::uint16_t kDataHandle = 0x0019;
constexpr std::uint32_t kRecordSize = 62;

class Sink {
public:
    void Changed(CzorGattClient*, std::uint16_t, const std::uint8_t* data, std::uint32_t length) {
        checksum += data[length - 1];
        received.fetch_add(1, std::memory_order_release);
    }

    std::atomic<std::int64_t> received{0};
    std::uint64_t checksum = 0;
};

// One client connected to a fake BLED112 radio and subscribed to the data characteristic.
class Link {
public:
    Link() {
        CzorRadioFactoryRegistry::Register(ApiBled112, factory_);
        manager_.Open({ApiBled112}, true);
        radio_ = factory_->made.at(0);
        radio_->makeConnection = [this] {
            auto connection = std::make_unique<fake::FakeGattConnection>(radio_, destroyed_);
            connection_ = connection.get();
            return connection;
        };
        client.SetAddress(0x00A0B0C0D0E0);
        client.OnCharacteristicChanged.Hook(&sink, &Sink::Changed);
        client.Connect(radio_);
        testsupport::PumpUntil([&] { return connection_->State() == zorCommunication::ClientConnected; });
        zorGattCharacteristic data;
        data.Handle = kDataHandle;
        data.ValueHandle = kDataHandle + 1;
        data.IsNotifiable = true;
        client.Subscribe(data, kGattSubscribeNotification);
    }
    ~Link() {
        client.OnCharacteristicChanged.UnhookAll(&sink);
        client.Disconnect();
        manager_.Close();
        CzorRadioFactoryRegistry::Unregister(ApiBled112);
    }

    // What the dongle's reader thread does for every notification.
    void PostNotification(const std::uint8_t* value) { connection_->Notify(kDataHandle + 1, value, kRecordSize); }

    Sink sink;
    CzorGattClient client;

private:
    std::shared_ptr<fake::FakeRadioFactory> factory_ =
        std::make_shared<fake::FakeRadioFactory>(ApiBled112, std::vector<std::string>{"/dev/ttyBENCH0"});
    CzorBluetoothManager manager_;
    fake::FakeRadio* radio_ = nullptr;
    fake::FakeGattConnection* connection_ = nullptr;
    std::atomic<int> destroyed_{0};
};

// Post and deliver on one thread: the cost of the path itself.
void BM_NotificationPostToHandler(benchmark::State& state) {
    Link link;
    std::uint8_t value[kRecordSize] = {};
    for (auto _ : state) {
        link.PostNotification(value);
        platform::PumpMessages();
    }
    state.SetItemsProcessed(link.sink.received.load());
    benchmark::DoNotOptimize(link.sink.checksum);
}
BENCHMARK(BM_NotificationPostToHandler);

// A driver thread posting a burst while the owner thread pumps, as during a data stream.
void BM_NotificationStreamFromDriverThread(benchmark::State& state) {
    Link link;
    const auto burst = static_cast<std::int64_t>(state.range(0));
    std::int64_t expected = 0;
    for (auto _ : state) {
        expected += burst;
        std::thread driver([&] {
            std::uint8_t value[kRecordSize] = {};
            for (std::int64_t i = 0; i < burst; ++i) {
                value[kRecordSize - 1] = static_cast<std::uint8_t>(i);
                link.PostNotification(value);
            }
        });
        while (link.sink.received.load(std::memory_order_acquire) < expected) {
            platform::PumpMessagesFor(1);
        }
        driver.join();
    }
    state.SetItemsProcessed(expected);
    benchmark::DoNotOptimize(link.sink.checksum);
}
BENCHMARK(BM_NotificationStreamFromDriverThread)->Arg(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
