// A stand-in for the BlueSoleil SDK's first library: scripted answers, events from threads of
// its own, failures on demand and a record of the calls made.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drivers/bluesoleil/bluesoleil_sdk.h"
#include "tests/bluesoleil/fake/fake_bssdk_control.h"

extern "C" {
// Declares each entry point listed by BTSDK_ENTRY_POINTS and each control in FAKE_BSSDK_CONTROLS
// with C linkage and default visibility, so the definitions below are exported under their plain
// names.
#define FAKE_DECLARE_ENTRY(name, result, parameters) __attribute__((visibility("default"))) result name parameters;
BTSDK_ENTRY_POINTS(FAKE_DECLARE_ENTRY)
FAKE_BSSDK_CONTROLS(FAKE_DECLARE_ENTRY)
#undef FAKE_DECLARE_ENTRY
}

namespace {

// One remote device. Its handle comes from fake_bssdk_add_device; paired steers paired-only
// enumeration and pairing, and inRange decides what a discovery reports.
struct Device {
    BTDEVHDL handle;
    uint64_t address;
    uint32_t type;
    bool paired;
    bool inRange;
    std::string name;
};

// The whole shared state, reached through S() and guarded by lock. changed wakes discovery threads
// waiting on holdDiscovery or stoppedDiscoveries, and a pairing waiting for its answer.
struct State {
    std::mutex lock;
    std::condition_variable changed;
    // Every entry's call text followed by a space, in call order; fake_bssdk_calls reads it and
    // fake_bssdk_clear_calls empties it.
    std::string calls;
    // Results forced by entry name, the call text before any '('; a matching entry returns the
    // result without doing its work, until the next reset.
    std::map<std::string, int32_t> forced;
    // Returned by the IsSDKInitialized, IsBluetoothReady and IsBluetoothHardwareExisted queries;
    // StartBluetooth and StopBluetooth set ready to 1 and 0.
    int initialized = 1, ready = 1, hardware = 1;
    uint64_t localAddress = 0x0011223344AAull;
    std::string localName = "soleil-desk";
    uint32_t cod = 0x1C010C;
    uint16_t mode = BTSDK_CONNECTABLE;
    std::vector<Device> devices;
    BtsdkStatusHandler status = nullptr;
    // Handlers from Btsdk_RegisterCallback4ThirdParty, by event id.
    std::map<uint32_t, BtsdkEventHandler> handlers;
    // Handlers from Btsdk_RegisterCallbackEx, by event id; HandlerFor prefers these over handlers
    // for the same id.
    std::map<uint32_t, BtsdkEventHandler> pairingHandlers;
    // While set, each discovery waits after sending its results and sends its completion only once
    // the flag is cleared or the discovery is stopped.
    bool holdDiscovery = false;
    // Each discovery's thread, joined when the SDK is done with; a later discovery does not wait
    // for an earlier one, whose callbacks may be waiting for the caller.
    std::vector<std::thread> discoveryThreads;
    // Discoveries started so far; each discovery thread keeps its own number.
    uint64_t discoveries = 0;
    // A discovery numbered n is released once this reaches n. Example: two discoveries started
    // give discoveries 2, and a stop sets this to 2, releasing both.
    uint64_t stoppedDiscoveries = 0;
    // INQUIRY_COMPLETE makes Btsdk_PairDevice return pairingResult at once; any other id is fired
    // as a question carrying pairingValue, and the pairing waits for a reply.
    uint32_t pairingEvent = BTSDK_EVENT_INQUIRY_COMPLETE;
    uint32_t pairingValue = 0;
    int32_t pairingResult = 0;
    // Set by the reply entries through Answer; Btsdk_PairDevice clears answered before it asks.
    bool answered = false;
    bool accepted = false;
    std::string lastAnswer;
    // Each running enumeration: its flag and the index of the next device.
    std::map<BTSDKHANDLE, std::pair<uint32_t, size_t>> enumerations;
    // The remote ends of the serial ports handed out, by port number.
    std::map<uint8_t, int> ports;
    // Port numbers start at 5 and are taken by fake_bssdk_spp_start and
    // Btsdk_GetAvailableExtSPPCOMPort; being uint8_t, the counter wraps after 255.
    uint8_t nextPort = 5;
    // The port last offered by Btsdk_GetAvailableExtSPPCOMPort; Btsdk_ConnectAppExtSPPService uses
    // it once and sets it back to zero, which means no offer.
    uint8_t offeredPort = 0;
    // When set, MakePort points new port links at a path that does not exist instead of at the
    // terminal.
    bool danglingPorts = false;
    // Profiles the SDK connected by itself: connection, device, service class.
    struct ProfileLink {
        BTCONNHDL connection;
        BTDEVHDL device;
        uint16_t serviceClass;
    };
    std::vector<ProfileLink> profileLinks;
    // Handles from Btsdk_ConnectEx count up from 0x500, apart from the 0x300 range used for serial
    // connections.
    BTCONNHDL nextProfileLink = 0x500;
    // One LE device's attributes: a battery service with a notifiable level and its
    // configuration descriptor.
    std::vector<uint8_t> level{87};
    // The stored descriptor value for handle 4, written by Btsdk_GATTSetDescriptorValue and read
    // back by Btsdk_GATTGetDescriptorValue.
    BtsdkGattDescriptorValue configuration{};
    // A notification registration made by Btsdk_GATTRegisterEvent; fake_bssdk_gatt_notify calls
    // the handler for each one whose valueHandle matches.
    struct Subscription {
        uint16_t valueHandle;
        BtsdkGattEventHandler handler;
        uint32_t context;
    };
    std::map<uint32_t, Subscription> subscriptions;
    uint32_t nextSubscription = 1;
    // One counter serves device, service and connection enumerations, which share the enumerations
    // map, so their handles never collide.
    BTSDKHANDLE nextEnumeration = 1;
};

// A function-local static, built once on first use and shared by every entry and control for the
// life of the process.
State& S() {
    static State state;
    return state;
}

// Records the call text and returns any forced result for its name. Example: "Btsdk_ConnectEx(17)"
// is recorded whole and looked up as "Btsdk_ConnectEx". The lock is released before returning, so
// callers may take it next.
std::optional<int32_t> Enter(const std::string& call) {
    State& s = S();
    std::lock_guard hold(s.lock);
    s.calls += call + " ";
    const auto name = call.substr(0, call.find('('));
    if (auto forced = s.forced.find(name); forced != s.forced.end()) return forced->second;
    return std::nullopt;
}

// A forced result returns before the lock is taken; otherwise binds s and holds the lock as hold
// until the function returns, which lets Btsdk_Done and Btsdk_PairDevice unlock it by name.
#define ENTER(name)                                 \
    if (auto forced = Enter(#name)) return *forced; \
    State& s = S();                                 \
    (void)s;                                        \
    std::unique_lock hold(s.lock)

// The caller must hold the lock. The pointer is valid only until devices next grows, since
// push_back may reallocate.
Device* Find(BTDEVHDL handle) {
    for (Device& device : S().devices)
        if (device.handle == handle) return &device;
    return nullptr;
}

Device* FindAddress(uint64_t address) {
    for (Device& device : S().devices)
        if (device.address == address) return &device;
    return nullptr;
}

// Byte 0 is least significant. Example: bytes {0xC2, 0xB1, 0xA0, 0x32, 0x1F, 0x00} give
// 0x001F32A0B1C2, since the loop starts from byte 5.
uint64_t FromBytes(const uint8_t bytes[6]) {
    uint64_t address = 0;
    for (int index = 5; index >= 0; --index)
        address = (address << 8) | bytes[index];
    return address;
}

// The inverse of FromBytes: the lowest byte of the address goes to bytes[0].
void ToBytes(uint64_t address, uint8_t bytes[6]) {
    for (int index = 0; index < 6; ++index)
        bytes[index] = static_cast<uint8_t>(address >> (8 * index));
}

// A terminal pair whose device end appears as COM<port> in the driver's port folder.
bool MakePort(uint8_t port) {
    // The caller must hold the lock, since this reads danglingPorts and records the master in
    // ports.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const char* folder = std::getenv("VONDREL_BLUESOLEIL_PORT_DIR");
    // The link folder comes from VONDREL_BLUESOLEIL_PORT_DIR, else /dev; port 5 gives
    // <folder>/COM5.
    const std::string link = std::string(folder != nullptr ? folder : "/dev") + "/COM" + std::to_string(port);
    // A link left from an earlier port would make symlink fail, so it is removed first.
    unlink(link.c_str());
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        symlink(S().danglingPorts ? "/nonexistent" : ptsname(master), link.c_str()) != 0) {
        close(master);
        return false;
    }
    S().ports[port] = master;
    return true;
}

// Closes the master end and removes the COM link; an unknown port is ignored. The caller must hold
// the lock.
void DropPort(uint8_t port) {
    auto found = S().ports.find(port);
    if (found == S().ports.end()) return;
    close(found->second);
    const char* folder = std::getenv("VONDREL_BLUESOLEIL_PORT_DIR");
    unlink((std::string(folder != nullptr ? folder : "/dev") + "/COM" + std::to_string(port)).c_str());
    S().ports.erase(found);
}

// A serial connection's handle is 0x300 plus its port and a server's is 0x400 plus its port, so
// Btsdk_Disconnect and Btsdk_StopSPPExService get the port back by subtraction.
constexpr BTCONNHDL kFirstConnection = 0x300;
constexpr BTSVCHDL kFirstServer = 0x400;

// Takes the lock itself, so it must be called without it; std::mutex is not recursive.
BtsdkEventHandler HandlerFor(uint32_t id) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (auto found = s.pairingHandlers.find(id); found != s.pairingHandlers.end()) return found->second;
    if (auto found = s.handlers.find(id); found != s.handlers.end()) return found->second;
    return nullptr;
}

// Calls the event's handler on a thread of the SDK's own.
bool Fire(const BtsdkEvent& event) {
    BtsdkEventHandler handler = HandlerFor(event.id);
    if (handler == nullptr) return false;
    // The handler runs on a new thread with no lock held, so it may call back into the entries;
    // join makes Fire return only after the handler does.
    std::thread([handler, event] { handler(&event); }).join();
    return true;
}

// Releases every held discovery, then joins their threads with the lock released, because those
// threads take the lock and call HandlerFor. Threads started while it is unlocked stay in
// discoveryThreads. The caller gets the lock back before this returns.
void JoinDiscovery(std::unique_lock<std::mutex>& hold) {
    State& s = S();
    s.stoppedDiscoveries = s.discoveries;
    s.changed.notify_all();
    std::vector<std::thread> discoveries = std::move(s.discoveryThreads);
    s.discoveryThreads.clear();
    hold.unlock();
    for (std::thread& discovery : discoveries)
        discovery.join();
    hold.lock();
}

// Records a reply to a pairing question and wakes Btsdk_PairDevice's wait; every reply entry
// returns BTSDK_OK unless forced.
int32_t Answer(const std::string& answer, bool accepted) {
    State& s = S();
    std::lock_guard hold(s.lock);
    s.lastAnswer = answer;
    s.answered = true;
    s.accepted = accepted;
    s.changed.notify_all();
    return BTSDK_OK;
}

}  // namespace

