#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/bluez-sim/advertised_values.h"
#include "tools/bluez-sim/context.h"
#include "tools/bluez-sim/gatt_service.h"
#include "tools/bluez-sim/peripheral.h"
#include "tools/bluez-sim/timer.h"

namespace bluezsim {

class Adapter;

// org.bluez.Device1 at /org/bluez/hci0/dev_XX_XX_XX_XX_XX_XX: a device the service knows, from a
// sighting or from its bond. Connect answers once the link is up; the services follow later and
// ServicesResolved marks them complete.
class Device : public Interface {
public:
    Device(Context& context, Adapter& adapter, Peripheral& peripheral);
    ~Device() override;

    const char* name() const override { return "org.bluez.Device1"; }
    void Properties(PropertySink& sink) const override;
    bool Call(std::string_view member, sd_bus_message* call) override;
    std::optional<Error> Set(std::string_view property, sd_bus_message* value) override;

    const std::string& path() const { return path_; }
    Peripheral& peripheral() { return peripheral_; }
    bool connected() const { return state_ == State::kConnected; }
    bool pairing() const { return pairing_ || incoming_; }
    // The device asks to pair on its own, bringing the link up first; the default agent is asked.
    void RequestPairing();

    void Export(bool announce);
    // Drops any link and withdraws the device and its services; announce: with signals.
    void Withdraw(bool announce);
    // Seen while scanning: RSSI and the 30-s countdown start again. Repeated: a client asked for
    // duplicate data, and hears of every advertisement again.
    void Sighted(bool repeated);
    // Scanning stopped: RSSI and transmit power are no longer known.
    void DiscoveryEnded();
    // Heard in a new advertisement: the model's name, or these service UUIDs.
    void NameChanged();
    void Advertise(std::vector<std::string> uuids);
    // The link went down from the peripheral's side or the radio's.
    void LinkLost();
    void ClientGone(const std::string& owner);
    GattCharacteristic* Find(uint16_t handle);

private:
    enum class State { kDisconnected, kConnecting, kConnected };

    void Connect(sd_bus_message* call);
    void Disconnect(sd_bus_message* call);
    void Pair(sd_bus_message* call);
    void CancelPairing(sd_bus_message* call);
    void BeginConnect();
    void LinkUp();
    void ConnectFailed(const Error& error);
    void ResolveServices();
    void DropLink(bool announce);
    void ArmExpiry();

    void ContinuePairing();
    void AskAgent();
    static int OnAgentReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    void SendToAgent(const char* member);
    void PairingDone(std::optional<Error> error);

    Context& context_;
    Adapter& adapter_;
    Peripheral& peripheral_;
    std::string path_;
    std::string alias_;
    bool blocked_ = false;
    std::optional<int16_t> rssi_;
    std::vector<std::string> uuids_;
    std::optional<AdvertisedValues> advertised_;  // a beacon's

    State state_ = State::kDisconnected;
    bool services_resolved_ = false;
    std::vector<PendingCall> connecting_;
    Timer link_timer_;
    Timer resolve_timer_;
    Timer expiry_;
    std::vector<std::unique_ptr<GattService>> services_;

    PendingCall pairing_;
    bool incoming_ = false;  // a pairing the device asked for, with no Pair call to answer
    std::string pairing_caller_;
    std::string agent_owner_;
    std::string agent_path_;
    sd_bus_slot* agent_request_ = nullptr;
    Timer pairing_timer_;
};

}  // namespace bluezsim
