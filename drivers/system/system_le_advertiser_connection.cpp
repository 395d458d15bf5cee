/*
 * Advertises through the stack by exporting one advertisement object per list entry that has
 * sections, then registering each one with the adapter's manager. StartDriver sets up the
 * bus-thread state and the name watch inside a single Run, then registers the advertisements with
 * blocking calls. Withdraw unregisters the ones marked registered, and then clears them all.
 * Registrations are shared with pending replies, which keep only weak pointers to them. When the
 * stack's service leaves, OnNameOwnerChanged counts the loss and clears every Registered flag;
 * when the service returns, it registers them all again. MessageHandler uses that count to swallow
 * the radio-unavailable message the loss caused.
 */
#include "drivers/system/system_le_advertiser_connection.h"

#include <optional>
#include <string_view>

#include "drivers/system/bluez_advertisement_properties.h"
#include "drivers/system/bluez_errors.h"
#include "drivers/system/system_le_advertisement.h"
#include "drivers/system/system_radio.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/le_result_codes.h"
#include "framework/common/message_categories.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";

// Gives each advertiser in the process its own root path, for example the first one gets
// "/org/vondrel/advertiser1".
std::atomic<std::uint32_t> nextAdvertiser{1};

// RegisterAdvertisement's refusals as the advertiser's codes.
std::int32_t RegisterResult(std::int32_t result) {
    switch (result) {
    case ZOR_ERR_GATT_ACCESS_DENIED:  // NotPermitted: no room for another advertisement
        return ZOR_ERR_ADVERTISING_DENIED;
    case ZOR_ERR_INVALID_ARGUMENT:  // InvalidArguments
    case ZOR_ERR_UNEXPECTED:        // InvalidLength: more data than an advertisement holds
        return ZOR_ERR_ADVERTISEMENT_INVALID;
    case ZOR_ERR_ALREADY_CONNECTED:  // AlreadyExists
        return ZOR_ERR_ADVERTISER_RUNNING;
    default:
        return result;
    }
}

// The object path followed by an options dictionary with no entries.
int AppendRegistration(sd_bus_message* call, const std::string& path) {
    return sd_bus_message_append(call, "oa{sv}", path.c_str(), 0);
}

}  // namespace

CzorSystemLeAdvertiserConnection::CzorSystemLeAdvertiserConnection(CzorSystemRadio* radio)
    : CzorBluetoothLeAdvertiserConnection(radio),
      radio_(radio),
      root_("/org/vondrel/advertiser" + std::to_string(nextAdvertiser.fetch_add(1))) {}

CzorSystemLeAdvertiserConnection::~CzorSystemLeAdvertiserConnection() {
    if (IsRunning()) Stop();
    if (advertising_) Withdraw();
    StopDelivery();
}

void CzorSystemLeAdvertiserConnection::MessageHandler(zorCommon::CzorMessageReceiver* sender,
                                                      zorCommon::CzorMessage* message) {
    if (message->Id() == CzorBluetoothRadioUnavailableMessage::kId &&
        message->Category() == zorCommon::kBluetoothCategory && radio_->HasBus()) {
        // The bus thread has counted a loss of the service that caused this before it takes new work.
        radio_->Bus().Run([](sd_bus*) {});
        // If the count has moved since the last message let pass, this unavailability came from a
        // service loss. It is taken as passed and kept from the base class. For example, losses 1
        // and passed 0 set passed to 1 and return; a later message with losses still 1 goes on to
        // the base class.
        const std::uint32_t losses = serviceLosses_.load();
        if (losses != lossesPassed_) {
            lossesPassed_ = losses;
            return;
        }
    }
    CzorBluetoothLeAdvertiserConnection::MessageHandler(sender, message);
}

