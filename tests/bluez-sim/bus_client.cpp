/*
 * Connects a client to a bus at a given address and makes blocking calls to org.bluez on it. Call
 * keeps its reply in reply_ until the next call and records any error name and message. HasObject
 * goes through Call, so it replaces the previous reply as well. WaitFor alternates between
 * checking a predicate and Pump, which dispatches incoming messages in bounded slices.
 */
#include "tests/bluez-sim/bus_client.h"

#include <stdexcept>

// Each step runs only if the one before succeeded. Marking the connection as a bus client makes
// sd_bus_start perform the bus handshake.
BusClient::BusClient(const std::string& address) {
    int r = sd_bus_new(&bus_);
    if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
    if (r >= 0) r = sd_bus_start(bus_);
    if (r < 0) throw std::runtime_error("cannot connect to the private bus");
}

BusClient::~BusClient() {
    sd_bus_message_unref(reply_);
    // Sends any queued outgoing messages before closing the connection and releasing it.
    sd_bus_flush_close_unref(bus_);
}

sd_bus_message* BusClient::Call(const std::string& path, const char* interface, const char* member,
                                const std::function<void(sd_bus_message*)>& append, std::chrono::milliseconds timeout) {
    // sd_bus_message_unref returns null, so reply_ is cleared, and a pointer returned by an
    // earlier Call must not be used after this.
    reply_ = sd_bus_message_unref(reply_);
    error_name_.clear();
    error_message_.clear();
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(bus_, &call, "org.bluez", path.c_str(), interface, member);
    if (append) append(call);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The timeout is converted to microseconds; for example, the 20 s default becomes 20000000.
    const int r = sd_bus_call(bus_, call, std::chrono::duration_cast<std::chrono::microseconds>(timeout).count(),
                              &error, &reply_);
    sd_bus_message_unref(call);
    if (r < 0) {
        // A failure that carries no D-Bus error name is recorded as "errno" with an empty message,
        // so error() is non-empty after any failure.
        error_name_ = error.name != nullptr ? error.name : "errno";
        error_message_ = error.message != nullptr ? error.message : "";
    }
    sd_bus_error_free(&error);
    return reply_;
}

bool BusClient::GetBool(const std::string& path, const char* interface, const char* property) {
    int value = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r =
        sd_bus_get_property_trivial(bus_, "org.bluez", path.c_str(), interface, property, &error, 'b', &value);
    sd_bus_error_free(&error);
    // Throws, instead of returning false, when the property cannot be read.
    if (r < 0) throw std::runtime_error(std::string("cannot read ") + property + " of " + path);
    return value != 0;
}

bool BusClient::HasObject(const std::string& path) {
    sd_bus_message* reply = Call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    if (reply == nullptr) return false;
    bool found = false;
    // The reply has the form a{oa{sa{sv}}}; only each entry's object path is compared, and its
    // interfaces are skipped.
    sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
    while (sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}") > 0) {
        const char* object = nullptr;
        sd_bus_message_read_basic(reply, 'o', &object);
        found = found || path == object;
        sd_bus_message_skip(reply, "a{sa{sv}}");
        sd_bus_message_exit_container(reply);
    }
    return found;
}

bool BusClient::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // A predicate that already holds returns true without touching the bus.
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Waits in slices of at most 50 ms so the predicate is rechecked often; with 120 ms left,
        // the wait is 50.
        Pump(std::min(left, std::chrono::milliseconds(50)));
    }
    return true;
}

void BusClient::Pump(std::chrono::milliseconds max) {
    // Dispatches what is already queued, waits for at most `max` (in microseconds) for more, then
    // dispatches what arrived.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    sd_bus_wait(bus_, std::chrono::duration_cast<std::chrono::microseconds>(max).count());
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
}
