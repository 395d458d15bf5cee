#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bluezsim {

// Where an interface writes its properties: every present one as a dictionary entry (GetAll,
// InterfacesAdded), some of them (PropertiesChanged), or one as a bare variant (Get). A property
// that does not exist at the moment is simply not written, as BlueZ leaves it out.
class PropertySink {
public:
    static PropertySink All(sd_bus_message* message) { return PropertySink(message, {}, false); }
    static PropertySink Some(sd_bus_message* message, std::span<const std::string_view> names) {
        return PropertySink(message, names, false);
    }
    static PropertySink One(sd_bus_message* message, const std::string_view& name) {
        return PropertySink(message, {&name, 1}, true);
    }

    void Bool(std::string_view name, bool value);
    void String(std::string_view name, const std::string& value);
    void Path(std::string_view name, const std::string& value);
    void U16(std::string_view name, uint16_t value);
    void U32(std::string_view name, uint32_t value);
    void I16(std::string_view name, int16_t value);
    void Strings(std::string_view name, const std::vector<std::string>& values);
    void Paths(std::string_view name, const std::vector<std::string>& values);
    void Bytes(std::string_view name, std::span<const uint8_t> value);
    void ManufacturerData(std::string_view name, const std::map<uint16_t, std::vector<uint8_t>>& data);
    void ServiceData(std::string_view name, const std::map<std::string, std::vector<uint8_t>>& data);

    // The asked-for names that were not written, and whether anything failed.
    std::vector<std::string> Missing() const;
    int result() const { return result_; }

private:
    PropertySink(sd_bus_message* message, std::span<const std::string_view> names, bool bare)
        : message_(message), names_(names), bare_(bare) {}
    bool Open(std::string_view name, const char* signature);
    void Close();
    void Check(int r) {
        if (r < 0 && result_ >= 0) result_ = r;
    }

    sd_bus_message* message_;
    std::span<const std::string_view> names_;  // empty: all
    bool bare_;
    std::vector<std::string_view> written_;
    int result_ = 0;
};

}  // namespace bluezsim
