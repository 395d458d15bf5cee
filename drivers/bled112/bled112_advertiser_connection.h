#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/bluetooth/advertiser_connection.h"
#include "framework/common/sync_event.h"
#include "framework/common/sync_thread.h"

namespace zorBluetooth {

class CzorBled112Radio;

// Advertises through the dongle's one advertising slot: a thread of its own sets the payload of
// each advertisement in turn, and the radio's name last, every ten advertising intervals. Its
// commands go through the device's command lock, one at a time with everything else.
class CzorBled112LeAdvertiserConnection final : public CzorBluetoothLeAdvertiserConnection {
public:
    explicit CzorBled112LeAdvertiserConnection(CzorBled112Radio* radio);
    ~CzorBled112LeAdvertiserConnection() override;

protected:
    // ZOR_ERR_ADVERTISER_RUNNING while its thread runs; ZOR_ERR_ADVERTISEMENT_EMPTY when no
    // advertisement has data; else the first command the dongle refused.
    std::int32_t StartDriver() override;
    std::int32_t StopDriver() override;

private:
    using Payload = std::vector<std::uint8_t>;

    // The advertiser's thread.
    void Run(std::vector<Payload> payloads, const std::string& name, std::uint16_t interval,
             zorSync::CzorManualResetEvent* started);
    std::int32_t Begin(std::vector<Payload>& payloads, const std::string& name, std::uint16_t interval);

    CzorBled112Radio* const radio_;
    std::unique_ptr<zorSync::CzorManualResetEvent> stop_;
    std::unique_ptr<zorSync::CzorThread> thread_;
    // Written by the thread before it signals the started event.
    std::int32_t startStatus_ = 0;
};

}  // namespace zorBluetooth
