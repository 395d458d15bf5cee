/*
 * Implements the radio driver hooks for tests. Each hook records its call and returns the
 * recorder's answer, and a few also fill outputs from the public settings. Post delivers on a
 * fresh, joined thread, and the PostFound, PostCompleted and PostStatusChanged helpers build a
 * message tagged with this radio's API kind.
 */
#include "tests/bluetooth/fake_radio.h"

#include <thread>

#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/result_codes.h"

namespace fake {

using namespace zorBluetooth;

void FakeRadio::Post(zorCommon::CzorMessage* message) {
    std::thread driverThread([this, message] {
        Receiver().Post(message);
        message->Release();
    });
    driverThread.join();
}

void FakeRadio::PostFound(std::uint64_t address) {
    Post(new CzorBluetoothDeviceFoundMessage(apiKind_, address));
}

void FakeRadio::PostCompleted(std::int32_t result) {
    Post(new CzorBluetoothDiscoveringCompletedMessage(apiKind_, result));
}

void FakeRadio::PostStatusChanged() {
    Post(new CzorBluetoothStatusChangedMessage(apiKind_));
}

std::int32_t FakeRadio::Discovery(std::string_view operation, std::uint8_t timeoutSeconds) {
    const std::int32_t result = Record(operation, timeoutSeconds);
    // onDiscover runs only when the recorded call succeeds, so a discovery set to fail sends no
    // reports.
    if (result == ZOR_ERR_SUCCESS && onDiscover) onDiscover();
    return result;
}

std::int32_t FakeRadio::GetHciVersion(std::uint8_t& version, std::uint16_t& revision) {
    // Unknown versions defer to the base; known ones report hciVersion with revision fixed at 1.
    if (!hciVersionKnown.load()) return CzorBluetoothRadio::GetHciVersion(version, revision);
    version = hciVersion.load();
    revision = 1;
    return ZOR_ERR_SUCCESS;
}

std::int32_t FakeRadio::GetRemotePairedDriver(std::uint64_t address, bool& paired) {
    paired = remotePaired.load();
    return Record("GetRemotePaired", address);
}

std::int32_t FakeRadio::CreateConnectionDriver(std::int32_t kind,
                                               std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) {
    const std::int32_t result = Record("CreateConnection", kind);
    if (result == ZOR_ERR_SUCCESS && makeConnection) connection = makeConnection();
    return result;
}

std::int32_t FakeRadio::CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& /*service*/,
                                               std::uint16_t& port) {
    const std::int32_t result = Record("CreateSerialPort", address);
    // Ports go out as 1, 2, 3 and so on, and only on success, so a failed call does not use up a
    // number.
    if (result == ZOR_ERR_SUCCESS) port = nextPort_++;
    return result;
}

}  // namespace fake
