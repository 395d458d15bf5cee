/*
 * Runs a local GATT server on the owner thread. Drivers report stack events through the Post
 * methods, which queue messages on the receiver, and MessageHandler later turns each one into a
 * change of the client and subscription lists plus a raised event. Start opens the receiver before
 * the driver and registers with the radio; Stop closes the receiver, drops every subscription and
 * client, stops the driver and unregisters. Subscriptions are kept on both sides, on each
 * characteristic and on each client, and Subscription and Drop keep the two in step. Clients are
 * owned here and looked up by address.
 */
#include "framework/bluetooth/gatt_server_connection.h"

#include <algorithm>

#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/gatt_messages.h"
#include "framework/bluetooth/gatt_server_messages.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/exception_texts.h"
#include "framework/common/exceptions.h"
#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

std::int32_t RadioApiKind(CzorBluetoothRadio* radio) {
    // Lets the initializer list reject a null radio before the radio is asked for its API kind,
    // which is later matched against each incoming message.
    if (radio == nullptr) throw zorCommon::zorEInvalidArgument(zorCommon::kRadioParameterNull);
    return radio->GetApiKind();
}

}  // namespace

CzorGattServerConnection::CzorGattServerConnection(CzorBluetoothRadio* radio)
    : radio_(radio), apiKind_(RadioApiKind(radio)) {}

CzorGattServerConnection::~CzorGattServerConnection() {
    // The destructor neither stops the server nor clears its services; Shutdown does both.
    StopDelivery();
}

void CzorGattServerConnection::Shutdown() noexcept {
    // Stop must come first, because ClearServices returns an error unless the state is Stopped; if
    // the server was not running, Stop's error is ignored here.
    Stop();
    ClearServices();
}

