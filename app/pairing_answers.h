#pragma once

#include <cstdint>
#include <string>

#include "app/trace.h"
#include "framework/bluetooth/manager.h"

namespace vondrel {

// Answers every pairing question a manager's stack asks while it is hooked: comparisons and
// confirmations accepted, the devices' fixed passkey and PIN given. Nothing starts a pairing; the
// answers serve whatever pairing the stack performs on its own.
class PairingAnswers {
public:
    static constexpr std::uint32_t kPasskey = 439563;
    static constexpr char kPin[] = "0551";

    PairingAnswers(zorBluetooth::CzorBluetoothManager& manager, TraceSink trace);
    ~PairingAnswers();
    PairingAnswers(const PairingAnswers&) = delete;
    PairingAnswers& operator=(const PairingAnswers&) = delete;

private:
    using Manager = zorBluetooth::CzorBluetoothManager;
    using Radio = zorBluetooth::CzorBluetoothRadio;

    void OnNumericComparison(Manager*, Radio*, std::uint64_t address, std::uint32_t number, bool& confirm);
    void OnPasskeyNotification(Manager*, Radio*, std::uint64_t address, std::uint32_t passkey);
    void OnPasskeyRequest(Manager*, Radio*, std::uint64_t address, std::uint32_t& passkey);
    void OnPinRequest(Manager*, Radio*, std::uint64_t address, std::string& pin);
    void OnConfirm(Manager*, Radio*, std::uint64_t address, bool& confirm);

    Manager& manager_;
    TraceSink trace_;
};

}  // namespace vondrel
