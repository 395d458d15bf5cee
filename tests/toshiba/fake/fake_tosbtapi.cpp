// A stand-in for the vendor library: the entry points the driver looks up, answering from what the
// tests scripted and posting its notifications from a thread of its own, as the stack does.
// Built twice: FAKE_TOSBT_PARTIAL leaves a few entry points out.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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
#include "tools/wii-sim/controller.h"

// Gives each exported function C linkage and default symbol visibility, so its plain, unmangled
// name is what a dynamic symbol lookup finds, even when the rest of the library is built with
// hidden visibility.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Statuses the fake answers with where the stack would refuse.
constexpr int32_t kNotReady = -7;
// Answered when a discovery is cancelled, when a device is unknown or out of range for BtConnect,
// BtConnectSDP or BtDiscoverRemoteName, and when a serial connect finds no matching device.
constexpr int32_t kTimeout = -1038;
// Answered by BtConnect when an unpaired device can be paired neither by simple pairing nor by a
// matching automatic PIN.
constexpr int32_t kNotAuthenticated = -1037;
// Answered when an address matches no scripted device, or when BtGetConnectionHandle is asked
// about a device that is not connected.
constexpr int32_t kNoDevice = -1000;
// Answered for an unknown channel id, an RSSI handle past the device list, and a block that Alloc
// did not hand out or that was already freed.
constexpr int32_t kInvalidHandle = -10;

// Where the one running discovery puts its outcome: the caller's pointers are kept from
// BtDiscoverRemoteDevice2 until EndDiscovery, and a second discovery overwrites them.
struct Discovery {
    // The caller's out pointer; the library thread stores a fresh list block in it before posting
    // TOSBT_DISCOVERY_RESULTS.
    TosBtDeviceList** list = nullptr;
    // The caller's status, written only by EndDiscovery, just before TOSBT_DISCOVERY_ENDED is
    // posted.
    int32_t* status = nullptr;
    TosBtWindow window{};
    uint32_t message = 0;
    // Passed back unchanged as wParam of every post, while the step goes in lParam.
    uintptr_t kind = 0;
};

// A serial port: a pseudo-terminal whose far end stands for the remote device.
struct Port {
    // The end the fake keeps for itself: fake_tosbt_port_write and fake_tosbt_port_read act as the
    // remote device through it.
    int master = -1;
    int slave = -1;  // held so that the terminal stays up while the driver has it closed
    // Set by BtNotifyCOMM; while false, PostPort drops every step and fake_tosbt_port_connect
    // refuses the port.
    bool notifying = false;
    TosBtWindow window{};
    uint32_t message = 0;
    uintptr_t kind = 0;
    // True while a remote device holds the link; set by a successful BtConnectCOMM2 or
    // fake_tosbt_port_connect, cleared by a hang-up or BtDisconnectCOMM, and reported as Active by
    // BtGetCOMMInfoList2.
    bool linked = false;
    // The last linked device; clearing `linked` leaves it as it was.
    TosBtAddress remote{};
    // Set only by BtConnectCOMM2, so a link made through fake_tosbt_port_connect keeps the
    // previous value.
    uint8_t channel = 0;
};

// An open L2CAP channel, and what waits on it to be read.
struct Channel {
    // Index into State::devices; fake_tosbt_reset clears the devices and these channels together,
    // so the index keeps naming the same device.
    size_t device = 0;
    // Deliver queues input only on channels whose PSM is TOSBT_PSM_HID_INTERRUPT.
    uint16_t psm = 0;
    bool notifying = false;
    TosBtWindow window{};
    uint32_t message = 0;
    // Whole packets, each with its leading header byte; BtRecvData hands out one per call, oldest
    // first.
    std::deque<std::vector<uint8_t>> packets;
};

// Everything the tests scripted plus the library's own state, in one instance guarded by `lock`;
// each entry point and each queued task touches it only with the lock held.
struct State {
    // Held by the entry points and by Work for the whole run of a task, so tasks and entry points
    // never interleave.
    std::mutex lock;
    // One entry per recorded call, "name" or "name detail".
    std::vector<std::string> calls;
    // Keyed by the bare entry point name, so one scripted failure covers that call whatever its
    // detail.
    std::map<std::string, int32_t> failures;
    // Every block Alloc handed out and nobody freed; fake_tosbt_live_blocks reports its size, and
    // the free calls refuse any pointer not in it.
    std::set<void*> blocks;

    // Set by BtOpenAPI and cleared by BtCloseAPI; fake_tosbt_power posts nothing while it is
    // false.
    bool open = false;
    // While false, BtGetLocalInfo2 answers kNotReady.
    bool powered = true;
    // The local address BtGetLocalInfo2 reports; fake_tosbt_reset leaves it unchanged.
    TosBtAddress address{{0x00, 0x1B, 0xDC, 0x0F, 0x7A, 0x31}};
    std::string name = "fake-toshiba";
    uint32_t cod = 0x3E010C;
    // Read and written, like the two modes after it, through GetMode and SetMode by pointer to
    // member.
    uint8_t connectable = 1;
    uint8_t discoverable = 0;
    uint8_t simplePairing = 0;
    // Positions matter: an RSSI handle is the index, an SDP handle is the index plus one, and
    // controllers and channels are keyed by index.
    std::vector<FakeTosBtDevice> devices;
    // Only non-Wii connections live here; BtDisconnect uses it to find the device to mark as
    // disconnected.
    std::map<uint32_t, size_t> links;   // channel -> device
    std::map<uint32_t, Channel> l2cap;  // the channels of Wii Remotes
    // Created on first use by operator[], so a Wii Remote's button state and replies persist
    // between calls.
    std::map<size_t, wiisim::Controller> controllers;
    // Shared by `links` and `l2cap`, so no two channels get the same id: the first BtConnect gets
    // 0x40, the next 0x41; reset does not rewind it.
    uint32_t nextChannel = 0x40;
    std::map<std::string, std::string> autoReplyPins;  // address bytes -> PIN