std::int32_t CzorGattServerConnection::Start(std::int32_t receiverMode) {
    if (state_ != State::Stopped) return ZOR_ERR_GATT_SERVER_RUNNING;
    // The receiver is opened before the driver starts, so anything the driver posts at once has a
    // queue. If the driver fails, the receiver is closed again and the state stays Stopped.
    std::int32_t result = Receiver().Open(receiverMode);
    if (result != ZOR_ERR_SUCCESS) return result;
    result = StartDriver();
    if (result != ZOR_ERR_SUCCESS) {
        Receiver().Close();
        return result;
    }
    // The state is Running before the radio and the OnStarted handlers hear of it.
    state_ = State::Running;
    radio_->AddConnection(this);
    DoStarted();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorGattServerConnection::Stop() {
    if (state_ != State::Running) return ZOR_ERR_GATT_SERVER_NOT_RUNNING;
    // Stopping makes a second Stop, including one from a radio-unavailable message raised during
    // this one, return an error, and Start is refused until the end.
    state_ = State::Stopping;
    // Requests still queued are released with the queue, and so completed unanswered.
    Receiver().Close();
    for (const auto& service : services_) {
        for (std::size_t i = 0; i < service->CharacteristicCount(); ++i) {
            CzorGattLocalCharacteristic* characteristic = service->Characteristic(i);
            // Subscribers returns a copy, so Drop can change the characteristic's own list during
            // this loop.
            for (CzorGattServerClient* client : characteristic->Subscribers()) {
                // Unsubscribed is raised only when Drop changed at least one side.
                if (Drop(client, characteristic)) DoUnsubscribed(client, characteristic);
            }
        }
    }
    // RemoveClient erases the front client from clients_, so each pass shrinks the list. It also
    // drops any subscriptions the client still lists before the client is destroyed.
    while (!clients_.empty()) {
        CzorGattServerClient* client = clients_.front().get();
        client->Disconnect();
        RemoveClient(client->Address());
    }
    // StopDriver's result is not checked; once Stop has begun, it ends Stopped and returns
    // success.
    StopDriver();
    state_ = State::Stopped;
    radio_->RemoveConnection(this);
    DoStopped();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorGattServerConnection::AddService(const zorGattUuid& uuid, CzorGattLocalService*& service) {
    // Set to null first, so the out-parameter is null on failure; services may be added in any
    // state.
    service = nullptr;
    std::unique_ptr<CzorGattLocalService> made = CreateServiceObject(uuid);
    if (!made) return ZOR_ERR_OUT_OF_MEMORY;
    service = made.get();
    services_.push_back(std::move(made));
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorGattServerConnection::ClearServices() {
    // Only a stopped server clears its services. Published ones are unpublished before the list,
    // and with it each service and its characteristics, is destroyed.
    if (state_ != State::Stopped) return ZOR_ERR_GATT_SERVER_RUNNING;
    for (const auto& service : services_) {
        if (service->Published()) service->Unpublish();
    }
    services_.clear();
    return ZOR_ERR_SUCCESS;
}

CzorGattLocalService* CzorGattServerConnection::Service(std::size_t index) const {
    if (index >= services_.size()) throw zorCommon::zorEInvalidArgument(zorCommon::kIndexOutOfBounds);
    return services_[index].get();
}

CzorGattServerClient* CzorGattServerConnection::Client(std::size_t index) const {
    if (index >= clients_.size()) throw zorCommon::zorEInvalidArgument(zorCommon::kIndexOutOfBounds);
    return clients_[index].get();
}

CzorGattServerClient* CzorGattServerConnection::FindClient(std::uint64_t address) const noexcept {
    // Returns the first client with this address, or null when none matches.
    const auto found = std::ranges::find_if(clients_, [&](const auto& client) { return client->Address() == address; });
    return found == clients_.end() ? nullptr : found->get();
}

void CzorGattServerConnection::MessageHandler(zorCommon::CzorMessageReceiver*, zorCommon::CzorMessage* message) {
    // Messages are filtered in turn: Bluetooth category, then a Bluetooth message type, then an
    // API kind equal to this radio's, so messages for another stack are ignored.
    if (message->Category() != zorCommon::kBluetoothCategory) return;
    const auto* bluetooth = dynamic_cast<const CzorBluetoothMessage*>(message);
    if (bluetooth == nullptr || bluetooth->Api() != apiKind_) return;
    // The radio going away stops the server; if it is not running, Stop just returns its error.
    if (message->Id() == CzorBluetoothRadioUnavailableMessage::kId) {
        Stop();
        return;
    }
    const auto* remote = dynamic_cast<const CzorBluetoothRemoteDeviceMessage*>(bluetooth);
    if (remote == nullptr) return;
    // A connect message is handled before the client lookup, since its client does not exist yet.
    if (message->Id() == CzorBluetoothLeGattServerClientConnectedMessage::kId) {
        ClientConnected(*static_cast<const CzorBluetoothGattServerClientMessage*>(remote));
        return;
    }
    CzorGattServerClient* client = FindClient(remote->Address());
    // Any other event for an address with no client is dropped.
    if (client == nullptr) return;
    switch (message->Id()) {
    case CzorBluetoothLeConnectionParamsChangedMessage::kId:
        DoConnectionParamsChanged(client);
        return;
    case CzorBluetoothLeMaxPduSizeChangedMessage::kId:
        DoMaxPduSizeChanged(client);
        return;
    case CzorBluetoothLeConnectionPhyChangedMessage::kId:
        DoConnectionPhyChanged(client);
        return;
    case CzorBluetoothLeGattServerMaxNotifySizeChangedMessage::kId:
        DoMaxNotificationSizeChanged(client);
        return;
    case CzorBluetoothLeGattServerClientDisconnectedMessage::kId:
        // Removing the client first drops its subscriptions, raising Unsubscribed for each, then
        // raises OnClientDisconnected.
        RemoveClient(client->Address());
        return;
    case CzorBluetoothLeGattServerSubscriptionMessage::kSubscribedId:
    case CzorBluetoothLeGattServerSubscriptionMessage::kUnsubscribedId: {
        CzorGattLocalCharacteristic* characteristic =
            static_cast<const CzorBluetoothLeGattServerSubscriptionMessage*>(remote)->Characteristic();
        // A characteristic taken down since the driver posted is not named any more.
        if (!Owns(characteristic)) characteristic = nullptr;
        // A null characteristic still reaches Subscription, which then changes no list but raises
        // the event with null.
        Subscription(message->Id() == CzorBluetoothLeGattServerSubscriptionMessage::kSubscribedId, client,
                     characteristic);
        return;
    }
    case CzorBluetoothLeGattServerReadMessage::kId:
    case CzorBluetoothLeGattServerWriteMessage::kId: {
        const auto* sync = static_cast<const CzorBluetoothGattServerCharSyncMessage*>(remote);
        CzorGattLocalCharacteristic* characteristic = sync->Characteristic();
        // Reads and writes for a characteristic this server no longer owns are dropped without
        // raising OnRead or OnWrite.
        if (!Owns(characteristic)) return;
        CzorGattLocalCharacteristicRequest& request = sync->Request();
        // The request is given the client found for the message's address before any handler sees
        // it.
        request.client_ = client;
        if (message->Id() == CzorBluetoothLeGattServerReadMessage::kId) {
            // The message id decides the request's type: a read message carries a read request, a
            // write message a write request.
            DoRead(client, characteristic, static_cast<CzorGattLocalCharacteristicReadRequest*>(&request));
        } else {
            DoWrite(client, characteristic, static_cast<CzorGattLocalCharacteristicWriteRequest*>(&request));
        }
        return;
    }
    default:
        return;
    }
}

// Scans every characteristic of every service; e.g. 3 services of 4 characteristics cost up to 12
// comparisons for each subscription, read or write message.
bool CzorGattServerConnection::Owns(const CzorGattLocalCharacteristic* characteristic) const noexcept {
    if (characteristic == nullptr) return false;
    for (const auto& service : services_) {
        for (std::size_t i = 0; i < service->CharacteristicCount(); ++i) {
            if (service->Characteristic(i) == characteristic) return true;
        }
    }
    return false;
}

void CzorGattServerConnection::ClientConnected(const CzorBluetoothGattServerClientMessage& message) {
    // A second connect for a known address is ignored, so the client and its parameters stay as
    // first reported.
    if (FindClient(message.Address()) != nullptr) return;
    std::unique_ptr<CzorGattServerClient> made = CreateClientObject(message.Address());
    // If the driver makes no client object, the connection is dropped with no event.
    if (!made) return;
    // The parameters are stored before the event, so OnClientConnected handlers see the reported
    // device id and MTU.
    made->params_ = message.Params();
    CzorGattServerClient* client = made.get();
    clients_.push_back(std::move(made));
    DoClientConnected(client);
}

void CzorGattServerConnection::Subscription(bool subscribed, CzorGattServerClient* client,
                                            CzorGattLocalCharacteristic* characteristic) {
    if (subscribed) {
        if (characteristic != nullptr) {
            // The client's list is checked for a duplicate here, while AddSubscriber checks the
            // characteristic's list, so each side stays unique when reports repeat. The driver's
            // Subscribed is called only when the client's list grew.
            const bool added =
                std::ranges::find(client->subscriptions_, characteristic) == client->subscriptions_.end();
            if (added) {
                client->subscriptions_.push_back(characteristic);
                client->Subscribed(characteristic);
            }
            characteristic->AddSubscriber(client);
        }
        // OnSubscribed is raised for every subscribe report, including a repeat or one with a null
        // characteristic.
        DoSubscribed(client, characteristic);
        return;
    }
    if (characteristic != nullptr) Drop(client, characteristic);
    DoUnsubscribed(client, characteristic);
}

bool CzorGattServerConnection::Drop(CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic) {
    // Both sides are tried even when one lacks the entry, and the driver's Unsubscribed is called
    // only for the client side. The result is true if either list changed.
    const bool onCharacteristic = characteristic->RemoveSubscriber(client);
    const bool onClient = std::erase(client->subscriptions_, characteristic) != 0;
    if (onClient) client->Unsubscribed(characteristic);
    return onCharacteristic || onClient;
}

void CzorGattServerConnection::RemoveClient(std::uint64_t address) {
    CzorGattServerClient* client = FindClient(address);
    if (client == nullptr) return;
    // Drop erases the front entry from the client's list, so each pass shrinks it.
    while (!client->subscriptions_.empty()) {
        CzorGattLocalCharacteristic* characteristic = client->subscriptions_.front();
        Drop(client, characteristic);
        DoUnsubscribed(client, characteristic);
    }
    // Handlers and the driver are told before the client is destroyed, so both still get a live
    // pointer; the pointer must not be used after the erase below.
    DoClientDisconnected(client);
    client->Disconnected();
    std::erase_if(clients_, [&](const auto& listed) { return listed.get() == client; });
}

std::int32_t CzorGattServerConnection::Post(zorCommon::CzorMessage* message) {
    // The message is released after posting, whatever the result, so callers hand over a freshly
    // made message and keep no pointer to it.
    const std::int32_t result = Receiver().Post(message);
    message->Release();
    return result;
}

std::int32_t CzorGattServerConnection::PostClientConnected(std::uint64_t address,
                                                           const CzorBluetoothGattServerClientParams& params) {
    // Each driver-side helper builds a message stamped with this server's API kind, so
    // MessageHandler's filter accepts it.
    return Post(new CzorBluetoothLeGattServerClientConnectedMessage(apiKind_, address, params));
}

std::int32_t CzorGattServerConnection::PostClientDisconnected(std::uint64_t address) {
    return Post(new CzorBluetoothLeGattServerClientDisconnectedMessage(apiKind_, address));
}

std::int32_t CzorGattServerConnection::PostSubscription(bool subscribed, std::uint64_t address,
                                                        const CzorBluetoothGattServerClientParams& params,
                                                        CzorGattLocalCharacteristic* characteristic) {
    return Post(
        new CzorBluetoothLeGattServerSubscriptionMessage(subscribed, apiKind_, address, params, characteristic));
}

std::int32_t CzorGattServerConnection::PostRead(std::uint64_t address,
                                                const CzorBluetoothGattServerClientParams& params,
                                                CzorGattLocalCharacteristic* characteristic,
                                                std::unique_ptr<CzorGattLocalCharacteristicReadRequest> request) {
    return Post(
        new CzorBluetoothLeGattServerReadMessage(apiKind_, address, params, characteristic, std::move(request)));
}

std::int32_t CzorGattServerConnection::PostWrite(std::uint64_t address,
                                                 const CzorBluetoothGattServerClientParams& params,
                                                 CzorGattLocalCharacteristic* characteristic,
                                                 std::unique_ptr<CzorGattLocalCharacteristicWriteRequest> request) {
    return Post(
        new CzorBluetoothLeGattServerWriteMessage(apiKind_, address, params, characteristic, std::move(request)));
}

std::int32_t CzorGattServerConnection::PostLinkChanged(std::int32_t messageId, std::uint64_t address) {
    // Only the four link-change ids make a message; any other id returns ZOR_ERR_INVALID_ARGUMENT
    // and posts nothing.
    switch (messageId) {
    case CzorBluetoothLeConnectionParamsChangedMessage::kId:
        return Post(new CzorBluetoothLeConnectionParamsChangedMessage(apiKind_, address));
    case CzorBluetoothLeMaxPduSizeChangedMessage::kId:
        return Post(new CzorBluetoothLeMaxPduSizeChangedMessage(apiKind_, address));
    case CzorBluetoothLeConnectionPhyChangedMessage::kId:
        return Post(new CzorBluetoothLeConnectionPhyChangedMessage(apiKind_, address));
    case CzorBluetoothLeGattServerMaxNotifySizeChangedMessage::kId:
        return Post(new CzorBluetoothLeGattServerMaxNotifySizeChangedMessage(apiKind_, address));
    default:
        return ZOR_ERR_INVALID_ARGUMENT;
    }
}

void CzorGattServerConnection::DoClientConnected(CzorGattServerClient* client) {
    // Each Do method raises one event with this server as sender; the code above calls these
    // rather than the events.
    OnClientConnected.Raise(this, client);
}
void CzorGattServerConnection::DoClientDisconnected(CzorGattServerClient* client) {
    OnClientDisconnected.Raise(this, client);
}
void CzorGattServerConnection::DoConnectionParamsChanged(CzorGattServerClient* client) {
    OnConnectionParamsChanged.Raise(this, client);
}
void CzorGattServerConnection::DoConnectionPhyChanged(CzorGattServerClient* client) {
    OnConnectionPhyChanged.Raise(this, client);
}
void CzorGattServerConnection::DoMaxPduSizeChanged(CzorGattServerClient* client) {
    OnMaxPduSizeChanged.Raise(this, client);
}
void CzorGattServerConnection::DoMaxNotificationSizeChanged(CzorGattServerClient* client) {
    OnMaxNotificationSizeChanged.Raise(this, client);
}
void CzorGattServerConnection::DoRead(CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic,
                                      CzorGattLocalCharacteristicReadRequest* request) {
    OnRead.Raise(this, client, characteristic, request);
}
void CzorGattServerConnection::DoStarted() {
    OnStarted.Raise(this);
}
void CzorGattServerConnection::DoStopped() {
    OnStopped.Raise(this);
}
void CzorGattServerConnection::DoSubscribed(CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic) {
    OnSubscribed.Raise(this, client, characteristic);
}
void CzorGattServerConnection::DoUnsubscribed(CzorGattServerClient* client,
                                              CzorGattLocalCharacteristic* characteristic) {
    OnUnsubscribed.Raise(this, client, characteristic);
}
void CzorGattServerConnection::DoWrite(CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic,
                                       CzorGattLocalCharacteristicWriteRequest* request) {
    OnWrite.Raise(this, client, characteristic, request);
}

}  // namespace zorBluetooth
