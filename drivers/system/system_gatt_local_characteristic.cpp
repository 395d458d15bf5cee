/*
 * Publishes one local GATT characteristic and its descriptors as sd-bus objects below its
 * service's path. The constructor turns the parameter record into the characteristic's UUID text,
 * its flags and a list of descriptor records with fixed values. CreateDriver then adds one vtable
 * for the characteristic and one per descriptor on the bus thread, keeping every slot in objects_
 * so that RemoveObjects can drop them from UnpublishDriver, the destructor or a failed
 * CreateDriver. Reads and writes of the characteristic are passed to the server. Subscriptions go
 * through the server's NotifyingChanged, and NotifyDriver emits a PropertiesChanged signal for
 * Value only while notifying_ is set.
 */
#include "drivers/system/system_gatt_local_characteristic.h"

#include <cerrno>
#include <string_view>

#include "drivers/system/gatt_application_values.h"
#include "drivers/system/system_gatt_server.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";
constexpr const char* kDescriptorInterface = "org.bluez.GattDescriptor1";
constexpr std::uint32_t kUserDescriptionUuid = 0x2901;
constexpr std::uint32_t kPresentationFormatUuid = 0x2904;

// Writes the texts as a D-Bus string array; an empty vector gives an empty array. After the first
// failing step the remaining appends are skipped, and that negative code is returned without
// closing the container.
int AppendTexts(sd_bus_message* reply, const std::vector<std::string>& texts) {
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& text : texts) {
        if (r >= 0) r = sd_bus_message_append(reply, "s", text.c_str());
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// Skips the options a descriptor read takes, leaving the offset.
int ReadOffset(sd_bus_message* call, std::uint16_t& offset) {
    // Stays 0 when the dictionary has no "offset" entry, so a read without options starts at the
    // first byte.
    offset = 0;
    int r = sd_bus_message_enter_container(call, 'a', "{sv}");
    // Entering the next entry returns 0 at the end of the array, which ends the loop with r at 0
    // so the final exit closes the array; any negative step ends the loop and is returned.
    while (r >= 0 && (r = sd_bus_message_enter_container(call, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(call, "s", &key);
        if (r >= 0 && std::string_view(key) == "offset") {
            // The variant must hold a uint16 ("q"); any other type makes the read fail, and
            // OnDescriptorRead answers InvalidArguments.
            r = sd_bus_message_read(call, "v", "q", &offset);
        } else if (r >= 0) {
            r = sd_bus_message_skip(call, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(call);
    }
    return r < 0 ? r : sd_bus_message_exit_container(call);
}

}  // namespace

// Descriptors are built in a fixed order: those of the parameter record first, then one user
// description if its text is not empty, then one per presentation format. Each descriptor gets a
// fresh path from server_.NewPath below path_, so with the server's counter at n the first
// descriptor is path_ + "/desc" + n.
CzorSystemGattLocalCharacteristic::CzorSystemGattLocalCharacteristic(CzorGattLocalService* service,
                                                                     CzorSystemGattServer& server,
                                                                     const std::string& servicePath, std::string path,
                                                                     const zorGattUuid& uuid,
                                                                     const zorGattLocalCharacteristicParams& params)
    : CzorGattLocalCharacteristic(service, uuid, params),
      server_(server),
      servicePath_(servicePath),
      path_(std::move(path)),
      uuid_(UuidText(uuid)),
      flags_(CharacteristicFlags(params)) {
    // Each descriptor is heap-allocated so its address stays fixed while descriptors_ grows;
    // CreateDriver hands that address to sd-bus as the descriptor object's userdata. The
    // characteristic's path is stored so that the Characteristic property can answer from the
    // record alone.
    const auto add = [&](std::uint32_t descriptorUuid, zorGattProtectionLevel read, std::vector<std::uint8_t> value) {
        descriptors_.push_back(std::make_unique<Descriptor>(Descriptor{
            server_.NewPath(path_, "desc"), UuidText(descriptorUuid), path_, DescriptorFlags(read), std::move(value)}));
    };
    for (const zorGattLocalDescriptorDefinition& definition : params.Descriptors)
        add(definition.Uuid, definition.ReadProtection, definition.StaticValue);
    if (!params.UserDescription.empty()) {
        // The value is the text's bytes with no terminating zero, read under the characteristic's
        // own protection level.
        add(kUserDescriptionUuid, params.ReadProtection,
            std::vector<std::uint8_t>(params.UserDescription.begin(), params.UserDescription.end()));
    }
    for (const zorGattPresentationFormat& format : params.PresentationFormats)
        add(kPresentationFormatUuid, params.ReadProtection, PresentationFormatValue(format));
}

CzorSystemGattLocalCharacteristic::~CzorSystemGattLocalCharacteristic() {
    // RemoveObjects runs inside server_.Run, because objects_ belongs to the bus thread; the
    // lambda ignores the bus pointer.
    server_.Run([this](sd_bus*) { RemoveObjects(); });
}

// A single getter serves all three characteristic properties. Any name other than UUID or Service
// is answered with the flags, which holds because the vtable registers only UUID, Service and
// Flags.
int CzorSystemGattLocalCharacteristic::Property(sd_bus*, const char*, const char*, const char* property,
                                                sd_bus_message* reply, void* self, sd_bus_error*) {
    const auto* characteristic = static_cast<CzorSystemGattLocalCharacteristic*>(self);
    const std::string_view name = property;
    if (name == "UUID") return sd_bus_message_append(reply, "s", characteristic->uuid_.c_str());
    if (name == "Service") return sd_bus_message_append(reply, "o", characteristic->servicePath_.c_str());
    return AppendTexts(reply, characteristic->flags_);
}

int CzorSystemGattLocalCharacteristic::DescriptorProperty(sd_bus*, const char*, const char*, const char* property,
                                                          sd_bus_message* reply, void* self, sd_bus_error*) {
    // Here self is the Descriptor record given at registration, not the characteristic.
    const auto* descriptor = static_cast<Descriptor*>(self);
    const std::string_view name = property;
    if (name == "UUID") return sd_bus_message_append(reply, "s", descriptor->Uuid.c_str());
    if (name == "Characteristic") return sd_bus_message_append(reply, "o", descriptor->CharacteristicPath.c_str());
    return AppendTexts(reply, descriptor->Flags);
}

int CzorSystemGattLocalCharacteristic::OnRead(sd_bus_message* call, void* self, sd_bus_error*) {
    auto* characteristic = static_cast<CzorSystemGattLocalCharacteristic*>(self);
    // The server checks the caller, parses options and posts the request; its return value goes
    // straight back to sd-bus.
    return characteristic->server_.Read(call, characteristic);
}

int CzorSystemGattLocalCharacteristic::OnWrite(sd_bus_message* call, void* self, sd_bus_error*) {
    auto* characteristic = static_cast<CzorSystemGattLocalCharacteristic*>(self);
    return characteristic->server_.Write(call, characteristic);
}

// Refuses callers other than the stack's service. Otherwise the server records the subscription,
// sets notifying_ through SetNotifying and tells the known clients; a repeated StartNotify changes
// nothing, because NotifyingChanged returns when the state is unchanged.
int CzorSystemGattLocalCharacteristic::OnStartNotify(sd_bus_message* call, void* self, sd_bus_error* error) {
    auto* characteristic = static_cast<CzorSystemGattLocalCharacteristic*>(self);
    if (!characteristic->server_.FromService(call))
        return sd_bus_error_set(error, "org.bluez.Error.NotAuthorized", "Not the stack's service");
    characteristic->server_.NotifyingChanged(characteristic, true);
    return sd_bus_reply_method_return(call, "");
}

int CzorSystemGattLocalCharacteristic::OnStopNotify(sd_bus_message* call, void* self, sd_bus_error* error) {
    auto* characteristic = static_cast<CzorSystemGattLocalCharacteristic*>(self);
    if (!characteristic->server_.FromService(call))
        return sd_bus_error_set(error, "org.bluez.Error.NotAuthorized", "Not the stack's service");
    characteristic->server_.NotifyingChanged(characteristic, false);
    return sd_bus_reply_method_return(call, "");
}

// Indication confirmations are only acknowledged; nothing waits on them.
int CzorSystemGattLocalCharacteristic::OnConfirm(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "");
}

// Answers from the stored value, starting at the requested offset and running to its end. With a
// 5-byte value, offset 2 returns 3 bytes, offset 5 returns an empty array, and offset 6 gives
// InvalidOffset. The reply is sent on the call's own bus, and a negative result from any step goes
// back to sd-bus.
int CzorSystemGattLocalCharacteristic::OnDescriptorRead(sd_bus_message* call, void* self, sd_bus_error* error) {
    const auto* descriptor = static_cast<Descriptor*>(self);
    std::uint16_t offset = 0;
    // The negative code returned by sd_bus_error_set has sd-bus reply with the error set here.
    if (ReadOffset(call, offset) < 0) return sd_bus_error_set(error, "org.bluez.Error.InvalidArguments", nullptr);
    if (offset > descriptor->Value.size())
        return sd_bus_error_set(error, "org.bluez.Error.InvalidOffset", "Offset past the value");
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0)
        r = sd_bus_message_append_array(reply, 'y', descriptor->Value.data() + offset,
                                        descriptor->Value.size() - offset);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int CzorSystemGattLocalCharacteristic::OnDescriptorWrite(sd_bus_message*, void*, sd_bus_error* error) {
    // Descriptor values are fixed at construction, so every write is refused.
    return sd_bus_error_set(error, "org.bluez.Error.NotPermitted", "The descriptor's value is static");
}

// The vtables are static and shared by every instance; only the userdata differs per object. The
// characteristic is added first, then each descriptor, and the loop stops at the first failure.
// After a failure RemoveObjects drops every slot already added: with two descriptors and the
// second failing, the two slots in objects_ are released and the result is
// ZOR_ERR_RADIO_NOT_AVAILABLE.
std::int32_t CzorSystemGattLocalCharacteristic::CreateDriver() {
    static const sd_bus_vtable kCharacteristic[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("UUID", "s", &CzorSystemGattLocalCharacteristic::Property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Service", "o", &CzorSystemGattLocalCharacteristic::Property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Flags", "as", &CzorSystemGattLocalCharacteristic::Property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("ReadValue", "a{sv}", "ay", &CzorSystemGattLocalCharacteristic::OnRead, 0),
        SD_BUS_METHOD("WriteValue", "aya{sv}", "", &CzorSystemGattLocalCharacteristic::OnWrite, 0),
        SD_BUS_METHOD("StartNotify", "", "", &CzorSystemGattLocalCharacteristic::OnStartNotify, 0),
        SD_BUS_METHOD("StopNotify", "", "", &CzorSystemGattLocalCharacteristic::OnStopNotify, 0),
        SD_BUS_METHOD("Confirm", "", "", &CzorSystemGattLocalCharacteristic::OnConfirm, 0),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable kDescriptor[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("UUID", "s", &CzorSystemGattLocalCharacteristic::DescriptorProperty, 0,
                        SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Characteristic", "o", &CzorSystemGattLocalCharacteristic::DescriptorProperty, 0,
                        SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Flags", "as", &CzorSystemGattLocalCharacteristic::DescriptorProperty, 0,
                        SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("ReadValue", "a{sv}", "ay", &CzorSystemGattLocalCharacteristic::OnDescriptorRead, 0),
        SD_BUS_METHOD("WriteValue", "aya{sv}", "", &CzorSystemGattLocalCharacteristic::OnDescriptorWrite, 0),
        SD_BUS_VTABLE_END,
    };
    // Starting at -ENOTCONN makes a null bus, or work that Run does not execute, report the radio
    // as unavailable.
    int r = -ENOTCONN;
    const bool ran = server_.Run([&](sd_bus* bus) {
        if (bus == nullptr) return;
        sd_bus_slot* slot = nullptr;
        r = sd_bus_add_object_vtable(bus, &slot, path_.c_str(), kCharacteristicInterface, kCharacteristic, this);
        if (r >= 0) objects_.push_back(slot);
        for (const auto& descriptor : descriptors_) {
            if (r < 0) break;
            r = sd_bus_add_object_vtable(bus, &slot, descriptor->Path.c_str(), kDescriptorInterface, kDescriptor,
                                         descriptor.get());
            if (r >= 0) objects_.push_back(slot);
        }
        if (r < 0) RemoveObjects();
    });
    return ran && r >= 0 ? ZOR_ERR_SUCCESS : ZOR_ERR_RADIO_NOT_AVAILABLE;
}

// Removes the objects and withdraws the subscription, so the server drops this characteristic from
// its list and posts an unsubscription to each client. The result is always success.
std::int32_t CzorSystemGattLocalCharacteristic::UnpublishDriver() {
    server_.Run([this](sd_bus*) {
        RemoveObjects();
        server_.NotifyingChanged(this, false);
    });
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemGattLocalCharacteristic::NotifyDriver(const std::uint8_t* data, std::uint32_t length,
                                                             CzorGattServerClient*) {
    // When no subscription is on, the call succeeds without sending anything. The client argument
    // is ignored, because the signal reaches every subscriber.
    if (!notifying_.load(std::memory_order_relaxed)) return ZOR_ERR_SUCCESS;
    // The bytes are copied because the posted work runs later, on the bus thread.
    std::vector<std::uint8_t> value(data, data + length);
    // The lambda captures copies of the path and value and not this, so it does not rely on the
    // characteristic when it runs.
    server_.Post([path = path_, value = std::move(value)](sd_bus* bus) {
        if (bus == nullptr) return;
        sd_bus_message* signal = nullptr;
        int r = sd_bus_message_new_signal(bus, &signal, path.c_str(), "org.freedesktop.DBus.Properties",
                                          "PropertiesChanged");
        if (r >= 0) r = sd_bus_message_append(signal, "s", kCharacteristicInterface);
        if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "{sv}");
        if (r >= 0) r = sd_bus_message_open_container(signal, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(signal, "s", "Value");
        if (r >= 0) r = sd_bus_message_open_container(signal, 'v', "ay");
        if (r >= 0) r = sd_bus_message_append_array(signal, 'y', value.data(), value.size());
        if (r >= 0) r = sd_bus_message_close_container(signal);
        if (r >= 0) r = sd_bus_message_close_container(signal);
        if (r >= 0) r = sd_bus_message_close_container(signal);
        // Ends the signal with an empty list of invalidated properties.
        if (r >= 0) r = sd_bus_message_append(signal, "as", 0);
        // The send result is not checked; the signal is released in every case.
        if (r >= 0) sd_bus_send(bus, signal, nullptr);
        sd_bus_message_unref(signal);
    });
    return ZOR_ERR_SUCCESS;
}

// Unreferencing a slot removes its vtable from the bus. Clearing the list makes a second call do
// nothing.
void CzorSystemGattLocalCharacteristic::RemoveObjects() {
    for (sd_bus_slot* slot : objects_)
        sd_bus_slot_unref(slot);
    objects_.clear();
}

}  // namespace zorBluetooth
