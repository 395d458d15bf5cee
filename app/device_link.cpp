/*
 * Sets up a GATT session with the device. Setup picks the model's handle set, reads the services,
 * and takes the vendor service, or the first one listed when none matches. It then reads that
 * service's characteristics and records the four it knows by 16-bit UUID. Subscribe writes the
 * start command and turns on notifications. The first step that fails ends the sequence with a
 * LinkSetup value for it, so later device calls happen only after earlier ones succeed.
 */
#include "app/device_link.h"

#include "framework/common/result_codes.h"

namespace vondrel {

using namespace zorBluetooth;

namespace {

// 16-bit UUIDs of the vendor service and its characteristics.
constexpr std::uint16_t kServiceUuid = 0xfff0;
constexpr std::uint16_t kCommandUuid = 0xfff1;
constexpr std::uint16_t kBatteryUuid = 0xfff4;
constexpr std::uint16_t kChargeUuid = 0xfff5;
constexpr std::uint16_t kDataUuid = 0xfff6;

// Starts the device's data stream.
constexpr std::uint8_t kStartCommand[] = {0x25};

// Only a UUID held in its short form matches; the same value given as a full 128-bit UUID would
// not.
bool Is(const zorGattUuid& uuid, std::uint16_t shortUuid) {
    return uuid.IsShortUuid && uuid.ShortUuid == shortUuid;
}

}  // namespace

LinkSetup DeviceLink::Setup(CzorGattClient& client, bool isR31, bool isR37) {
    if (isR31) {
        // Chosen before any device call, so the handles are replaced even when a later step fails.
        handles_ = kR31Handles;
    } else if (isR37) {
        handles_ = kR37Handles;
    } else {
        return LinkSetup::UnknownModel;
    }

    if (client.ReadServices(GattOpDefault, services_) != ZOR_ERR_SUCCESS) return LinkSetup::ServiceReadFailed;
    if (services_.empty()) return LinkSetup::Empty;
    // Falls back to the first service, so a device without the vendor service still has its
    // characteristics read.
    const zorGattService* service = &services_.front();
    for (const zorGattService& candidate : services_) {
        if (Is(candidate.Uuid, kServiceUuid)) {
            service = &candidate;
            break;
        }
    }

    if (client.ReadCharacteristics(*service, GattOpDefault, characteristics_) != ZOR_ERR_SUCCESS) {
        return LinkSetup::StepFailed;
    }
    if (characteristics_.empty()) return LinkSetup::Empty;
    // There is no break: a later characteristic with the same UUID overrides an earlier one, and a
    // UUID that is absent leaves the record from the previous link in place.
    for (const zorGattCharacteristic& characteristic : characteristics_) {
        if (Is(characteristic.Uuid, kCommandUuid)) command_ = characteristic;
        if (Is(characteristic.Uuid, kDataUuid)) data_ = characteristic;
        if (Is(characteristic.Uuid, kBatteryUuid)) battery_ = characteristic;
        if (Is(characteristic.Uuid, kChargeUuid)) charge_ = characteristic;
    }
    return Subscribe(client, isR37);
}

LinkSetup DeviceLink::Subscribe(CzorGattClient& client, bool isR37) {
    // The start command is written before any notification is enabled.
    if (client.WriteCharacteristicValue(command_, GattProtNone, kStartCommand, sizeof(kStartCommand),
                                        kGattWriteAsCharacteristicAllows) != ZOR_ERR_SUCCESS) {
        return LinkSetup::StepFailed;
    }
    auto subscribe = [&client](const zorGattCharacteristic& characteristic) {
        return client.Subscribe(characteristic, kGattSubscribeAsCharacteristicOffers) == ZOR_ERR_SUCCESS &&
               client.WriteClientConfiguration(characteristic, true, GattOpDefault, GattProtNone,
                                               kGattSubscribeAsCharacteristicOffers) == ZOR_ERR_SUCCESS;
    };
    // Battery notifications are enabled for both models; the charge characteristic is subscribed
    // only on the R37.
    if (!subscribe(battery_)) return LinkSetup::StepFailed;
    if (isR37 && !subscribe(charge_)) return LinkSetup::StepFailed;
    // The data characteristic uses the combined subscribe-and-configure call, asking for
    // notifications specifically.
    if (client.SubscribeAndConfigure(data_, GattOpDefault, GattProtNone, kGattSubscribeNotification) !=
        ZOR_ERR_SUCCESS) {
        return LinkSetup::StepFailed;
    }
    return LinkSetup::Ready;
}

}  // namespace vondrel
