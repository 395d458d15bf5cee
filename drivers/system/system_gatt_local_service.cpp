/*
 * Exposes one primary GATT service as a GattService1 object at a path below the server's root.
 * CreateDriver adds the object on the bus thread. StartDriver counts the service up with the
 * server, which renews the application's registration, and ReleaseDriver removes the object and
 * counts the service down, only if it was started. Characteristics it creates take paths below its
 * own.
 */
#include "drivers/system/system_gatt_local_service.h"

#include "drivers/system/gatt_application_values.h"
#include "drivers/system/system_gatt_local_characteristic.h"
#include "drivers/system/system_gatt_server.h"
#include "framework/common/result_codes.h"
#include "platform/thread_check.h"

namespace zorBluetooth {
namespace {

constexpr const char* kInterface = "org.bluez.GattService1";

}  // namespace

// With the server's counter at n, the path is the root path + "/service" + n.
CzorSystemGattLocalService::CzorSystemGattLocalService(CzorSystemGattServer* server, const zorGattUuid& uuid)
    : CzorGattLocalService(server, uuid),
      server_(*server),
      path_(server->NewPath(server->RootPath(), "service")),
      uuid_(UuidText(uuid)) {}

CzorSystemGattLocalService::~CzorSystemGattLocalService() {
    RemoveObject();
}

std::unique_ptr<CzorGattLocalCharacteristic> CzorSystemGattLocalService::CreateCharacteristicObject(
    const zorGattUuid& uuid, const zorGattLocalCharacteristicParams& params) {
    // The characteristic's path is drawn from the same server counter, below this service's path.
    return std::make_unique<CzorSystemGattLocalCharacteristic>(this, server_, path_, server_.NewPath(path_, "char"),
                                                               uuid, params);
}

int CzorSystemGattLocalService::Property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                         void* self, sd_bus_error*) {
    const auto* service = static_cast<CzorSystemGattLocalService*>(self);
    if (std::string_view(property) == "UUID") return sd_bus_message_append(reply, "s", service->uuid_.c_str());
    // Any name other than UUID is Primary, which is always reported as true.
    return sd_bus_message_append(reply, "b", 1);
}

std::int32_t CzorSystemGattLocalService::CreateDriver() {
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("UUID", "s", &CzorSystemGattLocalService::Property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Primary", "b", &CzorSystemGattLocalService::Property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END,
    };
    // A null bus leaves r at -ENOTCONN, which is reported as the radio being unavailable.
    int r = -ENOTCONN;
    if (!server_.Run([&](sd_bus* bus) {
            if (bus != nullptr) r = sd_bus_add_object_vtable(bus, &object_, path_.c_str(), kInterface, kVtable, this);
        }))
        return ZOR_ERR_RADIO_NOT_AVAILABLE;
    return r < 0 ? ZOR_ERR_RADIO_NOT_AVAILABLE : ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemGattLocalService::StartDriver() {
    up_ = true;
    // up_ is set before the server is told, so ReleaseDriver counts the service down even if
    // registration failed.
    return server_.ServiceUp();
}

// The stack hears of the change once the characteristics' objects are gone too, on release.
std::int32_t CzorSystemGattLocalService::StopDriver() {
    // The service stays registered with the stack; removal and re-registration happen in
    // ReleaseDriver.
    return ZOR_ERR_SUCCESS;
}

void CzorSystemGattLocalService::ReleaseDriver() {
    RemoveObject();
    // Only a service that StartDriver counted up is counted down, and only once.
    if (!up_) return;
    up_ = false;
    server_.ServiceDown();
}

void CzorSystemGattLocalService::RemoveObject() {
    // sd_bus_slot_unref returns null, which resets object_; a later call then unreferences null
    // and does nothing.
    server_.Run([this](sd_bus*) { object_ = sd_bus_slot_unref(object_); });
}

}  // namespace zorBluetooth
