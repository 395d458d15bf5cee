/*
 * Serves a GATT client connection through the system stack's bus objects instead of speaking ATT
 * directly. ConnectProc finds the device, registers the connection with the radio, calls Connect
 * and waits until the attributes are resolved or the link drops; ObjectsChanged and LinkDown on
 * the bus thread signal those ends through resolved_ and down_. Discovery reads the radio's cached
 * object tree and takes each handle from the path element of its object. Reads and writes are
 * blocking bus calls. Notifications run in sessions keyed by characteristic handle, using either
 * an acquired socket or PropertiesChanged signals. sessions_ is only touched on the bus thread,
 * and other threads reach it through Run. When Notify reports that the owner thread has fallen
 * behind, sessions are held until ResumeNotifications.
 */
#include "drivers/system/system_gatt_client_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "drivers/system/bluez_paths.h"
#include "drivers/system/bluez_uuid.h"
#include "drivers/system/system_radio.h"
#include "drivers/system/system_result_codes.h"
#include "framework/bluetooth/gatt_messages.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "framework/common/waitable_sync_object.h"
#include "platform/thread_check.h"

namespace zorBluetooth {
namespace {

using namespace std::chrono_literals;

// A device the stack has not seen yet is looked for this long before Connect.
constexpr auto kFindLimit = 4s;
// Connect's own bus time-out; the wait for resolution after it is separate, so a connect can take
// up to both.
constexpr auto kConnectTimeout = 30s;
// Connect answers once the link is up; the stack resolves the attributes after that.
constexpr std::uint32_t kResolveLimitMs = 30000;
// Per read, write, acquire and start call.
constexpr auto kAttributeTimeout = 10s;

// The stack names a characteristic by its declaration's handle; the value's attribute always
// follows the declaration.
std::uint16_t ValueHandleOf(std::uint16_t declaration) {
    // For example, a declaration at 0x0010 gives a value handle of 0x0011.
    return static_cast<std::uint16_t>(declaration + 1);
}

zorGattUuid UuidOf(const BusProperties& properties) {
    const std::string* text = FindText(properties, "UUID");
    // A missing or unparsable UUID gives a default zorGattUuid instead of failing the listing.
    return text != nullptr ? ParseUuid(*text).value_or(zorGattUuid{}) : zorGattUuid{};
}

bool HasFlag(const BusProperties& properties, std::string_view flag) {
    const std::vector<std::string>* flags = FindTexts(properties, "Flags");
    // Flags are compared whole, so "write" does not match "write-without-response".
    return flags != nullptr && std::ranges::find(*flags, flag) != flags->end();
}

int AppendNoOptions(sd_bus_message* call) {
    // An options dictionary with no entries.
    return sd_bus_message_append(call, "a{sv}", 0);
}

// The socket and the MTU an AcquireNotify reply carries; the socket is ours, read without blocking
// on the bus thread between other work.
std::int32_t TakeSocket(sd_bus_message* reply, int& fd, std::uint16_t& mtu) {
    int received = -1;
    if (sd_bus_message_read(reply, "hq", &received, &mtu) < 0) return ZOR_ERR_UNEXPECTED;
    // The descriptor read from a message stays with that message, so a duplicate (close-on-exec,
    // at 3 or above) is kept, and it outlives the reply.
    fd = fcntl(received, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return ZOR_ERR_NO_SYSTEM_RESOURCES;
    // Non-blocking, so ReadSocket's drain ends with EAGAIN instead of stalling the bus thread.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return ZOR_ERR_SUCCESS;
}

std::string ValueChangedRule(const std::string& path) {
    // Only PropertiesChanged signals from the service for this one object, and only for its
    // characteristic interface through arg0.
    return std::string("type='signal',sender='") + CzorSystemBus::kService + "',path='" + path +
           "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='" +
           kCharacteristicInterface + "'";
}

// Whether the other end of a sequenced-packet socket has gone. A read of no bytes is an empty
// packet while it is there, and the end of the stream once it has gone.
bool HungUp(int fd, short events) {
    if (events & (POLLHUP | POLLERR)) return true;
    pollfd now{fd, POLLRDHUP, 0};
    // A zero-time poll for POLLRDHUP tells a peer that has gone apart from an empty packet.
    return poll(&now, 1, 0) > 0 && (now.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Fills the members of the descriptor's kind from its bytes, keeping what is not decoded raw.
std::int32_t DecodeDescriptor(zorGattDescriptorType type, const std::vector<std::uint8_t>& bytes,
                              zorGattDescriptorValue& value) {
    // `used` counts the bytes decoded, and the rest stays in Value. For example, client
    // configuration {0x01,0x00} sets notification with used = 2 and Value empty. One byte is
    // refused, and no bytes decode nothing and succeed.
    std::size_t used = 0;
    switch (type) {
    case GattDescExtendedProperties:
    case GattDescClientConfiguration:
        if (bytes.size() == 1) return ZOR_ERR_ATT_INVALID_PDU;
        if (bytes.size() >= 2) {
            used = 2;
            if (type == GattDescExtendedProperties) {
                value.IsReliableWriteEnabled = (bytes[0] & 0x01) != 0;
                value.IsAuxiliariesWritable = (bytes[0] & 0x02) != 0;
            } else {
                value.IsSubscribeToNotification = (bytes[0] & 0x01) != 0;
                value.IsSubscribeToIndication = (bytes[0] & 0x02) != 0;
            }
        }
        break;
    case GattDescServerConfiguration:
        if (!bytes.empty()) {
            used = 1;
            value.IsBroadcast = (bytes[0] & 0x01) != 0;
        }
        break;
    case GattDescUserDescription:
        value.UserDescription.assign(bytes.begin(), bytes.end());
        used = bytes.size();
        break;
    case GattDescPresentationFormat:
        // One to six bytes cannot hold the seven-byte format and are refused. Unit and description
        // are little-endian pairs.
        if (!bytes.empty() && bytes.size() < 7) return ZOR_ERR_ATT_INVALID_PDU;
        if (bytes.size() >= 7) {
            used = 7;
            value.Format = bytes[0];
            value.Exponent = bytes[1];
            value.Unit = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
            value.Namespace = bytes[4];
            value.Description = static_cast<std::uint16_t>(bytes[5] | bytes[6] << 8);
        }
        break;
    case GattDescAggregateFormat:
        // Little-endian handle pairs. An odd trailing byte is not decoded: five bytes give two
        // handles, used = 4 and one byte left in Value.
        for (used = 0; used + 1 < bytes.size(); used += 2)
            value.Handles.push_back(static_cast<std::uint16_t>(bytes[used] | bytes[used + 1] << 8));
        break;
    case GattDescCustom:
        break;
    }
    value.Value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
    return ZOR_ERR_SUCCESS;
}

}  // namespace

CzorSystemGattClientConnection::CzorSystemGattClientConnection(CzorSystemRadio* radio)
    : CzorGattClientConnection(radio), system_(radio) {}

CzorSystemGattClientConnection::~CzorSystemGattClientConnection() {
    // A no-op when never linked or already abandoned.
    AbandonLink();
}

std::string CzorSystemGattClientConnection::ServicePath(std::uint16_t handle) const {
    char element[16];
    // For example, handle 0x000c gives devicePath_ + "/service000c".
    std::snprintf(element, sizeof element, "/service%04x", handle);
    return devicePath_ + element;
}

std::string CzorSystemGattClientConnection::CharacteristicPath(std::uint16_t handle) const {
    // The characteristic's service is the one whose path holds it; the handle alone names it.
    for (const auto& [path, properties] : system_->Objects().List(kCharacteristicInterface, devicePath_)) {
        if (HandleFromPath(path, "char") == handle) return path;
    }
    return {};
}

std::string CzorSystemGattClientConnection::DescriptorPath(const zorGattDescriptor& descriptor) const {
    const std::string characteristic = CharacteristicPath(descriptor.CharacteristicHandle);
    if (characteristic.empty()) return {};
    char element[16];
    // For example, descriptor 0x0012 appends "/desc0012" to its characteristic's path.
    std::snprintf(element, sizeof element, "/desc%04x", descriptor.Handle);
    return characteristic + element;
}

std::int32_t CzorSystemGattClientConnection::ConnectProc(zorSync::CzorManualResetEvent& terminate) {
    const std::string adapter = system_->AdapterPath();
    if (adapter.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    // ObjectsChanged and LinkDown use resolved_, down_ and devicePath_ without checks, so all
    // three are set before AddLink.
    resolved_ = zorSync::CreateManualResetEvent();
    down_ = zorSync::CreateManualResetEvent();
    if (!resolved_ || !down_) return ZOR_ERR_OUT_OF_MEMORY;
    devicePath_ = DevicePath(adapter, Address());
    if (!system_->FindDevice(Address(), kFindLimit, terminate)) {
        // A failed search is told apart by whether `terminate` was set.
        return terminate.Wait(0) == zorSync::kWaitSignalled ? ZOR_ERR_LOCAL_HOST_TERMINATED : ZOR_ERR_DEVICE_NOT_FOUND;
    }
    system_->AddLink(this);
    // Marks that AbandonLink has an AddLink to undo.
    linked_ = true;

    // The stack makes the link and resolves the attributes whatever DeferredConnect says: without
    // them there is no object to read or subscribe through.
    std::int32_t result =
        system_->Bus().Call(devicePath_, kDeviceInterface, "Connect", nullptr, nullptr, kConnectTimeout, &terminate);
    if (result == ZOR_ERR_SUCCESS) {
        const auto device = system_->Objects().Get(devicePath_, kDeviceInterface);
        const bool* resolved = device ? FindBool(*device, "ServicesResolved") : nullptr;
        // A resolution that already happened will not come again as a change, so the cached
        // property is checked before waiting.
        if (resolved != nullptr && *resolved) resolved_->Set();
        zorSync::CzorWaitableSyncObject* const events[] = {resolved_.get(), down_.get(), &terminate};
        // Indices follow the array: resolved (0) succeeds, link down (1) fails, terminate (2)
        // ends; nothing within 30000 ms times out.
        switch (zorSync::WaitForAny(3, events, kResolveLimitMs)) {
        case zorSync::kWaitSignalled:
            break;
        case zorSync::kWaitSignalled + 1:
            result = ZOR_ERR_CONNECTION_FAILED;
            break;
        case zorSync::kWaitSignalled + 2:
            result = ZOR_ERR_LOCAL_HOST_TERMINATED;
            break;
        case zorSync::kWaitTimeout:
            result = ZOR_ERR_CONNECTION_TIMEOUT;
            break;
        default:
            result = ZOR_ERR_WAIT_FAILED;
            break;
        }
    }
    if (result == ZOR_ERR_SUCCESS) {
        // Set before the base class's work, so a drop during it is reported by LinkDown as a
        // disconnection.
        established_ = true;
        result = CzorGattClientConnection::ConnectProc(terminate);
    }
    if (result != ZOR_ERR_SUCCESS) {
        // Cleared first so LinkDown stays quiet. Disconnect's result is ignored, and it too stops
        // waiting when `terminate` is set.
        established_ = false;
        system_->Bus().Call(devicePath_, kDeviceInterface, "Disconnect", nullptr, nullptr,
                            CzorSystemRadio::kCallTimeout, &terminate);
        AbandonLink();
    }
    return result;
}

std::int32_t CzorSystemGattClientConnection::DisconnectProc() {
    CzorGattClientConnection::DisconnectProc();
    // exchange leaves established_ false for LinkDown, which then posts no disconnection for a
    // link ended on purpose.
    const bool wasUp = established_.exchange(false);
    // Sessions close while the link is still up, so started ones still send StopNotify.
    system_->Bus().Run([this](sd_bus*) { CloseSessions(); });
    EndHold();
    // down_ is null when ConnectProc returned before making it, for example with no adapter. A
    // link already down needs no Disconnect.
    if (wasUp && down_ && down_->Wait(0) != zorSync::kWaitSignalled) {
        system_->Bus().Call(devicePath_, kDeviceInterface, "Disconnect", nullptr, nullptr,
                            CzorSystemRadio::kCallTimeout);
    }
    AbandonLink();
    return ZOR_ERR_SUCCESS;
}

void CzorSystemGattClientConnection::AbandonLink() {
    // exchange lets only the first caller (failed connect, DisconnectProc or destructor)
    // unregister and close the sessions.
    if (!linked_.exchange(false)) return;
    system_->RemoveLink(this);
    system_->Bus().Run([this](sd_bus*) { CloseSessions(); });
}

void CzorSystemGattClientConnection::ObjectsChanged(const CzorBluezObjects::Changes& changes) {
    VONDREL_THREAD_CONTRACT(system_->Bus().OnBusThread(), "bus thread only");
    // Only this device's Device1 changes count. One change may set ServicesResolved and clear
    // Connected at once, and both are handled.
    for (const zorBluezChange& change : changes) {
        if (change.Path != devicePath_ || change.Interface != kDeviceInterface) continue;
        if (change.What == zorBluezChange::Removed) {
            LinkDown();
            continue;
        }
        if (const bool* resolved = FindBool(change.Properties, "ServicesResolved"); resolved != nullptr && *resolved)
            resolved_->Set();
        if (const bool* connected = FindBool(change.Properties, "Connected"); connected != nullptr && !*connected)
            LinkDown();
    }
}

void CzorSystemGattClientConnection::LinkDown() {
    VONDREL_THREAD_CONTRACT(system_->Bus().OnBusThread(), "bus thread only");
    // down_ doubles as a once-only flag, so a removal and a Connected=false for the same drop act
    // once.
    if (down_->Wait(0) == zorSync::kWaitSignalled) return;
    down_->Set();
    // With down_ set, CloseSessions sends no StopNotify to a link that is gone.
    CloseSessions();
    // A drop during ConnectProc posts nothing; ConnectProc wakes on down_ and reports
    // ZOR_ERR_CONNECTION_FAILED instead.
    if (!established_) return;
    auto* message = new CzorBluetoothLeDeviceDisconnectedMessage(ApiSystemStack, Address());
    Receiver().Post(message);
    message->Release();
}

std::int32_t CzorSystemGattClientConnection::ReadServicesDriver(zorGattOperationFlag,
                                                                std::vector<zorGattService>& services) {
    services.clear();
    // Listed from the cached object tree, not asked of the device. The flag is unused, and objects
    // whose path has no parsable handle are skipped.
    for (const auto& [path, properties] : system_->Objects().List(kServiceInterface, devicePath_)) {
        const auto handle = HandleFromPath(path, "service");
        if (!handle) continue;
        services.push_back({UuidOf(properties), *handle});
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemGattClientConnection::ReadIncludedServicesDriver(const zorGattService& service,
                                                                        zorGattOperationFlag,
                                                                        std::vector<zorGattService>& services) {
    services.clear();
    const auto properties = system_->Objects().Get(ServicePath(service.Handle), kServiceInterface);
    if (!properties) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    // Includes holds object paths. Each one not in the cache, or without a parsable handle, is
    // left out silently.
    if (const std::vector<std::string>* includes = FindTexts(*properties, "Includes")) {
        for (const std::string& path : *includes) {
            const auto included = system_->Objects().Get(path, kServiceInterface);
            const auto handle = HandleFromPath(path, "service");
            if (included && handle) services.push_back({UuidOf(*included), *handle});
        }
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemGattClientConnection::ReadCharacteristicsDriver(
    const zorGattService& service, zorGattOperationFlag, std::vector<zorGattCharacteristic>& characteristics) {
    characteristics.clear();
    const std::string servicePath = ServicePath(service.Handle);
    // A service missing from the cache is an error, while one with no characteristics is an empty
    // success.
    if (!system_->Objects().Get(servicePath, kServiceInterface)) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    for (const auto& [path, properties] : system_->Objects().List(kCharacteristicInterface, servicePath)) {
        const auto handle = HandleFromPath(path, "char");
        if (!handle) continue;
        zorGattCharacteristic characteristic;
        characteristic.ServiceHandle = service.Handle;
        characteristic.Uuid = UuidOf(properties);
        characteristic.Handle = *handle;
        characteristic.ValueHandle = ValueHandleOf(*handle);
        characteristic.IsBroadcastable = HasFlag(properties, "broadcast");
        characteristic.IsReadable = HasFlag(properties, "read");
        characteristic.IsWritable = HasFlag(properties, "write");
        characteristic.IsWritableWithoutResponse = HasFlag(properties, "write-without-response");
        characteristic.IsSignedWritable = HasFlag(properties, "authenticated-signed-writes");
        characteristic.IsNotifiable = HasFlag(properties, "notify");
        characteristic.IsIndicatable = HasFlag(properties, "indicate");
        characteristic.HasExtendedProperties = HasFlag(properties, "extended-properties");
        characteristics.push_back(characteristic);
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemGattClientConnection::ReadDescriptorsDriver(const zorGattCharacteristic& characteristic,
                                                                   zorGattOperationFlag,
                                                                   std::vector<zorGattDescriptor>& descriptors) {
    descriptors.clear();
    const std::string characteristicPath = CharacteristicPath(characteristic.Handle);
    if (characteristicPath.empty()) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    for (const auto& [path, properties] : system_->Objects().List(kDescriptorInterface, characteristicPath)) {
        const auto handle = HandleFromPath(path, "desc");
        if (!handle) continue;
        zorGattDescriptor descriptor;
        descriptor.ServiceHandle = characteristic.ServiceHandle;
        descriptor.CharacteristicHandle = characteristic.Handle;
        descriptor.Uuid = UuidOf(properties);
        // The descriptor's kind comes from its UUID alone.
        descriptor.DescriptorType = DescriptorTypeOf(descriptor.Uuid);
        descriptor.Handle = *handle;
        descriptors.push_back(descriptor);
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemGattClientConnection::ReadValue(const std::string& path, std::vector<std::uint8_t>& value) {
    return system_->Bus().Call(
        path, path.find("/desc") != std::string::npos ? kDescriptorInterface : kCharacteristicInterface, "ReadValue",
        AppendNoOptions,
        [&value](sd_bus_message* reply) {
            const void* data = nullptr;
            std::size_t size = 0;
            if (sd_bus_message_read_array(reply, 'y', &data, &size) < 0) return ZOR_ERR_ATT_INVALID_PDU;
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            // `value` is captured by reference. Call's abandonment keeps a reply that comes after
            // Call returned from writing it.
            value.assign(bytes, bytes + size);
            return ZOR_ERR_SUCCESS;
        },
        kAttributeTimeout);
}

std::int32_t CzorSystemGattClientConnection::WriteValue(const std::string& path, const std::uint8_t* data,
                                                        std::size_t length, const char* type) {
    return system_->Bus().Call(
        path, path.find("/desc") != std::string::npos ? kDescriptorInterface : kCharacteristicInterface, "WriteValue",
        [&](sd_bus_message* call) {
            int r = sd_bus_message_append_array(call, 'y', data, length);
            if (r < 0) return r;
            // With a type the options hold one entry, for example {"type": "command"}; without one
            // they are empty.
            return type != nullptr ? sd_bus_message_append(call, "a{sv}", 1, "type", "s", type) : AppendNoOptions(call);
        },
        nullptr, kAttributeTimeout);
}

std::int32_t CzorSystemGattClientConnection::ReadCharacteristicValueDriver(const zorGattCharacteristic& characteristic,
                                                                           zorGattOperationFlag flag,
                                                                           zorGattProtectionLevel,
                                                                           std::vector<std::uint8_t>& value) {
    value.clear();
    const std::string path = CharacteristicPath(characteristic.Handle);
    if (path.empty()) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    // The stack's cache is the last value it read or was notified of.
    if (flag == GattOpCached) {
        const auto properties = system_->Objects().Get(path, kCharacteristicInterface);
        if (const std::vector<std::uint8_t>* cached = properties ? FindBytes(*properties, "Value") : nullptr) {
            value = *cached;
            return ZOR_ERR_SUCCESS;
        }
    }
    return ReadValue(path, value);
}

std::int32_t CzorSystemGattClientConnection::ReadDescriptorValueDriver(const zorGattDescriptor& descriptor,
                                                                       zorGattOperationFlag, zorGattProtectionLevel,
                                                                       zorGattDescriptorValue& value) {
    // Type and UUID are filled in even when the read then fails.
    value = {};
    value.DescriptorType = descriptor.DescriptorType;
    value.Uuid = descriptor.Uuid;
    const std::string path = DescriptorPath(descriptor);
    if (path.empty()) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    std::vector<std::uint8_t> bytes;
    if (const std::int32_t result = ReadValue(path, bytes); result != ZOR_ERR_SUCCESS) return result;
    return DecodeDescriptor(descriptor.DescriptorType, bytes, value);
}

std::int32_t CzorSystemGattClientConnection::WriteCharacteristicValueDriver(const zorGattCharacteristic& characteristic,
                                                                            zorGattProtectionLevel,
                                                                            const std::uint8_t* data,
                                                                            std::uint32_t length) {
    const std::string path = CharacteristicPath(characteristic.Handle);
    if (path.empty()) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    // Write without response is used whenever the characteristic allows it, and a write request
    // otherwise.
    const bool command = characteristic.IsWritableWithoutResponse;
    const std::int32_t result = WriteValue(path, data, length, command ? "command" : "request");
    // ZOR_ERR_INVALID_ARGUMENT is mapped per kind of write: for a command it means write without
    // response is not possible, for a request a bad length.
    if (result == ZOR_ERR_INVALID_ARGUMENT)
        return command ? ZOR_ERR_GATT_NO_WRITE_WITHOUT_RESPONSE : ZOR_ERR_ATT_INVALID_VALUE_LENGTH;
    return result;
}

// The stack keeps the configuration descriptors itself: writing one starts or ends the
// characteristic's notification session instead.
std::int32_t CzorSystemGattClientConnection::WriteDescriptorValueDriver(const zorGattDescriptor& descriptor,
                                                                        zorGattProtectionLevel,
                                                                        const zorGattDescriptorValue& value) {
    if (descriptor.DescriptorType == GattDescClientConfiguration) {
        // Both bits clear stops the session; otherwise one starts. Indications are used only when
        // notification is not asked for, so 0x0003 gives notifications and 0x0002 gives
        // indications.
        if (!value.IsSubscribeToNotification && !value.IsSubscribeToIndication) {
            StopSession(descriptor.CharacteristicHandle);
            return ZOR_ERR_SUCCESS;
        }
        return StartSession(descriptor.CharacteristicHandle, !value.IsSubscribeToNotification);
    }
    // The other well-known descriptor kinds are refused. Custom ones are written raw, with no type
    // option.
    if (descriptor.DescriptorType != GattDescCustom) return ZOR_ERR_INVALID_ARGUMENT;
    const std::string path = DescriptorPath(descriptor);
    if (path.empty()) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    return WriteValue(path, value.Value.data(), value.Value.size(), nullptr);
}

std::int32_t CzorSystemGattClientConnection::SubscribeDriver(const zorGattCharacteristic& characteristic,
                                                             std::uintptr_t& subscription) {
    if (CharacteristicPath(characteristic.Handle).empty()) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    // The handle itself is the subscription token. No session starts here; that happens through
    // the client configuration write.
    subscription = characteristic.Handle;
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemGattClientConnection::UnsubscribeDriver(std::uintptr_t subscription,
                                                               const zorGattCharacteristic&) {
    // Stopping a handle with no session does nothing.
    StopSession(static_cast<std::uint16_t>(subscription));
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemGattClientConnection::StartSession(std::uint16_t handle, bool indicate) {
    const std::string path = CharacteristicPath(handle);
    if (path.empty()) return ZOR_ERR_GATT_ATTRIBUTE_NOT_FOUND;
    const auto properties = system_->Objects().Get(path, kCharacteristicInterface);
    bool running = false;
    system_->Bus().Run([&](sd_bus*) { running = sessions_.contains(handle); });
    // Any running session counts, so asking for indications while a notification session runs
    // returns success unchanged.
    if (running) return ZOR_ERR_SUCCESS;

    // An acquired socket carries notifications without a bus message each; indications need the
    // stack to confirm them, so they come as property changes.
    if (!indicate && properties && HasFlag(*properties, "notify")) {
        int fd = -1;
        std::uint16_t mtu = 0;
        const std::int32_t result = system_->Bus().Call(
            path, kCharacteristicInterface, "AcquireNotify", AppendNoOptions,
            [&](sd_bus_message* reply) {
                // The session is made and watched inside the reader, on the bus thread, so
                // sessions_ stays bus-thread-only and the socket is watched before other bus work
                // runs.
                if (const std::int32_t taken = TakeSocket(reply, fd, mtu); taken != ZOR_ERR_SUCCESS) return taken;
                auto session = std::make_shared<Session>();
                session->Owner = this;
                session->Handle = handle;
                session->Path = path;
                Watch(*session, fd);
                sessions_[handle] = std::move(session);
                return ZOR_ERR_SUCCESS;
            },
            kAttributeTimeout);
        if (result == ZOR_ERR_SUCCESS) {
            // The MTU from the reply is kept for GetMaxPduSizeDriver.
            mtu_ = mtu;
            return ZOR_ERR_SUCCESS;
        }
        if (result != ZOR_ERR_NOT_SUPPORTED && result != ZOR_ERR_GATT_ACCESS_DENIED) return result;
    }

    // The match is added before StartNotify, so values sent right after the start are not missed.
    // The session is not Started until the reply.
    system_->Bus().Run([&](sd_bus*) {
        auto session = std::make_shared<Session>();
        session->Owner = this;
        session->Handle = handle;
        session->Path = path;
        ListenForValues(*session);
        sessions_[handle] = std::move(session);
    });
    const std::int32_t result =
        system_->Bus().Call(path, kCharacteristicInterface, "StartNotify", nullptr, nullptr, kAttributeTimeout);
    system_->Bus().Run([&](sd_bus*) {
        const auto found = sessions_.find(handle);
        // The session may already be gone, closed by LinkDown or StopSession while StartNotify
        // ran.
        if (found == sessions_.end()) return;
        if (result == ZOR_ERR_SUCCESS) {
            // Started makes CloseSession send StopNotify later. A failed start is removed without
            // telling the stack.
            found->second->Started = true;
        } else {
            CloseSession(*found->second, false);
            sessions_.erase(found);
        }
    });
    return result;
}

void CzorSystemGattClientConnection::StopSession(std::uint16_t handle) {
    system_->Bus().Run([&](sd_bus*) {
        const auto found = sessions_.find(handle);
        if (found == sessions_.end()) return;
        CloseSession(*found->second, true);
        sessions_.erase(found);
    });
}

void CzorSystemGattClientConnection::Watch(Session& session, int fd) {
    VONDREL_THREAD_CONTRACT(system_->Bus().OnBusThread(), "bus thread only");
    session.Fd = fd;
    // The descriptor is always recorded, but while held it is not watched; ResumeNotifications
    // watches it then.
    if (held_) return;
    Session* const watched = &session;
    // The handler keeps a raw pointer. sessions_ keeps the session alive, and CloseSession
    // unwatches before the session is erased.
    system_->Bus().WatchFd(fd, [this, watched](short events) { ReadSocket(*watched, events); });
}

void CzorSystemGattClientConnection::ListenForValues(Session& session) {
    VONDREL_THREAD_CONTRACT(system_->Bus().OnBusThread(), "bus thread only");
    // ValueChanges records the listening mode, so ResumeNotifications can add the match again
    // after a hold.
    session.ValueChanges = true;
    if (held_) return;
    // The match's userdata is a raw pointer. CloseSession drops the slot, removing the match,
    // before the session is freed.
    session.Match = system_->Bus().AddMatch(ValueChangedRule(session.Path),
                                            &CzorSystemGattClientConnection::OnValueChanged, &session);
}

// The owner thread has fallen behind: nothing more is taken from the stack until it has caught up.
// An acquired socket is left unread, so that its buffer and then the stack take the flood.
// Property changes come on the bus connection, which is read on for everything else: their match
// rules go instead, so that the bus daemon stops sending them; those already on their way find no
// handler.
void CzorSystemGattClientConnection::HoldSessions() {
    VONDREL_THREAD_CONTRACT(system_->Bus().OnBusThread(), "bus thread only");
    held_ = true;
    for (auto& [handle, session] : sessions_) {
        if (session->Fd >= 0) system_->Bus().UnwatchFd(session->Fd);
        session->Match = sd_bus_slot_unref(session->Match);
    }
}

void CzorSystemGattClientConnection::ResumeNotifications() {
    // Posted, so it runs later on the bus thread, and only when still held. Sockets are watched
    // again, and the matches of listening sessions are added again.
    system_->Bus().Post([this](sd_bus*) {
        if (!held_) return;
        held_ = false;
        for (auto& [handle, session] : sessions_) {
            if (session->Fd >= 0) {
                Watch(*session, session->Fd);
            } else if (session->ValueChanges) {
                ListenForValues(*session);
            }
        }
    });
}

void CzorSystemGattClientConnection::ReadSocket(Session& session, short events) {
    VONDREL_THREAD_CONTRACT(system_->Bus().OnBusThread(), "bus thread only");
    std::uint8_t buffer[520];
    // Drains the socket until EAGAIN. A zero-length packet while the peer is still there is passed
    // on as an empty notification.
    for (;;) {
        const ssize_t n = recv(session.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // EAGAIN when the poll reported a hang-up or error falls through to close the socket.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && !(events & (POLLHUP | POLLERR))) return;
            break;
        }
        if (n == 0 && HungUp(session.Fd, events)) break;
        // Records that the socket has delivered; SocketClosed uses it to decide whether to acquire
        // again.
        session.Heard = true;
        // true from Notify means the owner thread is behind. The rest of the data stays in the
        // socket until resumed.
        if (Notify(session, buffer, static_cast<std::size_t>(n))) {
            HoldSessions();
            return;
        }
    }
    SocketClosed(session);
}

bool CzorSystemGattClientConnection::Notify(const Session& session, const std::uint8_t* data, std::size_t size) {
    // Reported under the value handle, declaration + 1.
    return PostCharacteristicChanged(ValueHandleOf(session.Handle), data, static_cast<std::uint32_t>(size));
}

// The service closed the socket. Either the link is going, which LinkDown reports, or the service
// let the socket go with the link still up: then the notifications are asked for again, and the
// link is reported lost when they cannot be had.
void CzorSystemGattClientConnection::SocketClosed(Session& session) {
    VONDREL_THREAD_CONTRACT(system_->Bus().OnBusThread(), "bus thread only");
    system_->Bus().UnwatchFd(session.Fd);
    close(session.Fd);
    session.Fd = -1;
    // Nothing more when the connection is not established or the link is already down.
    if (!established_ || down_->Wait(0) == zorSync::kWaitSignalled) return;
    // Closed again before anything came through it: acquiring once more would only go round.
    if (!session.Heard) {
        PostDisconnect(ZOR_ERR_CONNECTION_BROKEN);
        return;
    }
    // Reset so that a new socket closed before delivering anything ends the connection instead of
    // being acquired again.
    session.Heard = false;
    const std::weak_ptr<Session> closed = sessions_.at(session.Handle);
    system_->Bus().CallAsync(
        session.Path, kCharacteristicInterface, "AcquireNotify", AppendNoOptions,
        [this, closed](std::int32_t result, sd_bus_message* reply) {
            // A session still listed means a connection still here.
            const std::shared_ptr<Session> session = closed.lock();
            // ZOR_ERR_RADIO_NOT_AVAILABLE comes from a lost or stopped bus, and nothing is retried
            // then.
            if (!session || result == ZOR_ERR_RADIO_NOT_AVAILABLE) return;
            int fd = -1;
            std::uint16_t mtu = 0;
            if (result == ZOR_ERR_SUCCESS) result = TakeSocket(reply, fd, mtu);
            if (result == ZOR_ERR_SUCCESS) {
                mtu_ = mtu;
                Watch(*session, fd);
            } else {
                // Any other failure falls back to property changes for this session.
                ListenToValueChanges(session);
            }
        },
        kAttributeTimeout);
}

// Bus thread: notifications as property changes instead, for a session whose socket has gone.
void CzorSystemGattClientConnection::ListenToValueChanges(const std::shared_ptr<Session>& session) {
    VONDREL_THREAD_CONTRACT(system_->Bus().OnBusThread(), "bus thread only");
    ListenForValues(*session);
    const std::weak_ptr<Session> listening = session;
    system_->Bus().CallAsync(
        session->Path, kCharacteristicInterface, "StartNotify", nullptr,
        [this, listening](std::int32_t result, sd_bus_message*) {
            const std::shared_ptr<Session> session = listening.lock();
            if (!session || result == ZOR_ERR_RADIO_NOT_AVAILABLE) return;
            if (result == ZOR_ERR_SUCCESS) {
                session->Started = true;
                return;
            }
            // Without notifications the connection is of no use, so a disconnect is posted unless
            // the link is already down.
            session->ValueChanges = false;
            session->Match = sd_bus_slot_unref(session->Match);
            if (down_->Wait(0) != zorSync::kWaitSignalled) PostDisconnect(ZOR_ERR_CONNECTION_BROKEN);
        },
        kAttributeTimeout);
}

int CzorSystemGattClientConnection::OnValueChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto* session = static_cast<Session*>(userdata);
    // Signals from any sender other than the service are ignored.
    if (!session->Owner->system_->FromService(signal)) return 0;
    // The interface name is skipped; the match rule's arg0 already limits it to characteristics.
    if (sd_bus_message_skip(signal, "s") < 0) return 0;
    if (sd_bus_message_enter_container(signal, 'a', "{sv}") < 0) return 0;
    // Walks the changed-properties dictionary, skipping every entry but "Value". The handler
    // returns 0 on every path, including when a message cannot be parsed.
    while (sd_bus_message_enter_container(signal, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read_basic(signal, 's', &name) < 0) return 0;
        if (std::string_view(name) != "Value") {
            if (sd_bus_message_skip(signal, "v") < 0) return 0;
        } else {
            const void* data = nullptr;
            std::size_t size = 0;
            if (sd_bus_message_enter_container(signal, 'v', "ay") < 0) return 0;
            if (sd_bus_message_read_array(signal, 'y', &data, &size) < 0) return 0;
            // Values longer than kLongestAttributeValue are dropped.
            if (size > kLongestAttributeValue) return 0;
            if (session->Owner->Notify(*session, static_cast<const std::uint8_t*>(data), size))
                session->Owner->HoldSessions();
            return 0;
        }
        // Leaves the dictionary entry before reading the next one.
        if (sd_bus_message_exit_container(signal) < 0) return 0;
    }
    return 0;
}

void CzorSystemGattClientConnection::CloseSession(Session& session, bool tellStack) {
    VONDREL_THREAD_CONTRACT(system_->Bus().OnBusThread(), "bus thread only");
    // Unwatched before the close, so the loop never polls a closed descriptor.
    if (session.Fd >= 0) {
        system_->Bus().UnwatchFd(session.Fd);
        close(session.Fd);
        session.Fd = -1;
    }
    session.Match = sd_bus_slot_unref(session.Match);
    // `tellStack` is false when the link is down or StartNotify failed. StopNotify is sent without
    // waiting, and its result is ignored.
    if (session.Started && tellStack) {
        system_->Bus().CallAsync(
            session.Path, kCharacteristicInterface, "StopNotify", nullptr, [](std::int32_t, sd_bus_message*) {},
            CzorSystemRadio::kCallTimeout);
    }
    session.Started = false;
}

void CzorSystemGattClientConnection::CloseSessions() {
    VONDREL_THREAD_CONTRACT(system_->Bus().OnBusThread(), "bus thread only");
    // Counts as up when down_ was never made or is not set, and only then is StopNotify sent.
    const bool up = down_ == nullptr || down_->Wait(0) != zorSync::kWaitSignalled;
    for (auto& [handle, session] : sessions_)
        CloseSession(*session, up);
    sessions_.clear();
}

std::int32_t CzorSystemGattClientConnection::GetMaxPduSizeDriver(std::uint16_t& size) {
    // mtu_ comes from the last AcquireNotify. Otherwise the first characteristic with an MTU
    // property is used, cut to 16 bits.
    size = mtu_;
    if (size != 0) return ZOR_ERR_SUCCESS;
    for (const auto& [path, properties] : system_->Objects().List(kCharacteristicInterface, devicePath_)) {
        if (const std::int64_t* mtu = FindInt(properties, "MTU")) {
            size = static_cast<std::uint16_t>(*mtu);
            return ZOR_ERR_SUCCESS;
        }
    }
    return ZOR_ERR_FEATURE_NOT_AVAILABLE;
}

// The stack chooses and keeps the link's parameters and PHY; 5.66 shows neither.
std::int32_t CzorSystemGattClientConnection::GetConnectionParamsDriver(zorGattConnectionParams& params) {
    // The output is zeroed even though nothing is reported.
    params = {};
    return ZOR_ERR_FEATURE_NOT_AVAILABLE;
}

std::int32_t CzorSystemGattClientConnection::SetConnectionParamsDriver(const zorGattPreferredConnectionParams&) {
    return ZOR_ERR_FEATURE_NOT_AVAILABLE;
}

std::int32_t CzorSystemGattClientConnection::SetConnectionParamsPresetDriver(std::int32_t) {
    return ZOR_ERR_FEATURE_NOT_AVAILABLE;
}

std::int32_t CzorSystemGattClientConnection::GetConnectionPhyDriver(zorGattConnectionPhy& phy) {
    // Zeroed as well, so callers never read stale values.
    phy = {};
    return ZOR_ERR_FEATURE_NOT_AVAILABLE;
}

}  // namespace zorBluetooth
