/*
 * Keeps the process's list of Bluetooth radios. Open takes a named mutex so that only one manager
 * holds it, opens a message receiver, and asks the registered factory of each requested kind to
 * enumerate and create radios, in kApiOrder. Radios that arrive later come as messages to
 * RadioChanged. Close closes every radio and moves them to closedRadios_, which is cleared only
 * while raising_ is zero. lock_ guards the state that the public methods read.
 */
#include "framework/bluetooth/manager.h"

#include <cctype>

#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_change_message.h"
#include "framework/bluetooth/radio_factory.h"
#include "framework/bluetooth/radio_factory_registry.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"

namespace zorBluetooth {

using namespace zorCommon;

namespace {

// The name of the mutex that Open creates; an Open that finds it already made fails with
// ZOR_ERR_MANAGER_EXISTS.
constexpr const char* kProcessMutexName = "CzorBluetoothManager";

// The order in which radios are listed, whatever order the caller gave.
constexpr std::int32_t kApiOrder[] = {ApiBled112, ApiSystemStack, ApiBlueSoleil, ApiToshiba};

// True when `apiName` holds `name` whole: "BLED112 (/dev/ttyACM10)" holds "/dev/ttyACM10" but not
// "/dev/ttyACM1".
bool HoldsName(const std::string& apiName, const std::string& name) {
    // Tries every occurrence: in "BLED112 (/dev/ttyACM10)", "/dev/ttyACM1" is found at 9 and ends
    // at 21, where '0' follows, so the search moves on and finds nothing more; "/dev/ttyACM10"
    // ends at 22, before ')', and matches.
    for (std::size_t at = apiName.find(name); at != std::string::npos; at = apiName.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if (end == apiName.size() || !std::isalnum(static_cast<unsigned char>(apiName[end]))) return true;
    }
    return false;
}

}  // namespace

CzorBluetoothManager::CzorBluetoothManager() {
    // Hooked once for the manager's whole life, so every arrival message while opened reaches
    // RadioChanged; the destructor unhooks it.
    receiver_.OnMessage.Hook(this, &CzorBluetoothManager::RadioChanged);
}

CzorBluetoothManager::~CzorBluetoothManager() {
    // Closing first moves the radios to closedRadios_, which is then cleared here whatever
    // raising_ holds.
    if (IsOpened()) Close();
    closedRadios_.clear();
    receiver_.OnMessage.UnhookAll(this);
}

std::int32_t CzorBluetoothManager::Open(bool handlePairing) {
    // std::set orders kinds by value, so the order written here does not matter; kApiOrder decides
    // the listing.
    return Open({ApiBlueSoleil, ApiSystemStack, ApiToshiba, ApiBled112}, handlePairing);
}

std::int32_t CzorBluetoothManager::Open(const std::set<std::int32_t>& apiKinds, bool handlePairing) {
    if (apiKinds.empty()) return ZOR_ERR_INVALID_ARGUMENT;
    zorSync::CzorLock guard(lock_);
    if (opened_) return ZOR_ERR_MANAGER_ALREADY_OPENED;
    // Radios kept from an earlier Close, while an event was being raised, are destroyed now if
    // none is.
    DestroyClosedRadios();

    bool alreadyExists = false;
    processMutex_ = zorSync::CreateNamedMutex(kProcessMutexName, alreadyExists);
    if (!processMutex_) return ZOR_ERR_MANAGER_MUTEX;
    // Another holder already made the mutex: the handle is released and nothing else has changed.
    if (alreadyExists) {
        processMutex_.reset();
        return ZOR_ERR_MANAGER_EXISTS;
    }
    // On a receiver failure the mutex is released, so a later Open can try again.
    if (const std::int32_t result = receiver_.Open(messageMode_); result != ZOR_ERR_SUCCESS) {
        processMutex_.reset();
        return result;
    }

    // opened_ is set before any radio is added because AddRadios checks it between radios, and a
    // handler of a radio's status may Close.
    opened_ = true;
    handlePairing_ = handlePairing;
    ownerThread_ = std::this_thread::get_id();
    apiKinds_ = apiKinds;
    // Opened with {ApiToshiba, ApiBled112}, the BLED112 radios are listed first.
    for (const std::int32_t apiKind : kApiOrder) {
        if (apiKinds.contains(apiKind)) AddRadios(apiKind);
    }

    // A handler of a radio's first status may have closed the manager again.
    if (opened_) DoOpened();
    return ZOR_ERR_SUCCESS;
}

void CzorBluetoothManager::AddRadios(std::int32_t apiKind) {
    // A kind without a driver in this program adds nothing.
    const std::shared_ptr<CzorRadioFactory> factory = CzorRadioFactoryRegistry::Find(apiKind);
    if (!factory) return;
    // A name for which CreateRadio returns null is skipped.
    for (const std::string& name : factory->Enumerate()) {
        if (!opened_) return;
        if (std::unique_ptr<CzorBluetoothRadio> radio = factory->CreateRadio(*this, name)) AddRadio(std::move(radio));
    }
}

std::int32_t CzorBluetoothManager::AddRadio(std::unique_ptr<CzorBluetoothRadio> radio) {
    // A radio that fails to open is destroyed on return and never listed; AddRadios ignores this
    // result.
    if (const std::int32_t result = radio->Open(); result != ZOR_ERR_SUCCESS) return result;
    CzorBluetoothRadio* added = radio.get();
    radios_.push_back(std::move(radio));
    // The status is raised after the radio is listed, so handlers already find it through Count
    // and Radio.
    DoStatusChanged(added);
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorBluetoothManager::Close() {
    zorSync::CzorLock guard(lock_);
    // Openness is judged by the receiver here, not by opened_.
    if (!receiver_.IsOpened()) return ZOR_ERR_MANAGER_NOT_OPENED;
    receiver_.Close();
    DoClosing();

    // A radio waits here for its connections to go.
    for (const std::unique_ptr<CzorBluetoothRadio>& radio : radios_)
        radio->Close();

    processMutex_.reset();
    opened_ = false;
    ownerThread_ = std::thread::id();
    // The radios are moved out so the list is empty before they are destroyed, and they survive
    // when DestroyClosedRadios keeps them.
    for (std::unique_ptr<CzorBluetoothRadio>& radio : radios_)
        closedRadios_.push_back(std::move(radio));
    radios_.clear();
    DestroyClosedRadios();

    // Raised after the radios are closed and the lock state is reset, so handlers see zero radios.
    DoClosed();
    return ZOR_ERR_SUCCESS;
}

void CzorBluetoothManager::DestroyClosedRadios() {
    if (raising_ == 0) closedRadios_.clear();
}

bool CzorBluetoothManager::IsOpened() {
    zorSync::CzorLock guard(lock_);
    return opened_;
}

std::int32_t CzorBluetoothManager::Count() {
    zorSync::CzorLock guard(lock_);
    // Zero while closed, even when closedRadios_ still holds radios.
    return opened_ ? static_cast<std::int32_t>(radios_.size()) : 0;
}

CzorBluetoothRadio* CzorBluetoothManager::Radio(std::int32_t index) {
    zorSync::CzorLock guard(lock_);
    // Null when closed or when the index is out of range.
    if (!opened_ || index < 0 || static_cast<std::size_t>(index) >= radios_.size()) return nullptr;
    return radios_[static_cast<std::size_t>(index)].get();
}

std::int32_t CzorBluetoothManager::GetLeRadio(CzorBluetoothRadio*& radio) {
    // Cleared first, so every failure leaves the out-parameter null.
    radio = nullptr;
    zorSync::CzorLock guard(lock_);
    if (!opened_) return ZOR_ERR_MANAGER_NOT_OPENED;
    if (radios_.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    // The first LE-capable radio in list order wins, so kApiOrder sets the preference.
    for (const std::unique_ptr<CzorBluetoothRadio>& candidate : radios_) {
        if (candidate->IsLeCapable()) {
            radio = candidate.get();
            return ZOR_ERR_SUCCESS;
        }
    }
    // Told apart from ZOR_ERR_RADIO_NOT_AVAILABLE, which means no radio at all.
    return ZOR_ERR_LE_RADIO_NOT_FOUND;
}

// A radio that arrives while open, of a kind the manager was opened with, gets listed; one that
// leaves keeps its radio, which then reports itself unavailable.
void CzorBluetoothManager::RadioChanged(CzorMessageReceiver* /*sender*/, CzorMessage* message) {
    std::int32_t apiKind = 0;
    zorRadioChange change;
    zorSync::CzorLock guard(lock_);
    // Departures are ignored here; only arrivals of an opened kind go on.
    if (!opened_ || !GetRadioChange(*message, apiKind, change) || !change.Arrived) return;
    const std::shared_ptr<CzorRadioFactory> factory = CzorRadioFactoryRegistry::Find(apiKind);
    // A name already held by a radio of that kind is not listed twice.
    if (!factory || HasRadioNamed(apiKind, change.Name)) return;
    if (std::unique_ptr<CzorBluetoothRadio> radio = factory->CreateRadio(*this, change.Name))
        AddRadio(std::move(radio));
}

bool CzorBluetoothManager::GetRadioChange(const CzorMessage& message, std::int32_t& apiKind, zorRadioChange& change) {
    // A typed radio-change message is taken as given, but only when its kind was opened.
    if (const auto* reported = dynamic_cast<const CzorRadioChangeMessage*>(&message)) {
        apiKind = reported->ApiKind();
        change = reported->Change();
        return apiKinds_.contains(apiKind);
    }
    // Otherwise each factory of an opened kind, in kApiOrder, tries to read the message, and the
    // first that succeeds decides the kind.
    for (const std::int32_t kind : kApiOrder) {
        if (!apiKinds_.contains(kind)) continue;
        const std::shared_ptr<CzorRadioFactory> factory = CzorRadioFactoryRegistry::Find(kind);
        if (factory && factory->GetRadioChange(message, change)) {
            apiKind = kind;
            return true;
        }
    }
    return false;
}

bool CzorBluetoothManager::HasRadioNamed(std::int32_t apiKind, const std::string& name) {
    std::string apiName;
    for (const std::unique_ptr<CzorBluetoothRadio>& radio : radios_) {
        // Names are compared only within one kind.
        if (radio->GetApiKind() != apiKind) continue;
        radio->GetApiName(apiName);
        if (HoldsName(apiName, name)) return true;
    }
    return false;
}

// Each Do method raises its event with the manager as the sender.
void CzorBluetoothManager::DoOpened() {
    OnOpened.Raise(this);
}

void CzorBluetoothManager::DoAuthenticationCompleted(CzorBluetoothRadio* radio, std::uint64_t address,
                                                     std::int32_t error) {
    OnAuthenticationCompleted.Raise(this, radio, address, error);
}

void CzorBluetoothManager::DoClosing() {
    OnClosing.Raise(this);
}

void CzorBluetoothManager::DoClosed() {
    OnClosed.Raise(this);
}

// The value is passed by reference, so a handler writes the answer back to the radio that asked.
void CzorBluetoothManager::DoConfirm(CzorBluetoothRadio* radio, std::uint64_t address, bool& confirm) {
    OnConfirm.Raise(this, radio, address, confirm);
}

void CzorBluetoothManager::DoDeviceFound(CzorBluetoothRadio* radio, std::uint64_t address) {
    OnDeviceFound.Raise(this, radio, address);
}

void CzorBluetoothManager::DoDiscoveringCompleted(CzorBluetoothRadio* radio, std::int32_t error) {
    OnDiscoveringCompleted.Raise(this, radio, error);
}

void CzorBluetoothManager::DoDiscoveringStarted(CzorBluetoothRadio* radio) {
    OnDiscoveringStarted.Raise(this, radio);
}

void CzorBluetoothManager::DoIoCapabilityRequest(CzorBluetoothRadio* radio, std::uint64_t address,
                                                 std::int32_t& authenticationRequirements, std::int32_t& ioCapability,
                                                 bool& oobPresent) {
    // All three values are references that handlers fill in for the pairing.
    OnIoCapabilityRequest.Raise(this, radio, address, authenticationRequirements, ioCapability, oobPresent);
}

void CzorBluetoothManager::DoNumericComparison(CzorBluetoothRadio* radio, std::uint64_t address, std::uint32_t number,
                                               bool& confirm) {
    OnNumericComparison.Raise(this, radio, address, number, confirm);
}

void CzorBluetoothManager::DoOobDataRequest(CzorBluetoothRadio* radio, std::uint64_t address,
                                            zorBluetoothOobData& data) {
    OnOobDataRequest.Raise(this, radio, address, data);
}

void CzorBluetoothManager::DoPasskeyNotification(CzorBluetoothRadio* radio, std::uint64_t address,
                                                 std::uint32_t passkey) {
    OnPasskeyNotification.Raise(this, radio, address, passkey);
}

void CzorBluetoothManager::DoPasskeyRequest(CzorBluetoothRadio* radio, std::uint64_t address, std::uint32_t& passkey) {
    // The passkey is filled in by a handler through the reference.
    OnPasskeyRequest.Raise(this, radio, address, passkey);
}

void CzorBluetoothManager::DoPinRequest(CzorBluetoothRadio* radio, std::uint64_t address, std::string& pin) {
    OnPinRequest.Raise(this, radio, address, pin);
}

void CzorBluetoothManager::DoProtectionLevelRequest(CzorBluetoothRadio* radio, std::uint64_t address,
                                                    zorGattProtectionLevel& level) {
    OnProtectionLevelRequest.Raise(this, radio, address, level);
}

// Raised by AddRadio for each newly listed radio.
void CzorBluetoothManager::DoStatusChanged(CzorBluetoothRadio* radio) {
    OnStatusChanged.Raise(this, radio);
}

}  // namespace zorBluetooth
