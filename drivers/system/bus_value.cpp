/*
 * Decodes the a{sv} property dictionaries the stack sends into BusProperties, keeping only names
 * listed in kWanted and bounding each value's size. ReadProperties walks the dictionary and looks
 * each name up with FindWanted. It hands each wanted value to ReadVariant, which dispatches on the
 * variant's signature in ReadContents to the integer, text, list and keyed-bytes readers. Every
 * reader leaves the message after what it read, even when it drops the value, so the walk can go
 * on. The Find functions then give typed access to the decoded map.
 */
#include "drivers/system/bus_value.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace zorBluetooth {
namespace {

// What the driver reads of the stack's properties, each with the most bytes a valid value holds:
// a text's, a byte array's, or a list's texts together (0: a number or a flag). The rest is
// skipped unread, however large; a value beyond its bound is malformed and left out.
constexpr std::size_t kLongestAdvertisement = 1650;

struct Wanted {
    std::string_view Name;
    std::size_t Limit;
};
constexpr Wanted kWanted[] = {
    {"Address", 17},                    // 00:11:22:33:44:55
    {"AddressType", 6},                 // public, random
    {"Alias", 248},                     // a Bluetooth name's most bytes of UTF-8
    {"Name", 248},                      // the same
    {"UUID", 36},                       // 0000fff6-0000-1000-8000-00805f9b34fb
    {"Value", kLongestAttributeValue},  // a characteristic's or descriptor's
    {"Flags", 512},                     // a characteristic's, all of them
    {"Roles", 64},                      // central, peripheral, central-peripheral
    {"Includes", 4096},                 // the paths of a service's included services
    // A device's service UUIDs, advertised or found on it: a thousand of them in full at most.
    {"UUIDs", 36 * 1024},
    // A device's last advertisement, as far as the service parsed it: the data of an extended
    // advertisement at most.
    {"ManufacturerData", kLongestAdvertisement},
    {"ServiceData", kLongestAdvertisement},
    {"AdvertisingData", kLongestAdvertisement},
    {"AdvertisingFlags", kLongestAdvertisement},
    {"Appearance", 0},
    {"TxPower", 0},
    {"Class", 0},
    {"Connected", 0},
    {"Discoverable", 0},
    {"MTU", 0},
    {"Paired", 0},
    {"Powered", 0},
    {"RSSI", 0},
    {"ServicesResolved", 0},
};

// Linear search over kWanted. A name missing from the table returns null, and ReadProperties skips
// its value unread.
const Wanted* FindWanted(std::string_view name) {
    for (const Wanted& wanted : kWanted) {
        if (wanted.Name == name) return &wanted;
    }
    return nullptr;
}

// Each leaves `value` empty when what it read is beyond `limit`.
template <typename T>
int ReadInteger(sd_bus_message* message, char type, std::optional<BusValue>& value) {
    // Every width is read into T and then widened, so a 'y' of 200 and an 'n' of -3 land in the
    // same std::int64_t alternative.
    T number{};
    const int r = sd_bus_message_read_basic(message, type, &number);
    if (r >= 0) value = static_cast<std::int64_t>(number);
    return r;
}

// Keeps the list when its texts stay within `limit` bytes together; past that, the rest is only
// stepped over.
int ReadTexts(sd_bus_message* message, char type, std::size_t limit, std::optional<BusValue>& value) {
    // The one-character element signature, "s" or "o", used both to enter the array and to skip
    // its elements.
    const char contents[] = {type, '\0'};
    int r = sd_bus_message_enter_container(message, 'a', contents);
    if (r < 0) return r;
    std::vector<std::string> list;
    std::size_t bytes = 0;
    const char* text = nullptr;
    // Lengths are summed before the check. With limit 36, two texts of 36 bytes each keep the
    // first, stop the loop at 72, and the list is then dropped as a whole.
    while (bytes <= limit && (r = sd_bus_message_read_basic(message, type, &text)) > 0) {
        bytes += std::strlen(text);
        if (bytes <= limit) list.emplace_back(text);
    }
    // Once past the limit, the remaining elements are stepped over one by one, so the array can
    // still be closed below.
    while (r > 0 && bytes > limit)
        r = sd_bus_message_skip(message, contents);
    if (r < 0) return r;
    if (bytes <= limit) value = std::move(list);
    return sd_bus_message_exit_container(message);
}

// The text key of an a{sv}. The type argument is unused, since only 's' reaches this overload.
int ReadKey(sd_bus_message* message, char, std::string& key) {
    const char* text = nullptr;
    const int r = sd_bus_message_read_basic(message, 's', &text);
    if (r > 0) key = text;
    return r;
}

// Reads a 'q' key, or a 'y' key for any other type, widening either to std::int64_t. The key is
// written even when the read fails, but the caller stops on a negative result.
int ReadKey(sd_bus_message* message, char type, std::int64_t& key) {
    std::uint16_t number = 0;
    std::uint8_t byte = 0;
    const int r =
        type == 'q' ? sd_bus_message_read_basic(message, 'q', &number) : sd_bus_message_read_basic(message, 'y', &byte);
    key = type == 'q' ? number : byte;
    return r;
}

// a{Kv} whose values are byte arrays; an entry of another kind is skipped. Kept when the bytes
// together stay within `limit`.
template <typename Map>
int ReadBytesByKey(sd_bus_message* message, char keyType, std::size_t limit, std::optional<BusValue>& value) {
    // Builds the signatures from the key type, so 'q' gives entry "qv" and array "{qv}".
    const char entry[] = {keyType, 'v', '\0'};
    const char array[] = {'{', keyType, 'v', '}', '\0'};
    int r = sd_bus_message_enter_container(message, 'a', array);
    if (r < 0) return r;
    Map map;
    std::size_t bytes = 0;
    while ((r = sd_bus_message_enter_container(message, 'e', entry)) > 0) {
        typename Map::key_type key{};
        r = ReadKey(message, keyType, key);
        if (r < 0) return r;
        // Only a variant holding a byte array is decoded. Any other variant is skipped so that the
        // entry can still be closed.
        if (sd_bus_message_verify_type(message, 'v', "ay") > 0) {
            r = sd_bus_message_enter_container(message, 'v', "ay");
            const void* data = nullptr;
            std::size_t size = 0;
            if (r >= 0) r = sd_bus_message_read_array(message, 'y', &data, &size);
            if (r >= 0) r = sd_bus_message_exit_container(message);
            if (r < 0) return r;
            // The count covers every byte array seen, kept or not. With limit 1650, arrays of 1000
            // and 700 bytes keep the first and leave out the second, and the map is then dropped
            // whole. A repeated key keeps its last value.
            bytes += size;
            const auto* begin = static_cast<const std::uint8_t*>(data);
            if (bytes <= limit) map.insert_or_assign(std::move(key), std::vector<std::uint8_t>(begin, begin + size));
        } else {
            r = sd_bus_message_skip(message, "v");
            if (r < 0) return r;
        }
        r = sd_bus_message_exit_container(message);
        if (r < 0) return r;
    }
    // A negative result from entering an entry ends the loop here; zero means the array has no
    // more entries.
    if (r < 0) return r;
    if (bytes <= limit) value = std::move(map);
    return sd_bus_message_exit_container(message);
}

int ReadContents(sd_bus_message* message, const char* contents, std::size_t limit, std::optional<BusValue>& value) {
    const std::string_view signature(contents);
    // Single-character signatures are basic types decoded in the switch. Anything else falls
    // through to the container cases below.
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
        // A text longer than its limit is read past and left out. With Address's limit of 17, an
        // 18-character value is dropped.
        if (r >= 0 && text != nullptr && std::strlen(text) <= limit) value = std::string(text);
        return r;
    }
    default:
        break;
    }
    if (signature == "ay") {
        const void* data = nullptr;
        std::size_t size = 0;
        const int r = sd_bus_message_read_array(message, 'y', &data, &size);
        if (r >= 0 && size <= limit) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            value = std::vector<std::uint8_t>(bytes, bytes + size);
        }
        return r;
    }
    if (signature == "as" || signature == "ao") return ReadTexts(message, signature[1], limit, value);
    if (signature == "a{qv}") return ReadBytesByKey<BusBytesByNumber>(message, 'q', limit, value);
    if (signature == "a{yv}") return ReadBytesByKey<BusBytesByNumber>(message, 'y', limit, value);
    if (signature == "a{sv}") return ReadBytesByKey<BusBytesByText>(message, 's', limit, value);
    // A wanted property whose signature none of these readers handles is kept as std::monostate
    // rather than left out, and its contents are skipped.
    value = std::monostate{};
    return sd_bus_message_skip(message, contents);
}

