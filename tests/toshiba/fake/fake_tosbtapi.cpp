// A stand-in for the vendor library: the entry points the driver looks up, answering from what the
// tests scripted and posting its notifications from a thread of its own, as the stack does.
// Built twice: FAKE_TOSBT_PARTIAL leaves a few entry points out.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drivers/toshiba/toshiba_api.h"
#include "tests/toshiba/fake/fake_tosbt_control.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Statuses the fake answers with where the stack would refuse.
constexpr int32_t kNotReady = -7;
constexpr int32_t kTimeout = -1038;
constexpr int32_t kNotAuthenticated = -1037;
constexpr int32_t kNoDevice = -1000;
constexpr int32_t kInvalidHandle = -10;

struct Discovery {
    TosBtDeviceList** list = nullptr;
    int32_t* status = nullptr;
    TosBtWindow window{};
    uint32_t message = 0;
    uintptr_t kind = 0;
};

struct State {
    std::mutex lock;
    std::vector<std::string> calls;
    std::map<std::string, int32_t> failures;
    std::set<void*> blocks;

    bool open = false;
    bool powered = true;
    TosBtAddress address{{0x00, 0x1B, 0xDC, 0x0F, 0x7A, 0x31}};
    std::string name = "fake-toshiba";
    uint32_t cod = 0x3E010C;
    uint8_t connectable = 1;
    uint8_t discoverable = 0;
    uint8_t simplePairing = 0;
    std::vector<FakeTosBtDevice> devices;
    std::map<uint32_t, size_t> links;  // channel -> device
    uint32_t nextChannel = 0x40;
    std::map<std::string, std::string> autoReplyPins;  // address bytes -> PIN

    TosBtWindow window{};
    bool notifying = false;
    TosBtWindow notifyWindow{};
    uint32_t notifyMessage = 0;
    bool holdDiscovery = false;
    bool discovering = false;
    Discovery discovery;

    // The library's own thread.
    std::thread worker;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
};

State& S() {
    static State state;
    return state;
}

std::string Hex(const TosBtAddress& address) {
    char text[13];
    for (int i = 0; i < 6; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", address.Bytes[i]);
    return text;
}

// With the lock held: records the call and answers the scripted failure, if any.
int32_t Enter(State& s, const std::string& call, const std::string& detail = {}) {
    s.calls.push_back(detail.empty() ? call : call + " " + detail);
    const auto failure = s.failures.find(call);
    return failure == s.failures.end() ? 0 : failure->second;
}

TosBtBool Done(int32_t* status, int32_t value) {
    *status = value;
    return value == 0 ? 1 : 0;
}

void* Alloc(State& s, size_t size) {
    void* block = std::calloc(1, size);
    if (block != nullptr) s.blocks.insert(block);
    return block;
}

TosBtDeviceList* MakeList(State& s, const std::vector<TosBtAddress>& addresses) {
    auto* list =
        static_cast<TosBtDeviceList*>(Alloc(s, sizeof(TosBtDeviceList) + addresses.size() * sizeof(TosBtAddress)));
    auto* devices = reinterpret_cast<TosBtAddress*>(list + 1);
    std::copy(addresses.begin(), addresses.end(), devices);
    list->Count = static_cast<uint32_t>(addresses.size());
    list->Devices = devices;
    return list;
}

FakeTosBtDevice* Find(State& s, const TosBtAddress* address) {
    for (FakeTosBtDevice& device : s.devices)
        if (std::memcmp(device.Address, address->Bytes, 6) == 0) return &device;
    return nullptr;
}

TosBtAddress AddressOf(const FakeTosBtDevice& device) {
    TosBtAddress address{};
    std::memcpy(address.Bytes, device.Address, 6);
    return address;
}

void Post(const TosBtWindow& window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    window.Post(window.Context, message, wParam, lParam);
}

// Runs `task` on the library's thread with the lock held.
void Later(State& s, std::function<void()> task) {
    s.tasks.push_back(std::move(task));
    s.wake.notify_one();
}

void Work() {
    State& s = S();
    std::unique_lock hold(s.lock);
    for (;;) {
        s.wake.wait(hold, [&] { return s.stopping || !s.tasks.empty(); });
        if (s.stopping) return;
        std::function<void()> task = std::move(s.tasks.front());
        s.tasks.pop_front();
        task();
    }
}

void EndDiscovery(State& s, int32_t status) {
    *s.discovery.status = status;
    Post(s.discovery.window, s.discovery.message, s.discovery.kind, TOSBT_DISCOVERY_ENDED);
    s.discovering = false;
}

TosBtBool GetMode(const char* call, uint8_t State::*field, uint8_t* mode, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, call); failure != 0) return Done(status, failure);
    *mode = s.*field;
    return Done(status, 0);
}

