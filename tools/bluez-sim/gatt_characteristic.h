#pragma once

#include <systemd/sd-event.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/bluez-sim/attribute_operation.h"
#include "tools/bluez-sim/context.h"
#include "tools/bluez-sim/gatt_descriptor.h"
#include "tools/bluez-sim/peripheral.h"

namespace bluezsim {

// org.bluez.GattCharacteristic1 at <service>/charXXXX (XXXX: the declaration handle). Its
// notifications reach clients either as PropertiesChanged of Value (StartNotify sessions, one per
// client) or through the SOCK_SEQPACKET descriptor of AcquireNotify, one datagram each.
class GattCharacteristic : public Interface {
public:
    GattCharacteristic(Context& context, Peripheral& peripheral, simdevices::Characteristic& model,
                       const std::string& service_path);
    ~GattCharacteristic() override;

    const char* name() const override { return "org.bluez.GattCharacteristic1"; }
    void Properties(PropertySink& sink) const override;
    bool Call(std::string_view member, sd_bus_message* call) override;

    const std::string& path() const { return path_; }
    const simdevices::Characteristic& model() const { return model_; }
    std::vector<std::unique_ptr<GattDescriptor>>& descriptors() { return descriptors_; }
    // Whether the peripheral has notifications or indications enabled.
    bool enabled() const { return enabled_; }
    uint64_t sent() const { return sent_; }

    // The peripheral's value changed by itself (battery, charging): sent at once when enabled.
    void ValueChanged();
    // A notification stream's new rate and size, from now on.
    void SetStream(double rate_hz, size_t size);
    // One notification without a byte; false when notifications are off.
    bool SendEmpty();
    // The service lets the acquired descriptor go while the link stays up; false when none is.
    bool CloseAcquired();
    // Ends sessions, the acquired descriptor and waiting operations; the link is gone.
    void Close();
    void ClientGone(const std::string& owner);

private:
    void StartNotify(sd_bus_message* call);
    void StopNotify(sd_bus_message* call);
    void AcquireNotify(sd_bus_message* call);
    void ReadValue(sd_bus_message* call);
    void WriteValue(sd_bus_message* call);
    void Enable(bool on);
    void ReleaseAcquired();
    void Tick();
    void Send(const std::vector<uint8_t>& value);
    std::vector<uint8_t> NextNotification();
    static int OnAcquiredEvent(sd_event_source* source, int fd, uint32_t events, void* userdata);

    Context& context_;
    Peripheral& peripheral_;
    simdevices::Characteristic& model_;
    simdevices::Stream* stream_ = nullptr;
    std::string path_;
    std::string service_path_;
    std::vector<std::unique_ptr<GattDescriptor>> descriptors_;
    std::vector<uint8_t> cached_;  // what BlueZ last read or was notified

    std::set<std::string> sessions_;  // StartNotify clients
    bool notifying_ = false;          // sessions' configuration write done
    bool enabled_ = false;
    Timer enable_timer_;
    std::vector<PendingCall> enabling_;  // StartNotify calls waiting for the configuration write

    int acquired_fd_ = -1;  // our end; the client holds the other
    int client_fd_ = -1;    // the client's end until the reply carries it
    std::string acquired_owner_;
    bool acquired_ready_ = false;  // the reply with the descriptor has gone out
    sd_event_source* acquired_source_ = nullptr;
    Timer acquire_timer_;
    PendingCall acquiring_;

    AttributeOperation read_;
    AttributeOperation write_;

    // Streaming: notifications due since `stream_start_` at the stream's rate.
    Timer stream_timer_;
    std::chrono::steady_clock::time_point stream_start_{};
    uint64_t stream_due_base_ = 0;
    uint64_t sequence_ = 0;
    uint64_t sent_ = 0;
    double rate_hz_ = 0;
    size_t size_ = 0;
};

}  // namespace bluezsim
