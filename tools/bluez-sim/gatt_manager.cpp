/*
 * Accepts GATT application registrations over D-Bus and then acts as a remote client against them.
 * RegisterApplication is answered only after an asynchronous GetManagedObjects reply has been read
 * into a list of service, characteristic and descriptor attributes. Registration also adds a
 * PropertiesChanged match, which turns value changes into logged notifications for subscribed
 * clients. Read, Write, WriteLong and Subscribe look up attributes in the first registered
 * application and send method calls through Send. Their replies are logged through Record, and
 * each outstanding call's slot is kept in calls_ until its reply arrives or the manager is
 * destroyed.
 */
#include "tools/bluez-sim/gatt_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "tools/bluez-sim/pending_call.h"
#include "tools/bluez-sim/peripheral.h"

namespace bluezsim {
namespace {

constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kDescriptor = "org.bluez.GattDescriptor1";
constexpr const char* kService = "org.bluez.GattService1";

// Writes two lowercase hex digits per byte. Zero bytes give "(empty)", so a log line never ends
// bare.
std::string Hex(const uint8_t* data, size_t size) {
    std::string text;
    char byte[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        text += byte;
    }
    return text.empty() ? "(empty)" : text;
}

std::string Address(uint64_t address) {
    char text[16];
    // Prints twelve uppercase hex digits, zero-padded, so 0x1A2B3C gives "0000001A2B3C".
    std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(address));
    return text;
}

// "2a19" and "00002a19-0000-1000-8000-00805f9b34fb" name the same UUID.
std::string FullUuid(std::string_view uuid) {
    // Lowercases first and expands only four-character forms: "2A19" becomes
    // "00002a19-0000-1000-8000-00805f9b34fb". Any other length passes through lowercased but
    // otherwise unchanged.
    std::string text(uuid);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text.size() == 4) return "0000" + text + "-0000-1000-8000-00805f9b34fb";
    return text;
}

// The short form where there is one, for the log.
std::string ShortUuid(const std::string& uuid) {
    // Only the lowercase form with the standard suffix is shortened, so
    // "00002a19-0000-1000-8000-00805f9b34fb" logs as "2a19".
    if (uuid.size() == 36 && uuid.starts_with("0000") && uuid.ends_with("-0000-1000-8000-00805f9b34fb"))
        return uuid.substr(4, 4);
    return uuid;
}

// Reads one a{sv} property dictionary, keeping UUID and each Flags entry and skipping every other
// entry. It returns a negative sd-bus error or the result of closing the dictionary. The loop ends
// when entering the next entry returns 0 at the end of the array.
int ReadAttribute(sd_bus_message* reply, std::string& uuid, std::vector<std::string>& flags) {
    int r = sd_bus_message_enter_container(reply, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(reply, "s", &key);
        if (r < 0) break;
        const std::string_view name = key;
        if (name == "UUID") {
            const char* text = nullptr;
            // The variant must hold a string. Any other type makes the read fail, and the negative
            // result ends the whole parse.
            r = sd_bus_message_read(reply, "v", "s", &text);
            if (r >= 0) uuid = text;
        } else if (name == "Flags") {
            r = sd_bus_message_enter_container(reply, 'v', "as");
            if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "s");
            const char* flag = nullptr;
            // Reading returns 0 at the end of the array, which ends the loop before the two exits
            // close the array and then the variant.
            while (r >= 0 && (r = sd_bus_message_read(reply, "s", &flag)) > 0)
                flags.emplace_back(flag);
            if (r >= 0) r = sd_bus_message_exit_container(reply);
            if (r >= 0) r = sd_bus_message_exit_container(reply);
        } else {
            r = sd_bus_message_skip(reply, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(reply);
    }
    return r < 0 ? r : sd_bus_message_exit_container(reply);
}

}  // namespace

// One call to an application waiting for its reply.
struct GattManager::Pending {
    // The static callbacks get only this struct, so it carries the manager back to them.
    GattManager* self;
    // Set for calls made by Send; left empty for registrations, which answer through
    // `registration` instead.
    std::function<void(sd_bus_message*)> done;
    // RegisterApplication, answered once the objects are read.
    PendingCall registration;
    App app;
};

GattManager::GattManager(Context& context, std::string adapter_path)
    : context_(context), adapter_path_(std::move(adapter_path)) {}