    TosBtWindow window{};
    // True after BtNotifyEvent with nonzero events; power events are posted only while it holds,
    // and queued tasks recheck it in case it was cleared before they ran.
    bool notifying = false;
    TosBtWindow notifyWindow{};
    uint32_t notifyMessage = 0;
    // While true, a discovery posts its results and then waits for a cancel or a release before it
    // ends.
    bool holdDiscovery = false;
    bool holdConnects = false;
    // True from BtDiscoverRemoteDevice2 until EndDiscovery or BtCloseAPI; every discovery task
    // checks it, so nothing is posted for a discovery that has already ended.
    bool discovering = false;
    Discovery discovery;

    // Keyed by the number from the "COMn" name, so "COM7" is port 7.
    std::map<uint32_t, Port> ports;
    std::set<uint32_t> takenPorts;
    // Server channels handed out by BtAssignSCN and not yet freed.
    std::set<uint8_t> channels;  // assigned to servers
    // Service record number to the channel it was added with.
    std::map<uint32_t, uint8_t> records;
    // Record numbers count up from here and are never reused.
    uint32_t nextRecord = 0x10000;

    // The library's own thread.
    std::thread worker;
    // Woken by Later and by BtCloseAPI; Work waits on it with the lock released.
    std::condition_variable wake;
    // Run in the order they were queued.
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
};

// A function-local static, so the state is built on first use by any entry point, whatever the
// load order, and lasts until the program exits.
State& S() {
    static State state;
    return state;
}

// The six bytes as twelve uppercase hex digits, Bytes[0] first: bytes 01 02 03 04 05 06 give
// "010203040506".
std::string Hex(const TosBtAddress& address) {
    // Twelve digits plus the terminator; each snprintf writes two digits and a NUL that the next
    // pair overwrites.
    char text[13];
    for (int i = 0; i < 6; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", address.Bytes[i]);
    return text;
}

// With the lock held: records the call and answers the scripted failure, if any.
int32_t Enter(State& s, const std::string& call, const std::string& detail = {}) {
    // The detail follows a space, as in "BtFreeSCN 5", so tests can match one particular call.
    s.calls.push_back(detail.empty() ? call : call + " " + detail);
    const auto failure = s.failures.find(call);
    return failure == s.failures.end() ? 0 : failure->second;
}

// Stores the status and returns 1 only when it is 0: Done(status, -1000) stores -1000 and returns
// 0.
TosBtBool Done(int32_t* status, int32_t value) {
    *status = value;
    return value == 0 ? 1 : 0;
}

// Zero-filled, so counts in list headers start at 0; the block is recorded so that it counts as
// live until it is freed.
void* Alloc(State& s, size_t size) {
    void* block = std::calloc(1, size);
    if (block != nullptr) s.blocks.insert(block);
    return block;
}

// Header and addresses share one block, with Devices pointing just past the header, so freeing the
// one block releases both; three addresses take sizeof(TosBtDeviceList) plus three TosBtAddress
// sizes.
TosBtDeviceList* MakeList(State& s, const std::vector<TosBtAddress>& addresses) {
    auto* list =
        static_cast<TosBtDeviceList*>(Alloc(s, sizeof(TosBtDeviceList) + addresses.size() * sizeof(TosBtAddress)));
    auto* devices = reinterpret_cast<TosBtAddress*>(list + 1);
    std::copy(addresses.begin(), addresses.end(), devices);
    list->Count = static_cast<uint32_t>(addresses.size());
    list->Devices = devices;
    return list;
}

// Compares all six bytes in the order the control header gives; with duplicate addresses the first
// scripted device wins.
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

// Calls the window's own callback with its context; here it runs on the library thread with the
// lock held, so a callback must not call back into this library on that thread.
void Post(const TosBtWindow& window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    window.Post(window.Context, message, wParam, lParam);
}

// Runs `task` on the library's thread with the lock held.
void Later(State& s, std::function<void()> task) {
    // The caller must already hold the lock, as every caller does, since the queue and the
    // condition variable are shared with Work.
    s.tasks.push_back(std::move(task));
    s.wake.notify_one();
}

// Body of the library's thread: it takes the lock once and keeps it except while waiting.
void Work() {
    State& s = S();
    std::unique_lock hold(s.lock);
    for (;;) {
        // The wait releases the lock while idle, which lets entry points run between tasks.
        s.wake.wait(hold, [&] { return s.stopping || !s.tasks.empty(); });
        // Checked before the queue, so tasks still queued when BtCloseAPI arrives are dropped
        // rather than run.
        if (s.stopping) return;
        std::function<void()> task = std::move(s.tasks.front());
        s.tasks.pop_front();
        // Runs with the lock held; the mutex is not recursive, so a task that called a locking
        // entry point would deadlock.
        task();
    }
}

// The status is written before the end is posted, so the window sees it on arrival; clearing
// `discovering` keeps a later cancel or release from ending the discovery twice.
void EndDiscovery(State& s, int32_t status) {
    *s.discovery.status = status;
    Post(s.discovery.window, s.discovery.message, s.discovery.kind, TOSBT_DISCOVERY_ENDED);
    s.discovering = false;
}

// One body serves connectability, discoverability and simple pairing, picked by the member
// pointer.
TosBtBool GetMode(const char* call, uint8_t State::*field, uint8_t* mode, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, call); failure != 0) return Done(status, failure);
    *mode = s.*field;
    return Done(status, 0);
}

