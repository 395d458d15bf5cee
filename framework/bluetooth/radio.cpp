/*
 * Runs the radio's open and close protocol around the driver, with the radio's lock guarding its
 * state. Open claims a named mutex for the stack's name, then runs the driver's start steps in
 * order and undoes the ones done if any fails. Close stops discovery and pairing and reports both
 * as ended. It then tells the connections to go and waits for them with the lock left, and only
 * then unloads the driver and reports any change of status.
 */
#include "framework/bluetooth/radio.h"

#include <iterator>

#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/manager.h"
#include "framework/common/exceptions.h"
#include "framework/common/message_broadcaster.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "platform/event.h"

namespace zorBluetooth {

using namespace zorCommon;

namespace {

// A closing radio looks again at least this often while its connections go.
constexpr std::uint32_t kConnectionPollMs = 100;

}  // namespace

CzorBluetoothRadio::CzorBluetoothRadio(CzorBluetoothManager* manager)
    : manager_(manager), connectionGone_(std::make_shared<platform::Event>(false)) {
    // The check comes before the hook, so a constructor that throws has registered no handler.
    if (manager == nullptr) throw zorEInvalidArgument(kManagerParameterNull);
    receiver_.OnMessage.Hook(this, &CzorBluetoothRadio::MessageHandler);
}

CzorBluetoothRadio::~CzorBluetoothRadio() {
    receiver_.OnMessage.UnhookAll(this);
}

std::int32_t CzorBluetoothRadio::Open() {
    zorSync::CzorLock guard(lock_);
    if (opened_) return ZOR_ERR_RADIO_ALREADY_OPENED;
    // The receiver opens before the driver starts, so that driver threads can post from their
    // first message.
    if (const std::int32_t result = receiver_.Open(manager_->MessageMode()); result != ZOR_ERR_SUCCESS) return result;

    std::string name;
    GetApiName(name);
    bool alreadyExists = false;
    // A second radio of the same name finds the mutex already there and fails with
    // ZOR_ERR_RADIO_EXISTS.
    processMutex_ = zorSync::CreateNamedMutex("BluetoothRadio_" + name, alreadyExists);
    std::int32_t result = ZOR_ERR_SUCCESS;
    if (!processMutex_)
        result = ZOR_ERR_RADIO_MUTEX;
    else if (alreadyExists)
        result = ZOR_ERR_RADIO_EXISTS;
    else
        result = StartDriver();
    // On any failure the mutex and receiver are given up again, and the radio stays closed.
    if (result != ZOR_ERR_SUCCESS) {
        processMutex_.reset();
        receiver_.Close();
        return result;
    }

    opened_ = true;
    // Close compares against these to decide whether to raise a status change.
    available_ = IsAvailableDriver();
    status2_ = GetStatus2();
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBluetoothRadio::StartDriver() {
    struct Step {
        std::int32_t (CzorBluetoothRadio::*start)();
        void (CzorBluetoothRadio::*undo)();
    };
    // If InitApi, the fourth step, fails, then UnloadApi, FreeLibraries and ClearInstance run,
    // newest first. StartAuthentication needs no undo, since no later step can fail.
    static constexpr Step kSteps[] = {
        {&CzorBluetoothRadio::SetInstance, &CzorBluetoothRadio::ClearInstance},
        {&CzorBluetoothRadio::LoadLibraries, &CzorBluetoothRadio::FreeLibraries},
        {&CzorBluetoothRadio::LoadApi, &CzorBluetoothRadio::UnloadApi},
        {&CzorBluetoothRadio::InitApi, &CzorBluetoothRadio::UninitApi},
        {&CzorBluetoothRadio::StartAuthentication, nullptr},
    };
    for (std::size_t step = 0; step < std::size(kSteps); ++step) {
        const std::int32_t result = (this->*kSteps[step].start)();
        if (result == ZOR_ERR_SUCCESS) continue;
        // With step 3 failing, the post-decrement undoes steps 2, 1 and 0.
        while (step-- > 0)
            (this->*kSteps[step].undo)();
        return result;
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBluetoothRadio::Close() {
    // The lock is entered by hand because it is left in the middle, before waiting for
    // connections.
    lock_.Enter();
    if (!opened_) {
        lock_.Leave();
        return ZOR_ERR_RADIO_NOT_OPENED_CLOSE;
    }
    receiver_.Close();

    processMutex_->WaitForever();
    ClearInstance();
    processMutex_->Release();

    DestroySerialPorts();
    StopAuthentication();

    // The discovery is reported as aborted only when the driver ended it. The Low Energy flag is
    // read before the flags are cleared, to pick the error.
    if (discovering_ && IsAvailableDriver() && TerminateDiscovery() == ZOR_ERR_SUCCESS) {
        const bool lowEnergy = leDiscovery_;
        discovering_ = discoveryStarted_ = leDiscovery_ = false;
        foundDevices_.clear();
        DoDiscoveringCompleted(lowEnergy ? ZOR_ERR_LE_DISCOVERY_ABORTED : ZOR_ERR_DISCOVERY_ABORTED);
    }
    if (pairing_) {
        pairing_ = false;
        DoAuthenticationCompleted(pairingAddress_, ZOR_ERR_PAIRING_CANCELLED);
    }

    StopThreads();
    opened_ = false;
    // The lock must be free here, because RemoveConnection takes it while this thread waits, and
    // would otherwise never return.
    lock_.Leave();

    TellConnections(ZOR_ERR_RADIO_CLOSING);
    WaitForConnections();

    // The driver is unloaded only after every connection has left the list.
    UninitApi();
    UnloadApi();
    FreeLibraries();
    processMutex_.reset();

    bool changed = false;
    {
        zorSync::CzorLock guard(lock_);
        // The event is raised outside the lock, and only when one of the two flags was true.
        changed = available_ || status2_;
        available_ = status2_ = false;
    }
    if (changed) DoStatusChanged();
    return ZOR_ERR_SUCCESS;
}

void CzorBluetoothRadio::DestroySerialPorts() {
    // Each port is tried once; one that cannot be destroyed stays listed.
    for (auto port = serialPorts_.begin(); port != serialPorts_.end();) {
        // Port 0 is never passed to the driver and stays listed.
        if (*port != 0 && IsAvailableDriver() && DestroySerialPortDriver(*port) == ZOR_ERR_SUCCESS)
            port = serialPorts_.erase(port);
        else
            ++port;
    }
}

void CzorBluetoothRadio::AddConnection(zorCommunication::CzorCustomConnection* connection) {
    zorSync::CzorLock guard(lock_);
    connections_.push_back(connection);
}

void CzorBluetoothRadio::RemoveConnection(zorCommunication::CzorCustomConnection* connection) {
    {
        zorSync::CzorLock guard(lock_);
        std::erase(connections_, connection);
    }
    // The event is set outside the lock and wakes a closing radio waiting in WaitForConnections.
    connectionGone_.Set();
}

void CzorBluetoothRadio::TellConnections(std::int32_t reason) {
    zorSync::CzorLock guard(lock_);
    // With no connections registered, no message is created.
    if (connections_.empty()) return;
    auto* message = new CzorBluetoothRadioUnavailableMessage(GetApiKind(), reason);
    for (zorCommunication::CzorCustomConnection* connection : connections_)
        connection->Receiver().Post(message);
    message->Release();
}

void CzorBluetoothRadio::WaitForConnections() {
    // Connections delivered on this thread go while its messages are processed; those with a
    // delivery thread of their own wake the wait when they leave the list.
    for (;;) {
        {
            zorSync::CzorLock guard(lock_);
            if (connections_.empty()) return;
        }
        ProcessMessages();
        {
            zorSync::CzorLock guard(lock_);
            if (connections_.empty()) return;
        }
        // The wait lasts at most 100 ms, so the list is checked again even when no event is set.
        connectionGone_.Wait(kConnectionPollMs);
    }
}

}  // namespace zorBluetooth