GattManager::~GattManager() {
    for (sd_bus_slot* slot : calls_)
        sd_bus_slot_unref(slot);
    for (App& app : apps_)
        sd_bus_slot_unref(app.values);
}

bool GattManager::Call(std::string_view member, sd_bus_message* call) {
    if (Is(call, member, "RegisterApplication", "oa{sv}")) {
        Register(call);
        return true;
    }
    if (Is(call, member, "UnregisterApplication", "o")) {
        Unregister(call);
        return true;
    }
    return false;
}

void GattManager::Record(std::string line) {
    if (context_.options.echo_gatt) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    log_.push_back(std::move(line));
}

void GattManager::Register(sd_bus_message* call) {
    const char* root = nullptr;
    if (sd_bus_message_read(call, "o", &root) < 0) {
        ReplyError(call, errors::InvalidArguments());
        return;
    }
    // An application is keyed by the sender's unique bus name plus its root path. The same root
    // registered from another connection is a separate application.
    const std::string owner = sd_bus_message_get_sender(call);
    for (const App& app : apps_) {
        if (app.owner == owner && app.root == root) {
            ReplyError(call, errors::AlreadyExists());
            return;
        }
    }
    // `pending` carries the caller's PendingCall, so the answer to RegisterApplication is sent
    // from OnObjects.
    auto* pending = new Pending{this, {}, PendingCall(call), App{owner, root, {}, {}, nullptr}};
    sd_bus_slot* slot = nullptr;
    const int r =
        sd_bus_call_method_async(context_.tree.bus(), &slot, owner.c_str(), root, "org.freedesktop.DBus.ObjectManager",
                                 "GetManagedObjects", OnObjects, pending, "");
    // No destroy callback exists yet on this path, so `pending` is freed here after the caller
    // gets the error.
    if (r < 0) {
        pending->registration.Fail(errors::Failed("Failed to read the application's objects"));
        delete pending;
        return;
    }
    // From here on only the destroy callback frees `pending`, whether the reply arrives or the
    // destructor releases the slot.
    sd_bus_slot_set_destroy_callback(slot, [](void* data) { delete static_cast<Pending*>(data); });
    calls_.push_back(slot);
}

int GattManager::OnObjects(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* pending = static_cast<Pending*>(userdata);
    GattManager* self = pending->self;
    App& app = pending->app;
    // Given up once this returns; the destroy callback frees `pending` then.
    sd_bus_slot* slot = sd_bus_get_current_slot(sd_bus_message_get_bus(reply));
    // Taking the slot out of calls_ before dropping our reference keeps the destructor from
    // releasing it a second time.
    std::erase(self->calls_, slot);
    sd_bus_slot_unref(slot);
    // An error reply is handled like a parse failure and is answered with "No object received".
    int r = sd_bus_message_is_method_error(reply, nullptr) ? -EIO : 0;
    if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
    // Walks an array of (object path, array of (interface, properties)). Only the three GATT
    // interfaces are read; any other interface's properties are skipped whole.
    while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        r = sd_bus_message_read(reply, "o", &path);
        if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "{sa{sv}}");
        while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "sa{sv}")) > 0) {
            const char* interface = nullptr;
            r = sd_bus_message_read(reply, "s", &interface);
            const std::string_view name = interface != nullptr ? interface : "";
            if (r >= 0 && (name == kService || name == kCharacteristic || name == kDescriptor)) {
                Attribute attribute{path, std::string(name), {}, {}};
                r = ReadAttribute(reply, attribute.uuid, attribute.flags);
                app.attributes.push_back(std::move(attribute));
            } else if (r >= 0) {
                r = sd_bus_message_skip(reply, "a{sv}");
            }
            if (r >= 0) r = sd_bus_message_exit_container(reply);
        }
        if (r >= 0) r = sd_bus_message_exit_container(reply);
        if (r >= 0) r = sd_bus_message_exit_container(reply);
    }
    const auto count = [&](const char* interface) {
        return std::count_if(app.attributes.begin(), app.attributes.end(),
                             [&](const Attribute& a) { return a.interface == interface; });
    };
    // Registration needs at least one service. An application with no service, or any parse error,
    // is refused, and none of its attributes are kept.
    if (r < 0 || count(kService) == 0) {
        pending->registration.Fail(errors::Failed("No object received"));
        return 0;
    }
    // path_namespace matches the root and every path below it, and sender limits the match to the
    // registering connection.
    const std::string rule =
        "type='signal',sender='" + app.owner +
        "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path_namespace='" + app.root + "'";
    // The match slot lands in app.values and moves into apps_ with the App. OnValue gets the
    // manager, not this App.
    sd_bus_add_match(sd_bus_message_get_bus(reply), &app.values, rule.c_str(), OnValue, self);
    self->Record("registered " + app.root + ": " + std::to_string(count(kService)) + " services, " +
                 std::to_string(count(kCharacteristic)) + " characteristics, " + std::to_string(count(kDescriptor)) +
                 " descriptors");
    for (const Attribute& attribute : app.attributes) {
        std::string flags;
        for (const std::string& flag : attribute.flags)
            flags += (flags.empty() ? " " : ",") + flag;
        // substr(10) drops "org.bluez.", so a line reads like "  GattCharacteristic1 2a19
        // read,notify".
        self->Record("  " + attribute.interface.substr(10) + " " + ShortUuid(attribute.uuid) + flags);
    }
    pending->registration.Return();
    // Appended at the end. Find and Send use only apps_.front(), so GATT commands go to the
    // earliest application still registered.
    self->apps_.push_back(std::move(app));
    return 0;
}