// The mode is recorded in decimal, as in "BtSetDiscoverabilityMode 3".
TosBtBool SetMode(const char* call, uint8_t State::*field, uint8_t mode, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, call, std::to_string(mode)); failure != 0) return Done(status, failure);
    s.*field = mode;
    return Done(status, 0);
}

// Builds a fresh list block on every call from the devices `wanted` accepts; when none match, the
// list has Count 0.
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

// "COM7" gives 7; a name not starting with the uppercase "COM", or "COM" with no digits after it,
// gives 0, which callers treat as no port.
uint32_t PortNumber(const char* name) {
    return std::strncmp(name, "COM", 3) == 0 ? static_cast<uint32_t>(std::atoi(name + 3)) : 0;
}

// Port 7 with VONDREL_TOSHIBA_PORT_DIR unset becomes "/dev/rfcomm7"; the variable moves the links
// into another folder.
std::string PortLink(uint32_t number) {
    const char* folder = std::getenv("VONDREL_TOSHIBA_PORT_DIR");
    return std::string(folder != nullptr ? folder : "/dev") + "/rfcomm" + std::to_string(number);
}

// On any failure this returns false with whatever descriptors it opened still in `port`, for the
// caller to close.
bool OpenTerminal(uint32_t number, Port& port) {
    port.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port.master < 0 || grantpt(port.master) != 0 || unlockpt(port.master) != 0) return false;
    const char* slave = ptsname(port.master);
    port.slave = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (port.slave < 0 || tcgetattr(port.slave, &settings) != 0) return false;
    // Raw mode, so bytes pass through unchanged, with no echo or line editing.
    cfmakeraw(&settings);
    tcsetattr(port.slave, TCSANOW, &settings);
    // symlink fails if the path exists, so a link left from an earlier port of that number is
    // removed first.
    unlink(PortLink(number).c_str());
    // The link under PortLink names the slave side, which is the path the port is opened by.
    return symlink(slave, PortLink(number).c_str()) == 0;
}

// Resets both descriptors to -1, so closing a port twice closes nothing twice.
void CloseTerminal(uint32_t number, Port& port) {
    if (port.master >= 0) close(port.master);
    if (port.slave >= 0) close(port.slave);
    port.master = port.slave = -1;
    unlink(PortLink(number).c_str());
}

void PostPort(const Port& port, intptr_t step) {
    if (port.notifying) Post(port.window, port.message, port.kind, step);
}

// With the lock held: the interrupt channel of a Wii Remote gets input reports, and its window hears of them.
void Deliver(State& s, size_t device, const std::vector<wiisim::Report>& reports) {
    for (auto& [cid, channel] : s.l2cap) {
        if (channel.device != device || channel.psm != TOSBT_PSM_HID_INTERRUPT) continue;
        for (const wiisim::Report& report : reports) {
            // Each report gets the leading byte 0xA1, in the way BtSendData requires 0xA2 ahead of
            // outgoing reports.
            std::vector<uint8_t> packet{0xA1};
            packet.insert(packet.end(), report.begin(), report.end());
            channel.packets.push_back(std::move(packet));
        }
        // Only the id is captured: the channel may be disconnected before the task runs, so the
        // task looks it up again and stays silent if it is gone or no longer notifying.
        const uint32_t id = cid;
        Later(s, [&s, id] {
            const auto found = s.l2cap.find(id);
            if (found != s.l2cap.end() && found->second.notifying && !found->second.packets.empty())
                Post(found->second.window, found->second.message, id, 1);
        });
    }
}

}  // namespace

// Leaves `open`, the thread, the registered events, live blocks, the local address and the channel
// and record counters as they are, so live block counts and ids carry across resets.
FAKE_EXPORT void fake_tosbt_reset(void) {
    State& s = S();
    std::lock_guard hold(s.lock);
    s.calls.clear();
    s.failures.clear();
    s.devices.clear();
    s.links.clear();
    s.l2cap.clear();
    s.controllers.clear();
    s.autoReplyPins.clear();
    s.powered = true;
    s.simplePairing = 0;
    s.connectable = 1;
    s.discoverable = 0;
    s.name = "fake-toshiba";
    s.cod = 0x3E010C;
    s.holdDiscovery = false;
    s.holdConnects = false;
    // Each port's terminal and link are closed before the map is emptied, so no descriptor or link
    // outlives its port.
    for (auto& [number, port] : s.ports)
        CloseTerminal(number, port);
    s.ports.clear();
    s.takenPorts.clear();
    s.channels.clear();
    s.records.clear();
}

// Returns the length of the whole log whatever `size` is, so a caller can ask with size 0 and
// again with that length plus one; a 14-character log with size 10 copies 9 characters and a NUL
// and still returns 14.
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