extern "C" {

void fake_bssdk_reset(void) {
    State& s = S();
    std::unique_lock hold(s.lock);
    // Discovery threads are joined first, so none is still running when the handlers are cleared.
    JoinDiscovery(hold);
    s.calls.clear();
    s.forced.clear();
    // Counters such as nextPort, nextEnumeration and nextSubscription, and the local name, class
    // and mode, keep their values across resets.
    s.initialized = s.ready = s.hardware = 1;
    s.devices.clear();
    s.enumerations.clear();
    while (!s.ports.empty())
        DropPort(s.ports.begin()->first);
    s.status = nullptr;
    s.handlers.clear();
    s.pairingHandlers.clear();
    s.holdDiscovery = false;
    s.danglingPorts = false;
    s.level = {87};
    s.configuration = {};
    s.subscriptions.clear();
    s.profileLinks.clear();
    s.pairingEvent = BTSDK_EVENT_INQUIRY_COMPLETE;
    s.pairingResult = 0;
    s.lastAnswer.clear();
}

const char* fake_bssdk_calls(void) {
    // The copy is thread_local, so the returned pointer stays valid after the lock is released,
    // until this thread calls again.
    static thread_local std::string copy;
    std::lock_guard hold(S().lock);
    copy = S().calls;
    return copy.c_str();
}

void fake_bssdk_clear_calls(void) {
    std::lock_guard hold(S().lock);
    S().calls.clear();
}

// entry is the name without arguments, matched against the text Enter cuts before '('.
void fake_bssdk_force_result(const char* entry, int32_t result) {
    std::lock_guard hold(S().lock);
    S().forced[entry] = result;
}

void fake_bssdk_set_state(int initialized, int ready, int hardware) {
    std::lock_guard hold(S().lock);
    S().initialized = initialized;
    S().ready = ready;
    S().hardware = hardware;
}

uint32_t fake_bssdk_add_device(uint64_t address, uint32_t type, int paired, int in_range, const char* name) {
    State& s = S();
    std::lock_guard hold(s.lock);
    // Handles are 0x100 plus the device's position: the third device added gets 0x102. Duplicate
    // addresses are accepted, and FindAddress then returns the first.
    const BTDEVHDL handle = 0x100 + static_cast<BTDEVHDL>(s.devices.size());
    s.devices.push_back({handle, address, type, paired != 0, in_range != 0, name});
    return handle;
}

int fake_bssdk_device_paired(uint64_t address) {
    std::lock_guard hold(S().lock);
    const Device* device = FindAddress(address);
    return device != nullptr && device->paired ? 1 : 0;
}

void fake_bssdk_hold_discovery(int hold_discovery) {
    std::lock_guard hold(S().lock);
    S().holdDiscovery = hold_discovery != 0;
    // The notify lets clearing the flag release discovery threads already waiting.
    S().changed.notify_all();
}

void fake_bssdk_set_pairing(uint32_t event, uint32_t value, int32_t result) {
    std::lock_guard hold(S().lock);
    S().pairingEvent = event;
    S().pairingValue = value;
    S().pairingResult = result;
}

const char* fake_bssdk_last_answer(void) {
    static thread_local std::string copy;
    std::lock_guard hold(S().lock);
    copy = S().lastAnswer;
    return copy.c_str();
}

int fake_bssdk_fire_event(uint32_t id, uint32_t device, uint32_t kind, uint32_t value) {
    // The same number goes into the device, connection and server fields, so one control can fire
    // events of any of these kinds. Returns 1 only if a handler for the id ran.
    BtsdkEvent event{};
    event.id = id;
    event.device = device;
    event.connection = device;
    event.server = device;
    event.kind = kind;
    event.value = value;
    return Fire(event) ? 1 : 0;
}

void fake_bssdk_dangling_ports(int dangling) {
    std::lock_guard hold(S().lock);
    S().danglingPorts = dangling != 0;
}

int fake_bssdk_port_write(uint8_t port, const uint8_t* data, uint32_t length) {
    int fd = -1;
    {
        std::lock_guard hold(S().lock);
        auto found = S().ports.find(port);
        if (found == S().ports.end()) return -1;
        fd = found->second;
    }
    // Data written to the master end arrives as input on the device end of the terminal; the
    // descriptor is copied under the lock and the write happens outside it.
    return static_cast<int>(write(fd, data, length));
}

int fake_bssdk_port_read(uint8_t port, uint8_t* data, uint32_t capacity, int timeout_ms) {
    int fd = -1;
    {
        std::lock_guard hold(S().lock);
        auto found = S().ports.find(port);
        if (found == S().ports.end()) return -1;
        fd = found->second;
    }
    pollfd wait{fd, POLLIN, 0};
    // Returns 0 when nothing arrives within timeout_ms, -1 for an unknown port, otherwise what
    // read returns.
    if (poll(&wait, 1, timeout_ms) <= 0 || (wait.revents & POLLIN) == 0) return 0;
    return static_cast<int>(read(fd, data, capacity));
}

BTINT32 fake_bssdk_spp_start(const BtsdkSPPExServiceRequest* request, BTSVCHDL* server, uint8_t* port) {
    // Recorded with the service name, so a force must name BT_StartSPPExService.
    if (auto forced = Enter(std::string("BT_StartSPPExService(") + request->name + ")")) return *forced;
    State& s = S();
    std::lock_guard hold(s.lock);
    // The number is taken before MakePort runs, so a failed port still uses it up and returns 770.
    const uint8_t number = s.nextPort++;
    if (!MakePort(number)) return 770;
    *port = number;
    *server = kFirstServer + number;
    return BTSDK_OK;
}

BTINT32 fake_bssdk_spp_stop(BTSVCHDL server) {
    ENTER(BT_StopSPPExService);
    // The port is the server handle minus 0x400, as fake_bssdk_spp_start built it.
    DropPort(static_cast<uint8_t>(server - kFirstServer));
    return BTSDK_OK;
}

int fake_bssdk_gatt_notify(uint16_t value_handle, const uint8_t* data, uint16_t length) {
    std::vector<State::Subscription> targets;
    {
        // Matching subscriptions are copied under the lock, so the handlers run without it and may
        // call back into the entries.
        std::lock_guard hold(S().lock);
        for (const auto& [event, subscription] : S().subscriptions)
            if (subscription.valueHandle == value_handle) targets.push_back(subscription);
    }
    const std::vector<uint8_t> value(data, data + length);
    // Capturing by reference is sound only because join waits for the thread. Every handler gets
    // device handle 0x100; the result is how many were called.
    std::thread([&] {
        for (const State::Subscription& target : targets)
            target.handler(0x100, value_handle, value.data(), static_cast<uint16_t>(value.size()), target.context);
    }).join();
    return static_cast<int>(targets.size());
}

int fake_bssdk_fire_status(uint32_t status) {
    BtsdkStatusHandler handler = nullptr;
    {
        std::lock_guard hold(S().lock);
        handler = S().status;
    }
    if (handler == nullptr) return 0;
    // Runs the registered status handler on its own thread, without the lock, and returns 0 when
    // none is registered.
    std::thread([handler, status] { handler(status); }).join();
    return 1;
}

BTINT32 Btsdk_Init(void) {
    ENTER(Btsdk_Init);
    return BTSDK_OK;
}

BTINT32 Btsdk_Done(void) {
    ENTER(Btsdk_Done);
    // Waits for every discovery thread, so no callback arrives after this returns.
    JoinDiscovery(hold);
    return BTSDK_OK;
}

BTINT32 Btsdk_IsSDKInitialized(void) {
    ENTER(Btsdk_IsSDKInitialized);
    return s.initialized;
}

#ifndef FAKE_BSSDK_PARTIAL
BTINT32 Btsdk_IsBluetoothReady(void) {
    ENTER(Btsdk_IsBluetoothReady);
    return s.ready;
}
#endif

BTINT32 Btsdk_IsBluetoothHardwareExisted(void) {
    ENTER(Btsdk_IsBluetoothHardwareExisted);
    return s.hardware;
}

BTINT32 Btsdk_RegisterGetStatusInfoCB4ThirdParty(BtsdkStatusHandler handler) {
    ENTER(Btsdk_RegisterGetStatusInfoCB4ThirdParty);
    s.status = handler;
    return BTSDK_OK;
}

BTINT32 Btsdk_SetStatusInfoFlag(uint32_t) {
    ENTER(Btsdk_SetStatusInfoFlag);
    return BTSDK_OK;
}

BTINT32 Btsdk_RegisterCallback4ThirdParty(const BtsdkCallback* callback) {
    // Example: clearing event 5 is recorded as "Btsdk_RegisterCallback4ThirdParty(5,null)".
    const std::string detail = "(" + std::to_string(callback->event) + (callback->handler ? ")" : ",null)");
    if (auto forced = Enter("Btsdk_RegisterCallback4ThirdParty" + detail)) return *forced;
    State& s = S();
    std::lock_guard hold(s.lock);
    // A null handler removes the registration; a second registration for the same event replaces
    // the first.
    if (callback->handler != nullptr)
        s.handlers[callback->event] = callback->handler;
    else
        s.handlers.erase(callback->event);
    return BTSDK_OK;
}

BTINT32 Btsdk_RegisterCallbackEx(const BtsdkCallback* callback, uint32_t priority) {
    const std::string detail =
        "(" + std::to_string(callback->event) + "," + std::to_string(priority) + (callback->handler ? ")" : ",null)");
    if (auto forced = Enter("Btsdk_RegisterCallbackEx" + detail)) return *forced;
    State& s = S();
    std::lock_guard hold(s.lock);
    if (callback->handler != nullptr) {
        // Pairing questions fired by Btsdk_PairDevice go to handlers registered here; the priority
        // is only recorded.
        s.pairingHandlers[callback->event] = callback->handler;
    } else {
        s.pairingHandlers.erase(callback->event);
        // Nobody is left to answer the question a pairing waits on.
        s.changed.notify_all();
    }
    return BTSDK_OK;
}

BTINT32 Btsdk_GetLocalDeviceAddress(uint8_t address[6]) {
    ENTER(Btsdk_GetLocalDeviceAddress);
    ToBytes(s.localAddress, address);
    return BTSDK_OK;
}

BTINT32 Btsdk_GetDiscoveryMode(uint16_t* mode) {
    ENTER(Btsdk_GetDiscoveryMode);
    *mode = s.mode;
    return BTSDK_OK;
}

BTINT32 Btsdk_GetLocalLMPInfo(BtsdkLmpInfo* info) {
    ENTER(Btsdk_GetLocalLMPInfo);
    *info = {6, 0x1234, 6, 0x5678, 10};
    return BTSDK_OK;
}

#ifndef FAKE_BSSDK_PARTIAL
BTINT32 Btsdk_GetLocalName(char* name, uint16_t* length) {
    ENTER(Btsdk_GetLocalName);
    // Copies at most *length bytes with no terminator, and sets *length to the count copied.
    // Example: with *length 4 the name becomes "sole" and *length 4.
    const size_t size = std::min<size_t>(s.localName.size(), *length);
    std::copy_n(s.localName.data(), size, name);
    *length = static_cast<uint16_t>(size);
    return BTSDK_OK;
}
#endif

BTINT32 Btsdk_SetDiscoveryMode(uint16_t mode) {
    ENTER(Btsdk_SetDiscoveryMode);
    s.mode = mode;
    return BTSDK_OK;
}

BTINT32 Btsdk_SetLocalName(const char* name, uint16_t length) {
    ENTER(Btsdk_SetLocalName);
    s.localName.assign(name, length);
    return BTSDK_OK;
}

BTINT32 Btsdk_SetIOCapability(uint8_t) {
    ENTER(Btsdk_SetIOCapability);
    return BTSDK_OK;
}

BTINT32 Btsdk_GetLocalDeviceClass(uint32_t* cod) {
    ENTER(Btsdk_GetLocalDeviceClass);
    *cod = s.cod;
    return BTSDK_OK;
}

#ifndef FAKE_BSSDK_PARTIAL
BTINT32 Btsdk_SetLocalDeviceClass(uint32_t cod) {
    ENTER(Btsdk_SetLocalDeviceClass);
    s.cod = cod;
    return BTSDK_OK;
}
#endif

BTINT32 Btsdk_StartBluetooth(void) {
    ENTER(Btsdk_StartBluetooth);
    s.ready = 1;
    return BTSDK_OK;
}

BTINT32 Btsdk_StopBluetooth(void) {
    ENTER(Btsdk_StopBluetooth);
    s.ready = 0;
    return BTSDK_OK;
}

BTSDKHANDLE Btsdk_StartEnumRemoteDevice(uint32_t flag, uint32_t) {
    // Any forced result gives BTSDK_INVALID_HANDLE, since this entry returns a handle rather than
    // a status.
    if (Enter("Btsdk_StartEnumRemoteDevice")) return BTSDK_INVALID_HANDLE;
    State& s = S();
    std::lock_guard hold(s.lock);
    const BTSDKHANDLE enumeration = s.nextEnumeration++;
    // The pair holds the flag and the index of the next device to look at.
    s.enumerations[enumeration] = {flag, 0};
    return enumeration;
}

BTDEVHDL Btsdk_EnumRemoteDevice(BTSDKHANDLE enumeration) {
    if (Enter("Btsdk_EnumRemoteDevice")) return BTSDK_INVALID_HANDLE;
    State& s = S();
    std::lock_guard hold(s.lock);
    auto found = s.enumerations.find(enumeration);
    if (found == s.enumerations.end()) return BTSDK_INVALID_HANDLE;
    auto& [flag, position] = found->second;
    // The index moves past skipped devices too. Example: devices [unpaired, paired] with
    // BTSDK_ENUM_PAIRED give the second device's handle, then invalid.
    while (position < s.devices.size()) {
        const Device& device = s.devices[position++];
        if (flag != BTSDK_ENUM_PAIRED || device.paired) return device.handle;
    }
    return BTSDK_INVALID_HANDLE;
}

BTINT32 Btsdk_EndEnumRemoteDevice(BTSDKHANDLE enumeration) {
    ENTER(Btsdk_EndEnumRemoteDevice);
    // 772 when the handle names no running enumeration.
    return s.enumerations.erase(enumeration) == 1 ? BTSDK_OK : 772;
}

#ifndef FAKE_BSSDK_PARTIAL
BTINT32 Btsdk_StartDeviceDiscovery(uint32_t, uint16_t, uint16_t duration) {
    if (auto forced = Enter("Btsdk_StartDeviceDiscovery(" + std::to_string(duration) + ")")) return *forced;
    State& s = S();
    std::unique_lock hold(s.lock);
    // A new discovery first releases any earlier ones still held, then takes the next number.
    s.stoppedDiscoveries = s.discoveries;
    s.changed.notify_all();
    const uint64_t discovery = ++s.discoveries;
    std::vector<BTDEVHDL> found;
    // The in-range devices are copied now; devices added later do not appear in this discovery.
    for (const Device& device : s.devices)
        if (device.inRange) found.push_back(device.handle);
    // The thread sends one INQUIRY_RESULT for each copied device, waits while held, then sends
    // INQUIRY_COMPLETE. Handlers are looked up per event and called without the lock; Btsdk_Done
    // and fake_bssdk_reset join the thread.
    s.discoveryThreads.emplace_back([found, discovery] {
        for (const BTDEVHDL device : found) {
            BtsdkEvent event{};
            event.id = BTSDK_EVENT_INQUIRY_RESULT;
            event.device = device;
            if (BtsdkEventHandler handler = HandlerFor(event.id)) handler(&event);
        }
        {
            State& state = S();
            std::unique_lock wait(state.lock);
            state.changed.wait(wait, [&] { return !state.holdDiscovery || state.stoppedDiscoveries >= discovery; });
        }
        BtsdkEvent complete{};
        complete.id = BTSDK_EVENT_INQUIRY_COMPLETE;
        if (BtsdkEventHandler handler = HandlerFor(complete.id)) handler(&complete);
    });
    return BTSDK_OK;
}
#endif

BTINT32 Btsdk_StopDeviceDiscovery(void) {
    ENTER(Btsdk_StopDeviceDiscovery);
    // Releases every discovery started so far; their completions still arrive on their own
    // threads.
    s.stoppedDiscoveries = s.discoveries;
    s.changed.notify_all();
    return BTSDK_OK;
}

BTDEVHDL Btsdk_AddRemoteDevice(const uint8_t address[6]) {
    if (Enter("Btsdk_AddRemoteDevice")) return BTSDK_INVALID_HANDLE;
    const uint64_t known = FromBytes(address);
    {
        std::lock_guard hold(S().lock);
        if (const Device* device = FindAddress(known)) return device->handle;
    }
    return fake_bssdk_add_device(known, BTSDK_DEVTYPE_CLASSIC, 0, 0, "");
}

BTDEVHDL Btsdk_GetRemoteDeviceHandle(const uint8_t address[6]) {
    if (Enter("Btsdk_GetRemoteDeviceHandle")) return BTSDK_INVALID_HANDLE;
    std::lock_guard hold(S().lock);
    const Device* device = FindAddress(FromBytes(address));
    return device != nullptr ? device->handle : BTSDK_INVALID_HANDLE;
}

// Needs a parameter named device and returns 769 for an unknown handle; the lock from ENTER stays
// held.
#define FAKE_DEVICE_ENTRY(name)   \
    ENTER(name);                  \
    Device* found = Find(device); \
    if (found == nullptr) return 769
BTINT32 Btsdk_GetRemoteDeviceAddress(BTDEVHDL device, uint8_t address[6]) {
    FAKE_DEVICE_ENTRY(Btsdk_GetRemoteDeviceAddress);
    ToBytes(found->address, address);
    return BTSDK_OK;
}

BTINT32 Btsdk_GetRemoteDeviceClass(BTDEVHDL device, uint32_t* cod) {
    FAKE_DEVICE_ENTRY(Btsdk_GetRemoteDeviceClass);
    *cod = 0x240404;
    return BTSDK_OK;
}

BTINT32 Btsdk_GetRemoteDeviceType(BTDEVHDL device, uint32_t* type) {
    FAKE_DEVICE_ENTRY(Btsdk_GetRemoteDeviceType);
    *type = found->type;
    return BTSDK_OK;
}

// Only Btsdk_UpdateRemoteDeviceName gives out the stored name.
BTINT32 Btsdk_GetRemoteDeviceName(BTDEVHDL device, char* name, uint16_t* length) {
    FAKE_DEVICE_ENTRY(Btsdk_GetRemoteDeviceName);
    // The SDK hears a name only when it asks the device for it.
    *length = 0;
    name[0] = '\0';
    return BTSDK_OK;
}

BTINT32 Btsdk_GetRemoteRSSI(BTDEVHDL device, int8_t* rssi) {
    FAKE_DEVICE_ENTRY(Btsdk_GetRemoteRSSI);
    *rssi = -42;
    return BTSDK_OK;
}

BTINT32 Btsdk_GetRemoteDeviceAddressType(BTDEVHDL device, uint8_t* type) {
    FAKE_DEVICE_ENTRY(Btsdk_GetRemoteDeviceAddressType);
    *type = found->type == BTSDK_DEVTYPE_LE ? BTSDK_ADDRTYPE_RANDOM : BTSDK_ADDRTYPE_PUBLIC;
    return BTSDK_OK;
}

BTINT32 Btsdk_UpdateRemoteDeviceName(BTDEVHDL device, char* name, uint16_t* length) {
    FAKE_DEVICE_ENTRY(Btsdk_UpdateRemoteDeviceName);
    // Copied and truncated as in Btsdk_GetLocalName.
    const size_t size = std::min<size_t>(found->name.size(), *length);
    std::copy_n(found->name.data(), size, name);
    *length = static_cast<uint16_t>(size);
    return BTSDK_OK;
}

BTINT32 Btsdk_IsDevicePaired(BTDEVHDL device, uint8_t* paired) {
    FAKE_DEVICE_ENTRY(Btsdk_IsDevicePaired);
    *paired = found->paired ? 1 : 0;
    return BTSDK_OK;
}

BTINT32 Btsdk_IsDeviceConnected(BTDEVHDL device, uint8_t* connected) {
    FAKE_DEVICE_ENTRY(Btsdk_IsDeviceConnected);
    *connected = 0;
    return BTSDK_OK;
}

BTINT32 Btsdk_SearchAppExtSPPService(BTDEVHDL device, BtsdkAppExtSPPAttr* services, uint32_t* count) {
    FAKE_DEVICE_ENTRY(Btsdk_SearchAppExtSPPService);
    // One serial port service on channel 3.
    if (*count < 1) return 772;
    // Filled only when the caller offers room for at least one entry; otherwise 772 is returned.
    services[0] = {};
    services[0].size = sizeof(BtsdkAppExtSPPAttr);
    services[0].service = 0x201;
    const uint8_t spp[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                             0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    std::memcpy(services[0].uuid.bytes, spp, 16);
    services[0].channel = 3;
    std::strcpy(services[0].name, "Serial Port");
    *count = 1;
    return BTSDK_OK;
}

BTINT32 Btsdk_BrowseRemoteServicesEx(BTDEVHDL device, const BtsdkUuid*, uint32_t, BTSVCHDL* services, uint32_t* count) {
    FAKE_DEVICE_ENTRY(Btsdk_BrowseRemoteServicesEx);
    // Both service handles are returned only when there is room for two; otherwise 772.
    if (*count < 2) return 772;
    services[0] = 0x201;
    services[1] = 0x202;
    *count = 2;
    return BTSDK_OK;
}

BTINT32 Btsdk_RefreshRemoteServiceAttributes(BTSVCHDL service, BtsdkRemoteServiceAttr* attributes) {
    ENTER(Btsdk_RefreshRemoteServiceAttributes);
    *attributes = {};
    // The serial port service again, and an audio sink.
    const uint8_t uuid[16] = {0x00, 0x00, 0x11, static_cast<uint8_t>(service == 0x201 ? 0x01 : 0x0B),
                              0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0x80,
                              0x5F, 0x9B, 0x34, 0xFB};
    std::memcpy(attributes->uuid.bytes, uuid, 16);
    // Handle 0x201 gives channel 3 and "Serial Port"; any other handle gives channel 0 and "Audio
    // Sink", and byte 3 of the UUID differs to match.
    attributes->channel = service == 0x201 ? 3 : 0;
    std::strcpy(attributes->name, service == 0x201 ? "Serial Port" : "Audio Sink");
    return BTSDK_OK;
}

BTINT32 Btsdk_BrowseRemoteServices(BTDEVHDL, BTSVCHDL** services, uint32_t* count) {
    // The array comes from malloc, so Btsdk_FreeMemory, which calls std::free, releases it.
    ENTER(Btsdk_BrowseRemoteServices);
    *services = static_cast<BTSVCHDL*>(std::malloc(sizeof(BTSVCHDL)));
    (*services)[0] = 0x201;
    *count = 1;
    return BTSDK_OK;
}

// The services a device's enumeration hands out: its serial port and its HID service.
BTSVCHDL Btsdk_EnumRemoteService(BTSDKHANDLE enumeration, BtsdkRemoteServiceAttr* attributes) {
    if (Enter("Btsdk_EnumRemoteService")) return BTSDK_INVALID_HANDLE;
    State& s = S();
    std::lock_guard hold(s.lock);
    auto found = s.enumerations.find(enumeration);
    if (found == s.enumerations.end()) return BTSDK_INVALID_HANDLE;
    // The second member of the pair counts services here: position 0 gives handle 0x201 with class
    // 0x1101, position 1 gives 0x203 with class 0x1124, and later calls give invalid.
    const size_t position = found->second.second++;
    if (position > 1) return BTSDK_INVALID_HANDLE;
    const uint16_t serviceClass = position == 0 ? 0x1101 : 0x1124;
    *attributes = {};
    // Bytes 2 and 3 carry the service class, high byte first, as ShortUuid builds them.
    const uint8_t uuid[16] = {0x00,
                              0x00,
                              static_cast<uint8_t>(serviceClass >> 8),
                              static_cast<uint8_t>(serviceClass),
                              0x00,
                              0x00,
                              0x10,
                              0x00,
                              0x80,
                              0x00,
                              0x00,
                              0x80,
                              0x5F,
                              0x9B,
                              0x34,
                              0xFB};
    std::memcpy(attributes->uuid.bytes, uuid, 16);
    attributes->service_class = serviceClass;
    return position == 0 ? 0x201 : 0x203;
}

BTINT32 Btsdk_EndEnumRemoteService(BTSDKHANDLE enumeration) {
    ENTER(Btsdk_EndEnumRemoteService);
    return s.enumerations.erase(enumeration) == 1 ? BTSDK_OK : 772;
}

BTSDKHANDLE Btsdk_StartEnumRemoteService(BTDEVHDL) {
    if (Enter("Btsdk_StartEnumRemoteService")) return BTSDK_INVALID_HANDLE;
    State& s = S();
    std::lock_guard hold(s.lock);
    const BTSDKHANDLE enumeration = s.nextEnumeration++;
    // The device is not stored, so every device lists the same two services.
    s.enumerations[enumeration] = {0, 0};
    return enumeration;
}

#ifndef FAKE_BSSDK_PARTIAL
BTINT32 Btsdk_PairDevice(BTDEVHDL device) {
    ENTER(Btsdk_PairDevice);
    // A pairing answered at once marks the device paired only when pairingResult is BTSDK_OK.
    if (Find(device) == nullptr) return 769;
    if (s.pairingEvent == BTSDK_EVENT_INQUIRY_COMPLETE) {
        if (s.pairingResult == BTSDK_OK) Find(device)->paired = true;
        return s.pairingResult;
    }
    // How long a pairing question waits for its answer.
    constexpr std::chrono::seconds kAnswerWait{30};
    const uint32_t question = s.pairingEvent;
    BtsdkEvent event{};
    event.id = question;
    event.device = device;
    event.value = s.pairingValue;
    // answered is cleared before the question goes out, so a reply to an earlier pairing does not
    // count.
    s.answered = false;
    // The lock is released while the question is fired, because the handler may reply at once and
    // the reply entries take the lock through Answer.
    hold.unlock();
    // With no handler registered for the question, the pairing fails with 1040.
    if (!Fire(event)) return 1040;
    hold.lock();
    // Waits up to 30 seconds until a reply arrives or the handler for the question is
    // unregistered; a timeout or an unregistering gives 1040.
    const bool done = s.changed.wait_for(
        hold, kAnswerWait, [&] { return s.answered || s.pairingHandlers.find(question) == s.pairingHandlers.end(); });
    if (!done || !s.answered) return 1040;
    // A rejection returns pairingResult without marking the device. Example: a handler that calls
    // Btsdk_UsrCfmReqReply with 0 makes accepted false.
    if (!s.accepted) return s.pairingResult;
    Find(device)->paired = true;
    return BTSDK_OK;
}
#endif

BTINT32 Btsdk_UnPairDevice(BTDEVHDL device) {
    FAKE_DEVICE_ENTRY(Btsdk_UnPairDevice);
    found->paired = false;
    return BTSDK_OK;
}

BTINT32 Btsdk_IOCapReqReply(BTDEVHDL, uint8_t io_capability, uint8_t, uint8_t) {
    if (auto forced = Enter("Btsdk_IOCapReqReply")) return *forced;
    // The answer text is the reply name and its value, as read by fake_bssdk_last_answer.
    return Answer("IOCapReqReply " + std::to_string(io_capability), true);
}

BTINT32 Btsdk_IOCapReqReject(BTDEVHDL, uint8_t) {
    // This entry does not call Answer, so a waiting pairing is not woken by it.
    ENTER(Btsdk_IOCapReqReject);
    return BTSDK_OK;
}

BTINT32 Btsdk_UsrCfmReqReply(BTDEVHDL, uint8_t accept) {
    if (auto forced = Enter("Btsdk_UsrCfmReqReply")) return *forced;
    return Answer("UsrCfmReqReply " + std::to_string(accept), accept != 0);
}

BTINT32 Btsdk_PasskeyReqReply(BTDEVHDL, uint32_t passkey) {
    if (auto forced = Enter("Btsdk_PasskeyReqReply")) return *forced;
    return Answer("PasskeyReqReply " + std::to_string(passkey), true);
}

BTINT32 Btsdk_PinCodeReply(BTDEVHDL, const uint8_t* pin, uint16_t length) {
    if (auto forced = Enter("Btsdk_PinCodeReply")) return *forced;
    // A PIN counts as accepted only when it has at least one byte.
    return Answer("PinCodeReply " + std::string(reinterpret_cast<const char*>(pin), length), length > 0);
}

BTINT32 Btsdk_RemOOBDataReqReply(BTDEVHDL, const uint8_t hash[16], const uint8_t[16]) {
    if (auto forced = Enter("Btsdk_RemOOBDataReqReply")) return *forced;
    // Only the first byte of the hash goes into the answer text.
    return Answer("RemOOBDataReqReply " + std::to_string(hash[0]), true);
}

BTINT32 Btsdk_ConnectAppExtSPPService(BTDEVHDL device, BtsdkAppExtSPPAttr* request, BTCONNHDL* connection) {
    // Recorded with the request's size and channel, so a force must name
    // Btsdk_ConnectAppExtSPPService.
    const std::string detail = "(" + std::to_string(request->size) + ",ch" + std::to_string(request->channel) + ")";
    if (auto forced = Enter("Btsdk_ConnectAppExtSPPService" + detail)) return *forced;
    State& s = S();
    std::lock_guard hold(s.lock);
    if (Find(device) == nullptr) return 769;
    // The port must have been offered by Btsdk_GetAvailableExtSPPCOMPort first; it is created only
    // now, and the offer is used once.
    if (s.offeredPort == 0 || !MakePort(s.offeredPort)) return 770;
    *connection = kFirstConnection + s.offeredPort;
    s.offeredPort = 0;
    return BTSDK_OK;
}

BTINT32 Btsdk_Disconnect(BTCONNHDL connection) {
    ENTER(Btsdk_Disconnect);
    // Serves both kinds of handle: a profile link is removed by handle, and the port numbered
    // handle minus 0x300, cut to uint8_t, is dropped if it exists.
    std::erase_if(s.profileLinks, [&](const State::ProfileLink& link) { return link.connection == connection; });
    DropPort(static_cast<uint8_t>(connection - kFirstConnection));
    return BTSDK_OK;
}

uint8_t Btsdk_GetAvailableExtSPPCOMPort(uint8_t) {
    // A forced result gives port 0, which Btsdk_ConnectAppExtSPPService takes as no offer.
    if (Enter("Btsdk_GetAvailableExtSPPCOMPort")) return 0;
    std::lock_guard hold(S().lock);
    S().offeredPort = S().nextPort++;
    return S().offeredPort;
}

BTINT32 Btsdk_ConnectEx(BTDEVHDL device, uint16_t service_class, uint32_t, BTCONNHDL* connection) {
    if (auto forced = Enter("Btsdk_ConnectEx(" + std::to_string(service_class) + ")")) return *forced;
    State& s = S();
    std::lock_guard hold(s.lock);
    *connection = s.nextProfileLink++;
    // The link stays listed by Btsdk_EnumConnection until Btsdk_Disconnect gets its handle or a
    // reset.
    s.profileLinks.push_back({*connection, device, service_class});
    return BTSDK_OK;
}

BTSDKHANDLE Btsdk_StartEnumLocalServer(void) {
    if (Enter("Btsdk_StartEnumLocalServer")) return BTSDK_INVALID_HANDLE;
    // No local servers are ever listed.
    return BTSDK_INVALID_HANDLE;
}

BTSVCHDL Btsdk_EnumLocalServer(BTSDKHANDLE) {
    if (Enter("Btsdk_EnumLocalServer")) return BTSDK_INVALID_HANDLE;
    return BTSDK_INVALID_HANDLE;
}

// Records the call and returns BTSDK_OK, or a forced result, ignoring every parameter.
#define FAKE_PLAIN_ENTRY(name, parameters) \
    BTINT32 name parameters {              \
        ENTER(name);                       \
        return BTSDK_OK;                   \
    }
FAKE_PLAIN_ENTRY(Btsdk_EndEnumLocalServer, (BTSDKHANDLE))
FAKE_PLAIN_ENTRY(Btsdk_GetServerStatus, (BTSVCHDL, uint16_t*))
FAKE_PLAIN_ENTRY(Btsdk_StopServer, (BTSVCHDL))
FAKE_PLAIN_ENTRY(Btsdk_UpdateServerAttributes, (BTSVCHDL, const BtsdkRemoteServiceAttr*))
FAKE_PLAIN_ENTRY(Btsdk_GetServerAttributes, (BTSVCHDL, BtsdkRemoteServiceAttr*))
FAKE_PLAIN_ENTRY(Btsdk_StartServer, (BTSVCHDL))
FAKE_PLAIN_ENTRY(Btsdk_GetConnectionProperty, (BTCONNHDL, BtsdkConnectionProperty*))
FAKE_PLAIN_ENTRY(Btsdk_ExecuteHCICommandEx, (uint32_t, uint8_t, const uint8_t*, uint8_t, uint8_t*))
FAKE_PLAIN_ENTRY(Btsdk_GATTGetIncludedServices,
                 (BTDEVHDL, const BtsdkGattService*, uint16_t, BtsdkGattService*, uint16_t*, uint32_t))
FAKE_PLAIN_ENTRY(Btsdk_GATTAbortReliableWrite, (BTDEVHDL))
FAKE_PLAIN_ENTRY(Btsdk_GATTBeginReliableWrite, (BTDEVHDL))
FAKE_PLAIN_ENTRY(Btsdk_GATTEndReliableWrite, (BTDEVHDL))
FAKE_PLAIN_ENTRY(Btsdk_GATTRegisterServerEx, (uint32_t*))
FAKE_PLAIN_ENTRY(Btsdk_GATTUnregisterServer, (uint32_t))
FAKE_PLAIN_ENTRY(Btsdk_GATTCreateService, (uint32_t, const BtsdkUuid*, uint16_t*))
FAKE_PLAIN_ENTRY(Btsdk_GATTAddCharacteristic, (uint16_t, const BtsdkUuid*, uint8_t, uint16_t*))
FAKE_PLAIN_ENTRY(Btsdk_GATTAddDescriptor, (uint16_t, const BtsdkUuid*, uint16_t*))
FAKE_PLAIN_ENTRY(Btsdk_GATTAddInclude, (uint16_t, uint16_t))
FAKE_PLAIN_ENTRY(Btsdk_GATTAddService, (uint16_t))
FAKE_PLAIN_ENTRY(Btsdk_GATTRemoveService, (uint16_t))
FAKE_PLAIN_ENTRY(Btsdk_GATTSendResponse, (uint32_t, uint8_t, const uint8_t*, uint16_t))
FAKE_PLAIN_ENTRY(Btsdk_GATTChangeDescriptorValue, (uint16_t, const uint8_t*, uint16_t))
FAKE_PLAIN_ENTRY(Btsdk_GATTNotifyCharacteristicChanged, (BTDEVHDL, uint16_t, const uint8_t*, uint16_t, uint8_t))
FAKE_PLAIN_ENTRY(Btsdk_LESetAdvertisingEnable, (uint8_t))
FAKE_PLAIN_ENTRY(Btsdk_Hid_ClntUnPluggedDev, (BTDEVHDL))

namespace {

// Puts value into bytes 2 and 3, high byte first, inside the same fixed 16 bytes used throughout
// this file. Example: 0x180F gives bytes 2 and 3 of 0x18 and 0x0F.
BtsdkUuid ShortUuid(uint16_t value) {
    BtsdkUuid uuid{{0x00, 0x00, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), 0x00, 0x00, 0x10, 0x00,
                    0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    return uuid;
}

}  // namespace

BTINT32 Btsdk_GATTCloseSession(BTDEVHDL, uint32_t flags) {
    if (auto forced = Enter("Btsdk_GATTCloseSession(" + std::to_string(flags) + ")")) return *forced;
    return BTSDK_OK;
}

BTINT32 Btsdk_GATTGetServices(BTDEVHDL, uint16_t capacity, BtsdkGattService* out, uint16_t* count, uint32_t flags) {
    if (auto forced = Enter("Btsdk_GATTGetServices(" + std::to_string(flags) + ")")) return *forced;
    // Both services are returned only when there is room for two; otherwise 772.
    if (capacity < 2) return 772;
    out[0] = {1, 4, ShortUuid(0x180F)};
    out[1] = {5, 8, ShortUuid(0x1809)};
    *count = 2;
    return BTSDK_OK;
}

BTINT32 Btsdk_GATTGetCharacteristics(BTDEVHDL, const BtsdkGattService* service, uint16_t capacity,
                                     BtsdkGattCharacteristic* out, uint16_t* count, uint32_t) {
    ENTER(Btsdk_GATTGetCharacteristics);
    *count = 0;
    // Only the service starting at handle 1 has a characteristic; any other service, or no room,
    // gives a count of 0 and BTSDK_OK.
    if (service->start_handle != 1 || capacity < 1) return BTSDK_OK;
    // Handle 2 is the one Btsdk_GATTGetDescriptors accepts, and handle 3 is the one the value
    // calls use.
    out[0] = {1, 2, 3, 0x12, ShortUuid(0x2A19)};
    *count = 1;
    return BTSDK_OK;
}

BTINT32 Btsdk_GATTGetDescriptors(BTDEVHDL, uint16_t characteristic, uint16_t capacity, BtsdkGattDescriptor* out,
                                 uint16_t* count, uint32_t) {
    ENTER(Btsdk_GATTGetDescriptors);
    *count = 0;
    // Only characteristic 2 has a descriptor, and handle 4 is the one the descriptor value calls
    // accept.
    if (characteristic != 2 || capacity < 1) return BTSDK_OK;
    out[0] = {2, 4, ShortUuid(0x2902)};
    *count = 1;
    return BTSDK_OK;
}

BTINT32 Btsdk_GATTGetCharacteristicValue(BTDEVHDL, uint16_t handle, uint16_t capacity, uint8_t* value, uint16_t* length,
                                         uint32_t) {
    ENTER(Btsdk_GATTGetCharacteristicValue);
    // Handles other than 3 give 2049; the value is cut to capacity bytes.
    if (handle != 3) return 2049;
    *length = static_cast<uint16_t>(std::min<size_t>(capacity, s.level.size()));
    std::memcpy(value, s.level.data(), *length);
    return BTSDK_OK;
}

BTINT32 Btsdk_GATTSetCharacteristicValue(BTDEVHDL, uint16_t handle, const uint8_t* value, uint16_t length, uint32_t) {
    ENTER(Btsdk_GATTSetCharacteristicValue);
    // The level is read only.
    if (handle == 3) return 2051;
    s.level.assign(value, value + length);
    return BTSDK_OK;
}

BTINT32 Btsdk_GATTGetDescriptorValue(BTDEVHDL, uint16_t handle, BtsdkGattDescriptorValue* value, uint32_t) {
    ENTER(Btsdk_GATTGetDescriptorValue);
    if (handle != 4) return 2049;
    *value = s.configuration;
    // The stored value is returned with its kind and UUID set on every read, whatever was written.
    value->kind = 2;
    value->uuid = ShortUuid(0x2902);
    return BTSDK_OK;
}

BTINT32 Btsdk_GATTSetDescriptorValue(BTDEVHDL, uint16_t handle, const BtsdkGattDescriptorValue* value, uint32_t) {
    ENTER(Btsdk_GATTSetDescriptorValue);
    if (handle != 4) return 2049;
    s.configuration = *value;
    return BTSDK_OK;
}

BTINT32 Btsdk_GATTRegisterEvent(BTDEVHDL, uint32_t, uint16_t value_handle, BtsdkGattEventHandler handler,
                                uint32_t context, uint32_t* event) {
    ENTER(Btsdk_GATTRegisterEvent);
    *event = s.nextSubscription++;
    s.subscriptions[*event] = {value_handle, handler, context};
    return BTSDK_OK;
}

BTINT32 Btsdk_GATTUnregisterEvent(BTDEVHDL, uint32_t event) {
    ENTER(Btsdk_GATTUnregisterEvent);
    // 772 when the registration number is unknown.
    return s.subscriptions.erase(event) == 1 ? BTSDK_OK : 772;
}

#ifndef FAKE_BSSDK_PARTIAL
BTINT32 Btsdk_LESetScanEnable(uint8_t enable, uint8_t) {
    if (auto forced = Enter("Btsdk_LESetScanEnable(" + std::to_string(enable) + ")")) return *forced;
    return BTSDK_OK;
}
#endif

BTSDKHANDLE Btsdk_StartEnumConnection(void) {
    if (Enter("Btsdk_StartEnumConnection")) return BTSDK_INVALID_HANDLE;
    State& s = S();
    std::lock_guard hold(s.lock);
    const BTSDKHANDLE enumeration = s.nextEnumeration++;
    // The second member of the pair is the index into profileLinks.
    s.enumerations[enumeration] = {0, 0};
    return enumeration;
}

BTCONNHDL Btsdk_EnumConnection(BTSDKHANDLE enumeration, BtsdkConnectionProperty* property) {
    if (Enter("Btsdk_EnumConnection")) return BTSDK_INVALID_HANDLE;
    State& s = S();
    std::lock_guard hold(s.lock);
    auto found = s.enumerations.find(enumeration);
    if (found == s.enumerations.end()) return BTSDK_INVALID_HANDLE;
    const size_t position = found->second.second++;
    // Links are listed in the order Btsdk_ConnectEx made them; past the end the result is invalid.
    if (position >= s.profileLinks.size()) return BTSDK_INVALID_HANDLE;
    const State::ProfileLink& link = s.profileLinks[position];
    *property = {link.device, 0, link.serviceClass};
    return link.connection;
}

BTINT32 Btsdk_EndEnumConnection(BTSDKHANDLE enumeration) {
    ENTER(Btsdk_EndEnumConnection);
    return s.enumerations.erase(enumeration) == 1 ? BTSDK_OK : 772;
}

BTINT32 Btsdk_GetShortCutByDeviceHandle(BTDEVHDL, BTSHCHDL*, uint32_t* count) {
    ENTER(Btsdk_GetShortCutByDeviceHandle);
    *count = 0;
    return BTSDK_OK;
}

BTINT32 Btsdk_GetShortCutProperty(BTSHCHDL, BtsdkShortCutProperty*) {
    ENTER(Btsdk_GetShortCutProperty);
    return 769;
}

void* Btsdk_MallocMemory(uint32_t size) {
    // The call is recorded, but a forced result does not change what is returned.
    Enter("Btsdk_MallocMemory");
    return std::malloc(size);
}

void Btsdk_FreeMemory(void* memory) {
    // Releases memory from Btsdk_MallocMemory or Btsdk_BrowseRemoteServices, both of which come
    // from malloc.
    Enter("Btsdk_FreeMemory");
    std::free(memory);
}

}  // extern "C"
