/*
 * Handles advertisement registration as an asynchronous exchange. Register checks the request,
 * then asks the registering client for its object's LEAdvertisement1 properties. OnProperties
 * parses the answer and sizes the data as it would go on the air; if the data fits, it records a
 * line and replies. A heap Pending carries the deferred reply across the exchange and is freed by
 * the call slot's destroy callback. calls_ holds the slots still in flight, and active_ keeps one
 * entry per owner and path until Unregister, ClientGone or ReleaseAll removes it.
 */
#include "tools/bluez-sim/advertising_manager.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace bluezsim {
namespace {

constexpr const char* kAdvertisementInterface = "org.bluez.LEAdvertisement1";

// Writes two lowercase hex digits per byte with no separator, so {0x02, 0x15} gives "0215".
std::string Hex(const void* data, size_t size) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<const uint8_t*>(data)[i]);
        text += digits;
    }
    return text;
}

// 128-bit UUIDs take 16 bytes on the air, those on the Bluetooth base 2.
size_t UuidSize(const std::string& uuid) {
    // Only a 36-character string ending in the base suffix counts as 2 bytes, for example
    // 0000180d-0000-1000-8000-00805f9b34fb. Any other string counts as 16.
    return uuid.size() == 36 && uuid.compare(8, 28, "-0000-1000-8000-00805f9b34fb") == 0 ? 2 : 16;
}

// What the service reads of an advertisement object, and the bytes it would send.
struct Read {
    std::string type;
    std::string line;
    // A running count of the on-air bytes of the parts sized so far, which OnProperties compares
    // with kLongestAdvertisement.
    size_t bytes = 0;
};

// Reads a variant holding a string array and appends each string. The loop stops when a read
// returns 0 at the array's end or a negative error; an error is returned without leaving the
// containers.
int ReadTexts(sd_bus_message* m, std::vector<std::string>& texts) {
    int r = sd_bus_message_enter_container(m, 'v', "as");
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "s");
    const char* text = nullptr;
    while (r >= 0 && (r = sd_bus_message_read_basic(m, 's', &text)) > 0)
        texts.emplace_back(text);
    if (r >= 0) r = sd_bus_message_exit_container(m);
    return r >= 0 ? sd_bus_message_exit_container(m) : r;
}

// a{qv} or a{sv} with byte arrays: "key:hex" each.
int ReadData(sd_bus_message* m, char key_type, std::vector<std::string>& entries, size_t& bytes) {
    // The signatures are built from key_type. For 'q' the entry is "qv" and the array is "a{qv}",
    // whose tail "{qv}" is the element type the array container needs.
    const char entry[] = {key_type, 'v', '\0'};
    const char array[] = {'a', '{', key_type, 'v', '}', '\0'};
    int r = sd_bus_message_enter_container(m, 'v', array);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', array + 1);
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', entry)) > 0) {
        std::string key;
        // Company keys take 2 bytes on the air. Service data keys take whatever size UuidSize
        // gives.
        size_t key_size = 2;
        if (key_type == 'q') {
            uint16_t company = 0;
            r = sd_bus_message_read_basic(m, 'q', &company);
            char text[5];
            // Company ids become four hex digits, so 0x004c reads "004c".
            std::snprintf(text, sizeof text, "%04x", company);
            key = text;
        } else {
            const char* uuid = nullptr;
            r = sd_bus_message_read_basic(m, 's', &uuid);
            if (r >= 0) key = uuid;
            key_size = UuidSize(key);
        }
        const void* data = nullptr;
        size_t size = 0;
        if (r >= 0) r = sd_bus_message_enter_container(m, 'v', "ay");
        if (r >= 0) r = sd_bus_message_read_array(m, 'y', &data, &size);
        if (r >= 0) r = sd_bus_message_exit_container(m);
        if (r >= 0) r = sd_bus_message_exit_container(m);
        entries.push_back(key + ":" + Hex(data, size));
        // Each entry is a structure of its own: length and type bytes, then the key, then the
        // data. A company key with 23 data bytes adds 2 + 2 + 23 = 27.
        bytes += 2 + key_size + size;
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
    return r >= 0 ? sd_bus_message_exit_container(m) : r;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ",") + part;
    return text;
}

