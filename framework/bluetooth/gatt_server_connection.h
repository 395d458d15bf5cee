#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/bluetooth/gatt_local_params.h"
#include "framework/bluetooth/gatt_local_service.h"
#include "framework/bluetooth/gatt_server_client.h"
#include "framework/bluetooth/gatt_server_request.h"
#include "framework/common/event_list.h"
#include "framework/common/message_receiver.h"
#include "framework/communication/custom_connection.h"

namespace zorBluetooth {

class CzorBluetoothRadio;
class CzorBluetoothGattServerClientMessage;

// A GATT server, made by a radio's driver for connection kind 3. The base keeps what every stack
// shares: the local services, the remote clients and their subscriptions (one entry per pair on
// each side), the turning of the driver's reports into events on the owner thread, and the stop
// sequence. The driver publishes the services and answers the requests.
//
// Every public operation and every event belongs to the owner thread (the one that called
// Start). A handler of OnRead or OnWrite answers through the request before it returns; a request
// left unanswered is completed by the driver without an answer.
class CzorGattServerConnection : public zorCommunication::CzorCustomConnection {
public:
    // Throws zorEInvalidArgument without a radio.
    explicit CzorGattServerConnection(CzorBluetoothRadio* radio);
    // A driver calls Shutdown in its own destructor.
    ~CzorGattServerConnection() override;

    CzorBluetoothRadio* Radio() const noexcept { return radio_; }
    bool Running() const noexcept { return state_ == State::Running; }

    // ZOR_ERR_GATT_SERVER_RUNNING when started already. Events come through a receiver of that mode.
    std::int32_t Start(std::int32_t receiverMode = zorCommon::kReceiverWindowMode);
    // Drops every subscription, then every client, then stops the driver; ZOR_ERR_GATT_SERVER_NOT_RUNNING
    // when stopped.
    std::int32_t Stop();

    std::int32_t AddService(const zorGattUuid& uuid, CzorGattLocalService*& service);
    // Unpublishes and destroys every service; ZOR_ERR_GATT_SERVER_RUNNING while running.
    std::int32_t ClearServices();
    std::size_t ServiceCount() const noexcept { return services_.size(); }
    // Throws zorEInvalidArgument past the end.
    CzorGattLocalService* Service(std::size_t index) const;

    std::size_t ClientCount() const noexcept { return clients_.size(); }
    // Throws zorEInvalidArgument past the end.
    CzorGattServerClient* Client(std::size_t index) const;
    CzorGattServerClient* FindClient(std::uint64_t address) const noexcept;

    using ClientEvent = zorCommon::CzorEventList<CzorGattServerConnection*, CzorGattServerClient*>;
    // The characteristic is null when the stack did not say which one.
    using SubscriptionEvent =
        zorCommon::CzorEventList<CzorGattServerConnection*, CzorGattServerClient*, CzorGattLocalCharacteristic*>;
    ClientEvent OnClientConnected;
    ClientEvent OnClientDisconnected;
    ClientEvent OnConnectionParamsChanged;
    ClientEvent OnConnectionPhyChanged;
    ClientEvent OnMaxPduSizeChanged;
    ClientEvent OnMaxNotificationSizeChanged;
    zorCommon::CzorEventList<CzorGattServerConnection*, CzorGattServerClient*, CzorGattLocalCharacteristic*,
                             CzorGattLocalCharacteristicReadRequest*>
        OnRead;
    zorCommon::CzorEventList<CzorGattServerConnection*> OnStarted;
    zorCommon::CzorEventList<CzorGattServerConnection*> OnStopped;
    SubscriptionEvent OnSubscribed;
    SubscriptionEvent OnUnsubscribed;
    zorCommon::CzorEventList<CzorGattServerConnection*, CzorGattServerClient*, CzorGattLocalCharacteristic*,
                             CzorGattLocalCharacteristicWriteRequest*>
        OnWrite;

protected:
    void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) override;

    virtual void DoClientConnected(CzorGattServerClient* client);
    virtual void DoClientDisconnected(CzorGattServerClient* client);
    virtual void DoConnectionParamsChanged(CzorGattServerClient* client);
    virtual void DoConnectionPhyChanged(CzorGattServerClient* client);
    virtual void DoMaxPduSizeChanged(CzorGattServerClient* client);
    virtual void DoMaxNotificationSizeChanged(CzorGattServerClient* client);
    virtual void DoRead(CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic,
                        CzorGattLocalCharacteristicReadRequest* request);
    virtual void DoStarted();
    virtual void DoStopped();
    virtual void DoSubscribed(CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic);
    virtual void DoUnsubscribed(CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic);
    virtual void DoWrite(CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic,
                         CzorGattLocalCharacteristicWriteRequest* request);

    // For drivers, from any thread; each returns the post's result. A read or write that cannot be
    // posted is completed at once, unanswered. A client's first report is its connection.
    std::int32_t PostClientConnected(std::uint64_t address, const CzorBluetoothGattServerClientParams& params);
    std::int32_t PostClientDisconnected(std::uint64_t address);
    std::int32_t PostSubscription(bool subscribed, std::uint64_t address,
                                  const CzorBluetoothGattServerClientParams& params,
                                  CzorGattLocalCharacteristic* characteristic);
    std::int32_t PostRead(std::uint64_t address, const CzorBluetoothGattServerClientParams& params,
                          CzorGattLocalCharacteristic* characteristic,
                          std::unique_ptr<CzorGattLocalCharacteristicReadRequest> request);
    std::int32_t PostWrite(std::uint64_t address, const CzorBluetoothGattServerClientParams& params,
                           CzorGattLocalCharacteristic* characteristic,
                           std::unique_ptr<CzorGattLocalCharacteristicWriteRequest> request);
    // The client's connection parameters (32), maximum PDU size (33), PHY (34) or maximum
    // notification size (76) changed.
    std::int32_t PostLinkChanged(std::int32_t messageId, std::uint64_t address);

    // The driver.
    virtual std::int32_t StartDriver() = 0;
    virtual void StopDriver() = 0;
    virtual std::unique_ptr<CzorGattLocalService> CreateServiceObject(const zorGattUuid& uuid) = 0;
    virtual std::unique_ptr<CzorGattServerClient> CreateClientObject(std::uint64_t address) = 0;

    // For a driver's destructor, while the driver is still whole: stops the server and clears its
    // services.
    void Shutdown() noexcept;

private:
    enum class State { Stopped, Running, Stopping };

    std::int32_t Post(zorCommon::CzorMessage* message);
    bool Owns(const CzorGattLocalCharacteristic* characteristic) const noexcept;
    void ClientConnected(const CzorBluetoothGattServerClientMessage& message);
    void Subscription(bool subscribed, CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic);
    // Both sides of one pair; false when there was none.
    bool Drop(CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic);
    void RemoveClient(std::uint64_t address);

    CzorBluetoothRadio* const radio_;
    const std::int32_t apiKind_;
    State state_ = State::Stopped;
    std::vector<std::unique_ptr<CzorGattLocalService>> services_;
    std::vector<std::unique_ptr<CzorGattServerClient>> clients_;
};

}  // namespace zorBluetooth
