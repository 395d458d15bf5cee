/*
 * Drives the system Bluetooth stack over the system bus. InitApi starts a bus thread whose Attach
 * callback subscribes to the stack's object and name-ownership signals and then asks who owns the
 * service; every answer or signal is merged into objects_ and handed to Apply. Apply keeps
 * adapterPath_ on a known adapter, posts status and device-found messages, reports advertisements
 * to watchers and passes each change to the registered GATT client links. Queries read the cached
 * objects through AdapterPath and Device, while setters and scans call the adapter, blocking the
 * caller's thread. scanning_, watchers_ and matches_ are touched on the bus thread, or through Run
 * from other threads; adapterPath_ and links_ have locks of their own.
 */
#include "drivers/system/system_radio.h"

#include <algorithm>
#include <string_view>

#include "drivers/system/bluez_paths.h"
#include "drivers/system/discovery_filter.h"
#include "drivers/system/system_gatt_client_connection.h"
#include "drivers/system/system_gatt_server.h"
#include "drivers/system/system_le_advertiser_connection.h"
#include "drivers/system/system_le_beacon_watcher.h"
#include "drivers/system/system_result_codes.h"
#include "drivers/system/system_rfcomm_client_connection.h"
#include "drivers/system/system_rfcomm_server_connection.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/wii_remote_hid_client_connection.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_event.h"
#include "framework/common/waitable_sync_object.h"
#include "platform/stop_request.h"
#include "platform/thread_check.h"

namespace zorBluetooth {
namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kBusName = "org.freedesktop.DBus";
// The kernel answers from what it already holds; the caller's thread waits, not the bus thread.
constexpr std::chrono::milliseconds kControllerInfoTimeout{300};

// Appends path as an object-path argument and returns sd-bus's result, which is negative on
// failure, so a call builder can pass it straight back.
int AppendPath(sd_bus_message* call, const std::string& path) {
    return sd_bus_message_append(call, "o", path.c_str());
}

// Zero stands for no address: a missing Address property and text that ParseAddress rejects both
// give 0, which Apply treats as unknown.
std::uint64_t AddressOf(const BusProperties& properties) {
    const std::string* text = FindText(properties, "Address");
    return text != nullptr ? ParseAddress(*text).value_or(0) : 0;
}

}  // namespace

CzorSystemRadio::CzorSystemRadio(CzorBluetoothManager* manager) : CzorBluetoothRadio(manager) {}

// Tears the bus down through UninitApi, which returns at once when InitApi never got a bus or the
// teardown already ran.
CzorSystemRadio::~CzorSystemRadio() {
    UninitApi();
}

std::int32_t CzorSystemRadio::InitApi() {
    // Reset first, so that a restart waits for its own first answer and not for one left over from
    // an earlier session.
    loaded_.Reset();
    bus_ = std::make_unique<CzorSystemBus>();
    // If the bus cannot start, bus_ is dropped so that IsAvailableDriver and UninitApi see no bus.
    if (bus_->Start([this](sd_bus*) { Attach(); }, [this] { BusLost(); }) != ZOR_ERR_SUCCESS) {
        bus_.reset();
        return ZOR_ERR_API_NOT_LOADED;
    }
    // The first answer about the stack's objects, or the service's absence, tells whether an
    // adapter is there; a stop request does not wait for it.
    zorSync::CzorManualResetEvent stop(platform::StopRequest());
    zorSync::CzorWaitableSyncObject* const ends[] = {&loaded_, &stop};
    // The wait ends at whichever comes first: loaded_, a stop request, or twice kCallTimeout.
    // Success is returned in every case, so a missing adapter shows afterwards as
    // IsAvailableDriver being false.
    zorSync::WaitForAny(2, ends, static_cast<std::uint32_t>((kCallTimeout * 2).count()));
    return ZOR_ERR_SUCCESS;
}

void CzorSystemRadio::UninitApi() {
    if (!bus_) return;
    // Done on the bus thread, where every other use of the agent, the scan state and the match
    // slots happens; a running scan ends with LE_DISCOVERY_ABORTED posted.
    bus_->Run([this](sd_bus*) {
        if (agent_) agent_->Stop();
        if (scanning_) FinishScan(ZOR_ERR_LE_DISCOVERY_ABORTED);
        for (sd_bus_slot* slot : matches_)
            sd_bus_slot_unref(slot);
        matches_.clear();
    });
    // The agent and the bus object are freed only after the bus is stopped; adapterPath_ is
    // cleared last, under its lock, because AdapterPath may be read from other threads.
    bus_->Stop();
    agent_.reset();
    bus_.reset();
    std::lock_guard hold(adapterLock_);
    adapterPath_.clear();
}

