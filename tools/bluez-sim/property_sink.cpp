/*
 * Writes property values into an sd-bus message in one of three shapes chosen by the factory. Each
 * typed writer calls Open, which filters by the requested names, records the name and opens the
 * dictionary entry and variant. The writer then appends the value, and Close shuts the containers
 * innermost first. Check keeps only the first failure for result(), so a caller can write every
 * property and test once at the end. Missing compares the requested names against what was
 * written.
 */
#include "tools/bluez-sim/property_sink.h"

#include <algorithm>

namespace bluezsim {

bool PropertySink::Open(std::string_view name, const char* signature) {
    // With requested names, any other name is skipped and writes nothing; with an empty list every
    // name passes.
    if (!names_.empty() && std::find(names_.begin(), names_.end(), name) == names_.end()) return false;
    // The name counts as written before any append, so an append failure shows up in result(), not
    // in Missing.
    written_.push_back(name);
    // The bare form (Get) writes only the variant, with no entry or key.
    if (!bare_) {
        Check(sd_bus_message_open_container(message_, 'e', "sv"));
        // A string_view need not be null-terminated, so the key is copied before sd-bus reads it
        // as a C string.
        const std::string key(name);
        Check(sd_bus_message_append_basic(message_, 's', key.c_str()));
    }
    Check(sd_bus_message_open_container(message_, 'v', signature));
    return true;
}

void PropertySink::Close() {
    Check(sd_bus_message_close_container(message_));
    // The variant closes before the dictionary entry that holds it; closing in the other order
    // would unbalance the message.
    if (!bare_) Check(sd_bus_message_close_container(message_));
}

void PropertySink::Bool(std::string_view name, bool value) {
    if (!Open(name, "b")) return;
    // sd-bus expects a D-Bus boolean as an int, not a bool.
    const int v = value;
    Check(sd_bus_message_append_basic(message_, 'b', &v));
    Close();
}

void PropertySink::String(std::string_view name, const std::string& value) {
    if (!Open(name, "s")) return;
    Check(sd_bus_message_append_basic(message_, 's', value.c_str()));
    Close();
}

void PropertySink::Path(std::string_view name, const std::string& value) {
    if (!Open(name, "o")) return;
    Check(sd_bus_message_append_basic(message_, 'o', value.c_str()));
    Close();
}

void PropertySink::U16(std::string_view name, uint16_t value) {
    if (!Open(name, "q")) return;
    // append_basic reads the value through a pointer, taking as many bytes as the type letter
    // says.
    Check(sd_bus_message_append_basic(message_, 'q', &value));
    Close();
}

void PropertySink::U32(std::string_view name, uint32_t value) {
    if (!Open(name, "u")) return;
    Check(sd_bus_message_append_basic(message_, 'u', &value));
    Close();
}

void PropertySink::I16(std::string_view name, int16_t value) {
    if (!Open(name, "n")) return;
    Check(sd_bus_message_append_basic(message_, 'n', &value));
    Close();
}

void PropertySink::Strings(std::string_view name, const std::vector<std::string>& values) {
    if (!Open(name, "as")) return;
    // An empty vector still writes an empty array, so the property appears as present.
    Check(sd_bus_message_open_container(message_, 'a', "s"));
    for (const std::string& value : values)
        Check(sd_bus_message_append_basic(message_, 's', value.c_str()));
    Check(sd_bus_message_close_container(message_));
    Close();
}

void PropertySink::Paths(std::string_view name, const std::vector<std::string>& values) {
    if (!Open(name, "ao")) return;
    Check(sd_bus_message_open_container(message_, 'a', "o"));
    for (const std::string& value : values)
        Check(sd_bus_message_append_basic(message_, 'o', value.c_str()));
    Check(sd_bus_message_close_container(message_));
    Close();
}

void PropertySink::Bytes(std::string_view name, std::span<const uint8_t> value) {
    if (!Open(name, "ay")) return;
    // The whole byte span goes in with one call instead of one append per byte.
    Check(sd_bus_message_append_array(message_, 'y', value.data(), value.size()));
    Close();
}

void PropertySink::ManufacturerData(std::string_view name, const std::map<uint16_t, std::vector<uint8_t>>& data) {
    if (!Open(name, "a{qv}")) return;
    Check(sd_bus_message_open_container(message_, 'a', "{qv}"));
    // Each company's bytes go inside a variant of type ay; std::map yields the entries in
    // ascending company order.
    for (const auto& [company, bytes] : data) {
        Check(sd_bus_message_open_container(message_, 'e', "qv"));
        Check(sd_bus_message_append_basic(message_, 'q', &company));
        Check(sd_bus_message_open_container(message_, 'v', "ay"));
        Check(sd_bus_message_append_array(message_, 'y', bytes.data(), bytes.size()));
        Check(sd_bus_message_close_container(message_));
        // The inner variant closes first, then the dictionary entry.
        Check(sd_bus_message_close_container(message_));
    }
    Check(sd_bus_message_close_container(message_));
    Close();
}

void PropertySink::ServiceData(std::string_view name, const std::map<std::string, std::vector<uint8_t>>& data) {
    if (!Open(name, "a{sv}")) return;
    Check(sd_bus_message_open_container(message_, 'a', "{sv}"));
    // Keys are UUID strings, emitted in the map's ascending string order.
    for (const auto& [uuid, bytes] : data) {
        Check(sd_bus_message_open_container(message_, 'e', "sv"));
        Check(sd_bus_message_append_basic(message_, 's', uuid.c_str()));
        Check(sd_bus_message_open_container(message_, 'v', "ay"));
        Check(sd_bus_message_append_array(message_, 'y', bytes.data(), bytes.size()));
        Check(sd_bus_message_close_container(message_));
        Check(sd_bus_message_close_container(message_));
    }
    Check(sd_bus_message_close_container(message_));
    Close();
}

std::vector<std::string> PropertySink::Missing() const {
    std::vector<std::string> missing;
    // Missing names come back in the order they were requested.
    for (const std::string_view name : names_) {
        if (std::find(written_.begin(), written_.end(), name) == written_.end()) missing.emplace_back(name);
    }
    return missing;
}

}  // namespace bluezsim
