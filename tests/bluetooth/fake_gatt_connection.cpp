/*
 * Implements a GATT client driver for tests. Each driver hook records one line of text through
 * CallRecorder's Record and returns whatever Record answers, so a test can read the call log and
 * also choose each call's result. Reads fill their outputs from fixed data (one service) or from
 * the descriptors map. Post and PostNotification deliver from a fresh thread and join it, so the
 * caller sees delivery finished but on another thread id. Destruction disconnects first and then
 * raises the shared destroyed counter that tests read.
 */
#include "tests/bluetooth/fake_gatt_connection.h"

#include <cstdio>
#include <thread>

#include "framework/bluetooth/radio.h"
#include "framework/common/result_codes.h"

namespace fake {

using namespace zorBluetooth;

namespace {

// Formats a handle as four upper-case hex digits, e.g. 0x13 gives "0013"; the 8-byte buffer also
// holds the terminator.
std::string Handle(std::uint16_t handle) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", handle);
    return text;
}

// Yields fragments such as Flag("d", true) == " d1", the form test expectations like
// "PrepareConnect d1 l0" match.
std::string Flag(const char* name, bool value) {
    return std::string(" ") + name + (value ? "1" : "0");
}

}  // namespace

FakeGattConnection::FakeGattConnection(CzorBluetoothRadio* radio, std::atomic<int>& destroyed)
    : CzorGattClientConnection(radio), destroyed_(destroyed) {}

// Disconnect runs before the counter rises, so a test that sees the count change knows Disconnect
// has already returned.
FakeGattConnection::~FakeGattConnection() {
    Disconnect();
    ++destroyed_;
}

// The caller hands over a newly made message, and this reference is released on the driver thread
// once Receiver().Post returns; the join keeps the call synchronous for the test.
void FakeGattConnection::Post(zorCommon::CzorMessage* message) {
    std::thread driverThread([this, message] {
        Receiver().Post(message);
        message->Release();
    });
    driverThread.join();
}

// The vector is captured by reference, which holds only because join keeps it alive until Notify
// returns; an empty value is passed as nullptr with length 0.
void FakeGattConnection::PostNotification(std::uint16_t handle, std::vector<std::uint8_t> value) {
    std::thread driverThread(
        [&] { Notify(handle, value.empty() ? nullptr : value.data(), static_cast<std::uint32_t>(value.size())); });
    driverThread.join();
}

bool FakeGattConnection::Notify(std::uint16_t handle, const std::uint8_t* data, std::uint32_t length) {
    // With notifiesByDeclaration the value handle is the next one, e.g. declaration 0x0012 becomes
    // 0x0013; otherwise the handle passes through.
    const auto valueHandle = static_cast<std::uint16_t>(notifiesByDeclaration ? handle + 1 : handle);
    return PostCharacteristicChanged(valueHandle, data, length);
}

// The base proc runs first; with connectWaitsForTerminate the proc then blocks until terminate is
// set, letting a test disconnect mid-connect, and connectResult is returned either way.
std::int32_t FakeGattConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    CzorGattClientConnection::ConnectProc(terminate);
    if (connectWaitsForTerminate) {
        terminate.WaitForever();
    }
    return connectResult;
}

std::int32_t FakeGattConnection::DisconnectProc() {
    // Recorded before delegating, so the log shows the call even when the base proc fails.
    Record("DisconnectProc");
    return CzorGattClientConnection::DisconnectProc();
}

// The address is ignored; only the two flags reach the log, e.g. "PrepareConnect d1 l0".
std::int32_t FakeGattConnection::PrepareConnect(std::uint64_t, bool deferredConnect, bool legacyMode) {
    return Record("PrepareConnect" + Flag("d", deferredConnect) + Flag("l", legacyMode));
}

// Leaves the output vector as it is, recording only the service handle and the flag.
std::int32_t FakeGattConnection::ReadCharacteristicsDriver(const zorGattService& service, zorGattOperationFlag flag,
                                                           std::vector<zorGattCharacteristic>&) {
    return Record("ReadCharacteristics " + Handle(service.Handle) + " f" + std::to_string(flag));
}

std::int32_t FakeGattConnection::ReadDescriptorsDriver(const zorGattCharacteristic& characteristic,
                                                       zorGattOperationFlag flag,
                                                       std::vector<zorGattDescriptor>& found) {
    // Looked up by the characteristic's handle; with no entry, found keeps what the caller passed.
    const auto entry = descriptors.find(characteristic.Handle);
    if (entry != descriptors.end()) {
        found = entry->second;
    }
    return Record("ReadDescriptors " + Handle(characteristic.Handle) + " f" + std::to_string(flag));
}

std::int32_t FakeGattConnection::ReadServicesDriver(zorGattOperationFlag flag, std::vector<zorGattService>& services) {
    // Replaces the caller's list with one service of short UUID FFF0 at handle 0x000C, whatever
    // the flag.
    services = {{zorGattUuid::FromShort(0xFFF0), 0x000C}};
    return Record("ReadServices f" + std::to_string(flag));
}

std::int32_t FakeGattConnection::WriteCharacteristicValueDriver(const zorGattCharacteristic& characteristic,
                                                                zorGattProtectionLevel, const std::uint8_t* data,
                                                                std::uint32_t length) {
    // E.g. a two-byte write to 0x0013 needing a response logs "WriteCharacteristic 0013 w0 d1 2";
    // d0 means a null data pointer.
    return Record("WriteCharacteristic " + Handle(characteristic.Handle) +
                  Flag("w", characteristic.IsWritableWithoutResponse) + Flag("d", data != nullptr) + " " +
                  std::to_string(length));
}

std::int32_t FakeGattConnection::WriteDescriptorValueDriver(const zorGattDescriptor& descriptor,
                                                            zorGattProtectionLevel protection,
                                                            const zorGattDescriptorValue& value) {
    // Protection is logged as its integer, e.g. level 2 gives "p2".
    return Record("WriteDescriptor " + Handle(descriptor.Handle) + Flag("n", value.IsSubscribeToNotification) +
                  Flag("i", value.IsSubscribeToIndication) + " p" + std::to_string(protection));
}

std::int32_t FakeGattConnection::SubscribeDriver(const zorGattCharacteristic& characteristic,
                                                 std::uintptr_t& subscription) {
    // The value handle is handed out as the subscription token, so Unsubscribe can log it back,
    // e.g. " t0013".
    subscription = characteristic.ValueHandle;
    return Record("Subscribe " + Handle(characteristic.Handle) + Flag("n", characteristic.IsNotifiable) +
                  Flag("i", characteristic.IsIndicatable));
}

std::int32_t FakeGattConnection::UnsubscribeDriver(std::uintptr_t subscription,
                                                   const zorGattCharacteristic& characteristic) {
    // The token is cut back to 16 bits before formatting, matching how SubscribeDriver made it.
    return Record("Unsubscribe " + Handle(characteristic.Handle) + " t" +
                  Handle(static_cast<std::uint16_t>(subscription)));
}

}  // namespace fake