// Status 0 removes the scripted failure, letting the call succeed again.
FAKE_EXPORT void fake_tosbt_fail(const char* call, int32_t status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (status == 0)
        s.failures.erase(call);
    else
        s.failures[call] = status;
}

// The device is copied; its position in the list becomes its handle and controller key, and a
// duplicate address is shadowed by the first.
FAKE_EXPORT void fake_tosbt_add_device(const FakeTosBtDevice* device) {
    State& s = S();
    std::lock_guard hold(s.lock);
    s.devices.push_back(*device);
}

FAKE_EXPORT void fake_tosbt_power(int32_t on) {
    State& s = S();
    std::lock_guard hold(s.lock);
    s.powered = on != 0;
    // The power state changes even when no one is told: power events need the library open and
    // events registered.
    if (!s.open || !s.notifying) return;
    // The task checks again because events may be unregistered before it runs; unlike
    // BtSetPowerSwitch, this posts even when the state did not change.
    Later(s, [&s, on] {
        if (s.notifying) Post(s.notifyWindow, s.notifyMessage, on ? TOSBT_EVENT_POWER_ON : TOSBT_EVENT_POWER_OFF, 0);
    });
}

FAKE_EXPORT void fake_tosbt_hold_discovery(int32_t hold) {
    State& s = S();
    std::lock_guard guard(s.lock);
    s.holdDiscovery = hold != 0;
    // Releasing the hold ends, with status 0, a discovery that was waiting after its results;
    // holding changes nothing already running.
    if (!s.holdDiscovery)
        Later(s, [&s] {
            if (s.discovering) EndDiscovery(s, 0);
        });
}

FAKE_EXPORT void fake_tosbt_hold_connects(int32_t hold) {
    State& s = S();
    std::lock_guard guard(s.lock);
    // Affects BtConnectCOMM2 calls made while held; such a call never gets an answer, even after
    // the hold is released.
    s.holdConnects = hold != 0;
}

FAKE_EXPORT int32_t fake_tosbt_live_blocks(void) {
    State& s = S();
    std::lock_guard hold(s.lock);
    return static_cast<int32_t>(s.blocks.size());
}

// Answers 0 for an unknown port, a port already linked, or one without notification; else links it
// and queues TOSBT_COMM_CONNECTED, answering 1.
FAKE_EXPORT int32_t fake_tosbt_port_connect(uint32_t number, const uint8_t address[6]) {
    State& s = S();
    std::lock_guard hold(s.lock);
    const auto port = s.ports.find(number);
    if (port == s.ports.end() || port->second.linked || !port->second.notifying) return 0;
    port->second.linked = true;
    std::memcpy(port->second.remote.Bytes, address, 6);
    Later(s, [&s, number] {
        if (const auto found = s.ports.find(number); found != s.ports.end())
            PostPort(found->second, TOSBT_COMM_CONNECTED);
    });
    return 1;
}

FAKE_EXPORT void fake_tosbt_port_hang_up(uint32_t number) {
    State& s = S();
    std::lock_guard hold(s.lock);
    const auto port = s.ports.find(number);
    if (port == s.ports.end()) return;
    port->second.linked = false;
    // The device's end goes, and a new one waits for the next link.
    CloseTerminal(number, port->second);
    // A fresh pair with its link under the same path waits for the next connection.
    OpenTerminal(number, port->second);
    Later(s, [&s, number] {
        if (const auto found = s.ports.find(number); found != s.ports.end())
            PostPort(found->second, TOSBT_COMM_DISCONNECTED);
    });
}

FAKE_EXPORT int32_t fake_tosbt_port_write(uint32_t number, const uint8_t* data, uint32_t length) {
    State& s = S();
    std::lock_guard hold(s.lock);
    const auto port = s.ports.find(number);
    if (port == s.ports.end()) return -1;
    // Bytes written to the master arrive at the slave side, where the port's user reads them; the
    // result is write's own.
    return static_cast<int32_t>(write(port->second.master, data, length));
}

// Copies the descriptor under the lock and polls without it, so a long wait does not stall the
// entry points; -1 for an unknown port or when nothing came in time.
FAKE_EXPORT int32_t fake_tosbt_port_read(uint32_t number, uint8_t* out, uint32_t size, int32_t timeoutMs) {
    int master = -1;
    {
        State& s = S();
        std::lock_guard hold(s.lock);
        const auto port = s.ports.find(number);
        if (port == s.ports.end()) return -1;
        master = port->second.master;
    }
    pollfd wait{master, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) <= 0) return -1;
    return static_cast<int32_t>(read(master, out, size));
}

FAKE_EXPORT void fake_tosbt_take_port(uint32_t number) {
    State& s = S();
    std::lock_guard hold(s.lock);
    // Only later BtCreateCOMM calls are refused; an existing port of that number stays.
    s.takenPorts.insert(number);
}

FAKE_EXPORT void fake_tosbt_wii_press(const uint8_t address[6], uint16_t buttons) {
    State& s = S();
    std::lock_guard hold(s.lock);
    TosBtAddress remote{};
    std::memcpy(remote.Bytes, address, 6);
    const FakeTosBtDevice* device = Find(s, &remote);
    if (device == nullptr) return;
    // The controller and channels are found by the device's position in the list.
    const size_t index = static_cast<size_t>(device - s.devices.data());
    wiisim::Controller& controller = s.controllers[index];
    controller.Press(buttons);
    // With no open interrupt channel for the device, the press changes the controller's state and
    // nothing is queued.
    Deliver(s, index, {controller.DataReport()});
}