std::int32_t CzorSystemLeAdvertiserConnection::StartDriver() {
    if (advertising_) return ZOR_ERR_ADVERTISER_RUNNING;
    const std::string adapter = radio_->HasBus() ? radio_->AdapterPath() : std::string();
    if (adapter.empty()) return ZOR_ERR_RADIO_NOT_AVAILABLE;
    // Bits 16 to 23 of the flags: the preferred power, -127 for none.
    const auto power = static_cast<std::int8_t>(Flags() >> 16 & 0xFF);
    const std::optional<std::int8_t> txPower = power == -127 ? std::nullopt : std::optional(power);

    std::vector<std::shared_ptr<Registration>> made;
    for (const zorLeAdvertisement& advertisement : Advertisements()) {
        // Skipped entries do not use up a number, so paths stay consecutive, such as
        // advertisement1 and advertisement2.
        if (advertisement.Sections.empty()) continue;
        auto registration = std::make_shared<Registration>();
        // The raw pointer stays valid inside the callback, because the registration owns the
        // advertisement that owns the callback.
        Registration* entry = registration.get();
        registration->Advertisement = std::make_unique<CzorSystemLeAdvertisement>(
            root_ + "/advertisement" + std::to_string(made.size() + 1), AdvertisementProperties(advertisement),
            Interval(), txPower, [this, entry](sd_bus_message* call) { return Released(call, entry); });
        made.push_back(std::move(registration));
    }
    if (made.empty()) return ZOR_ERR_ADVERTISEMENT_EMPTY;

    // Stays -ENOTCONN when Run hands over no bus.
    int r = -ENOTCONN;
    std::vector<std::string> paths;
    // adapter_, registrations_ and the watch belong to the bus thread, so they are set inside Run.
    radio_->Bus().Run([&](sd_bus* bus) {
        if (bus == nullptr) return;
        adapter_ = adapter;
        registrations_ = std::move(made);
        r = 0;
        for (const auto& registration : registrations_) {
            // After the first failed export no more objects are exported, but every path is still
            // collected.
            if (r >= 0) r = registration->Advertisement->Export(bus);
            paths.push_back(registration->Advertisement->Path());
        }
        nameWatch_ =
            radio_->Bus().AddMatch("type='signal',sender='" + std::string(kBusName) + "',interface='" + kBusName +
                                       "',member='NameOwnerChanged',arg0='" + CzorSystemBus::kService + "'",
                                   &CzorSystemLeAdvertiserConnection::OnNameOwnerChanged, this);
    });
    // Set even on failure, so the Withdraw below finds the state and clears it.
    advertising_ = true;
    if (r < 0) {
        Withdraw();
        return TranslateErrno(r);
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Fetched on the bus thread. The reply holds only a weak pointer, so a stop that clears
        // the list in the meantime leaves nothing to mark.
        std::weak_ptr<Registration> registration;
        radio_->Bus().Run([&](sd_bus*) { registration = registrations_[i]; });
        const std::int32_t result = radio_->Bus().Call(
            adapter, kManagerInterface, "RegisterAdvertisement",
            [&](sd_bus_message* call) { return AppendRegistration(call, paths[i]); },
            [registration](sd_bus_message*) {
                if (const auto entry = registration.lock()) entry->Registered = true;
                return ZOR_ERR_SUCCESS;
            },
            CzorSystemRadio::kCallTimeout);
        // One refusal withdraws every advertisement, including those already registered.
        if (result != ZOR_ERR_SUCCESS) {
            Withdraw();
            return RegisterResult(result);
        }
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorSystemLeAdvertiserConnection::StopDriver() {
    if (!advertising_) return ZOR_ERR_ADVERTISER_NOT_RUNNING;
    Withdraw();
    return ZOR_ERR_SUCCESS;
}

void CzorSystemLeAdvertiserConnection::Withdraw() {
    advertising_ = false;
    // Without a bus there is nothing to unregister, so the state is dropped on this thread.
    if (!radio_->HasBus()) {
        nameWatch_ = sd_bus_slot_unref(nameWatch_);
        registrations_.clear();
        return;
    }
    std::vector<std::string> registered;
    std::string adapter;
    radio_->Bus().Run([&](sd_bus*) {
        nameWatch_ = sd_bus_slot_unref(nameWatch_);
        adapter = adapter_;
        for (const auto& registration : registrations_) {
            // Flags are cleared here, so each path is unregistered only once.
            if (registration->Registered) registered.push_back(registration->Advertisement->Path());
            registration->Registered = false;
        }
    });
    // Unregistering runs outside Run, and its results are ignored.
    for (const std::string& path : registered) {
        radio_->Bus().Call(
            adapter, kManagerInterface, "UnregisterAdvertisement",
            [&path](sd_bus_message* call) { return sd_bus_message_append(call, "o", path.c_str()); }, nullptr,
            CzorSystemRadio::kCallTimeout);
    }
    // Cleared on the bus thread, where destroying each advertisement also withdraws its object.
    radio_->Bus().Run([&](sd_bus*) { registrations_.clear(); });
}

bool CzorSystemLeAdvertiserConnection::Released(sd_bus_message* call, Registration* registration) {
    // A Release from anyone but the stack's service is refused, and the advertisement stays
    // registered.
    if (!radio_->FromService(call)) return false;
    registration->Registered = false;
    return true;
}

int CzorSystemLeAdvertiserConnection::OnNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* advertiser = static_cast<CzorSystemLeAdvertiserConnection*>(self);
    const char* sender = sd_bus_message_get_sender(signal);
    // Only the bus daemon's own signals count.
    if (sender == nullptr || std::string_view(sender) != kBusName) return 0;
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    // A new service knows nothing of what the old one advertised.
    if (*oldOwner != '\0') {
        // Counted before anything else, so the owner thread's MessageHandler finds the loss once
        // the bus thread has passed this point.
        advertiser->serviceLosses_.fetch_add(1);
        for (const auto& registration : advertiser->registrations_)
            registration->Registered = false;
    }
    // The service has left and not come back; registering waits for a new owner.
    if (*newOwner == '\0') return 0;
    for (const auto& registration : advertiser->registrations_) {
        const std::string path = registration->Advertisement->Path();
        // Asynchronous because this runs on the bus thread. Each reply sets Registered from its
        // own result.
        advertiser->radio_->Bus().CallAsync(
            advertiser->adapter_, kManagerInterface, "RegisterAdvertisement",
            [path](sd_bus_message* call) { return AppendRegistration(call, path); },
            [entry = std::weak_ptr(registration)](std::int32_t result, sd_bus_message*) {
                if (const auto registered = entry.lock()) registered->Registered = result == ZOR_ERR_SUCCESS;
            },
            CzorSystemRadio::kCallTimeout);
    }
    // Returning 0 leaves the signal to any other handlers.
    return 0;
}

}  // namespace zorBluetooth
