#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/bluetooth/gatt_types.h"
#include "framework/bluetooth/radio_types.h"
#include "framework/common/critical_section.h"
#include "framework/common/event_list.h"
#include "framework/common/message_receiver.h"
#include "framework/common/sync_mutex.h"

namespace zorBluetooth {

class CzorBluetoothRadio;
class CzorRadioFactory;
struct zorRadioChange;

// The application's entry to Bluetooth: opening it opens a radio for every stack, or dongle, the
// program has a driver for, and every radio event comes back as a manager event, carrying the
// radio, on the thread that called Open. One manager of a process may be open at a time.
class CzorBluetoothManager {
public:
    CzorBluetoothManager();
    CzorBluetoothManager(const CzorBluetoothManager&) = delete;
    CzorBluetoothManager& operator=(const CzorBluetoothManager&) = delete;

    // Every API kind.
    std::int32_t Open(bool handlePairing);
    std::int32_t Open(const std::set<std::int32_t>& apiKinds, bool handlePairing);
    // No event of the manager is raised once it returns.
    std::int32_t Close();
    bool IsOpened();

    // 0, and no radio, while closed.
    std::int32_t Count();
    CzorBluetoothRadio* Radio(std::int32_t index);
    // The first radio, in list order, that can do Low Energy.
    std::int32_t GetLeRadio(CzorBluetoothRadio*& radio);

    // These three take no lock, so that a radio's or connection's code may ask while holding its own.
    // While true, radios register as the stack's pairing agent and raise pairing questions.
    bool HandlePairing() const noexcept { return handlePairing_.load(std::memory_order_relaxed); }
    // The receiver mode of the manager and its radios.
    std::int32_t MessageMode() const noexcept { return messageMode_; }
    // The thread that opened the manager; no thread while closed.
    std::thread::id OwnerThread() const noexcept { return ownerThread_.load(std::memory_order_relaxed); }

    // Handlers take the manager first, then the arguments shown.
    zorCommon::CzorEventList<CzorBluetoothManager*> OnOpened;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::int32_t>
        OnAuthenticationCompleted;
    zorCommon::CzorEventList<CzorBluetoothManager*> OnClosing;
    zorCommon::CzorEventList<CzorBluetoothManager*> OnClosed;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, bool&> OnConfirm;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t> OnDeviceFound;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::int32_t> OnDiscoveringCompleted;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*> OnDiscoveringStarted;
    // Authentication requirements, IO capability, OOB data present.
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::int32_t&, std::int32_t&,
                             bool&>
        OnIoCapabilityRequest;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::uint32_t, bool&>
        OnNumericComparison;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, zorBluetoothOobData&>
        OnOobDataRequest;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::uint32_t>
        OnPasskeyNotification;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::uint32_t&>
        OnPasskeyRequest;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, std::string&> OnPinRequest;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t, zorGattProtectionLevel&>
        OnProtectionLevelRequest;
    zorCommon::CzorEventList<CzorBluetoothManager*, CzorBluetoothRadio*> OnStatusChanged;

protected:
    virtual void DoOpened();
    virtual void DoAuthenticationCompleted(CzorBluetoothRadio* radio, std::uint64_t address, std::int32_t error);
    virtual void DoClosing();
    virtual void DoClosed();
    virtual void DoConfirm(CzorBluetoothRadio* radio, std::uint64_t address, bool& confirm);
    virtual void DoDeviceFound(CzorBluetoothRadio* radio, std::uint64_t address);
    virtual void DoDiscoveringCompleted(CzorBluetoothRadio* radio, std::int32_t error);
    virtual void DoDiscoveringStarted(CzorBluetoothRadio* radio);
    virtual void DoIoCapabilityRequest(CzorBluetoothRadio* radio, std::uint64_t address,
                                       std::int32_t& authenticationRequirements, std::int32_t& ioCapability,
                                       bool& oobPresent);
    virtual void DoNumericComparison(CzorBluetoothRadio* radio, std::uint64_t address, std::uint32_t number,
                                     bool& confirm);
    virtual void DoOobDataRequest(CzorBluetoothRadio* radio, std::uint64_t address, zorBluetoothOobData& data);
    virtual void DoPasskeyNotification(CzorBluetoothRadio* radio, std::uint64_t address, std::uint32_t passkey);
    virtual void DoPasskeyRequest(CzorBluetoothRadio* radio, std::uint64_t address, std::uint32_t& passkey);
    virtual void DoPinRequest(CzorBluetoothRadio* radio, std::uint64_t address, std::string& pin);
    virtual void DoProtectionLevelRequest(CzorBluetoothRadio* radio, std::uint64_t address,
                                          zorGattProtectionLevel& level);
    virtual void DoStatusChanged(CzorBluetoothRadio* radio);

public:
    // Closes an open manager first.
    virtual ~CzorBluetoothManager();

private:
    // Radios raise the manager's events.
    friend class CzorBluetoothRadio;

    void AddRadios(std::int32_t apiKind);
    std::int32_t AddRadio(std::unique_ptr<CzorBluetoothRadio> radio);
    void RadioChanged(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message);
    bool GetRadioChange(const zorCommon::CzorMessage& message, std::int32_t& apiKind, zorRadioChange& change);
    bool HasRadioNamed(std::int32_t apiKind, const std::string& name);

    bool opened_ = false;
    zorSync::CzorCriticalSection lock_;
    std::atomic<bool> handlePairing_{true};
    std::unique_ptr<zorSync::CzorMutex> processMutex_;
    std::int32_t messageMode_ = zorCommon::kReceiverWindowMode;
    std::vector<std::unique_ptr<CzorBluetoothRadio>> radios_;
    zorCommon::CzorMessageReceiver receiver_;
    std::atomic<std::thread::id> ownerThread_;
    // The kinds the manager was opened with; only their radios are added on hot-plug.
    std::set<std::int32_t> apiKinds_;
};

}  // namespace zorBluetooth