// Called by the bus on its own thread once the connection is up.
void CzorSystemRadio::Attach() {
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    const std::string service = std::string("sender='") + CzorSystemBus::kService + "',";
    // Each rule pairs a match string with a static handler that receives this radio as its user
    // data. The first rule follows ownership of the service name as announced by the bus; the
    // others accept only what the service sends.
    const std::pair<std::string, sd_bus_message_handler_t> rules[] = {
        {"type='signal',sender='" + std::string(kBusName) + "',interface='" + kBusName +
             "',member='NameOwnerChanged',arg0='" + CzorSystemBus::kService + "'",
         &CzorSystemRadio::OnNameOwnerChanged},
        {"type='signal'," + service + "interface='" + kObjectManager + "',member='InterfacesAdded'",
         &CzorSystemRadio::OnInterfacesAdded},
        {"type='signal'," + service + "interface='" + kObjectManager + "',member='InterfacesRemoved'",
         &CzorSystemRadio::OnInterfacesRemoved},
        // Only the adapter's and the devices' properties: characteristic values come by the
        // narrower rules of their subscriptions.
        {"type='signal'," + service + "interface='" + kPropertiesInterface + "',member='PropertiesChanged',arg0='" +
             kAdapterInterface + "'",
         &CzorSystemRadio::OnPropertiesChanged},
        {"type='signal'," + service + "interface='" + kPropertiesInterface + "',member='PropertiesChanged',arg0='" +
             kDeviceInterface + "'",
         &CzorSystemRadio::OnPropertiesChanged},
    };
    // A rule that fails to add is skipped; only the slots obtained are kept, so that UninitApi and
    // BusLost can release them.
    for (const auto& [rule, handler] : rules) {
        if (sd_bus_slot* slot = bus_->AddMatch(rule, handler, this)) matches_.push_back(slot);
    }
    // The agent learns that the bus is back before the service owner is known; registering with
    // the service happens later, in ServiceArrived.
    if (agent_) agent_->BusBack();
    // Asked once the owner's changes are watched, so that no change falls between the two.
    if (sd_bus_call_method_async(bus_->Bus(), nullptr, kBusName, "/org/freedesktop/DBus", kBusName, "GetNameOwner",
                                 &CzorSystemRadio::OnServiceOwner, this, "s", CzorSystemBus::kService) < 0)
        loaded_.Set();
}

// Match rules name the service by its well-known name, but a message's sender is the unique name
// of the connection that sent it. Comparing with service_ drops messages from anyone else, and
// drops all messages while no owner is known (service_ empty).
bool CzorSystemRadio::FromService(sd_bus_message* message) const {
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    const char* sender = sd_bus_message_get_sender(message);
    return sender != nullptr && !service_.empty() && service_ == sender;
}

void CzorSystemRadio::ServiceArrived(const std::string& owner) {
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    // The same owner can be reported twice, by GetNameOwner and by NameOwnerChanged, and the
    // second report causes no reload.
    if (owner == service_) return;
    service_ = owner;
    LoadObjects();
    // The new service knows nothing of the agent the old one had.
    if (agent_) agent_->Register();
}

void CzorSystemRadio::LoadObjects() {
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    // Asks for the whole object tree without blocking the bus thread; merging the reply yields one
    // change per object, which Apply acts on just as it would for signals.
    bus_->CallAsync(
        "/", kObjectManager, "GetManagedObjects", nullptr,
        [this](std::int32_t code, sd_bus_message* reply) {
            if (code == ZOR_ERR_SUCCESS) {
                CzorBluezObjects::Changes changes;
                objects_.MergeManaged(reply, changes);
                Apply(changes);
                // A scan or watcher that was running before the service came back gets its
                // discovery session re-created on the new owner.
                if (scanning_ || !watchers_.empty()) ResumeScan();
            }
            // Set whether or not the call succeeded, so that InitApi's wait also ends on a failed
            // load.
            loaded_.Set();
        },
        kCallTimeout);
}

// Reply handler for the GetNameOwner call sent by Attach; it always returns 0.
int CzorSystemRadio::OnServiceOwner(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto* radio = static_cast<CzorSystemRadio*>(self);
    const char* owner = nullptr;
    // An error: no one owns the name yet.
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "s", &owner) < 0) {
        radio->loaded_.Set();
        return 0;
    }
    // loaded_ is left for LoadObjects to set, so InitApi keeps waiting until the objects have been
    // read.
    radio->ServiceArrived(owner);
    return 0;
}

int CzorSystemRadio::OnInterfacesAdded(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* radio = static_cast<CzorSystemRadio*>(self);
    // Ignored unless it comes from the current owner; objects_ reports which interfaces appeared,
    // and Apply acts on them.
    if (!radio->FromService(signal)) return 0;
    CzorBluezObjects::Changes changes;
    radio->objects_.InterfacesAdded(signal, changes);
    radio->Apply(changes);
    return 0;
}

int CzorSystemRadio::OnInterfacesRemoved(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* radio = static_cast<CzorSystemRadio*>(self);
    // Same path as for added interfaces: objects_ turns the removals into changes for Apply.
    if (!radio->FromService(signal)) return 0;
    CzorBluezObjects::Changes changes;
    radio->objects_.InterfacesRemoved(signal, changes);
    radio->Apply(changes);
    return 0;
}

