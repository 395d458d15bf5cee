/*
 * Drives advertising from a thread of its own. StartDriver builds one payload per advertisement
 * that has data, starts the thread and blocks until Run has stored Begin's result in startStatus_.
 * Begin sets the parameters, sends the name payload, switches advertising on and appends the name
 * to the rotation. Run then sends each payload in turn every ten intervals until the stop event is
 * set, and switches advertising off. The radio's advertiser count goes up only after a successful
 * start and down in StopDriver.
 */
#include "drivers/bled112/bled112_advertiser_connection.h"

#include <cstddef>

#include "drivers/bled112/bled112_advertising_payload.h"
#include "drivers/bled112/bled112_radio.h"
#include "framework/bluetooth/le_result_codes.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

namespace zorBluetooth {

namespace {

constexpr std::uint8_t kAllChannels = 7;
constexpr std::uint8_t kUserData = 4;

}  // namespace

CzorBled112LeAdvertiserConnection::CzorBled112LeAdvertiserConnection(CzorBled112Radio* radio)
    : CzorBluetoothLeAdvertiserConnection(radio), radio_(radio) {}

CzorBled112LeAdvertiserConnection::~CzorBled112LeAdvertiserConnection() {
    // Advertising is stopped before delivery is stopped.
    if (IsRunning()) Stop();
    StopDelivery();
}

std::int32_t CzorBled112LeAdvertiserConnection::StartDriver() {
    // A second start while the thread exists is refused.
    if (thread_) return ZOR_ERR_ADVERTISER_RUNNING;
    auto stop = zorSync::CreateManualResetEvent();
    if (!stop) return ZOR_ERR_ADVERTISER_STOP_EVENT;
    auto started = zorSync::CreateManualResetEvent();
    if (!started) return ZOR_ERR_ADVERTISER_START_EVENT;

    std::vector<Payload> payloads;
    for (const zorLeAdvertisement& advertisement : Advertisements()) {
        // Advertisements with no data give empty payloads and are left out; if all are empty,
        // Begin reports ZOR_ERR_ADVERTISEMENT_EMPTY.
        Payload payload = AdvertisingPayload(advertisement);
        if (!payload.empty()) payloads.push_back(std::move(payload));
    }
    // stop_ is set before the thread starts because Run waits on it.
    stop_ = std::move(stop);
    // The thread gets only a raw pointer to the started event. This works because `started` stays
    // alive until this function has waited on it.
    zorSync::CzorManualResetEvent* startedEvent = started.get();
    thread_ = zorSync::CzorThread::Start(
        [this, payloads = std::move(payloads), name = radio_->LocalName(), interval = Interval(),
         startedEvent]() mutable { Run(std::move(payloads), name, interval, startedEvent); });
    // stop_ is reset on failure, so a later start begins with neither member set.
    if (!thread_) {
        stop_.reset();
        return ZOR_ERR_ADVERTISER_THREAD;
    }
    started->WaitForever();
    if (startStatus_ != ZOR_ERR_SUCCESS) {
        // Run has already returned after a failed Begin, so the join does not block for long.
        thread_->WaitForever();
        thread_.reset();
        stop_.reset();
        return startStatus_;
    }
    radio_->CountAdvertiser(1);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112LeAdvertiserConnection::StopDriver() {
    if (!thread_) return ZOR_ERR_ADVERTISER_NOT_RUNNING;
    stop_->Set();
    thread_->WaitForever();
    thread_.reset();
    stop_.reset();
    // The status is cleared so the next start does not see this run's value.
    startStatus_ = ZOR_ERR_SUCCESS;
    radio_->CountAdvertiser(-1);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBled112LeAdvertiserConnection::Begin(std::vector<Payload>& payloads, const std::string& name,
                                                      std::uint16_t interval) {
    CzorBled112Device& device = radio_->Device();
    // Advertising is switched off before the parameters change; the result of this call is
    // ignored.
    device.GapSetMode(0, 0);
    if (const std::int32_t result = device.GapSetAdvParameters(interval, interval, kAllChannels);
        result != ZOR_ERR_SUCCESS)
        return result;
    // The emptiness check comes after the parameters are set, so they stay applied even when
    // nothing is advertised.
    if (payloads.empty()) return ZOR_ERR_ADVERTISEMENT_EMPTY;
    Payload named = NamePayload(name);
    if (const std::int32_t result = device.GapSetAdvData(0, named); result != ZOR_ERR_SUCCESS) return result;
    if (const std::int32_t result = device.GapSetMode(kUserData, 0); result != ZOR_ERR_SUCCESS) return result;
    // The name is sent first and then placed last in the rotation. It also keeps `payloads`
    // non-empty for the modulo in Run.
    payloads.push_back(std::move(named));
    return ZOR_ERR_SUCCESS;
}

void CzorBled112LeAdvertiserConnection::Run(std::vector<Payload> payloads, const std::string& name,
                                            std::uint16_t interval, zorSync::CzorManualResetEvent* started) {
    startStatus_ = Begin(payloads, name, interval);
    const bool advertising = startStatus_ == ZOR_ERR_SUCCESS;
    // The event is set only after startStatus_ is written, which is the value StartDriver reads
    // after its wait.
    started->Set();
    if (!advertising) return;

    // Ten advertising intervals of 0.625 ms.
    const auto period = static_cast<std::uint32_t>(interval * 6.25);
    CzorBled112Device& device = radio_->Device();
    std::size_t next = 0;
    // Each timeout sends the next payload and wraps around; the stop signal ends the loop.
    while (stop_->Wait(period) != zorSync::kWaitSignalled) {
        device.GapSetAdvData(0, payloads[next]);
        next = (next + 1) % payloads.size();
    }
    // Advertising is switched off when the thread ends.
    device.GapSetMode(0, 0);
}

}  // namespace zorBluetooth
