/*
 * Serves RFCOMM through the BlueZ stack over D-Bus with sd-bus. ListenDriver picks a channel,
 * builds the service record, exports a Profile1 object on the bus thread and calls
 * RegisterProfile. The stack's NewConnection calls arrive on the bus thread in OnProfileCall,
 * which duplicates the socket, queues it with the device address and signals an eventfd.
 * ListenProc, on the listening thread, drains that queue into Accept. A NameOwnerChanged watch
 * registers the profile again when the stack's service reappears, and CloseDriver unregisters,
 * withdraws, closes what is left and returns a pooled channel.
 */
#include "drivers/system/system_rfcomm_server_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <vector>

#include "drivers/system/bluez_paths.h"
#include "drivers/system/rfcomm_service_record.h"
#include "drivers/system/socket_result_codes.h"
#include "drivers/system/socket_wait.h"
#include "drivers/system/system_radio.h"
#include "drivers/system/system_rfcomm_server_client_connection.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

namespace {

constexpr const char* kProfileManagerPath = "/org/bluez";
constexpr const char* kProfileManagerInterface = "org.bluez.ProfileManager1";
constexpr const char* kProfileInterface = "org.bluez.Profile1";
constexpr int kLastChannel = 30;

// The channels this program's servers without a channel of their own hold; the stack's service
// cannot say which are free, so a channel is only kept apart from the other servers here.
std::mutex channelsLock;
// Index i stands for channel i, so the bitset has 31 bits and bit 0 is never used.
std::bitset<kLastChannel + 1> channelsHeld;  // guarded by channelsLock

// Takes the lowest free channel from 1 to 30. For example, with 1 and 2 held it returns 3. It
// returns 0 when all 30 are held, which ListenDriver turns into ZOR_ERR_ADDRESS_IN_USE.
std::uint8_t ClaimChannel() {
    std::lock_guard guard(channelsLock);
    for (int channel = 1; channel <= kLastChannel; ++channel) {
        if (!channelsHeld[channel]) {
            channelsHeld[channel] = true;
            return static_cast<std::uint8_t>(channel);
        }
    }
    return 0;
}

void ReleaseChannel(std::uint8_t channel) {
    std::lock_guard guard(channelsLock);
    channelsHeld[channel] = false;
}

// Gives each server its own object path for the Profile1 export. The counter is atomic and
// pre-incremented, so the first server gets suffix 1.
std::string NextPath() {
    static std::atomic<unsigned> next{0};
    return "/org/vondrel/rfcomm" + std::to_string(++next);
}

// Writes the GUID as the 36-character hyphenated lowercase UUID text that RegisterProfile takes.
// The 40-byte buffer holds that text and its terminating zero.
std::string UuidText(const zorCommon::zorGuid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

}  // namespace

CzorSystemRfCommServerConnection::CzorSystemRfCommServerConnection(CzorSystemRadio* radio)
    : CzorRfCommServerConnection(radio), system_(radio), path_(NextPath()) {}

CzorSystemRfCommServerConnection::~CzorSystemRfCommServerConnection() {
    Close();
    StopDelivery();
}

std::int32_t CzorSystemRfCommServerConnection::ListenDriver() {
    zorRfCommServiceDescription description;
    description.Service = Service();
    description.Name = ServiceName();
    std::uint32_t codServiceBits = 0;
    DoGetServiceDescription(description.Protocols, description.Profiles, description.Formats, codServiceBits);
    // A zero Channel() asks for a pooled channel; claimed_ records that, so CloseDriver releases
    // only pooled channels.
    claimed_ = Channel() == 0;
    channel_ = claimed_ ? ClaimChannel() : Channel();
    if (channel_ == 0) return ZOR_ERR_ADDRESS_IN_USE;
    description.Channel = channel_;
    const std::vector<std::uint8_t> record = BuildServiceRecord(description);
    // An empty record means it could not be built. uuid_ and record_ are still filled, but the
    // eventfd, export and registration steps are skipped.
    std::int32_t result = record.empty() ? ZOR_ERR_INVALID_ARGUMENT : ZOR_ERR_SUCCESS;
    uuid_ = UuidText(Service());
    record_ = ServiceRecordXml(record);
    if (result == ZOR_ERR_SUCCESS) {
        // The eventfd is made before the export so OnProfileCall always has a descriptor to
        // signal. Non-blocking keeps ListenProc's read from blocking.
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        bool exported = false;
        // Export must run on the bus thread. A failed Run and a failed export both give
        // ZOR_ERR_SOCKET_EVENT.
        if (wakeFd_ < 0 || !system_->Bus().Run([&](sd_bus*) { exported = Export(); }) || !exported)
            result = ZOR_ERR_SOCKET_EVENT;
    }
    if (result == ZOR_ERR_SUCCESS) {
        result = system_->Bus().Call(
            kProfileManagerPath, kProfileManagerInterface, "RegisterProfile",
            [this](sd_bus_message* call) { return Register(call); }, nullptr, CzorSystemRadio::kCallTimeout);
        // Any failure of the RegisterProfile call is reported as ZOR_ERR_SERVICE_REGISTER.
        if (result != ZOR_ERR_SUCCESS) result = ZOR_ERR_SERVICE_REGISTER;
    }
    if (result != ZOR_ERR_SUCCESS) {
        // CloseDriver undoes only what was done: it unregisters only if the object was exported,
        // and it releases only a claimed channel.
        CloseDriver();
        return result;
    }
    SetListenChannel(channel_);
    return ZOR_ERR_SUCCESS;
}

// Appends the object path and UUID, then a dictionary whose count of 5 must match the five entries
// that follow. The channel is widened to the 16-bit type "q" that the option takes. The first
// negative sd-bus result is returned.
int CzorSystemRfCommServerConnection::Register(sd_bus_message* call) const {
    int r = sd_bus_message_append(call, "os", path_.c_str(), uuid_.c_str());
    if (r >= 0) {
        r = sd_bus_message_append(call, "a{sv}", 5, "Role", "s", "server", "Channel", "q", std::uint16_t{channel_},
                                  "RequireAuthentication", "b", Authentication() ? 1 : 0, "Name", "s",
                                  ServiceName().c_str(), "ServiceRecord", "s", record_.c_str());
    }
    return r;
}

// All three Profile1 methods go to OnProfileCall with this object as userdata. If the vtable is
// added but the match fails, object_ stays set, so CloseDriver still unregisters and withdraws it.
bool CzorSystemRfCommServerConnection::Export() {
    // The service runs with fewer privileges than sd-bus asks of callers by default.
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Release", "", "", &CzorSystemRfCommServerConnection::OnProfileCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("NewConnection", "oha{sv}", "", &CzorSystemRfCommServerConnection::OnProfileCall,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RequestDisconnection", "o", "", &CzorSystemRfCommServerConnection::OnProfileCall,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus* bus = system_->Bus().Bus();
    if (bus == nullptr) return false;
    if (sd_bus_add_object_vtable(bus, &object_, path_.c_str(), kProfileInterface, kVtable, this) < 0) return false;
    watch_ = system_->Bus().AddMatch(
        "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'",
        &CzorSystemRfCommServerConnection::OnNameOwnerChanged, this);
    return watch_ != nullptr;
}

void CzorSystemRfCommServerConnection::Withdraw() {
    // sd_bus_slot_unref returns null, so both slots end up as nullptr, which RegisterAgain and
    // CloseDriver test.
    object_ = sd_bus_slot_unref(object_);
    watch_ = sd_bus_slot_unref(watch_);
}

void CzorSystemRfCommServerConnection::RegisterAgain() {
    if (object_ == nullptr) return;
    // The call is asynchronous and its reply handler does nothing, so a failed registration is not
    // reported.
    system_->Bus().CallAsync(
        kProfileManagerPath, kProfileManagerInterface, "RegisterProfile",
        [this](sd_bus_message* call) { return Register(call); }, [](std::int32_t, sd_bus_message*) {},
        CzorSystemRadio::kCallTimeout);
}

// A signal that cannot be read is ignored. An empty new owner means the service left, which needs
// nothing; a non-empty one means it arrived. Returning 0 lets sd-bus go on dispatching.
int CzorSystemRfCommServerConnection::OnNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    // The service forgot the profile when it went; it must hear of it again.
    if (*newOwner != '\0') static_cast<CzorSystemRfCommServerConnection*>(self)->RegisterAgain();
    return 0;
}

