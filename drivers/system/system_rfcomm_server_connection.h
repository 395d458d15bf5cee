#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include <systemd/sd-bus.h>

#include "framework/bluetooth/rfcomm_server_connection.h"

namespace zorBluetooth {

class CzorSystemRadio;

// An RFCOMM server through the system stack: a profile registered with ProfileManager1 (server
// role, the channel, authentication and the service record as the service's XML), exported as
// Profile1. Each link the service accepts arrives as NewConnection with its socket, which the
// listening thread hands on as an accepted client. The profile is registered again whenever the
// stack's service comes back, and unregistered and withdrawn on close.
class CzorSystemRfCommServerConnection : public CzorRfCommServerConnection {
public:
    explicit CzorSystemRfCommServerConnection(CzorSystemRadio* radio);
    ~CzorSystemRfCommServerConnection() override;

protected:
    // ZOR_ERR_INVALID_ARGUMENT when the service record, with its name, would not stay below 258
    // bytes; ZOR_ERR_ADDRESS_IN_USE when no channel is asked for and this program holds all 30.
    std::int32_t ListenDriver() override;
    void ListenProc(zorSync::CzorManualResetEvent& terminate) override;
    void CloseDriver() override;
    std::unique_ptr<zorCommunication::CzorServerClientConnection> CreateClient(
        const zorCommunication::CzorClientConnectionAcceptMessage& message) override;

private:
    // Bus thread.
    bool Export();
    void Withdraw();
    void RegisterAgain();
    int Register(sd_bus_message* call) const;
    static int OnProfileCall(sd_bus_message* call, void* self, sd_bus_error*);
    static int OnNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*);

    void DropQueued();

    CzorSystemRadio* const system_;
    const std::string path_;
    std::string uuid_;
    std::string record_;
    std::uint8_t channel_ = 0;
    bool claimed_ = false;  // channel_ was chosen from the free ones
    int wakeFd_ = -1;
    // Bus thread.
    sd_bus_slot* object_ = nullptr;
    sd_bus_slot* watch_ = nullptr;

    std::mutex queueLock_;
    std::deque<std::pair<int, std::uint64_t>> queued_;  // guarded by queueLock_: descriptor, address
};

}  // namespace zorBluetooth