int CzorSystemRadio::OnPropertiesChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* radio = static_cast<CzorSystemRadio*>(self);
    // Only adapter and device properties reach this handler, because of the arg0 rules set in
    // Attach.
    if (!radio->FromService(signal)) return 0;
    CzorBluezObjects::Changes changes;
    radio->objects_.PropertiesChanged(signal, changes);
    radio->Apply(changes);
    return 0;
}

int CzorSystemRadio::OnNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* radio = static_cast<CzorSystemRadio*>(self);
    // The bus itself sends these; anyone else may only send one to us directly.
    const char* sender = sd_bus_message_get_sender(signal);
    if (sender == nullptr || std::string_view(sender) != kBusName) return 0;
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    // A signal that cannot be read as three strings is ignored.
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    if (std::string_view(name) != CzorSystemBus::kService) return 0;
    // An empty old owner means the name was newly taken, and an empty new owner means it was
    // released. A handover carries both, so the old owner's objects are dropped before the new
    // owner's are loaded.
    if (*oldOwner != '\0') radio->ServiceGone();
    if (*newOwner != '\0') radio->ServiceArrived(newOwner);
    return 0;
}

void CzorSystemRadio::BusLost() {
    // Called by the bus on its own thread when the connection drops.
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    // They belong to the connection that is gone.
    for (sd_bus_slot* slot : matches_)
        sd_bus_slot_unref(slot);
    matches_.clear();
    if (agent_) agent_->BusLost();
    {
        // Told first, so that each link ends for this reason rather than as lost by its device.
        std::lock_guard hold(linksLock_);
        // One message serves every link: the reference created here is released once after
        // posting, as Post does for the radio's own messages.
        auto* message = new CzorBluetoothRadioUnavailableMessage(ApiSystemStack, ZOR_ERR_RADIO_NOT_AVAILABLE);
        for (CzorSystemGattClientConnection* link : links_)
            link->Receiver().Post(message);
        message->Release();
    }
    // Clearing the objects turns each of them into a removal, which links and status listeners
    // then receive through Apply.
    ServiceGone();
}

// Shared by a lost bus and a departing service. Clearing service_ makes FromService reject later
// signals, and clearing objects_ produces a removal for every object, which Apply passes on like
// any other change.
void CzorSystemRadio::ServiceGone() {
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    service_.clear();
    if (agent_) agent_->ServiceGone();
    CzorBluezObjects::Changes changes;
    objects_.Clear(changes);
    Apply(changes);
}

// Handles one batch in order: it picks the adapter and posts a status message, reports found
// devices while scanning, reports advertisements to watchers, and then hands the batch to each
// link.
void CzorSystemRadio::Apply(const CzorBluezObjects::Changes& changes) {
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    if (changes.empty()) return;
    bool status = false;
    {
        std::lock_guard hold(adapterLock_);
        for (const zorBluezChange& change : changes) {
            // Any adapter change, even a property update, calls for a status message. Removal of
            // the current adapter empties adapterPath_ so that a replacement can be chosen.
            if (change.Interface != kAdapterInterface) continue;
            status = true;
            if (change.What == zorBluezChange::Removed && change.Path == adapterPath_) adapterPath_.clear();
        }
        // Example: with adapters A and B known and A removed, the path empties and the first entry
        // objects_.List returns, here B, takes its place. With none left it stays empty and
        // IsAvailableDriver becomes false.
        if (status && adapterPath_.empty()) {
            const auto adapters = objects_.List(kAdapterInterface);
            if (!adapters.empty()) adapterPath_ = adapters.front().first;
        }
    }
    // Posted outside adapterLock_, and only once per batch however many adapter changes the batch
    // holds.
    if (status) Post(new CzorBluetoothStatusChangedMessage(ApiSystemStack));

    if (scanning_) {
        const std::string adapter = AdapterPath();
        for (const zorBluezChange& change : changes) {
            // Only devices added or updated under the current adapter count; removals and other
            // adapters' devices are not part of this scan.
            if (change.Interface != kDeviceInterface || change.What == zorBluezChange::Removed) continue;
            if (!IsUnder(change.Path, adapter)) continue;
            // Heard now, so that its signal strength is there to read when the owner asks.
            if (!change.Properties.contains("RSSI")) continue;
            std::uint64_t address = AddressOf(change.Properties);
            // An update may carry RSSI without Address, and the address is then taken from the
            // cached device; if it is still 0, no message is posted.
            if (address == 0) {
                if (const auto device = objects_.Get(change.Path, kDeviceInterface)) address = AddressOf(*device);
            }
            if (address != 0) Post(new CzorBluetoothDeviceFoundMessage(ApiSystemStack, address));
        }
    }

    if (!watchers_.empty()) ReportAdvertisements(changes);

    // Every change goes to each link, other interfaces' changes included. linksLock_ keeps AddLink
    // and RemoveLink on other threads from altering the list during the loop.
    std::lock_guard hold(linksLock_);
    for (CzorSystemGattClientConnection* link : links_)
        link->ObjectsChanged(changes);
}

