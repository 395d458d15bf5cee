/*
 * Runs a GATT server as a D-Bus application that the Bluetooth stack reads through an object
 * manager at root_. StartDriver adds the object manager and signal matches, and services counting
 * themselves up or down make Register drop and renew the registration. Read and write calls are
 * checked on the bus thread and their options parsed. The calling device becomes a client record
 * in clients_ on first sight, and each request is posted to the owner. Subscriptions live in
 * notifying_. Signals for name-owner changes, device properties and removed interfaces drop
 * clients when the stack or a link goes away, and a restarted stack is given the application
 * again.
 */
#include "drivers/system/system_gatt_server.h"

#include <algorithm>
#include <string_view>

#include "drivers/system/bluez_objects.h"
#include "drivers/system/bluez_paths.h"
#include "drivers/system/bus_value.h"
#include "drivers/system/system_gatt_local_characteristic.h"
#include "drivers/system/system_gatt_local_service.h"
#include "drivers/system/system_gatt_server_request.h"
#include "drivers/system/system_radio.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"
#include "platform/thread_check.h"

namespace zorBluetooth {
namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kBusName = "org.freedesktop.DBus";

// Each server gets its own number, so the first server's root ends in "gatt1" and the next in
// "gatt2".
std::atomic<std::uint32_t> nextServer{1};

// The options of a read or write request.
struct RequestOptions {
    std::string Device;
    std::uint16_t Offset = 0;
    std::uint16_t Mtu = 0;
    std::string Type;
    bool PrepareAuthorize = false;
};

// Unknown keys are skipped, and each known key's variant must hold the expected type or the parse
// fails. Offset and Mtu stay 0 when absent.
int ReadOptions(sd_bus_message* call, RequestOptions& options) {
    int r = sd_bus_message_enter_container(call, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(call, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(call, "s", &key);
        if (r < 0) break;
        const std::string_view name = key;
        const char* text = nullptr;
        int flag = 0;
        if (name == "device") {
            r = sd_bus_message_read(call, "v", "o", &text);
            if (r >= 0) options.Device = text;
        } else if (name == "offset") {
            r = sd_bus_message_read(call, "v", "q", &options.Offset);
        } else if (name == "mtu") {
            r = sd_bus_message_read(call, "v", "q", &options.Mtu);
        } else if (name == "type") {
            r = sd_bus_message_read(call, "v", "s", &text);
            if (r >= 0) options.Type = text;
        } else if (name == "prepare-authorize") {
            r = sd_bus_message_read(call, "v", "b", &flag);
            options.PrepareAuthorize = flag != 0;
        } else {
            r = sd_bus_message_skip(call, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(call);
    }
    return r < 0 ? r : sd_bus_message_exit_container(call);
}

class CzorSystemGattServerClient final : public CzorGattServerClient {
public:
    CzorSystemGattServerClient(CzorGattServerConnection* server, std::uint64_t address)
        : CzorGattServerClient(server, address) {}

protected:
    // The device's link is the stack's, shared with every other program: a stopping server only
    // withdraws its application and leaves the link up.
    std::int32_t Disconnect() override { return ZOR_ERR_SUCCESS; }
};

}  // namespace

CzorSystemGattServer::CzorSystemGattServer(CzorSystemRadio* radio)
    : CzorGattServerConnection(radio),
      radio_(radio),
      root_("/org/vondrel/gatt" + std::to_string(nextServer.fetch_add(1))) {}

CzorSystemGattServer::~CzorSystemGattServer() {
    Shutdown();
}

CzorSystemBus& CzorSystemGattServer::Bus() noexcept {
    return radio_->Bus();
}

// Returns false when the radio has no bus; otherwise it returns the result of Bus().Run.
bool CzorSystemGattServer::Run(const CzorSystemBus::Work& work) {
    return radio_->HasBus() && Bus().Run(work);
}

void CzorSystemGattServer::Post(CzorSystemBus::Work work) {
    // Without a bus the work is dropped.
    if (radio_->HasBus()) Bus().Post(std::move(work));
}

// The counter advances on every call, whatever the kind, so no two paths of this server share a
// number: for example service1, then char2, then desc3.
std::string CzorSystemGattServer::NewPath(const std::string& parent, const char* kind) {
    return parent + "/" + kind + std::to_string(nextPath_.fetch_add(1));
}

// Each loss of the stack's service raises serviceLosses_, and lossesPassed_ holds the count last
// acted on. When they differ, the unavailable message is not passed on and the count is taken.
// With losses at 1 and passed at 0, the message is swallowed and passed becomes 1; a later
// unavailable message with no new loss reaches the base handler.
void CzorSystemGattServer::MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) {
    if (message->Id() == CzorBluetoothRadioUnavailableMessage::kId &&
        message->Category() == zorCommon::kBluetoothCategory) {
        // The bus thread has counted a loss of the service that caused this before it takes new work.
        Run([](sd_bus*) {});
        const std::uint32_t losses = serviceLosses_.load();
        if (losses != lossesPassed_) {
            lossesPassed_ = losses;
            return;
        }
    }
    CzorGattServerConnection::MessageHandler(sender, message);
}

bool CzorSystemGattServer::FromService(sd_bus_message* call) const {
    return radio_->FromService(call);
}

std::unique_ptr<CzorGattLocalService> CzorSystemGattServer::CreateServiceObject(const zorGattUuid& uuid) {
    return std::make_unique<CzorSystemGattLocalService>(this, uuid);
}

std::unique_ptr<CzorGattServerClient> CzorSystemGattServer::CreateClientObject(std::uint64_t address) {
    return std::make_unique<CzorSystemGattServerClient>(this, address);
}

std::int32_t CzorSystemGattServer::StartDriver() {
    const std::string adapter = radio_->AdapterPath();
    // Without an adapter path the server cannot register, so it fails before touching the bus.
    if (adapter.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    int r = -ENOTCONN;
    const bool ran = Run([&](sd_bus* bus) {
        if (bus == nullptr) return;
        adapter_ = adapter;
        // Only a failure to add the object manager fails the start; a match that cannot be added
        // is skipped.
        r = sd_bus_add_object_manager(bus, &objectManager_, root_.c_str());
        if (r < 0) return;
        // The two matches that filter on the stack's sender take this prefix; NameOwnerChanged
        // comes from the bus daemon instead and filters on the stack's name as arg0.
        const std::string service = std::string("sender='") + CzorSystemBus::kService + "',";
        const std::pair<std::string, sd_bus_message_handler_t> rules[] = {
            {"type='signal',sender='" + std::string(kBusName) + "',interface='" + kBusName +
                 "',member='NameOwnerChanged',arg0='" + CzorSystemBus::kService + "'",
             &CzorSystemGattServer::OnNameOwnerChanged},
            {"type='signal'," + service + "interface='" + kPropertiesInterface + "',member='PropertiesChanged',arg0='" +
                 kDeviceInterface + "'",
             &CzorSystemGattServer::OnDeviceChanged},
            {"type='signal'," + service + "interface='" + kObjectManager + "',member='InterfacesRemoved'",
             &CzorSystemGattServer::OnInterfacesRemoved},
        };
        for (const auto& [rule, handler] : rules) {
            if (sd_bus_slot* slot = Bus().AddMatch(rule, handler, this)) matches_.push_back(slot);
        }
    });
    return ran && r >= 0 ? ZOR_ERR_SUCCESS : ZOR_ERR_RADIO_NOT_AVAILABLE;
}

void CzorSystemGattServer::StopDriver() {
    if (!radio_->HasBus()) return;
    // The application is withdrawn only if some service is still counted up.
    if (servicesUp_.load() > 0) {
        Bus().Call(
            adapter_, kManagerInterface, "UnregisterApplication",
            [this](sd_bus_message* call) { return sd_bus_message_append(call, "o", root_.c_str()); }, nullptr,
            CzorSystemRadio::kCallTimeout);
    }
    // Drops matches and the object manager, then forgets clients and subscriptions on the bus
    // thread without posting disconnections.
    Bus().Run([this](sd_bus*) {
        for (sd_bus_slot* slot : matches_)
            sd_bus_slot_unref(slot);
        matches_.clear();
        objectManager_ = sd_bus_slot_unref(objectManager_);
        clients_.clear();
        notifying_.clear();
    });
}

// Each change of the count renews the registration so that the stack reads the current object
// tree.
std::int32_t CzorSystemGattServer::ServiceUp() {
    servicesUp_.fetch_add(1);
    return Register();
}

std::int32_t CzorSystemGattServer::ServiceDown() {
    servicesUp_.fetch_sub(1);
    return Register();
}

// Always unregisters first and ignores that result; it registers again only while at least one
// service is up. When a second service comes up, the count becomes 2 and the application is
// registered again with both services. When the last one goes down, the count becomes 0 and the
// call only unregisters, returning success.
std::int32_t CzorSystemGattServer::Register() {
    if (!radio_->HasBus()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    VONDREL_THREAD_CONTRACT(!Bus().OnBusThread(), "never the bus thread");
    // The stack reads the application's objects once, when it is registered: a change takes a
    // new registration.
    Bus().Call(
        adapter_, kManagerInterface, "UnregisterApplication",
        [this](sd_bus_message* call) { return sd_bus_message_append(call, "o", root_.c_str()); }, nullptr,
        CzorSystemRadio::kCallTimeout);
    if (servicesUp_.load() == 0) return ZOR_ERR_SUCCESS;
    return Bus().Call(
        adapter_, kManagerInterface, "RegisterApplication",
        [this](sd_bus_message* call) { return sd_bus_message_append(call, "oa{sv}", root_.c_str(), 0); }, nullptr,
        CzorSystemRadio::kCallTimeout);
}

int CzorSystemGattServer::Read(sd_bus_message* call, CzorSystemGattLocalCharacteristic* characteristic) {
    VONDREL_THREAD_CONTRACT(Bus().OnBusThread(), "bus thread only");
    // Only calls from the stack's service are served.
    if (!FromService(call)) return sd_bus_reply_method_errorf(call, "org.bluez.Error.NotAuthorized", "Not the stack");
    RequestOptions options;
    if (ReadOptions(call, options) < 0)
        return sd_bus_reply_method_errorf(call, "org.bluez.Error.InvalidArguments", "Malformed options");
    // A device path that yields no address gives no client record and the call fails.
    const RemoteClient* client = Appear(options.Device, options.Mtu);
    if (client == nullptr) return sd_bus_reply_method_errorf(call, "org.bluez.Error.Failed", "No device");
    // The call and the offset are handed to the read request; returning 1 without replying leaves
    // the answer to that request.
    PostRead(client->Address, client->Params, characteristic,
             std::make_unique<CzorSystemGattReadRequest>(*this, call, options.Offset));
    return 1;
}

int CzorSystemGattServer::Write(sd_bus_message* call, CzorSystemGattLocalCharacteristic* characteristic) {
    VONDREL_THREAD_CONTRACT(Bus().OnBusThread(), "bus thread only");
    if (!FromService(call)) return sd_bus_reply_method_errorf(call, "org.bluez.Error.NotAuthorized", "Not the stack");
    const void* bytes = nullptr;
    size_t size = 0;
    RequestOptions options;
    // The value array must be read before the options, following the "aya{sv}" argument order.
    if (sd_bus_message_read_array(call, 'y', &bytes, &size) < 0 || ReadOptions(call, options) < 0)
        return sd_bus_reply_method_errorf(call, "org.bluez.Error.InvalidArguments", "Malformed write");
    // The stack asks before it queues a prepared write; the value itself comes with the execution.
    if (options.PrepareAuthorize) return sd_bus_reply_method_return(call, "");
    // The client is looked up only after the prepare-authorize check, so a prepare request never
    // creates a client record.
    const RemoteClient* client = Appear(options.Device, options.Mtu);
    if (client == nullptr) return sd_bus_reply_method_errorf(call, "org.bluez.Error.Failed", "No device");
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    // The bytes point into the call message and are copied before the request is posted.
    std::vector<std::uint8_t> value(data, data + size);
    // Only a type of "command" counts as a write command; any other type, or no type, waits for
    // the owner's answer.
    const bool command = options.Type == "command";
    // A write command has no one waiting for the owner's answer.
    if (command) sd_bus_reply_method_return(call, "");
    // For a command, the request gets a null call because the reply has already been sent.
    PostWrite(client->Address, client->Params, characteristic,
              std::make_unique<CzorSystemGattWriteRequest>(*this, command ? nullptr : call, options.Offset,
                                                           std::move(value)));
    return 1;
}

// A change that matches the current state is ignored, so repeated StartNotify or StopNotify calls
// post nothing. Otherwise the characteristic's flag and notifying_ are updated before the clients
// are told.
void CzorSystemGattServer::NotifyingChanged(CzorSystemGattLocalCharacteristic* characteristic, bool notifying) {
    VONDREL_THREAD_CONTRACT(Bus().OnBusThread(), "bus thread only");
    const bool was = std::ranges::find(notifying_, characteristic) != notifying_.end();
    if (was == notifying) return;
    characteristic->SetNotifying(notifying);
    if (notifying) {
        notifying_.push_back(characteristic);
    } else {
        std::erase(notifying_, characteristic);
    }
    // The stack does not say who subscribed: every client it has brought so far is told.
    for (const auto& [path, client] : clients_)
        PostSubscription(notifying, client.Address, client.Params, characteristic);
}

// A known device gets its existing record back, and the MTU of later requests is not stored. A new
// device needs a nonzero address taken from its path. Its record keeps the MTU of its first
// request, and the owner first hears of the connection and then of every current subscription.
const CzorSystemGattServer::RemoteClient* CzorSystemGattServer::Appear(const std::string& device, std::uint16_t mtu) {
    const auto known = clients_.find(device);
    if (known != clients_.end()) return &known->second;
    const std::optional<std::uint64_t> address = AddressFromPath(device);
    if (!address || *address == 0) return nullptr;
    RemoteClient& client = clients_[device];
    client = {*address, {device, mtu}};
    PostClientConnected(client.Address, client.Params);
    // Already subscribed characteristics reach a client the stack brings later too.
    for (CzorSystemGattLocalCharacteristic* characteristic : notifying_)
        PostSubscription(true, client.Address, client.Params, characteristic);
    return &client;
}

void CzorSystemGattServer::Leave(const std::string& device) {
    const auto found = clients_.find(device);
    // A device path with no record is ignored.
    if (found == clients_.end()) return;
    PostClientDisconnected(found->second.Address);
    clients_.erase(found);
}

// Posts a disconnection for every client, then clears every characteristic's notifying flag
// without posting unsubscriptions.
void CzorSystemGattServer::LeaveAll() {
    for (const auto& [path, client] : clients_)
        PostClientDisconnected(client.Address);
    clients_.clear();
    for (CzorSystemGattLocalCharacteristic* characteristic : notifying_)
        characteristic->SetNotifying(false);
    notifying_.clear();
}

int CzorSystemGattServer::OnNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* server = static_cast<CzorSystemGattServer*>(self);
    const char* sender = sd_bus_message_get_sender(signal);
    // Only the bus daemon's signals are trusted here.
    if (sender == nullptr || std::string_view(sender) != kBusName) return 0;
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    // The stack's links went with its service; a new one knows nothing of the application.
    if (*oldOwner != '\0') {
        // The loss is counted before the clients are dropped, so MessageHandler can swallow the
        // unavailable message it causes.
        server->serviceLosses_.fetch_add(1);
        server->LeaveAll();
    }
    // A new owner gets the application only while some service is up; the registration is
    // asynchronous and its result is ignored.
    if (*newOwner == '\0' || server->servicesUp_.load() == 0) return 0;
    server->Bus().CallAsync(
        server->adapter_, kManagerInterface, "RegisterApplication",
        [server](sd_bus_message* call) { return sd_bus_message_append(call, "oa{sv}", server->root_.c_str(), 0); },
        [](std::int32_t, sd_bus_message*) {}, CzorSystemRadio::kCallTimeout);
    return 0;
}

int CzorSystemGattServer::OnDeviceChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* server = static_cast<CzorSystemGattServer*>(self);
    if (!server->FromService(signal)) return 0;
    const char* path = sd_bus_message_get_path(signal);
    // Devices without a client record are ignored.
    if (path == nullptr || !server->clients_.contains(std::string_view(path))) return 0;
    const char* interface = nullptr;
    BusProperties changed;
    if (sd_bus_message_read(signal, "s", &interface) < 0 || ReadProperties(signal, changed) < 0) return 0;
    // Only Connected becoming false ends a client; other property changes are ignored. The
    // interface name is not checked, because the match rule already limits arg0 to the device
    // interface.
    const bool* connected = FindBool(changed, "Connected");
    if (connected != nullptr && !*connected) server->Leave(path);
    return 0;
}

int CzorSystemGattServer::OnInterfacesRemoved(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* server = static_cast<CzorSystemGattServer*>(self);
    if (!server->FromService(signal)) return 0;
    const char* path = nullptr;
    if (sd_bus_message_read(signal, "o", &path) < 0) return 0;
    // Removal of any interface at a path ends that client; paths with no client record are ignored
    // by Leave.
    server->Leave(path);
    return 0;
}

}  // namespace zorBluetooth
