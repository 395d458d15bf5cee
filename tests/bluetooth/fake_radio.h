#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/message.h"
#include "tests/bluetooth/call_recorder.h"

namespace fake {

// A driver for tests: records the calls it takes, answers with configured results and reports,
// like a stack, by posting messages from threads of its own. Whatever it leaves out is the base's
// "not supported"; a test that looks at more of the driver adds it in a radio of its own.
class FakeRadio : public zorBluetooth::CzorBluetoothRadio, public CallRecorder {
public:
    FakeRadio(zorBluetooth::CzorBluetoothManager* manager, std::string name,
              std::int32_t apiKind = zorBluetooth::ApiBled112)
        : CzorBluetoothRadio(manager), name_(std::move(name)), apiKind_(apiKind) {}

    // Posts from a thread of the driver's own and returns once the post is done.
    void Post(zorCommon::CzorMessage* message);
    void PostFound(std::uint64_t address);
    void PostCompleted(std::int32_t result);
    void PostStatusChanged();

    std::atomic<bool> available{true};
    std::atomic<bool> status2{false};
    std::atomic<std::uint8_t> hciVersion{6};
    // False: the stack cannot read its controller's version.
    std::atomic<bool> hciVersionKnown{true};
    // The stack's own word on Low Energy; without it the radio keeps the framework's answer.
    std::optional<bool> leCapable;
    std::atomic<bool> remotePaired{true};
    // Runs inside DiscoverLe and DiscoverClassic, for reports a stack sends at once.
    std::function<void()> onDiscover;
    // Makes the connection CreateConnectionDriver hands out.
    std::function<std::unique_ptr<zorCommunication::CzorCustomConnection>()> makeConnection;

    using CzorBluetoothRadio::ReportPaired;

    std::int32_t GetApiKind() override { return apiKind_; }
    void GetApiName(std::string& name) override { name = name_; }

protected:
    std::int32_t InitApi() override { return Record("InitApi"); }
    bool IsAvailableDriver() override { return available.load(); }
    bool GetStatus2() override { return status2.load(); }
    bool IsLeCapableDriver() override { return leCapable.value_or(CzorBluetoothRadio::IsLeCapableDriver()); }
    std::int32_t GetHciVersion(std::uint8_t& version, std::uint16_t& revision) override;
    std::int32_t DiscoverClassic(std::uint8_t timeoutSeconds) override {
        return Discovery("DiscoverClassic", timeoutSeconds);
    }
    std::int32_t DiscoverLe(std::uint8_t timeoutSeconds) override { return Discovery("DiscoverLe", timeoutSeconds); }
    std::int32_t TerminateDiscovery() override { return Record("TerminateDiscovery"); }
    std::int32_t GetRemotePairedDriver(std::uint64_t address, bool& paired) override;
    std::int32_t RemotePairDriver(std::uint64_t address, std::int32_t method) override {
        return Record("RemotePair", address, method);
    }
    std::int32_t RemoteUnpairDriver(std::uint64_t address, std::int32_t method) override {
        return Record("RemoteUnpair", address, method);
    }
    std::int32_t CreateConnectionDriver(std::int32_t kind,
                                        std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) override;
    std::int32_t CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& service,
                                        std::uint16_t& port) override;
    std::int32_t DestroySerialPortDriver(std::uint16_t port) override { return Record("DestroySerialPort", port); }

private:
    std::int32_t Discovery(std::string_view operation, std::uint8_t timeoutSeconds);

    const std::string name_;
    const std::int32_t apiKind_;
    std::atomic<std::uint16_t> nextPort_{1};
};

}  // namespace fake