// Takes over the caller's reference from new: the message is posted to the radio's receiver and
// released here.
void CzorSystemRadio::Post(zorCommon::CzorMessage* message) {
    Receiver().Post(message);
    message->Release();
}

// Returned as a copy taken under the lock, because Apply on the bus thread may replace the path
// while another thread reads it.
std::string CzorSystemRadio::AdapterPath() const {
    std::lock_guard hold(adapterLock_);
    return adapterPath_;
}

// links_ holds raw pointers, so a link must call RemoveLink before it is destroyed.
void CzorSystemRadio::AddLink(CzorSystemGattClientConnection* link) {
    std::lock_guard hold(linksLock_);
    links_.push_back(link);
}

void CzorSystemRadio::RemoveLink(CzorSystemGattClientConnection* link) {
    std::lock_guard hold(linksLock_);
    std::erase(links_, link);
}

// Empty when no adapter is chosen; otherwise the cached properties of the adapter, which
// objects_.Get may also find empty.
std::optional<BusProperties> CzorSystemRadio::Adapter() const {
    const std::string path = AdapterPath();
    if (path.empty()) return std::nullopt;
    return objects_.Get(path, kAdapterInterface);
}

// Looks the device up under the path DevicePath builds from the current adapter and address, so
// devices under other adapters are not found.
std::optional<BusProperties> CzorSystemRadio::Device(std::uint64_t address) const {
    const std::string adapter = AdapterPath();
    if (adapter.empty()) return std::nullopt;
    return objects_.Get(DevicePath(adapter, address), kDeviceInterface);
}

// Available means there is a bus and a chosen adapter; whether the adapter is powered is a
// separate question, answered by GetStatus2.
bool CzorSystemRadio::IsAvailableDriver() {
    return bus_ != nullptr && !AdapterPath().empty();
}

// A missing adapter and a missing Powered property both read as off.
bool CzorSystemRadio::GetStatus2() {
    const auto adapter = Adapter();
    const bool* powered = adapter ? FindBool(*adapter, "Powered") : nullptr;
    return powered != nullptr && *powered;
}

bool CzorSystemRadio::IsLeCapableDriver() {
    const auto adapter = Adapter();
    if (!adapter) return false;
    const std::vector<std::string>* roles = FindTexts(*adapter, "Roles");
    // An adapter that lists no Roles is taken as LE-capable; one that lists them must include
    // central.
    return roles == nullptr || std::ranges::find(*roles, "central") != roles->end();
}

std::int32_t CzorSystemRadio::GetAddress(std::uint64_t& address) {
    const auto adapter = Adapter();
    // With an adapter present, success is returned even when its Address is missing or cannot be
    // parsed, and address is then 0.
    address = adapter ? AddressOf(*adapter) : 0;
    return adapter ? ZOR_ERR_SUCCESS : ZOR_ERR_RADIO_NOT_AVAILABLE;
}

std::optional<zorControllerInfo> CzorSystemRadio::ControllerInfo() const {
    // An empty path, or a path ControllerIndex cannot map to a kernel index, gives no info. The
    // read blocks the calling thread for up to kControllerInfoTimeout.
    const std::optional<std::uint16_t> index = ControllerIndex(AdapterPath());
    return index ? ReadControllerInfo(*index, kControllerInfoTimeout) : std::nullopt;
}