// Walks the properties dictionary, reading the keys it knows and skipping the rest. It then sizes
// the UUID lists and flags and builds the text line. Any read error is returned before anything is
// sized.
int ReadAdvertisement(sd_bus_message* m, Read& read) {
    std::vector<std::string> uuids, solicit, manufacturer, service_data, includes;
    std::string local_name;
    std::optional<uint16_t> appearance;
    bool discoverable = false;
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read_basic(m, 's', &key);
        const std::string_view name = r >= 0 ? key : "";
        if (name == "Type") {
            const char* type = nullptr;
            r = sd_bus_message_read(m, "v", "s", &type);
            if (r >= 0) read.type = type;
        } else if (name == "ServiceUUIDs") {
            r = ReadTexts(m, uuids);
        } else if (name == "SolicitUUIDs") {
            r = ReadTexts(m, solicit);
        } else if (name == "Includes") {
            r = ReadTexts(m, includes);
        } else if (name == "ManufacturerData") {
            r = ReadData(m, 'q', manufacturer, read.bytes);
        } else if (name == "ServiceData") {
            r = ReadData(m, 's', service_data, read.bytes);
        } else if (name == "LocalName") {
            const char* text = nullptr;
            r = sd_bus_message_read(m, "v", "s", &text);
            if (r >= 0) local_name = text;
        } else if (name == "Appearance") {
            uint16_t value = 0;
            r = sd_bus_message_read(m, "v", "q", &value);
            appearance = value;
        } else if (name == "Discoverable") {
            int flag = 0;
            r = sd_bus_message_read(m, "v", "b", &flag);
            discoverable = flag != 0;
        } else {
            r = sd_bus_message_skip(m, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    if (r < 0) return r;
    // Each non-empty UUID list costs its UUIDs plus 2 header bytes, so one list holding
    // 0000180d-... adds 2 + 2 = 4.
    for (const std::vector<std::string>* list : {&uuids, &solicit}) {
        for (const std::string& uuid : *list)
            read.bytes += UuidSize(uuid);
        if (!list->empty()) read.bytes += 2;
    }
    // A 3-byte flags structure is counted for discoverable or peripheral advertisements. A
    // peripheral with that one UUID list therefore comes to 7 bytes, under the 31-byte limit.
    if (discoverable || read.type == "peripheral") read.bytes += 3;
    std::string& line = read.line;
    // The line starts with the type and appends only the parts present, for example "broadcast
    // manufacturer=004c:0215 name=tag".
    line = read.type;
    if (!uuids.empty()) line += " uuids=" + Join(uuids);
    if (!solicit.empty()) line += " solicit=" + Join(solicit);
    if (!manufacturer.empty()) line += " manufacturer=" + Join(manufacturer);
    if (!service_data.empty()) line += " service-data=" + Join(service_data);
    if (!local_name.empty()) line += " name=" + local_name;
    if (appearance) {
        char text[5];
        std::snprintf(text, sizeof text, "%04x", *appearance);
        line += std::string(" appearance=") + text;
    }
    if (!includes.empty()) line += " includes=" + Join(includes);
    if (discoverable) line += " discoverable";
    return 0;
}

}  // namespace

// A RegisterAdvertisement call waiting for the object's properties.
struct AdvertisingManager::Pending {
    // Lives on the heap from Register until the slot's destroy callback deletes it. registration
    // holds the call that still needs an answer.
    AdvertisingManager* self;
    PendingCall registration;
    std::string owner;
    std::string path;
};

AdvertisingManager::AdvertisingManager(Context& context, std::string adapter_path)
    : context_(context), adapter_path_(std::move(adapter_path)) {}

AdvertisingManager::~AdvertisingManager() {
    // Unreferencing a slot still in flight drops its reply callback, so OnProperties never runs
    // for it, and its destroy callback deletes the Pending.
    for (sd_bus_slot* slot : calls_)
        sd_bus_slot_unref(slot);
}

void AdvertisingManager::Properties(PropertySink& sink) const {
    const auto active = static_cast<uint8_t>(active_.size());
    sink.Bytes("ActiveInstances", std::span(&active, 1));
    // Reports how many more can be registered as one byte: with 4 instances and 1 active, this
    // gives 3.
    const auto left = static_cast<uint8_t>(context_.options.advertising_instances - active);
    sink.Bytes("SupportedInstances", std::span(&left, 1));
    sink.Strings("SupportedIncludes", {"tx-power", "appearance", "local-name"});
}

bool AdvertisingManager::Call(std::string_view member, sd_bus_message* call) {
    // Is matches both the member and the signature. Anything else returns false so the caller can
    // handle it.
    if (Is(call, member, "RegisterAdvertisement", "oa{sv}")) {
        Register(call);
        return true;
    }
    if (Is(call, member, "UnregisterAdvertisement", "o")) {
        Unregister(call);
        return true;
    }
    return false;
}

std::vector<std::string> AdvertisingManager::Active() const {
    std::vector<std::string> lines;
    for (const Advertisement& advertisement : active_)
        lines.push_back(advertisement.line);
    return lines;
}

void AdvertisingManager::Register(sd_bus_message* call) {
    const char* path = nullptr;
    if (sd_bus_message_read(call, "o", &path) < 0) {
        ReplyError(call, errors::InvalidArguments());
        return;
    }
    // An advertisement is identified by the sender's unique name together with the object path, so
    // two clients may register the same path.
    const std::string owner = sd_bus_message_get_sender(call);
    if (std::any_of(active_.begin(), active_.end(),
                    [&](const Advertisement& a) { return a.owner == owner && a.path == path; })) {
        ReplyError(call, errors::AlreadyExists());
        return;
    }
    // The instance limit is checked before the fault hook, so a full adapter refuses without using
    // up a queued fault.
    if (active_.size() >= context_.options.advertising_instances) {
        ReplyError(call, errors::NotPermitted("Maximum advertisements reached"));
        return;
    }
    // A fault queued for this method on this adapter is taken and sent as the reply instead.
    if (std::optional<Error> error = context_.faults.Take("RegisterAdvertisement", adapter_path_)) {
        ReplyError(call, *error);
        return;
    }
    auto* pending = new Pending{this, PendingCall(call), owner, path};
    sd_bus_slot* slot = nullptr;
    // The registering client itself is asked for the object's properties. OnProperties receives
    // the reply, with pending as its userdata.
    const int r =
        sd_bus_call_method_async(context_.tree.bus(), &slot, owner.c_str(), path, "org.freedesktop.DBus.Properties",
                                 "GetAll", OnProperties, pending, "s", kAdvertisementInterface);
    if (r < 0) {
        pending->registration.Fail(errors::Failed("Failed to parse advertisement."));
        // No destroy callback has been set yet, so the Pending has to be deleted here.
        delete pending;
        return;
    }
    // From here on the slot owns the Pending, and unreferencing the slot, in OnProperties or the
    // destructor, deletes it.
    sd_bus_slot_set_destroy_callback(slot, [](void* data) { delete static_cast<Pending*>(data); });
    calls_.push_back(slot);
}

int AdvertisingManager::OnProperties(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* pending = static_cast<Pending*>(userdata);
    AdvertisingManager* self = pending->self;
    // Removes the slot of the reply being dispatched from calls_ first, so the destructor never
    // unreferences it a second time.
    std::erase(self->calls_, sd_bus_get_current_slot(sd_bus_message_get_bus(reply)));
    Read read;
    // Checks in order: an error reply or unreadable properties, then a type other than broadcast
    // or peripheral, then more than 31 bytes.
    if (sd_bus_message_is_method_error(reply, nullptr) || ReadAdvertisement(reply, read) < 0) {
        pending->registration.Fail(errors::Failed("Failed to parse advertisement."));
    } else if (read.type != "broadcast" && read.type != "peripheral") {
        pending->registration.Fail(errors::InvalidArguments("Invalid advertisement type"));
    } else if (read.bytes > kLongestAdvertisement) {
        pending->registration.Fail({"org.bluez.Error.InvalidLength", "Advertising data too long."});
    } else {
        std::string line = "advertising " + pending->path + ": " + read.line;
        // Flushed so the line shows at once even when stdout is a pipe.
        if (self->context_.options.echo_advertising) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        // Every accepted registration is logged, and the log keeps it after it leaves active_.
        self->context_.advertising_log.push_back(line);
        self->active_.push_back({pending->owner, pending->path, std::move(line)});
        pending->registration.Return();
    }
    // This is the last use of the slot. It runs the destroy callback, so pending must not be
    // touched after this line.
    sd_bus_slot_unref(sd_bus_get_current_slot(sd_bus_message_get_bus(reply)));
    return 0;
}

void AdvertisingManager::Unregister(sd_bus_message* call) {
    const char* path = nullptr;
    if (sd_bus_message_read(call, "o", &path) < 0) {
        ReplyError(call, errors::InvalidArguments());
        return;
    }
    const std::string owner = sd_bus_message_get_sender(call);
    const auto found = std::find_if(active_.begin(), active_.end(),
                                    [&](const Advertisement& a) { return a.owner == owner && a.path == path; });
    // Only the client that registered a path can unregister it.
    if (found == active_.end()) {
        ReplyError(call, errors::DoesNotExist());
        return;
    }
    active_.erase(found);
    sd_bus_reply_method_return(call, "");
}

void AdvertisingManager::ClientGone(const std::string& owner) {
    // The owner's advertisements are dropped without any Release being sent.
    std::erase_if(active_, [&](const Advertisement& a) { return a.owner == owner; });
}

void AdvertisingManager::ReleaseAll() {
    if (context_.tree.bus() != nullptr) {
        for (const Advertisement& advertisement : active_) {
            // Release is sent with no reply slot, so no answer is awaited. active_ is cleared even
            // when there is no bus.
            sd_bus_call_method_async(context_.tree.bus(), nullptr, advertisement.owner.c_str(),
                                     advertisement.path.c_str(), kAdvertisementInterface, "Release", nullptr, nullptr,
                                     "");
        }
    }
    active_.clear();
}

}  // namespace bluezsim
