// A GATT server on the system stack: read requests a second answered round trip (the simulated
// client's call, the bus thread, the owner thread's answer, the deferred reply), notifications a
// second to one subscriber, and beside them a plain method call's round trip on the same bus.
// The simulated stack runs in this process, on a private bus.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "drivers/system/bluez_uuid.h"
#include "drivers/system/system_radio.h"
#include "framework/bluetooth/gatt_server_connection.h"
#include "framework/bluetooth/manager.h"
#include "platform/message_pump.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"

namespace {

using namespace zorBluetooth;

constexpr std::uint64_t kR37 = 0x00A050000037;
constexpr const char* kValue = "a0b40002-926d-4d61-98df-8c5c62ee53b3";

// The answer's last leg (the reply reaching the simulated client) runs on other threads and
// wakes nothing here, so the loop looks again at once instead of waiting out a pump interval,
// which would cap the round trips at its rate.
void PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (platform::PumpMessages() == 0) std::this_thread::yield();
    }
}

// One published service with a readable, notifying characteristic answered at once.
class Served {
public:
    Served() {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        sim_ = std::make_unique<bluezsim::Simulator>(bus_.address());
        sim_->AddDevice({.address = kR37, .model = simdevices::MakeR37()});
        manager_.Open({ApiSystemStack}, false);
        radio_ = dynamic_cast<CzorSystemRadio*>(manager_.Radio(0));
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        radio_->CreateConnection(ConnGattServer, made);
        server_.reset(dynamic_cast<CzorGattServerConnection*>(made.release()));
        server_->OnRead.Hook(this, &Served::Read);
        server_->Start();
        CzorGattLocalService* service = nullptr;
        server_->AddService(*ParseUuid("a0b40001-926d-4d61-98df-8c5c62ee53b3"), service);
        zorGattLocalCharacteristicParams params;
        params.Add(GattPropRead).Add(GattPropNotify);
        service->AddCharacteristic(*ParseUuid(kValue), params, value_);
        service->Publish();
    }
    ~Served() {
        server_.reset();
        manager_.Close();
        sim_.reset();
    }

    void Read(CzorGattServerConnection*, CzorGattServerClient*, CzorGattLocalCharacteristic*,
              CzorGattLocalCharacteristicReadRequest* request) {
        static const std::uint8_t kBytes[4] = {1, 2, 3, 4};
        request->RespondWithValue(kBytes, sizeof kBytes);
    }

    bluezsim::PrivateBus bus_;
    std::unique_ptr<bluezsim::Simulator> sim_;
    CzorBluetoothManager manager_;
    CzorSystemRadio* radio_ = nullptr;
    std::unique_ptr<CzorGattServerConnection> server_;
    CzorGattLocalCharacteristic* value_ = nullptr;
};

void BM_ReadAnsweredRoundTrip(benchmark::State& state) {
    Served served;
    for (auto _ : state) {
        const std::size_t before = served.sim_->GattLogLines();
        served.sim_->GattRead(kR37, kValue);
        PumpUntil([&] { return served.sim_->GattLogLines() > before; });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAnsweredRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_NotificationsToOneSubscriber(benchmark::State& state) {
    Served served;
    served.sim_->GattRead(kR37, kValue);
    served.sim_->GattSubscribe(kR37, kValue, true);
    PumpUntil([&] { return !served.value_->Subscribers().empty(); });
    const std::uint8_t bytes[20] = {};
    constexpr int kBatch = 100;
    for (auto _ : state) {
        const std::uint64_t before = served.sim_->GattNotifications();
        for (int i = 0; i < kBatch; ++i)
            served.value_->Notify(bytes, sizeof bytes);
        PumpUntil([&] { return served.sim_->GattNotifications() >= before + kBatch; });
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_NotificationsToOneSubscriber)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A method call to the simulated stack and its reply, through the same bus thread.
void BM_PlainMethodCallRoundTrip(benchmark::State& state) {
    Served served;
    for (auto _ : state) {
        served.radio_->Bus().Call("/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                  CzorSystemRadio::kCallTimeout);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainMethodCallRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