std::int32_t CzorSystemRadio::GetHciVersion(std::uint8_t& version, std::uint16_t& revision) {
    const std::optional<zorControllerInfo> info = ControllerInfo();
    version = info ? info->HciVersion : 0;
    // This info has no revision, so revision is always 0; NOT_SUPPORTED means the controller could
    // not be read.
    revision = 0;
    return info ? ZOR_ERR_SUCCESS : ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorSystemRadio::GetManufacturer(std::uint16_t& manufacturer) {
    const std::optional<zorControllerInfo> info = ControllerInfo();
    manufacturer = info ? info->Manufacturer : 0;
    return info ? ZOR_ERR_SUCCESS : ZOR_ERR_NOT_SUPPORTED;
}

std::int32_t CzorSystemRadio::GetCod(std::uint32_t& cod) {
    const auto adapter = Adapter();
    const std::int64_t* value = adapter ? FindInt(*adapter, "Class") : nullptr;
    // Class is cached as a signed 64-bit value and truncated to 32 bits; an adapter without it
    // gives 0 with success.
    cod = value != nullptr ? static_cast<std::uint32_t>(*value) : 0;
    return adapter ? ZOR_ERR_SUCCESS : ZOR_ERR_RADIO_NOT_AVAILABLE;
}

std::int32_t CzorSystemRadio::GetName(std::string& name) {
    const auto adapter = Adapter();
    const std::string* alias = adapter ? FindText(*adapter, "Alias") : nullptr;
    // Alias is the name the adapter presents, and SetName writes the same property.
    name = alias != nullptr ? *alias : std::string();
    return adapter ? ZOR_ERR_SUCCESS : ZOR_ERR_RADIO_NOT_AVAILABLE;
}

std::int32_t CzorSystemRadio::GetDiscoverable(bool& discoverable) {
    const auto adapter = Adapter();
    const bool* value = adapter ? FindBool(*adapter, "Discoverable") : nullptr;
    discoverable = value != nullptr && *value;
    return adapter ? ZOR_ERR_SUCCESS : ZOR_ERR_RADIO_NOT_AVAILABLE;
}

// The stack makes a powered adapter connectable and offers no switch of its own for it.
std::int32_t CzorSystemRadio::GetConnectable(bool& connectable) {
    connectable = GetStatus2();
    return Adapter() ? ZOR_ERR_SUCCESS : ZOR_ERR_RADIO_NOT_AVAILABLE;
}

// Only a request that matches the current state succeeds. Asking for connectable on a powered
// adapter, or for not connectable on an unpowered one, gives SUCCESS; any other request gives
// NOT_SUPPORTED.
std::int32_t CzorSystemRadio::SetConnectable(bool connectable) {
    bool current = false;
    if (const std::int32_t result = GetConnectable(current); result != ZOR_ERR_SUCCESS) return result;
    return current == connectable ? ZOR_ERR_SUCCESS : ZOR_ERR_NOT_SUPPORTED;
}

// Sets one adapter property through Properties.Set. The builder writes the interface and the name,
// then value appends the variant, and the first negative sd-bus result ends the build. The caller
// blocks for up to kCallTimeout.
std::int32_t CzorSystemRadio::SetAdapterProperty(const char* name, const std::function<int(sd_bus_message*)>& value) {
    const std::string path = AdapterPath();
    if (path.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    return bus_->Call(
        path, kPropertiesInterface, "Set",
        [&](sd_bus_message* call) {
            const int r = sd_bus_message_append(call, "ss", kAdapterInterface, name);
            return r < 0 ? r : value(call);
        },
        nullptr, kCallTimeout);
}

std::int32_t CzorSystemRadio::SetDiscoverable(bool discoverable) {
    // Discoverable until switched off, as the other stacks are.
    std::int32_t result = SetAdapterProperty(
        "DiscoverableTimeout", [](sd_bus_message* call) { return sd_bus_message_append(call, "v", "u", 0u); });
    // Discoverable is switched only after the timeout has been zeroed; if zeroing fails, the
    // switch is not attempted.
    if (result == ZOR_ERR_SUCCESS) {
        result = SetAdapterProperty("Discoverable", [discoverable](sd_bus_message* call) {
            return sd_bus_message_append(call, "v", "b", static_cast<int>(discoverable));
        });
    }
    // A missing adapter passes through unchanged; any other failure becomes DISCOVERABLE_FAILED.
    return result == ZOR_ERR_SUCCESS || result == ZOR_ERR_RADIO_NOT_AVAILABLE ? result : ZOR_ERR_DISCOVERABLE_FAILED;
}

std::int32_t CzorSystemRadio::SetName(const std::string& name) {
    return SetAdapterProperty(
        "Alias", [&name](sd_bus_message* call) { return sd_bus_message_append(call, "v", "s", name.c_str()); });
}

std::int32_t CzorSystemRadio::TurnOn() {
    const std::int32_t result =
        SetAdapterProperty("Powered", [](sd_bus_message* call) { return sd_bus_message_append(call, "v", "b", 1); });
    // Two failure codes from the Set call become radio-switch codes: an in-progress result maps to
    // SWITCH_BUSY and a general failure to SWITCH_FAILED. Other codes pass through.
    if (result == ZOR_ERR_ATT_PROCEDURE_IN_PROGRESS) return ZOR_ERR_RADIO_SWITCH_BUSY;
    if (result == ZOR_ERR_GENERAL_FAILURE) return ZOR_ERR_RADIO_SWITCH_FAILED;
    return result;
}

std::int32_t CzorSystemRadio::TurnOff() {
    const std::int32_t result =
        SetAdapterProperty("Powered", [](sd_bus_message* call) { return sd_bus_message_append(call, "v", "b", 0); });
    // Same mapping as TurnOn.
    if (result == ZOR_ERR_ATT_PROCEDURE_IN_PROGRESS) return ZOR_ERR_RADIO_SWITCH_BUSY;
    if (result == ZOR_ERR_GENERAL_FAILURE) return ZOR_ERR_RADIO_SWITCH_FAILED;
    return result;
}

std::int32_t CzorSystemRadio::DiscoverClassic(std::uint8_t timeoutSeconds) {
    // Classic discovery is capped at 60 seconds, so a request for 61 gives TIMEOUT_TOO_LONG; LE
    // discovery accepts any uint8 timeout.
    if (timeoutSeconds > 60) return ZOR_ERR_DISCOVERY_TIMEOUT_TOO_LONG;
    return StartScan("bredr", timeoutSeconds);
}

std::int32_t CzorSystemRadio::DiscoverLe(std::uint8_t timeoutSeconds) {
    return StartScan("le", timeoutSeconds);
}

// Runs on the caller's thread. It reads the scan state through Run, configures and starts the
// session with blocking calls, and then records the scan and its timer on the bus thread.
std::int32_t CzorSystemRadio::StartScan(const char* transport, std::uint8_t timeoutSeconds) {
    const std::string path = AdapterPath();
    if (path.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    bool running = false;
    bool watching = false;
    bus_->Run([&](sd_bus*) {
        running = scanning_;
        watching = !watchers_.empty();
    });
    // Only one scan runs at a time; a second request while scanning_ is set is refused without
    // contacting the stack.
    if (running) return ZOR_ERR_DISCOVERY_RUNNING;
    // The filter covers both this scan's transport and what the watchers need, because both share
    // the one session.
    const zorDiscoveryFilter filter = SessionFilter(transport, watching);
    std::int32_t result = bus_->Call(
        path, kAdapterInterface, "SetDiscoveryFilter",
        [&filter](sd_bus_message* call) { return AppendDiscoveryFilter(call, filter); }, nullptr, kCallTimeout);
    // A watcher's session runs already: the discovery joins it.
    if (result == ZOR_ERR_SUCCESS && !watching) {
        result = bus_->Call(path, kAdapterInterface, "StartDiscovery", nullptr, nullptr, kCallTimeout);
    }
    // After a failed filter or start, scanning_ stays false and no timer is set.
    if (result != ZOR_ERR_SUCCESS) return result;
    const bool reportPaired = ReportPaired();
    bus_->Run([&](sd_bus*) {
        scanning_ = true;
        scanTransport_ = transport;
        // The timer fires on the bus thread, and scanTimer_ is zeroed first so that FinishScan
        // does not try to cancel the timer that is already running.
        scanTimer_ = bus_->AddTimer(std::chrono::seconds(timeoutSeconds), [this] {
            scanTimer_ = 0;
            FinishScan(ZOR_ERR_SUCCESS);
        });
        // Devices the stack already knows are in range when it hears them again; paired ones only
        // when asked.
        for (const auto& [device, properties] : objects_.List(kDeviceInterface, path)) {
            const bool* paired = FindBool(properties, "Paired");
            // Example: a paired device without RSSI is reported only when ReportPaired is true,
            // while a device with RSSI is reported whether paired or not.
            const bool report = (reportPaired && paired != nullptr && *paired) || properties.contains("RSSI");
            if (report) Post(new CzorBluetoothDeviceFoundMessage(ApiSystemStack, AddressOf(properties)));
        }
    });
    return ZOR_ERR_SUCCESS;
}

// A new service owner has no session, so the filter and the start are sent again. With no scan
// running, the transport is empty and only the watchers shape the filter; replies are ignored.
void CzorSystemRadio::ResumeScan() {
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    const std::string path = AdapterPath();
    if (path.empty()) return;
    const zorDiscoveryFilter filter = SessionFilter(scanning_ ? scanTransport_ : "", !watchers_.empty());
    bus_->CallAsync(
        path, kAdapterInterface, "SetDiscoveryFilter",
        [filter](sd_bus_message* call) { return AppendDiscoveryFilter(call, filter); },
        [](std::int32_t, sd_bus_message*) {}, kCallTimeout);
    bus_->CallAsync(
        path, kAdapterInterface, "StartDiscovery", nullptr, [](std::int32_t, sd_bus_message*) {}, kCallTimeout);
}

void CzorSystemRadio::FinishScan(std::int32_t result) {
    VONDREL_THREAD_CONTRACT(bus_->OnBusThread(), "bus thread only");
    // Returns at once when no scan is running, so the timer, TerminateDiscovery and UninitApi can
    // all call it safely in any order.
    if (!scanning_) return;
    scanning_ = false;
    // Set only when the scan ends early; it is already zero when the timer itself led here.
    if (scanTimer_ != 0) bus_->CancelTimer(scanTimer_);
    scanTimer_ = 0;
    const std::string path = AdapterPath();
    // Without watchers the session is stopped; with watchers it goes on under a filter for them
    // alone. With no adapter nothing is sent, but completion is still posted.
    if (!path.empty() && watchers_.empty()) {
        bus_->CallAsync(
            path, kAdapterInterface, "StopDiscovery", nullptr, [](std::int32_t, sd_bus_message*) {}, kCallTimeout);
    } else if (!path.empty()) {
        // The watchers keep the session, as they asked for it.
        const zorDiscoveryFilter filter = SessionFilter("", true);
        bus_->CallAsync(
            path, kAdapterInterface, "SetDiscoveryFilter",
            [filter](sd_bus_message* call) { return AppendDiscoveryFilter(call, filter); },
            [](std::int32_t, sd_bus_message*) {}, kCallTimeout);
    }
    // The completion carries the reason: success when the timer ran out, LE_DISCOVERY_ABORTED when
    // the scan was terminated or torn down.
    Post(new CzorBluetoothDiscoveringCompletedMessage(ApiSystemStack, result));
}

std::int32_t CzorSystemRadio::TerminateDiscovery() {
    // Blocks until the bus thread has ended any scan, and returns success even when there is no
    // bus or no scan.
    if (bus_) bus_->Run([this](sd_bus*) { FinishScan(ZOR_ERR_LE_DISCOVERY_ABORTED); });
    return ZOR_ERR_SUCCESS;
}

// Polls the cache every 50 ms until the device appears, limit passes or terminate is signalled;
// terminate also cuts short the blocking calls made here.
bool CzorSystemRadio::FindDevice(std::uint64_t address, std::chrono::milliseconds limit,
                                 zorSync::CzorManualResetEvent& terminate) {
    VONDREL_THREAD_CONTRACT(!bus_->OnBusThread(), "not the bus thread, which the scan needs");
    if (Device(address)) return true;
    const std::string path = AdapterPath();
    if (path.empty()) return false;
    // A scan of our own beside any other: the stack counts discovery sessions per client.
    bool watching = false;
    bus_->Run([&](sd_bus*) { watching = !watchers_.empty(); });
    const zorDiscoveryFilter filter = SessionFilter("le", watching);
    bus_->Call(
        path, kAdapterInterface, "SetDiscoveryFilter",
        [&filter](sd_bus_message* call) { return AppendDiscoveryFilter(call, filter); }, nullptr, kCallTimeout,
        &terminate);
    // Only the start result is kept, because it alone decides whether a stop is owed afterwards.
    const std::int32_t start =
        bus_->Call(path, kAdapterInterface, "StartDiscovery", nullptr, nullptr, kCallTimeout, &terminate);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool found = false;
    // The lookup comes before the deadline check, so even a zero limit gets one look after the
    // start.
    while (!(found = Device(address).has_value()) && std::chrono::steady_clock::now() < deadline) {
        if (terminate.Wait(50) == zorSync::kWaitSignalled) break;
    }
    bool keep = false;
    // Read after the wait, because a scan or watcher that began meanwhile also needs the session
    // to stay open.
    bus_->Run([&](sd_bus*) { keep = scanning_ || !watchers_.empty(); });
    // A start given up on may still take effect.
    const bool started = start == ZOR_ERR_SUCCESS || start == ZOR_ERR_LOCAL_HOST_TERMINATED;
    // Example: a start abandoned on terminate, which gives LOCAL_HOST_TERMINATED, with no scan and
    // no watchers still gets a stop.
    if (started && !keep)
        bus_->Call(path, kAdapterInterface, "StopDiscovery", nullptr, nullptr, kCallTimeout, &terminate);
    return found;
}

// Appends to addresses without clearing it first.
std::int32_t CzorSystemRadio::EnumPairedDevicesDriver(std::vector<std::uint64_t>& addresses) {
    const std::string adapter = AdapterPath();
    if (adapter.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    for (const auto& [path, properties] : objects_.List(kDeviceInterface, adapter)) {
        const bool* paired = FindBool(properties, "Paired");
        if (paired != nullptr && *paired) addresses.push_back(AddressOf(properties));
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRadio::EnumConnectedDevices(std::vector<std::uint64_t>& addresses) {
    // Cleared first, so the list holds only the devices connected under the current adapter.
    addresses.clear();
    const std::string adapter = AdapterPath();
    if (adapter.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    for (const auto& [path, properties] : objects_.List(kDeviceInterface, adapter)) {
        const bool* connected = FindBool(properties, "Connected");
        if (connected != nullptr && *connected) addresses.push_back(AddressOf(properties));
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRadio::RemoteDisconnect(std::uint64_t address) {
    const std::string adapter = AdapterPath();
    if (adapter.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    // Disconnect is sent only for a device the cache knows under the current adapter.
    if (!Device(address)) return ZOR_ERR_REMOTE_DEVICE_UNKNOWN;
    return bus_->Call(DevicePath(adapter, address), kDeviceInterface, "Disconnect", nullptr, nullptr, kCallTimeout);
}

std::int32_t CzorSystemRadio::GetRemoteAddressType(std::uint64_t address, std::int32_t& type) {
    // type stays AddressOther unless AddressType reads public or random; a missing device or
    // property gives ADDRESS_TYPE_UNKNOWN.
    type = AddressOther;
    const auto device = Device(address);
    const std::string* kind = device ? FindText(*device, "AddressType") : nullptr;
    if (kind == nullptr) return ZOR_ERR_REMOTE_ADDRESS_TYPE_UNKNOWN;
    type = *kind == "public" ? AddressPublic : *kind == "random" ? AddressRandom : AddressOther;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRadio::GetRemoteCod(std::uint64_t address, std::uint32_t& cod) {
    cod = 0;
    const auto device = Device(address);
    const std::int64_t* value = device ? FindInt(*device, "Class") : nullptr;
    // A device without Class, and also an unknown device, gives INVALID_ARGUMENT with cod 0.
    if (value == nullptr) return ZOR_ERR_INVALID_ARGUMENT;
    cod = static_cast<std::uint32_t>(*value);
    return ZOR_ERR_SUCCESS;
}

// The stack names a classic device by its class; an LE-only one has none, a random address
// is LE's alone.
std::int32_t CzorSystemRadio::GetRemoteDeviceTypeDriver(std::uint64_t address, std::int32_t& type) {
    type = DeviceUnknown;
    const auto device = Device(address);
    if (!device) return ZOR_ERR_REMOTE_DEVICE_UNKNOWN;
    const std::string* kind = FindText(*device, "AddressType");
    // Example: Class present with a public or absent AddressType gives DeviceClassic; Class with a
    // random address, or no Class at all, gives DeviceLowEnergy.
    const bool classic = device->contains("Class") && (kind == nullptr || *kind == "public");
    type = classic ? DeviceClassic : DeviceLowEnergy;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRadio::GetRemoteNameDriver(std::uint64_t address, std::string& name) {
    name.clear();
    const auto device = Device(address);
    if (!device) return ZOR_ERR_REMOTE_DEVICE_UNKNOWN;
    // Name is what the device calls itself; Alias would fall back to the address.
    const std::string* text = FindText(*device, "Name");
    if (text == nullptr) return ZOR_ERR_REMOTE_NAME_UNREADABLE;
    name = *text;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRadio::GetRemotePairedDriver(std::uint64_t address, bool& paired) {
    const auto device = Device(address);
    const bool* value = device ? FindBool(*device, "Paired") : nullptr;
    // An unknown device reads as unpaired, with success.
    paired = value != nullptr && *value;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRadio::GetRemoteConnectedStatusDriver(std::uint64_t address, bool& connected) {
    const auto device = Device(address);
    const bool* value = device ? FindBool(*device, "Connected") : nullptr;
    connected = value != nullptr && *value;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRadio::GetRemoteRssiDriver(std::uint64_t address, std::int8_t& rssi) {
    rssi = 0;
    const auto device = Device(address);
    if (!device) return ZOR_ERR_REMOTE_DEVICE_UNKNOWN;
    const std::int64_t* value = FindInt(*device, "RSSI");
    // A known device that carries no RSSI gives NOT_SUPPORTED, with rssi left at 0.
    if (value == nullptr) return ZOR_ERR_NOT_SUPPORTED;
    rssi = static_cast<std::int8_t>(*value);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemRadio::RemoteUnpairDriver(std::uint64_t address, std::int32_t) {
    const std::string adapter = AdapterPath();
    if (adapter.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    if (!Device(address)) return ZOR_ERR_REMOTE_DEVICE_UNKNOWN;
    const std::string device = DevicePath(adapter, address);
    // The device is removed through the adapter's RemoveDevice, which takes the device's object
    // path; the second parameter is not used.
    return bus_->Call(
        adapter, kAdapterInterface, "RemoveDevice", [&](sd_bus_message* call) { return AppendPath(call, device); },
        nullptr, kCallTimeout);
}

std::int32_t CzorSystemRadio::CreateConnectionDriver(
    std::int32_t kind, std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) {
    if (kind == ConnRfCommClient) {
        connection = std::make_unique<CzorSystemRfCommClientConnection>(this);
        return ZOR_ERR_SUCCESS;
    }
    if (kind == ConnRfCommServer) {
        connection = std::make_unique<CzorSystemRfCommServerConnection>(this);
        return ZOR_ERR_SUCCESS;
    }
    if (kind == ConnWiiRemote) {
        connection = std::make_unique<CzorWiiRemoteHidClientConnection>(this);
        return ZOR_ERR_SUCCESS;
    }
    if (kind == ConnGattServer) {
        connection = std::make_unique<CzorSystemGattServer>(this);
        return ZOR_ERR_SUCCESS;
    }
    if (kind == ConnLeBeaconWatcher) {
        connection = std::make_unique<CzorSystemLeBeaconWatcher>(this);
        return ZOR_ERR_SUCCESS;
    }
    if (kind == ConnLeAdvertiser) {
        connection = std::make_unique<CzorSystemLeAdvertiserConnection>(this);
        return ZOR_ERR_SUCCESS;
    }
    // Each listed kind is built with this radio; a kind not listed gives NOT_SUPPORTED, and
    // whatever remains is the GATT client.
    if (kind != ConnGattClient) return ZOR_ERR_NOT_SUPPORTED;
    connection = std::make_unique<CzorSystemGattClientConnection>(this);
    return ZOR_ERR_SUCCESS;
}

}  // namespace zorBluetooth