FAKE_EXPORT void fake_tosbt_wii_gone(const uint8_t address[6]) {
    State& s = S();
    std::lock_guard hold(s.lock);
    TosBtAddress remote{};
    std::memcpy(remote.Bytes, address, 6);
    const FakeTosBtDevice* device = Find(s, &remote);
    if (device == nullptr) return;
    const size_t index = static_cast<size_t>(device - s.devices.data());
    // Each notifying channel of the device gets a post with lParam 0, where data ready posts 1;
    // the channels stay open.
    for (auto& [cid, channel] : s.l2cap) {
        if (channel.device != index || !channel.notifying) continue;
        const uint32_t id = cid;
        Later(s, [&s, id] {
            const auto found = s.l2cap.find(id);
            if (found != s.l2cap.end() && found->second.notifying)
                Post(found->second.window, found->second.message, id, 0);
        });
    }
}

// Must be paired with BtCloseAPI before the next open, since assigning over a thread that was
// never joined terminates the program.
FAKE_EXPORT TosBtBool BtOpenAPI(const TosBtWindow* window, const char* appName, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtOpenAPI", appName); failure != 0) return Done(status, failure);
    s.window = *window;
    s.open = true;
    // Cleared so that a reopen after a close gets a worker that runs rather than returning at
    // once.
    s.stopping = false;
    s.worker = std::thread(Work);
    return Done(status, 0);
}

// Always answers success: a scripted failure is only recorded.
FAKE_EXPORT TosBtBool BtCloseAPI(int32_t* status) {
    State& s = S();
    std::thread worker;
    {
        std::lock_guard hold(s.lock);
        Enter(s, "BtCloseAPI");
        s.open = false;
        s.notifying = false;
        s.discovering = false;
        // Queued tasks are dropped, so nothing posts to windows after the close.
        s.tasks.clear();
        s.stopping = true;
        s.wake.notify_one();
        // Joined outside the lock, because Work must take the lock again to see `stopping`;
        // joining with it held would deadlock.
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
    // The event mask is recorded in hex, as in "BtNotifyEvent 3".
    std::snprintf(detail, sizeof detail, "%X", events);
    // A scripted failure refuses only registration: unregistering, with events 0, always succeeds.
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
    // Truncated to TOSBT_NAME_SIZE - 1 characters.
    std::snprintf(name, TOSBT_NAME_SIZE, "%s", s.name.c_str());
    return Done(status, 0);
}
#endif

FAKE_EXPORT TosBtBool BtSetLocalDeviceName(const char* name, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtSetLocalDeviceName", name); failure != 0) return Done(status, failure);
    // Stored whole; only BtGetLocalDeviceName cuts it to size.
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
    // Recorded in hex, as the class is usually written.
    std::snprintf(detail, sizeof detail, "%X", cod);
    if (const int32_t failure = Enter(s, "BtSetClassOfDevice", detail); failure != 0) return Done(status, failure);
    s.cod = cod;
    return Done(status, 0);
}

// Answers 1 without writing the status; the outcome reaches the caller through the stored
// pointers, in the order STARTED, list written, RESULTS, then ENDED with status 0 unless held.
FAKE_EXPORT TosBtBool BtDiscoverRemoteDevice2(TosBtDeviceList** list, uint32_t, int32_t* status,
                                              const TosBtWindow* window, uint32_t message, uintptr_t kind) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtDiscoverRemoteDevice2"); failure != 0) return Done(status, failure);
    s.discovering = true;
    s.discovery = {list, status, *window, message, kind};
    Later(s, [&s] {
        // A discovery cancelled or closed before this task ran posts nothing at all.
        if (!s.discovering) return;
        Post(s.discovery.window, s.discovery.message, s.discovery.kind, TOSBT_DISCOVERY_STARTED);
        std::vector<TosBtAddress> found;
        // Only devices marked in range are reported; a new list block is made each time.
        for (const FakeTosBtDevice& device : s.devices)
            if (device.InRange) found.push_back(AddressOf(device));
        *s.discovery.list = MakeList(s, found);
        Post(s.discovery.window, s.discovery.message, s.discovery.kind, TOSBT_DISCOVERY_RESULTS);
        if (!s.holdDiscovery) EndDiscovery(s, 0);
    });
    return 1;
}

// Succeeds even with no discovery running; the end comes later from the library thread, with
// status kTimeout, and only if the discovery is still running.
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

// Answers for any scripted device, in range or not.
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
    // Success with an empty name until the name is known.
    name[0] = '\0';
    if (device->NameKnown) std::snprintf(name, TOSBT_NAME_SIZE, "%s", device->Name);
    return Done(status, 0);
}

#ifndef FAKE_TOSBT_PARTIAL
// Needs the device in range; marking the name known makes later BtGetRemoteName calls return it.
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
// The handle is the device's index as BtGetConnectionHandle gives it; with two devices, handle 2
// gets kInvalidHandle.
FAKE_EXPORT TosBtBool BtGetRSSI(uint16_t handle, int8_t* rssi, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtGetRSSI"); failure != 0) return Done(status, failure);
    if (handle >= s.devices.size()) return Done(status, kInvalidHandle);
    *rssi = s.devices[handle].Rssi;
    return Done(status, 0);
}
#endif