int ReadVariant(sd_bus_message* message, std::size_t limit, std::optional<BusValue>& value) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(message, &type, &contents);
    if (r < 0) return r;
    // The entry's value must be a variant. Anything else is treated as a malformed message rather
    // than skipped.
    if (r == 0 || type != 'v' || contents == nullptr) return -EINVAL;
    r = sd_bus_message_enter_container(message, 'v', contents);
    if (r < 0) return r;
    r = ReadContents(message, contents, limit, value);
    if (r < 0) return r;
    return sd_bus_message_exit_container(message);
}

template <typename T>
const T* Find(const BusProperties& properties, std::string_view name) {
    // The transparent comparator lets a string_view be looked up without building a std::string. A
    // name present with another alternative also gives null.
    const auto found = properties.find(name);
    return found == properties.end() ? nullptr : std::get_if<T>(&found->second);
}

}  // namespace

int ReadProperties(sd_bus_message* message, BusProperties& properties) {
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r < 0) return r;
    // Each pass reads one "sv" entry. enter_container returns zero after the last one, which ends
    // the loop.
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* name = nullptr;
        r = sd_bus_message_read_basic(message, 's', &name);
        if (r < 0) return r;
        if (const Wanted* wanted = FindWanted(name)) {
            std::optional<BusValue> value;
            r = ReadVariant(message, wanted->Limit, value);
            // Values merge into whatever `properties` already holds. A decoded value replaces the
            // old one, while a value left out for size leaves any earlier value untouched.
            if (r >= 0 && value) properties.insert_or_assign(std::string(name), std::move(*value));
        } else {
            r = sd_bus_message_skip(message, "v");
        }
        if (r < 0) return r;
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
const BusBytesByNumber* FindBytesByNumber(const BusProperties& properties, std::string_view name) {
    return Find<BusBytesByNumber>(properties, name);
}
const BusBytesByText* FindBytesByText(const BusProperties& properties, std::string_view name) {
    return Find<BusBytesByText>(properties, name);
}

}  // namespace zorBluetooth