void GattManager::Unregister(sd_bus_message* call) {
    const char* root = nullptr;
    if (sd_bus_message_read(call, "o", &root) < 0) {
        ReplyError(call, errors::InvalidArguments());
        return;
    }
    const std::string owner = sd_bus_message_get_sender(call);
    const auto found = std::find_if(apps_.begin(), apps_.end(),
                                    [&](const App& app) { return app.owner == owner && app.root == root; });
    if (found == apps_.end()) {
        ReplyError(call, errors::DoesNotExist());
        return;
    }
    // The match is removed and the entry erased before the empty reply goes out.
    Record("unregistered " + found->root);
    Drop(*found);
    apps_.erase(found);
    sd_bus_reply_method_return(call, "");
}

void GattManager::Drop(App& app) {
    // sd_bus_slot_unref returns NULL, so `values` is reset and a later Drop of the same App does
    // nothing.
    app.values = sd_bus_slot_unref(app.values);
}

void GattManager::ClientGone(const std::string& owner) {
    // Removes every application of that owner; erase returns the next iterator, so no element is
    // skipped.
    for (auto it = apps_.begin(); it != apps_.end();) {
        if (it->owner != owner) {
            ++it;
            continue;
        }
        Record("application " + it->root + " left with its owner");
        Drop(*it);
        it = apps_.erase(it);
    }
}

const GattManager::Attribute* GattManager::Find(std::string_view uuid, std::string_view interface,
                                                std::string_view under) const {
    // Searches only the first application and takes the first match in GetManagedObjects order. A
    // non-empty `under` requires the path to start with `under` plus "/". For example,
    // "/app/service0/char0" accepts "/app/service0/char0/desc1" but not
    // "/app/service0/char01/desc1".
    if (apps_.empty()) return nullptr;
    const std::string wanted = FullUuid(uuid);
    for (const Attribute& attribute : apps_.front().attributes) {
        if (attribute.interface != interface || attribute.uuid != wanted) continue;
        if (!under.empty() && !attribute.path.starts_with(std::string(under) + "/")) continue;
        return &attribute;
    }
    return nullptr;
}

bool GattManager::Send(const std::string& path, const char* interface, const char* member,
                       const std::function<int(sd_bus_message*)>& append, std::function<void(sd_bus_message*)> done) {
    sd_bus* bus = context_.tree.bus();
    sd_bus_message* call = nullptr;
    // Callers reach this only after Find has returned an attribute, which implies apps_ is not
    // empty. The call goes to the first application's owner.
    int r = sd_bus_message_new_method_call(bus, &call, apps_.front().owner.c_str(), path.c_str(), interface, member);
    // A null `append` sends the call with no arguments, as StartNotify and StopNotify need.
    if (r >= 0 && append) r = append(call);
    sd_bus_slot* slot = nullptr;
    auto* pending = new Pending{this, std::move(done), {}, {}};
    // A timeout of 0 means the sd-bus default method timeout.
    if (r >= 0) r = sd_bus_call_async(bus, &slot, call, OnReply, pending, 0);
    sd_bus_message_unref(call);
    // When building or sending fails, `done` never runs and the caller sees false.
    if (r < 0) {
        delete pending;
        return false;
    }
    sd_bus_slot_set_destroy_callback(slot, [](void* data) { delete static_cast<Pending*>(data); });
    calls_.push_back(slot);
    return true;
}