// Only connected devices get a handle, so a Wii Remote, which BtConnect never marks connected, is
// refused.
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
    // Only unpairs: the Connected flag stays as it was.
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
    // Replaces any PIN set before for that address; the key is the same hex text BtConnect looks
    // up.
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
    // Out of range means the same as unknown: kTimeout, with nothing paired or connected.
    if (device == nullptr || !device->InRange) return Done(status, kTimeout);
    // Wii Remotes need no pairing; their channels go to `l2cap` rather than `links`, and they are
    // not marked connected.
    if (device->WiiRemote) {
        *cid = s.nextChannel++;
        s.l2cap[*cid] = Channel{static_cast<size_t>(device - s.devices.data()), psm, false, {}, 0, {}};
        return Done(status, 0);
    }
    if (!device->Paired) {
        // With simple pairing on both sides no PIN is needed; otherwise the automatic PIN must
        // equal the device's exactly, so Pin "0000" pairs with an automatic "0000", and with none
        // set the device stays unpaired.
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
    // A Wii Remote channel is removed alone; other ids are looked up as links.
    if (s.l2cap.erase(cid) == 1) return Done(status, 0);
    const auto link = s.links.find(cid);
    if (link == s.links.end()) return Done(status, kInvalidHandle);
    s.devices[link->second].Connected = 0;
    s.links.erase(link);
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtSendData(uint32_t cid, const uint8_t* data, uint32_t length, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    char detail[16];
    // The second byte goes in the log, so a send of A2 12 ... is recorded as "BtSendData 12", and
    // a send of one byte or less as "00".
    std::snprintf(detail, sizeof detail, "%02X", length > 1 ? data[1] : 0);
    if (const int32_t failure = Enter(s, "BtSendData", detail); failure != 0) return Done(status, failure);
    const auto channel = s.l2cap.find(cid);
    if (channel == s.l2cap.end()) return Done(status, kInvalidHandle);
    // Needs the leading 0xA2 and at least one byte after it, else status -9.
    if (length < 2 || data[0] != 0xA2) return Done(status, -9);
    std::vector<wiisim::Report> replies;
    // What the controller answers goes back through Deliver to the device's interrupt channel.
    s.controllers[channel->second.device].Receive(data + 1, length - 1, replies);
    Deliver(s, channel->second.device, replies);
    return Done(status, 0);
}

// Not recorded in the call log; with nothing queued it succeeds with zero bytes received.
FAKE_EXPORT TosBtBool BtRecvData(uint32_t cid, uint8_t* buffer, uint32_t size, uint32_t* received, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    const auto channel = s.l2cap.find(cid);
    if (channel == s.l2cap.end()) return Done(status, kInvalidHandle);
    *received = 0;
    if (channel->second.packets.empty()) return Done(status, 0);
    const std::vector<uint8_t>& packet = channel->second.packets.front();
    *received = static_cast<uint32_t>(std::min<size_t>(size, packet.size()));
    std::memcpy(buffer, packet.data(), *received);
    channel->second.packets.pop_front();
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtNotify(uint32_t cid, int32_t* status, const TosBtWindow* window, uint32_t message) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtNotify"); failure != 0) return Done(status, failure);
    const auto channel = s.l2cap.find(cid);
    if (channel == s.l2cap.end()) return Done(status, kInvalidHandle);
    channel->second.notifying = true;
    channel->second.window = *window;
    channel->second.message = message;
    // The check runs on the library thread, so packets queued before registration are announced
    // too.
    Later(s, [&s, cid] {
        const auto found = s.l2cap.find(cid);
        if (found != s.l2cap.end() && found->second.notifying && !found->second.packets.empty())
            Post(found->second.window, found->second.message, cid, 1);
    });
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtCancelNotify(uint32_t cid, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtCancelNotify"); failure != 0) return Done(status, failure);
    const auto channel = s.l2cap.find(cid);
    if (channel == s.l2cap.end()) return Done(status, kInvalidHandle);
    // Packets already queued stay queued for BtRecvData.
    channel->second.notifying = false;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtMakeServiceSearchPattern2(const uint8_t uuid[16], void** pattern, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtMakeServiceSearchPattern2"); failure != 0) return Done(status, failure);
    *pattern = Alloc(s, 16);
    std::memcpy(*pattern, uuid, 16);
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtMakeAttributeIDList2(void** attributes, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtMakeAttributeIDList2"); failure != 0) return Done(status, failure);
    *attributes = Alloc(s, 4);
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtConnectSDP(const TosBtAddress* address, uint32_t* sdp, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtConnectSDP", Hex(*address)); failure != 0) return Done(status, failure);
    const FakeTosBtDevice* device = Find(s, address);
    if (device == nullptr || !device->InRange) return Done(status, kTimeout);
    *sdp = static_cast<uint32_t>(device - s.devices.data()) + 1;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtDisconnectSDP(uint32_t, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    return Done(status, Enter(s, "BtDisconnectSDP"));
}

// The raw answer of a search: the services found, one after the other behind their count.
struct SearchResult {
    uint32_t count;
    TosBtServiceAttributes services[1];
};

FAKE_EXPORT TosBtBool BtServiceSearchAttribute2(uint32_t sdp, const void* pattern, const void*, void** result,
                                                int32_t* status, const TosBtWindow* window, uint32_t message,
                                                uintptr_t kind) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtServiceSearchAttribute2"); failure != 0) return Done(status, failure);
    static constexpr uint8_t kSerialPort[16] = {0,    0, 0x11, 0x01, 0,    0,    0x10, 0,
                                                0x80, 0, 0,    0x80, 0x5F, 0x9B, 0x34, 0xFB};
    static constexpr uint8_t kBrowseGroup[16] = {0,    0, 0x10, 0x02, 0,    0,    0x10, 0,
                                                 0x80, 0, 0,    0x80, 0x5F, 0x9B, 0x34, 0xFB};
    const FakeTosBtDevice& device = s.devices[sdp - 1];
    // Only the two patterns match, and only a device with a serial channel yields a service.
    const bool wanted = std::memcmp(pattern, kSerialPort, 16) == 0 || std::memcmp(pattern, kBrowseGroup, 16) == 0;
    const bool found = wanted && device.SerialChannel != 0;
    // Allocated even when nothing is found, so the caller always gets a block to free.
    auto* answer = static_cast<SearchResult*>(Alloc(s, sizeof(SearchResult)));
    if (found) {
        answer->count = 1;
        std::memcpy(answer->services[0].Uuid, kSerialPort, 16);
        answer->services[0].Channel = device.SerialChannel;
        answer->services[0].Handle = 0x10001;
        std::snprintf(answer->services[0].Name, TOSBT_NAME_SIZE, "%s", "Serial Port");
    }
    // Copied because the caller's window need not outlive the call.
    const TosBtWindow to = *window;
    // The result pointer and status are written on the library thread just before
    // TOSBT_SEARCH_ENDED is posted; the call itself answers 1 with the status unwritten.
    Later(s, [result, status, answer, to, message, kind] {
        *result = answer;
        *status = 0;
        Post(to, message, kind, TOSBT_SEARCH_ENDED);
    });
    return 1;
}

FAKE_EXPORT TosBtBool BtAnalyzeServiceAttributeLists2(const void* result, TosBtAnalyzedAttributes** analyzed,
                                                      int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtAnalyzeServiceAttributeLists2"); failure != 0) return Done(status, failure);
    // Copies the services into a new block laid out like MakeList's; the raw result stays
    // allocated and counts as live until freed on its own.
    const auto* answer = static_cast<const SearchResult*>(result);
    auto* list = static_cast<TosBtAnalyzedAttributes*>(
        Alloc(s, sizeof(TosBtAnalyzedAttributes) + answer->count * sizeof(TosBtServiceAttributes)));
    list->Count = answer->count;
    list->Services = reinterpret_cast<TosBtServiceAttributes*>(list + 1);
    std::copy(answer->services, answer->services + answer->count, list->Services);
    *analyzed = list;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtFreePBTANALYZEDATTRLIST2(TosBtAnalyzedAttributes* analyzed, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    // Accepts any block from Alloc, the same set BtMemFree draws on.
    if (s.blocks.erase(analyzed) == 0) return Done(status, kInvalidHandle);
    std::free(analyzed);
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtAnalyzeProtocolParameter2(const TosBtServiceAttributes*, uint8_t*, int32_t* status) {
    return Unscripted("BtAnalyzeProtocolParameter2", status);
}

FAKE_EXPORT TosBtBool BtCreateCOMM(const char* name, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtCreateCOMM", name); failure != 0) return Done(status, failure);
    const uint32_t number = PortNumber(name);
    // -9 for a name without a port number.
    if (number == 0) return Done(status, -9);
    // -1005 for a port that exists or that the tests took.
    if (s.ports.contains(number) || s.takenPorts.contains(number)) return Done(status, -1005);
    Port port;
    if (!OpenTerminal(number, port)) {
        // A half-made terminal is closed, so no descriptor or link is left behind.
        CloseTerminal(number, port);
        return Done(status, -3);
    }
    // The map's copy now owns the descriptors.
    s.ports[number] = port;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtDestroyCOMM(const char* name, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtDestroyCOMM", name); failure != 0) return Done(status, failure);
    const auto port = s.ports.find(PortNumber(name));
    if (port == s.ports.end()) return Done(status, -1005);
    CloseTerminal(port->first, port->second);
    s.ports.erase(port);
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtConnectCOMM2(const char* name, const TosBtAddress* address, uint8_t channel, int32_t* status,
                                     const TosBtWindow* window, uint32_t message, uintptr_t kind) {
    State& s = S();
    std::lock_guard hold(s.lock);
    char detail[48];
    // Recorded as, for example, "COM7 010203040506 3".
    std::snprintf(detail, sizeof detail, "%s %s %u", name, Hex(*address).c_str(), channel);
    if (const int32_t failure = Enter(s, "BtConnectCOMM2", detail); failure != 0) return Done(status, failure);
    const uint32_t number = PortNumber(name);
    if (!s.ports.contains(number)) return Done(status, -1005);
    // While held, nothing is queued and the status is left unwritten.
    if (s.holdConnects) return 1;
    const TosBtWindow to = *window;
    const TosBtAddress remote = *address;
    // Everything is captured by value; if the port is destroyed before the task runs, nothing is
    // posted.
    Later(s, [&s, number, remote, channel, status, to, message, kind] {
        const auto port = s.ports.find(number);
        if (port == s.ports.end()) return;
        const FakeTosBtDevice* device = Find(s, &remote);
        // The requested channel must equal the device's serial channel, else the connect fails
        // with kTimeout.
        if (device == nullptr || !device->InRange || device->SerialChannel != channel) {
            *status = kTimeout;
            Post(to, message, kind, TOSBT_COMM_CONNECT_FAILED);
            return;
        }
        port->second.linked = true;
        port->second.remote = remote;
        port->second.channel = channel;
        Post(to, message, kind, TOSBT_COMM_CONNECTED);
    });
    return 1;
}

FAKE_EXPORT TosBtBool BtDisconnectCOMM(const char* name, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtDisconnectCOMM", name); failure != 0) return Done(status, failure);
    const auto port = s.ports.find(PortNumber(name));
    if (port == s.ports.end()) return Done(status, -1005);
    // The terminal stays open and no notice is posted.
    port->second.linked = false;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtNotifyCOMM(const char* name, int32_t* status, const TosBtWindow* window, uint32_t message,
                                   uintptr_t kind) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtNotifyCOMM", name); failure != 0) return Done(status, failure);
    const auto port = s.ports.find(PortNumber(name));
    if (port == s.ports.end()) return Done(status, -1005);
    // Needed before fake_tosbt_port_connect accepts the port and before PostPort posts any step.
    port->second.notifying = true;
    port->second.window = *window;
    port->second.message = message;
    port->second.kind = kind;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtAssignSCN(uint8_t* channel, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtAssignSCN"); failure != 0) return Done(status, failure);
    // The lowest free number from 5 up: with 5 and 6 taken, the next is 7.
    uint8_t next = 5;
    while (s.channels.contains(next))
        ++next;
    s.channels.insert(next);
    *channel = next;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtFreeSCN(uint8_t channel, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtFreeSCN", std::to_string(channel)); failure != 0)
        return Done(status, failure);
    // -9 for a channel that was not assigned.
    return Done(status, s.channels.erase(channel) == 1 ? 0 : -9);
}

FAKE_EXPORT TosBtBool BtAddServiceRecord(const uint8_t*, uint8_t channel, const char* name, uint32_t* record,
                                         int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtAddServiceRecord", std::to_string(channel) + " " + name); failure != 0)
        return Done(status, failure);
    *record = s.nextRecord++;
    s.records[*record] = channel;
    return Done(status, 0);
}

FAKE_EXPORT TosBtBool BtRemoveServiceRecord(uint32_t record, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtRemoveServiceRecord"); failure != 0) return Done(status, failure);
    // -9 for an unknown record.
    return Done(status, s.records.erase(record) == 1 ? 0 : -9);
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
    // Only blocks from Alloc are freed; a second free of the same block gets kInvalidHandle.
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
    // Compared before `powered` changes, so only a real change is posted, and only with events
    // registered: switching on while on posts nothing.
    if (s.powered != (on != 0) && s.notifying)
        Later(s, [&s, on] {
            if (s.notifying)
                Post(s.notifyWindow, s.notifyMessage, on ? TOSBT_EVENT_POWER_ON : TOSBT_EVENT_POWER_OFF, 0);
        });
    s.powered = on != 0;
    return Done(status, 0);
}
#endif

FAKE_EXPORT TosBtBool BtSetAutoConnectCOMMInfo(const TosBtCommInfo* info, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    char detail[64];
    std::snprintf(detail, sizeof detail, "%s %s %u %u", info->PortName, Hex(info->Address).c_str(), info->Channel,
                  info->Active);
    // Only recorded: the status is the scripted failure or 0. For example "COM7 010203040506 3 1".
    return Done(status, Enter(s, "BtSetAutoConnectCOMMInfo", detail));
}

FAKE_EXPORT TosBtBool BtGetAutoConnectCOMMInfoList(TosBtCommInfoList**, int32_t* status) {
    return Unscripted("BtGetAutoConnectCOMMInfoList", status);
}

FAKE_EXPORT TosBtBool BtSetAutoConnectCOMMState(const char* name, uint8_t active, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    // Only recorded; the status is the scripted failure or 0.
    return Done(status, Enter(s, "BtSetAutoConnectCOMMState", std::string(name) + " " + std::to_string(active)));
}

// The stack's ports with the device each is linked to.
FAKE_EXPORT TosBtBool BtGetCOMMInfoList2(TosBtCommInfoList** list, int32_t* status) {
    State& s = S();
    std::lock_guard hold(s.lock);
    if (const int32_t failure = Enter(s, "BtGetCOMMInfoList2"); failure != 0) return Done(status, failure);
    auto* ports =
        static_cast<TosBtCommInfoList*>(Alloc(s, sizeof(TosBtCommInfoList) + s.ports.size() * sizeof(TosBtCommInfo)));
    auto* entries = reinterpret_cast<TosBtCommInfo*>(ports + 1);
    // The map is ordered, so entries come in rising port number.
    for (const auto& [number, port] : s.ports) {
        TosBtCommInfo& entry = entries[ports->Count++];
        std::snprintf(entry.PortName, sizeof entry.PortName, "COM%u", number);
        entry.Address = port.remote;
        entry.Channel = port.channel;
        // Active is 1 exactly while a remote device holds the link.
        entry.Active = port.linked ? 1 : 0;
    }
    ports->Ports = entries;
    *list = ports;
    return Done(status, 0);
}