TosBtBool SetMode(const char* call, uint8_t State::*field, uint8_t mode, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, call, std::to_string(mode)); failure != 0) return Done(status, failure);
    s.*field = mode;
    return Done(status, 0);
}

TosBtBool DeviceList(const char* call, bool (*wanted)(const FakeTosBtDevice&), TosBtDeviceList** list,
                     int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, call); failure != 0) return Done(status, failure);
    std::vector<TosBtAddress> addresses;
    for (const FakeTosBtDevice& device : s.devices)
        if (wanted(device)) addresses.push_back(AddressOf(device));
    *list = MakeList(s, addresses);
    return Done(status, 0);
}

// An entry point the tests do not script: recorded, and refused unless a failure says otherwise.
TosBtBool Unscripted(const char* call, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    const int32_t failure = Enter(s, call);
    return Done(status, failure != 0 ? failure : kNotReady);
}

}  // namespace

FAKE_EXPORT void fake_tosbt_reset(void) {
    State& s = S();
    std::lock_guard hold(s.lock);
    s.calls.clear();
    s.failures.clear();
    s.devices.clear();
    s.links.clear();
    s.autoReplyPins.clear();
    s.powered = true;
    s.simplePairing = 0;
    s.connectable = 1;
    s.discoverable = 0;
    s.name = "fake-toshiba";
    s.cod = 0x3E010C;
    s.holdDiscovery = false;
}

FAKE_EXPORT size_t fake_tosbt_calls(char* out, size_t size) {
    State& s = S();
    std::lock_guard hold(s.lock);
    std::string text;
    for (const std::string& call : s.calls)
        text += call + "\n";
    if (size > 0) {
        const size_t length = std::min(size - 1, text.size());
        std::memcpy(out, text.data(), length);
        out[length] = '\0';
    }
    return text.size();
}

FAKE_EXPORT void fake_tosbt_fail(const char* call, int32_t status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (status == 0)
        s.failures.erase(call);
    else
        s.failures[call] = status;
}

FAKE_EXPORT void fake_tosbt_add_device(const FakeTosBtDevice* device) {
    State& s = S();
    std::lock_guard hold(s.lock);
    s.devices.push_back(*device);
}

FAKE_EXPORT void fake_tosbt_power(int32_t on) {
    State& s = S();
    std::lock_guard hold(s.lock);
    s.powered = on != 0;
    if (!s.open || !s.notifying) return;
    Later(s, [&s, on] {
        if (s.notifying) Post(s.notifyWindow, s.notifyMessage, on ? TOSBT_EVENT_POWER_ON : TOSBT_EVENT_POWER_OFF, 0);
    });
}

FAKE_EXPORT void fake_tosbt_hold_discovery(int32_t hold) {
    State& s = S();
    std::lock_guard guard(s.lock);
    s.holdDiscovery = hold != 0;
}

FAKE_EXPORT int32_t fake_tosbt_live_blocks(void) {
    State& s = S();
    std::lock_guard hold(s.lock);
    return static_cast<int32_t>(s.blocks.size());
}