int GattManager::OnReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* pending = static_cast<Pending*>(userdata);
    // The bus holds the slot until this returns; the destroy callback frees `pending` then.
    sd_bus_slot* slot = sd_bus_get_current_slot(sd_bus_message_get_bus(reply));
    std::erase(pending->self->calls_, slot);
    sd_bus_slot_unref(slot);
    // `done` runs after the slot bookkeeping, so it can start another Send, as WriteLong does,
    // without touching this call's slot.
    if (pending->done) pending->done(reply);
    return 0;
}

// Builds the options dictionary handed to applications: the client's device object path, the
// offset, kMtu as the MTU, link "LE", and "type" only when one is given. It returns the first
// negative result, or the result of closing the dictionary.
int GattManager::AppendOptions(sd_bus_message* call, uint64_t client, uint16_t offset, const char* type) const {
    const std::string device = DevicePath(adapter_path_, client);
    int r = sd_bus_message_open_container(call, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(call, "{sv}", "device", "o", device.c_str());
    if (r >= 0) r = sd_bus_message_append(call, "{sv}", "offset", "q", offset);
    if (r >= 0) r = sd_bus_message_append(call, "{sv}", "mtu", "q", kMtu);
    if (r >= 0) r = sd_bus_message_append(call, "{sv}", "link", "s", "LE");
    if (r >= 0 && type != nullptr) r = sd_bus_message_append(call, "{sv}", "type", "s", type);
    return r < 0 ? r : sd_bus_message_close_container(call);
}

namespace {

// What a reply carried, for the log: the value, "ok", or the error's name.
std::string Outcome(sd_bus_message* reply, bool value) {
    // The error is checked first, so an error reply is never read as a byte array.
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) return std::string("error ") + error->name;
    if (!value) return "ok";
    const void* bytes = nullptr;
    size_t size = 0;
    if (sd_bus_message_read_array(reply, 'y', &bytes, &size) < 0) return "malformed reply";
    return Hex(static_cast<const uint8_t*>(bytes), size);
}

}  // namespace

bool GattManager::Read(uint64_t client, std::string_view uuid, uint16_t offset) {
    const Attribute* characteristic = Find(uuid, kCharacteristic);
    if (characteristic == nullptr) return false;
    // The offset appears only when it is not zero, for example "read 2a19 by 0000001A2B3C at 4: "
    // followed by the outcome.
    const std::string line = "read " + ShortUuid(characteristic->uuid) + " by " + Address(client) +
                             (offset != 0 ? " at " + std::to_string(offset) : "") + ": ";
    return Send(
        characteristic->path, kCharacteristic, "ReadValue",
        [&](sd_bus_message* call) { return AppendOptions(call, client, offset, nullptr); },
        [this, line](sd_bus_message* reply) { Record(line + Outcome(reply, true)); });
}

bool GattManager::ReadDescriptor(uint64_t client, std::string_view uuid, std::string_view descriptor) {
    const Attribute* characteristic = Find(uuid, kCharacteristic);
    if (characteristic == nullptr) return false;
    // The descriptor is searched only below this characteristic's path, so the same descriptor
    // UUID under another characteristic is not taken.
    const Attribute* found = Find(descriptor, kDescriptor, characteristic->path);
    if (found == nullptr) return false;
    const std::string line =
        "read " + ShortUuid(characteristic->uuid) + "/" + ShortUuid(found->uuid) + " by " + Address(client) + ": ";
    return Send(
        found->path, kDescriptor, "ReadValue",
        [&](sd_bus_message* call) { return AppendOptions(call, client, 0, nullptr); },
        [this, line](sd_bus_message* reply) { Record(line + Outcome(reply, true)); });
}

