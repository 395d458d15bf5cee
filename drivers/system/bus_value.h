#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <systemd/sd-bus.h>

namespace zorBluetooth {

// Byte arrays by a numeric or a text key, as the stack gives an advertisement's data (a{qv}, a{yv},
// a{sv} with each value ay).
using BusBytesByNumber = std::map<std::int64_t, std::vector<std::uint8_t>>;
using BusBytesByText = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

// A property value as far as the driver reads the stack's properties: integers of every width
// widened, strings and object paths as text, byte arrays, arrays of strings or paths, and byte
// arrays by key. Other kinds are kept as "none".
using BusValue = std::variant<std::monostate, bool, std::int64_t, std::string, std::vector<std::uint8_t>,
                              std::vector<std::string>, BusBytesByNumber, BusBytesByText>;
using BusProperties = std::map<std::string, BusValue, std::less<>>;

// An attribute value's most bytes; a longer one is malformed.
inline constexpr std::size_t kLongestAttributeValue = 512;

// Reads a{sv} from the message's current position and leaves it after the dictionary; negative
// errno on a malformed message. Only the properties the driver uses are decoded, each within the
// size a valid value has; the others are skipped, and a value beyond its size is left out.
int ReadProperties(sd_bus_message* message, BusProperties& properties);

// The value of `name` when it has the type asked for.
const bool* FindBool(const BusProperties& properties, std::string_view name);
const std::int64_t* FindInt(const BusProperties& properties, std::string_view name);
const std::string* FindText(const BusProperties& properties, std::string_view name);
const std::vector<std::uint8_t>* FindBytes(const BusProperties& properties, std::string_view name);
const std::vector<std::string>* FindTexts(const BusProperties& properties, std::string_view name);
const BusBytesByNumber* FindBytesByNumber(const BusProperties& properties, std::string_view name);
const BusBytesByText* FindBytesByText(const BusProperties& properties, std::string_view name);

}  // namespace zorBluetooth