int CzorSystemRfCommServerConnection::OnProfileCall(sd_bus_message* call, void* self, sd_bus_error*) {
    auto* server = static_cast<CzorSystemRfCommServerConnection*>(self);
    // Only the stack's service hands out links.
    if (!server->system_->FromService(call)) {
        return sd_bus_reply_method_errorf(call, "org.bluez.Error.Rejected", "Not the stack's service");
    }
    // Release and RequestDisconnection only get an empty reply; only NewConnection queues a link.
    if (sd_bus_message_is_method_call(call, kProfileInterface, "NewConnection") > 0) {
        const char* device = nullptr;
        int fd = -1;
        if (sd_bus_message_read(call, "oh", &device, &fd) < 0) {
            return sd_bus_reply_method_errorf(call, "org.bluez.Error.InvalidArguments", "Invalid arguments");
        }
        // The message's descriptor goes with the message.
        const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (own < 0) return sd_bus_reply_method_errorf(call, "org.bluez.Error.Rejected", "No descriptor left");
        // Non-blocking mode makes the queued socket ready for the link's pump.
        fcntl(own, F_SETFL, fcntl(own, F_GETFL) | O_NONBLOCK);
        {
            std::lock_guard guard(server->queueLock_);
            // The address comes from the device's object path, or 0 when the path yields none.
            server->queued_.emplace_back(own, AddressFromPath(device).value_or(0));
        }
        // Adding 1 to the eventfd counter wakes ListenProc; the write's result is ignored.
        const std::uint64_t one = 1;
        (void)!write(server->wakeFd_, &one, sizeof one);
    }
    return sd_bus_reply_method_return(call, nullptr);
}

