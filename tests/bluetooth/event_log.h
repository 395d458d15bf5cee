/*
 * Declares the recorder for a Bluetooth manager's events. A log is tied to one manager for its
 * whole life: it cannot be copied, and its destructor unhooks what its constructor hooked. Tests
 * read the recorded lines through Events or EventsOf, and set pin, passkey or confirm before the
 * matching question is raised. They check foreignThreadEvents to catch events delivered on the
 * wrong thread.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"

namespace fake {

// Records every event of a manager as text, e.g. "DeviceFound BLED112 (/dev/ttyACM0) 0000000000A1",
// and answers pairing questions with what a test set.
class EventLog {
public:
    // Hooks every event of manager at once; the manager must outlive the log.
    explicit EventLog(zorBluetooth::CzorBluetoothManager& manager);
    ~EventLog();
    // Copying is not allowed because the hooks are made with this object's address, so a copy
    // would receive nothing.
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Returns a copy, so a test can keep it while more events arrive.
    std::vector<std::string> Events() const { return events_; }
    // Events whose text starts with `prefix`.
    std::vector<std::string> EventsOf(std::string_view prefix) const;
    // Events raised on a thread other than the one that made the log.
    int foreignThreadEvents = 0;

    // Answers; a question without an answer is left untouched.
    std::optional<std::string> pin;
    // Answer for PasskeyRequest.
    std::optional<std::uint32_t> passkey;
    // Answer for both Confirm and NumericComparison.
    std::optional<bool> confirm;

    // One handler for each manager event; each appends one line that starts with the event's name.
    void Opened(zorBluetooth::CzorBluetoothManager*);
    void Closing(zorBluetooth::CzorBluetoothManager*);
    void Closed(zorBluetooth::CzorBluetoothManager*);
    void AuthenticationCompleted(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                                 std::uint64_t address, std::int32_t error);
    void Confirm(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio, std::uint64_t address,
                 bool& confirm);
    void DeviceFound(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                     std::uint64_t address);
    void DiscoveringCompleted(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                              std::int32_t error);
    void DiscoveringStarted(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio);
    void IoCapabilityRequest(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                             std::uint64_t address, std::int32_t& requirements, std::int32_t& capability,
                             bool& oobPresent);
    void NumericComparison(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                           std::uint64_t address, std::uint32_t number, bool& confirm);
    void OobDataRequest(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                        std::uint64_t address, zorBluetooth::zorBluetoothOobData& data);
    void PasskeyNotification(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                             std::uint64_t address, std::uint32_t passkey);
    void PasskeyRequest(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                        std::uint64_t address, std::uint32_t& passkey);
    void PinRequest(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio, std::uint64_t address,
                    std::string& pin);
    void ProtectionLevelRequest(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio,
                                std::uint64_t address, zorBluetooth::zorGattProtectionLevel& level);
    void StatusChanged(zorBluetooth::CzorBluetoothManager*, zorBluetooth::CzorBluetoothRadio* radio);

private:
    // Appends one line and counts it when it arrives on a foreign thread.
    void Add(std::string event);
    // API name of radio, which must not be null.
    static std::string NameOf(zorBluetooth::CzorBluetoothRadio* radio);

    // The manager hooked at construction, needed again to unhook in the destructor.
    zorBluetooth::CzorBluetoothManager& manager_;
    // Thread that built the log; an event on any other thread raises foreignThreadEvents.
    const std::thread::id thread_ = std::this_thread::get_id();
    // Lines in the order the events arrived.
    std::vector<std::string> events_;
};

}  // namespace fake