FAKE_EXPORT TosBtBool BtOpenAPI(const TosBtWindow* window, const char* appName, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtOpenAPI", appName); failure != 0) return Done(status, failure);
    s.window = *window;
    s.open = true;
    s.stopping = false;
    s.worker = std::thread(Work);
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtCloseAPI(int32_t* status) {
    State& s = S();
    std::thread worker;
    {
        std::lock_guard hold(s.lock);
        Enter(s, "BtCloseAPI");
        s.open = false;
        s.notifying = false;
        s.discovering = false;
        s.tasks.clear();
        s.stopping = true;
        s.wake.notify_one();
        worker = std::move(s.worker);
    }
    if (worker.joinable()) worker.join();
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtExecBtMng(int32_t* status) {
    return Unscripted("BtExecBtMng", status);
}

FAKE_EXPORT TosBtBool BtNotifyEvent(uint32_t events, int32_t* status, const TosBtWindow* window, uint32_t message) {
    State& s = S();
    std::lock_guard hold(s.lock);
    char detail[16];
    std::snprintf(detail, sizeof detail, "%X", events);
    if (const int32_t failure = Enter(s, "BtNotifyEvent", detail); failure != 0 && events != 0)
        return Done(status, failure);
    s.notifying = events != 0;
    s.notifyWindow = *window;
    s.notifyMessage = message;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtGetLocalInfo2(TosBtLocalInfo* info, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtGetLocalInfo2"); failure != 0) return Done(status, failure);
    if (!s.powered) return Done(status, kNotReady);
    *info = {s.address, 4, 0x1234, 4, 0x5678, 0x000F};
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtGetConnectabilityMode(uint8_t* mode, int32_t* status) {
    return GetMode("BtGetConnectabilityMode", &State::connectable, mode, status);
}
FAKE_EXPORT TosBtBool BtSetConnectabilityMode(uint8_t mode, int32_t* status) {
    return SetMode("BtSetConnectabilityMode", &State::connectable, mode, status);
}
FAKE_EXPORT TosBtBool BtGetDiscoverabilityMode(uint8_t* mode, int32_t* status) {
    return GetMode("BtGetDiscoverabilityMode", &State::discoverable, mode, status);
}
FAKE_EXPORT TosBtBool BtSetDiscoverabilityMode(uint8_t mode, int32_t* status) {
    return SetMode("BtSetDiscoverabilityMode", &State::discoverable, mode, status);
}

#ifndef FAKE_TOSBT_PARTIAL
FAKE_EXPORT TosBtBool BtGetLocalDeviceName(char name[TOSBT_NAME_SIZE], int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtGetLocalDeviceName"); failure != 0) return Done(status, failure);
    std::snprintf(name, TOSBT_NAME_SIZE, "%s", s.name.c_str());
    return Done(status, 0);
}
#endif

FAKE_EXPORT TosBtBool BtSetLocalDeviceName(const char* name, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtSetLocalDeviceName", name); failure != 0) return Done(status, failure);
    s.name = name;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtGetClassOfDevice(uint32_t* cod, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtGetClassOfDevice"); failure != 0) return Done(status, failure);
    *cod = s.cod;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtSetClassOfDevice(uint32_t cod, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    char detail[16];
    std::snprintf(detail, sizeof detail, "%X", cod);
    if (const int32_t failure = Enter(s, "BtSetClassOfDevice", detail); failure != 0) return Done(status, failure);
    s.cod = cod;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtDiscoverRemoteDevice2(TosBtDeviceList** list, uint32_t, int32_t* status,
                                              const TosBtWindow* window, uint32_t message, uintptr_t kind) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtDiscoverRemoteDevice2"); failure != 0) return Done(status, failure);
    s.discovering = true;
    s.discovery = {list, status, *window, message, kind};
    Later(s, [&s] {
        if (!s.discovering) return;
        Post(s.discovery.window, s.discovery.message, s.discovery.kind, TOSBT_DISCOVERY_STARTED);
        std::vector<TosBtAddress> found;
        for (const FakeTosBtDevice& device : s.devices)
            if (device.InRange) found.push_back(AddressOf(device));
        *s.discovery.list = MakeList(s, found);
        Post(s.discovery.window, s.discovery.message, s.discovery.kind, TOSBT_DISCOVERY_RESULTS);
        if (!s.holdDiscovery) EndDiscovery(s, 0);
    });
    return 1;
}

FAKE_EXPORT TosBtBool BtCancelDiscoverRemoteDevice(int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtCancelDiscoverRemoteDevice"); failure != 0) return Done(status, failure);
    Later(s, [&s] {
        if (s.discovering) EndDiscovery(s, kTimeout);
    });
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtGetRemoteDeviceList2(TosBtDeviceList** list, int32_t* status) {
    return DeviceList(
        "BtGetRemoteDeviceList2", [](const FakeTosBtDevice& d) { return d.Paired != 0; }, list, status);
}

FAKE_EXPORT TosBtBool BtGetRemoteClassOfDevice(const TosBtAddress* address, uint32_t* cod, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtGetRemoteClassOfDevice", Hex(*address)); failure != 0)
        return Done(status, failure);
    const FakeTosBtDevice* device = Find(s, address);
    if (device == nullptr) return Done(status, kNoDevice);
    *cod = device->Cod;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtGetRemoteName(const TosBtAddress* address, char name[TOSBT_NAME_SIZE], int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtGetRemoteName", Hex(*address)); failure != 0) return Done(status, failure);
    const FakeTosBtDevice* device = Find(s, address);
    if (device == nullptr) return Done(status, kNoDevice);
    name[0] = '\0';
    if (device->NameKnown) std::snprintf(name, TOSBT_NAME_SIZE, "%s", device->Name);
    return Done(status, 0);
}

#ifndef FAKE_TOSBT_PARTIAL
FAKE_EXPORT TosBtBool BtDiscoverRemoteName(const TosBtAddress* address, char name[TOSBT_NAME_SIZE], int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtDiscoverRemoteName", Hex(*address)); failure != 0)
        return Done(status, failure);
    FakeTosBtDevice* device = Find(s, address);
    if (device == nullptr || !device->InRange) return Done(status, kTimeout);
    device->NameKnown = 1;
    std::snprintf(name, TOSBT_NAME_SIZE, "%s", device->Name);
    return Done(status, 0);
}
#endif

FAKE_EXPORT TosBtBool BtGetConnectedDeviceList2(TosBtDeviceList** list, int32_t* status) {
    return DeviceList(
        "BtGetConnectedDeviceList2", [](const FakeTosBtDevice& d) { return d.Connected != 0; }, list, status);
}

FAKE_EXPORT TosBtBool BtGetCIDList2(const TosBtAddress*, uint32_t*, uint32_t*, int32_t* status) {
    return Unscripted("BtGetCIDList2", status);
}

#ifndef FAKE_TOSBT_PARTIAL
FAKE_EXPORT TosBtBool BtGetRSSI(uint16_t handle, int8_t* rssi, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtGetRSSI"); failure != 0) return Done(status, failure);
    if (handle >= s.devices.size()) return Done(status, kInvalidHandle);
    *rssi = s.devices[handle].Rssi;
    return Done(status, 0);
}
#endif

FAKE_EXPORT TosBtBool BtGetConnectionHandle(const TosBtAddress* address, uint16_t* handle, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtGetConnectionHandle", Hex(*address)); failure != 0)
        return Done(status, failure);
    const FakeTosBtDevice* device = Find(s, address);
    if (device == nullptr || !device->Connected) return Done(status, kNoDevice);
    *handle = static_cast<uint16_t>(device - s.devices.data());
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtDeleteLinkKey(const TosBtAddress* address, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtDeleteLinkKey", Hex(*address)); failure != 0) return Done(status, failure);
    FakeTosBtDevice* device = Find(s, address);
    if (device == nullptr) return Done(status, kNoDevice);
    device->Paired = 0;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtSetSimplePairingMode(uint8_t mode, int32_t* status) {
    return SetMode("BtSetSimplePairingMode", &State::simplePairing, mode, status);
}
FAKE_EXPORT TosBtBool BtGetSimplePairingMode(uint8_t* mode, int32_t* status) {
    return GetMode("BtGetSimplePairingMode", &State::simplePairing, mode, status);
}

FAKE_EXPORT TosBtBool BtGetRemoteSimplePairingMode(const TosBtAddress* address, uint8_t* mode, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtGetRemoteSimplePairingMode", Hex(*address)); failure != 0)
        return Done(status, failure);
    const FakeTosBtDevice* device = Find(s, address);
    if (device == nullptr) return Done(status, kNoDevice);
    *mode = device->SimplePairing != 0 ? 1 : 0;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtSetIOCapabilityResponse(const TosBtAddress*, uint8_t, int32_t* status) {
    return Unscripted("BtSetIOCapabilityResponse", status);
}

FAKE_EXPORT TosBtBool BtSetAutoReplyPinCode(const TosBtAddress* address, const char* pin, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtSetAutoReplyPinCode", Hex(*address) + " " + pin); failure != 0)
        return Done(status, failure);
    s.autoReplyPins[Hex(*address)] = pin;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtClearAutoReplyPinCode(const TosBtAddress* address, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtClearAutoReplyPinCode", Hex(*address)); failure != 0)
        return Done(status, failure);
    s.autoReplyPins.erase(Hex(*address));
    return Done(status, 0);
}

// Connecting to an unpaired device pairs it first: without a PIN when both sides use simple
// pairing, else with the PIN set to be given automatically.
FAKE_EXPORT TosBtBool BtConnect(const TosBtAddress* address, uint16_t psm, uint32_t* cid, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    char detail[32];
    std::snprintf(detail, sizeof detail, "%s %X", Hex(*address).c_str(), psm);
    if (const int32_t failure = Enter(s, "BtConnect", detail); failure != 0) return Done(status, failure);
    FakeTosBtDevice* device = Find(s, address);
    if (device == nullptr || !device->InRange) return Done(status, kTimeout);
    if (!device->Paired) {
        if (!(s.simplePairing && device->SimplePairing)) {
            const auto pin = s.autoReplyPins.find(Hex(*address));
            if (pin == s.autoReplyPins.end() || pin->second != device->Pin) return Done(status, kNotAuthenticated);
        }
        device->Paired = 1;
    }
    device->Connected = 1;
    *cid = s.nextChannel++;
    s.links[*cid] = static_cast<size_t>(device - s.devices.data());
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtDisconnect(uint32_t cid, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtDisconnect"); failure != 0) return Done(status, failure);
    const auto link = s.links.find(cid);
    if (link == s.links.end()) return Done(status, kInvalidHandle);
    s.devices[link->second].Connected = 0;
    s.links.erase(link);
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtSendData(uint32_t, const uint8_t*, uint32_t, int32_t* status) {
    return Unscripted("BtSendData", status);
}
FAKE_EXPORT TosBtBool BtRecvData(uint32_t, uint8_t*, uint32_t, uint32_t*, int32_t* status) {
    return Unscripted("BtRecvData", status);
}
FAKE_EXPORT TosBtBool BtNotify(uint32_t, int32_t* status, const TosBtWindow*, uint32_t) {
    return Unscripted("BtNotify", status);
}
FAKE_EXPORT TosBtBool BtCancelNotify(uint32_t, int32_t* status) {
    return Unscripted("BtCancelNotify", status);
}
FAKE_EXPORT TosBtBool BtMakeServiceSearchPattern2(const uint8_t*, void**, int32_t* status) {
    return Unscripted("BtMakeServiceSearchPattern2", status);
}
FAKE_EXPORT TosBtBool BtMakeAttributeIDList2(void**, int32_t* status) {
    return Unscripted("BtMakeAttributeIDList2", status);
}
FAKE_EXPORT TosBtBool BtConnectSDP(const TosBtAddress*, uint32_t*, int32_t* status) {
    return Unscripted("BtConnectSDP", status);
}
FAKE_EXPORT TosBtBool BtDisconnectSDP(uint32_t, int32_t* status) {
    return Unscripted("BtDisconnectSDP", status);
}
FAKE_EXPORT TosBtBool BtServiceSearchAttribute2(uint32_t, const void*, const void*, void**, int32_t* status,
                                                const TosBtWindow*, uint32_t, uintptr_t) {
    return Unscripted("BtServiceSearchAttribute2", status);
}
FAKE_EXPORT TosBtBool BtAnalyzeServiceAttributeLists2(const void*, TosBtAnalyzedAttributes**, int32_t* status) {
    return Unscripted("BtAnalyzeServiceAttributeLists2", status);
}
FAKE_EXPORT TosBtBool BtFreePBTANALYZEDATTRLIST2(TosBtAnalyzedAttributes*, int32_t* status) {
    return Unscripted("BtFreePBTANALYZEDATTRLIST2", status);
}
FAKE_EXPORT TosBtBool BtAnalyzeProtocolParameter2(const TosBtServiceAttributes*, uint8_t*, int32_t* status) {
    return Unscripted("BtAnalyzeProtocolParameter2", status);
}
FAKE_EXPORT TosBtBool BtCreateCOMM(const char*, int32_t* status) {
    return Unscripted("BtCreateCOMM", status);
}
FAKE_EXPORT TosBtBool BtDestroyCOMM(const char*, int32_t* status) {
    return Unscripted("BtDestroyCOMM", status);
}
FAKE_EXPORT TosBtBool BtConnectCOMM2(const char*, const TosBtAddress*, uint8_t, int32_t* status, const TosBtWindow*,
                                     uint32_t, uintptr_t) {
    return Unscripted("BtConnectCOMM2", status);
}
FAKE_EXPORT TosBtBool BtDisconnectCOMM(const char*, int32_t* status) {
    return Unscripted("BtDisconnectCOMM", status);
}
FAKE_EXPORT TosBtBool BtNotifyCOMM(const char*, int32_t* status, const TosBtWindow*, uint32_t, uintptr_t) {
    return Unscripted("BtNotifyCOMM", status);
}
FAKE_EXPORT TosBtBool BtAssignSCN(uint8_t*, int32_t* status) {
    return Unscripted("BtAssignSCN", status);
}
FAKE_EXPORT TosBtBool BtFreeSCN(uint8_t, int32_t* status) {
    return Unscripted("BtFreeSCN", status);
}
FAKE_EXPORT TosBtBool BtAddServiceRecord(const uint8_t*, uint8_t, const char*, uint32_t*, int32_t* status) {
    return Unscripted("BtAddServiceRecord", status);
}
FAKE_EXPORT TosBtBool BtRemoveServiceRecord(uint32_t, int32_t* status) {
    return Unscripted("BtRemoveServiceRecord", status);
}

FAKE_EXPORT void* BtMemAlloc(size_t size, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    void* block = Alloc(s, size);
    *status = block != nullptr ? 0 : -4;
    return block;
}

FAKE_EXPORT TosBtBool BtMemFree(void* block, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (s.blocks.erase(block) == 0) return Done(status, kInvalidHandle);
    std::free(block);
    return Done(status, 0);
}

#ifndef FAKE_TOSBT_PARTIAL
FAKE_EXPORT TosBtBool BtSetPowerSwitch(uint8_t on, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtSetPowerSwitch", std::to_string(on)); failure != 0)
        return Done(status, failure);
    if (s.powered != (on != 0) && s.notifying)
        Later(s, [&s, on] {
            if (s.notifying)
                Post(s.notifyWindow, s.notifyMessage, on ? TOSBT_EVENT_POWER_ON : TOSBT_EVENT_POWER_OFF, 0);
        });
    s.powered = on != 0;
    return Done(status, 0);
}
#endif

FAKE_EXPORT TosBtBool BtSetAutoConnectCOMMInfo(const TosBtCommInfo*, int32_t* status) {
    return Unscripted("BtSetAutoConnectCOMMInfo", status);
}
FAKE_EXPORT TosBtBool BtGetAutoConnectCOMMInfoList(TosBtCommInfoList**, int32_t* status) {
    return Unscripted("BtGetAutoConnectCOMMInfoList", status);
}
FAKE_EXPORT TosBtBool BtSetAutoConnectCOMMState(const char*, uint8_t, int32_t* status) {
    return Unscripted("BtSetAutoConnectCOMMState", status);
}
FAKE_EXPORT TosBtBool BtGetCOMMInfoList2(TosBtCommInfoList**, int32_t* status) {
    return Unscripted("BtGetCOMMInfoList2", status);
}