// Loops until WaitForSocket reports something other than Ready, such as the stop event. Reading
// the counter clears it, and one wake then drains every queued link. The lock is held only to pop
// an entry, so Accept runs without it.
void CzorSystemRfCommServerConnection::ListenProc(zorSync::CzorManualResetEvent& terminate) {
    const int stopFd = terminate.PollDescriptor();
    while (WaitForSocket(wakeFd_, POLLIN, stopFd, std::chrono::steady_clock::time_point::max()) ==
           zorSocketWait::Ready) {
        std::uint64_t count = 0;
        (void)!read(wakeFd_, &count, sizeof count);
        for (;;) {
            std::pair<int, std::uint64_t> link;
            {
                std::lock_guard guard(queueLock_);
                if (queued_.empty()) break;
                link = queued_.front();
                queued_.pop_front();
            }
            const std::vector<std::uint8_t> data =
                CzorSystemRfCommServerClientConnection::AcceptData(link.first, link.second);
            // On success the descriptor belongs to the accepted client through its accept data; on
            // failure it is closed here.
            if (Accept(data.data(), static_cast<std::uint32_t>(data.size())) != ZOR_ERR_SUCCESS) close(link.first);
        }
    }
}

void CzorSystemRfCommServerConnection::CloseDriver() {
    bool exported = false;
    // object_ is read on the bus thread, where it is written.
    system_->Bus().Run([&](sd_bus*) { exported = object_ != nullptr; });
    if (exported) {
        // The result of UnregisterProfile is ignored; the object and watch are withdrawn either
        // way.
        system_->Bus().Call(
            kProfileManagerPath, kProfileManagerInterface, "UnregisterProfile",
            [this](sd_bus_message* call) { return sd_bus_message_append(call, "o", path_.c_str()); }, nullptr,
            CzorSystemRadio::kCallTimeout);
        system_->Bus().Run([this](sd_bus*) { Withdraw(); });
    }
    // Closes the sockets that arrived but were never accepted.
    DropQueued();
    if (wakeFd_ >= 0) close(wakeFd_);
    wakeFd_ = -1;
    // A fixed channel is not in the pool, so only a claimed one is released.
    if (claimed_ && channel_ != 0) ReleaseChannel(channel_);
    channel_ = 0;
}

void CzorSystemRfCommServerConnection::DropQueued() {
    std::lock_guard guard(queueLock_);
    for (const auto& [fd, address] : queued_)
        close(fd);
    queued_.clear();
}

std::unique_ptr<zorCommunication::CzorServerClientConnection> CzorSystemRfCommServerConnection::CreateClient(
    const zorCommunication::CzorClientConnectionAcceptMessage&) {
    // The client is created empty; its AcceptProc fills it from the accept data.
    return std::make_unique<CzorSystemRfCommServerClientConnection>();
}

}  // namespace zorBluetooth