bool GattManager::Write(uint64_t client, std::string_view uuid, std::vector<uint8_t> value, uint16_t offset,
                        bool with_response) {
    const Attribute* characteristic = Find(uuid, kCharacteristic);
    if (characteristic == nullptr) return false;
    const std::string line = std::string(with_response ? "write " : "write-command ") +
                             ShortUuid(characteristic->uuid) + " by " + Address(client) +
                             (offset != 0 ? " at " + std::to_string(offset) : "") + ": ";
    return Send(
        characteristic->path, kCharacteristic, "WriteValue",
        [&](sd_bus_message* call) {
            int r = sd_bus_message_append_array(call, 'y', value.data(), value.size());
            // Write requests are tagged "request" and writes without response "command".
            return r < 0 ? r : AppendOptions(call, client, offset, with_response ? "request" : "command");
        },
        [this, line](sd_bus_message* reply) { Record(line + Outcome(reply, false)); });
}

bool GattManager::WriteLong(uint64_t client, std::string_view uuid, std::vector<uint8_t> value) {
    const Attribute* characteristic = Find(uuid, kCharacteristic);
    if (characteristic == nullptr) return false;
    // The queued pieces are handed on one after the other once the client executes them; the first
    // error ends the write.
    constexpr size_t kPiece = kMtu - 5;
    auto pieces = std::make_shared<std::vector<std::pair<uint16_t, std::vector<uint8_t>>>>();
    // Cuts the value into kPiece-byte pieces, each tagged with its starting offset. If kPiece were
    // 18, a 50-byte value would give pieces at 0, 18 and 36 of 18, 18 and 14 bytes.
    for (size_t at = 0; at < value.size(); at += kPiece) {
        const size_t end = std::min(value.size(), at + kPiece);
        pieces->emplace_back(static_cast<uint16_t>(at), std::vector<uint8_t>(value.begin() + at, value.begin() + end));
    }
    const std::string path = characteristic->path;
    const std::string line = "write-long " + ShortUuid(characteristic->uuid) + " by " + Address(client) + ": ";
    // The step function captures `next` itself. That keeps the function and `pieces` alive across
    // the asynchronous replies until the last reply resets it.
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [this, pieces, path, client, line, next](size_t index) {
        const uint16_t offset = (*pieces)[index].first;
        const std::vector<uint8_t>& piece = (*pieces)[index].second;
        // Pieces go strictly one at a time: the next is sent only from the reply to the previous
        // one.
        Send(
            path, kCharacteristic, "WriteValue",
            [&](sd_bus_message* call) {
                int r = sd_bus_message_append_array(call, 'y', piece.data(), piece.size());
                return r < 0 ? r : AppendOptions(call, client, offset, "request");
            },
            [this, pieces, index, line, next](sd_bus_message* reply) {
                const std::string outcome = Outcome(reply, false);
                // Stops at the first outcome other than "ok" or after the last piece. The count is
                // index + 1, so a failure on the third piece logs "after 3 pieces".
                if (outcome != "ok" || index + 1 == pieces->size()) {
                    Record(line + outcome + " after " + std::to_string(index + 1) + " pieces");
                    *next = nullptr;  // lets the chain go
                    return;
                }
                (*next)(index + 1);
            });
    };
    // An empty value sends nothing and returns false.
    if (pieces->empty()) return false;
    (*next)(0);
    return true;
}

bool GattManager::Subscribe(uint64_t client, std::string_view uuid, bool on) {
    const Attribute* characteristic = Find(uuid, kCharacteristic);
    if (characteristic == nullptr) return false;
    // Keeps one subscriber set per characteristic path in the first application; operator[]
    // creates the empty set on first use.
    std::set<uint64_t>& subscribers = apps_.front().subscribers[characteristic->path];
    const bool was = !subscribers.empty();
    if (on) {
        subscribers.insert(client);
    } else {
        subscribers.erase(client);
    }
    const std::string line = std::string(on ? "subscribe " : "unsubscribe ") + ShortUuid(characteristic->uuid) +
                             " by " + Address(client) + ": ";
    // The application hears StartNotify only when the first client subscribes and StopNotify only
    // when the last one leaves. When two clients subscribe, only the first sends a call; the
    // second is just logged as ok.
    if (was == !subscribers.empty()) {
        Record(line + "ok");
        return true;
    }
    return Send(characteristic->path, kCharacteristic, on ? "StartNotify" : "StopNotify", nullptr,
                [this, line](sd_bus_message* reply) { Record(line + Outcome(reply, false)); });
}

