#include "drivers/system/bus_value.h"

#include <cstdlib>

namespace zorBluetooth {
namespace {

template <typename T>
int ReadInteger(sd_bus_message* message, char type, BusValue& value) {
    T number{};
    const int r = sd_bus_message_read_basic(message, type, &number);
    if (r >= 0) value = static_cast<std::int64_t>(number);
    return r;
}

int ReadContents(sd_bus_message* message, const char* contents, BusValue& value) {
    const std::string_view signature(contents);
    switch (contents[0]) {
    case 'b': {
        int flag = 0;
        const int r = sd_bus_message_read_basic(message, 'b', &flag);
        if (r >= 0) value = flag != 0;
        return r;
    }
    case 'y':
        return ReadInteger<std::uint8_t>(message, 'y', value);
    case 'n':
        return ReadInteger<std::int16_t>(message, 'n', value);
    case 'q':
        return ReadInteger<std::uint16_t>(message, 'q', value);
    case 'i':
        return ReadInteger<std::int32_t>(message, 'i', value);
    case 'u':
        return ReadInteger<std::uint32_t>(message, 'u', value);
    case 'x':
        return ReadInteger<std::int64_t>(message, 'x', value);
    case 't':
        return ReadInteger<std::uint64_t>(message, 't', value);
    case 's':
    case 'o':
    case 'g': {
        const char* text = nullptr;
        const int r = sd_bus_message_read_basic(message, contents[0], &text);
        if (r >= 0) value = std::string(text != nullptr ? text : "");
        return r;
    }
    default:
        break;
    }
    if (signature == "ay") {
        const void* data = nullptr;
        std::size_t size = 0;
        const int r = sd_bus_message_read_array(message, 'y', &data, &size);
        if (r >= 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            value = std::vector<std::uint8_t>(bytes, bytes + size);
        }
        return r;
    }
    if (signature == "as" || signature == "ao") {
        char** texts = nullptr;
        const int r = sd_bus_message_read_strv(message, &texts);
        if (r < 0) return r;
        std::vector<std::string> list;
        for (char** text = texts; text != nullptr && *text != nullptr; ++text) {
            list.emplace_back(*text);
            std::free(*text);
        }
        std::free(texts);
        value = std::move(list);
        return r;
    }
    value = std::monostate{};
    return sd_bus_message_skip(message, contents);
}

template <typename T>
const T* Find(const BusProperties& properties, std::string_view name) {
    const auto found = properties.find(name);
    return found == properties.end() ? nullptr : std::get_if<T>(&found->second);
}

}  // namespace

int ReadVariant(sd_bus_message* message, BusValue& value) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(message, &type, &contents);
    if (r < 0) return r;
    if (r == 0 || type != 'v' || contents == nullptr) return -EINVAL;
    r = sd_bus_message_enter_container(message, 'v', contents);
    if (r < 0) return r;
    r = ReadContents(message, contents, value);
    if (r < 0) return r;
    return sd_bus_message_exit_container(message);
}

int ReadProperties(sd_bus_message* message, BusProperties& properties) {
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* name = nullptr;
        r = sd_bus_message_read_basic(message, 's', &name);
        if (r < 0) return r;
        BusValue value;
        r = ReadVariant(message, value);
        if (r < 0) return r;
        properties.insert_or_assign(std::string(name), std::move(value));
        r = sd_bus_message_exit_container(message);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(message);
}

const bool* FindBool(const BusProperties& properties, std::string_view name) {
    return Find<bool>(properties, name);
}
const std::int64_t* FindInt(const BusProperties& properties, std::string_view name) {
    return Find<std::int64_t>(properties, name);
}
const std::string* FindText(const BusProperties& properties, std::string_view name) {
    return Find<std::string>(properties, name);
}
const std::vector<std::uint8_t>* FindBytes(const BusProperties& properties, std::string_view name) {
    return Find<std::vector<std::uint8_t>>(properties, name);
}
const std::vector<std::string>* FindTexts(const BusProperties& properties, std::string_view name) {
    return Find<std::vector<std::string>>(properties, name);
}

}  // namespace zorBluetooth
