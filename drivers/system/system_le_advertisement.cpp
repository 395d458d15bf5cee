/*
 * Exposes one advertisement as a bus object that the stack reads through property getters. The
 * constructor builds an sd-bus vtable that lists only the properties the advertisement has, plus
 * the Release method. Export puts the vtable on a bus under the path, and Withdraw drops the slot
 * to remove the object. Property answers each listed name from the stored properties. OnRelease
 * lets the owner's callback decide whether the caller may release the advertisement.
 */
#include "drivers/system/system_le_advertisement.h"

#include <string_view>

namespace zorBluetooth {
namespace {

// Writes an "as" array. After the first failure no more is appended, that error is returned, and
// an empty list gives an empty array.
int AppendTexts(sd_bus_message* reply, const std::vector<std::string>& texts) {
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& text : texts) {
        if (r >= 0) r = sd_bus_message_append_basic(reply, 's', text.c_str());
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// a{Kv} with each value ay.
template <typename Map>
int AppendBytesByKey(sd_bus_message* reply, char keyType, const Map& map) {
    // For keyType 'q', entry is "qv" and array is "{qv}", which gives the signature a{qv}.
    const char entry[] = {keyType, 'v', '\0'};
    const char array[] = {'{', keyType, 'v', '}', '\0'};
    int r = sd_bus_message_open_container(reply, 'a', array);
    for (const auto& [key, bytes] : map) {
        if (r >= 0) r = sd_bus_message_open_container(reply, 'e', entry);
        // A string key is passed as its characters; any other key is passed by address, as
        // sd_bus_message_append_basic reads the value through the pointer.
        if constexpr (std::is_same_v<typename Map::key_type, std::string>) {
            if (r >= 0) r = sd_bus_message_append_basic(reply, keyType, key.c_str());
        } else {
            if (r >= 0) r = sd_bus_message_append_basic(reply, keyType, &key);
        }
        // Each value is a variant wrapping a byte array, so its container has to be opened and
        // closed around the array.
        if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "ay");
        if (r >= 0) r = sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

}  // namespace

// The interval becomes milliseconds by truncating division, so 160 units give 100 ms and 1 unit
// gives 0.
CzorSystemLeAdvertisement::CzorSystemLeAdvertisement(std::string path, zorBluezAdvertisementProperties properties,
                                                     std::uint16_t interval, std::optional<std::int8_t> txPower,
                                                     Release release)
    : path_(std::move(path)),
      properties_(std::move(properties)),
      intervalMs_(interval * 5U / 8U),
      txPower_(txPower),
      release_(std::move(release)) {
    // Every property is marked constant, since none of them changes while the object is exported.
    const auto add = [this](const char* name, const char* signature) {
        vtable_.push_back(
            SD_BUS_PROPERTY(name, signature, &CzorSystemLeAdvertisement::Property, 0, SD_BUS_VTABLE_PROPERTY_CONST));
    };
    vtable_.push_back(SD_BUS_VTABLE_START(0));
    add("Type", "s");
    if (!properties_.ServiceUuids.empty()) add("ServiceUUIDs", "as");
    if (!properties_.SolicitUuids.empty()) add("SolicitUUIDs", "as");
    if (!properties_.ManufacturerData.empty()) add("ManufacturerData", "a{qv}");
    if (!properties_.ServiceData.empty()) add("ServiceData", "a{sv}");
    if (!properties_.Data.empty()) add("Data", "a{yv}");
    if (!properties_.LocalName.empty()) add("LocalName", "s");
    if (properties_.Appearance) add("Appearance", "q");
    // Including the transmit power is expressed through the Includes list, which Property fills
    // with "tx-power".
    if (properties_.IncludeTxPower) add("Includes", "as");
    if (properties_.Discoverable) add("Discoverable", "b");
    // The interval and the power are heard only by a stack in its experimental mode.
    add("MinInterval", "u");
    add("MaxInterval", "u");
    if (txPower_) add("TxPower", "n");
    vtable_.push_back(SD_BUS_METHOD("Release", "", "", &CzorSystemLeAdvertisement::OnRelease, 0));
    // The vector is not changed after this point, so the table pointer given to sd-bus at Export
    // stays valid for as long as the object lives.
    vtable_.push_back(SD_BUS_VTABLE_END);
}

CzorSystemLeAdvertisement::~CzorSystemLeAdvertisement() {
    Withdraw();
}

// Withdraw runs first, so exporting twice replaces the old object instead of leaving it on the
// bus.
int CzorSystemLeAdvertisement::Export(sd_bus* bus) {
    Withdraw();
    return sd_bus_add_object_vtable(bus, &slot_, path_.c_str(), kInterface, vtable_.data(), this);
}

void CzorSystemLeAdvertisement::Withdraw() {
    // sd_bus_slot_unref returns null, which leaves slot_ empty; calling this again, or from the
    // destructor, is harmless.
    slot_ = sd_bus_slot_unref(slot_);
}

int CzorSystemLeAdvertisement::Property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                        void* self, sd_bus_error*) {
    // self is the object itself, given as user data at Export.
    const auto* ad = static_cast<const CzorSystemLeAdvertisement*>(self);
    const zorBluezAdvertisementProperties& p = ad->properties_;
    const std::string_view name = property;
    // Not connectable: an advertiser sends and takes no links.
    if (name == "Type") return sd_bus_message_append(reply, "s", "broadcast");
    if (name == "ServiceUUIDs") return AppendTexts(reply, p.ServiceUuids);
    if (name == "SolicitUUIDs") return AppendTexts(reply, p.SolicitUuids);
    if (name == "ManufacturerData") return AppendBytesByKey(reply, 'q', p.ManufacturerData);
    if (name == "ServiceData") return AppendBytesByKey(reply, 's', p.ServiceData);
    if (name == "Data") return AppendBytesByKey(reply, 'y', p.Data);
    if (name == "LocalName") return sd_bus_message_append(reply, "s", p.LocalName.c_str());
    // This getter is reached only when Appearance is set, because the property is listed only
    // then; TxPower below works the same way.
    if (name == "Appearance") return sd_bus_message_append(reply, "q", *p.Appearance);
    if (name == "Includes") return AppendTexts(reply, {"tx-power"});
    if (name == "Discoverable") return sd_bus_message_append(reply, "b", 1);
    // Both bounds carry the same value, so the stack is asked for one fixed interval.
    if (name == "MinInterval" || name == "MaxInterval") return sd_bus_message_append(reply, "u", ad->intervalMs_);
    if (name == "TxPower") return sd_bus_message_append(reply, "n", static_cast<std::int16_t>(*ad->txPower_));
    // Only names listed in the vtable reach this getter, so this answers a name that has no
    // handler.
    return -EINVAL;
}

int CzorSystemLeAdvertisement::OnRelease(sd_bus_message* call, void* self, sd_bus_error*) {
    auto* ad = static_cast<CzorSystemLeAdvertisement*>(self);
    // A caller the callback refuses gets a NotAuthorized error and the advertisement stays.
    if (!ad->release_(call)) return sd_bus_reply_method_errorf(call, "org.bluez.Error.NotAuthorized", "Not the stack");
    return sd_bus_reply_method_return(call, "");
}

}  // namespace zorBluetooth