void GattManager::Disconnect(uint64_t client) {
    // Takes the client out of every application's subscriber sets. StopNotify is sent only where
    // it was the last subscriber, with no slot kept and no reply awaited.
    for (App& app : apps_) {
        for (auto& [path, subscribers] : app.subscribers) {
            if (subscribers.erase(client) != 0 && subscribers.empty()) {
                sd_bus_call_method_async(context_.tree.bus(), nullptr, app.owner.c_str(), path.c_str(), kCharacteristic,
                                         "StopNotify", nullptr, nullptr, "");
            }
        }
    }
    const std::string device = DevicePath(adapter_path_, client);
    sd_bus_message* signal = nullptr;
    int r = sd_bus_message_new_signal(context_.tree.bus(), &signal, device.c_str(), "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged");
    // Appends the interface name, a dictionary with the single entry Connected=false, and an empty
    // invalidated list.
    if (r >= 0) r = sd_bus_message_append(signal, "sa{sv}as", "org.bluez.Device1", 1, "Connected", "b", 0, 0);
    // A null bus sends the signal on the bus the message was created for.
    if (r >= 0) sd_bus_send(nullptr, signal, nullptr);
    sd_bus_message_unref(signal);
    Record("disconnected " + Address(client));
}

int GattManager::OnValue(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto* self = static_cast<GattManager*>(userdata);
    const char* path = sd_bus_message_get_path(signal);
    const char* interface = nullptr;
    if (path == nullptr || sd_bus_message_read(signal, "s", &interface) < 0) return 0;
    // Only characteristic value changes count; PropertiesChanged from other interfaces under the
    // root are dropped.
    if (std::string_view(interface) != kCharacteristic) return 0;
    // Only the first application with subscribers on this path reads the message, and the break
    // below ends the search. Applications skipped before it leave the message unread.
    for (App& app : self->apps_) {
        const auto subscribed = app.subscribers.find(path);
        if (subscribed == app.subscribers.end() || subscribed->second.empty()) continue;
        const auto attribute = std::find_if(app.attributes.begin(), app.attributes.end(),
                                            [&](const Attribute& a) { return a.path == path; });
        if (attribute == app.attributes.end()) continue;
        int r = sd_bus_message_enter_container(signal, 'a', "{sv}");
        while (r >= 0 && (r = sd_bus_message_enter_container(signal, 'e', "sv")) > 0) {
            const char* key = nullptr;
            r = sd_bus_message_read(signal, "s", &key);
            if (r >= 0 && std::string_view(key) == "Value") {
                const void* bytes = nullptr;
                size_t size = 0;
                r = sd_bus_message_enter_container(signal, 'v', "ay");
                if (r >= 0) r = sd_bus_message_read_array(signal, 'y', &bytes, &size);
                if (r >= 0) r = sd_bus_message_exit_container(signal);
                if (r < 0) break;
                const auto& flags = attribute->flags;
                // Treats the value as an indication only when the flags have "indicate" and lack
                // "notify"; with both flags it is a notification.
                const bool indicate = std::find(flags.begin(), flags.end(), "notify") == flags.end() &&
                                      std::find(flags.begin(), flags.end(), "indicate") != flags.end();
                for (const uint64_t client : subscribed->second) {
                    // Counts one per subscribed client, so a single change with three subscribers
                    // adds three.
                    ++self->notifications_;
                    self->Record(std::string(indicate ? "indicate " : "notify ") + ShortUuid(attribute->uuid) + " to " +
                                 Address(client) + ": " + Hex(static_cast<const uint8_t*>(bytes), size));
                }
                // Each client confirms an indication; the application hears one Confirm for it.
                if (indicate) {
                    // Sent once per value change, however many clients are subscribed, with no
                    // reply awaited.
                    sd_bus_call_method_async(sd_bus_message_get_bus(signal), nullptr, app.owner.c_str(), path,
                                             kCharacteristic, "Confirm", nullptr, nullptr, "");
                }
            } else if (r >= 0) {
                r = sd_bus_message_skip(signal, "v");
            }
            if (r >= 0) r = sd_bus_message_exit_container(signal);
        }
        break;
    }
    return 0;
}

}  // namespace bluezsim
