/*
 * Maps error replies from the stack's D-Bus service, and errno values, onto the framework's result
 * codes. TranslateBusError tries, in order, an ATT code spelled out in the message, a name paired
 * with known wording, an exact name from a table, then a few broad names; TranslateErrno switches
 * on the magnitude of the value, so either sign gives the same code.
 */
#include "drivers/system/bluez_errors.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "drivers/system/system_result_codes.h"
#include "framework/common/att_error.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

struct NameCode {
    std::string_view Name;
    std::int32_t Code;
};

// Names whose message adds nothing.
constexpr NameCode kByName[] = {
    {"org.bluez.Error.InProgress", ZOR_ERR_ATT_PROCEDURE_IN_PROGRESS},
    {"org.bluez.Error.AlreadyExists", ZOR_ERR_ALREADY_CONNECTED},
    {"org.bluez.Error.NotConnected", ZOR_ERR_DEVICE_NOT_CONNECTED},
    {"org.bluez.Error.NotReady", ZOR_ERR_RADIO_NOT_AVAILABLE},
    {"org.bluez.Error.NotAuthorized", ZOR_ERR_ATT_INSUFFICIENT_AUTHORIZATION},
    {"org.bluez.Error.DoesNotExist", ZOR_ERR_NOT_FOUND},
    {"org.bluez.Error.Blocked", ZOR_ERR_RADIO_SWITCH_FAILED},
    {"org.bluez.Error.AuthenticationFailed", ZOR_ERR_AUTHENTICATION_FAILURE},
    {"org.bluez.Error.AuthenticationCanceled", ZOR_ERR_PAIRING_CANCELLED},
    {"org.bluez.Error.AuthenticationRejected", ZOR_ERR_NOT_AUTHENTICATED},
    {"org.bluez.Error.AuthenticationTimeout", ZOR_ERR_TIMEOUT},
    {"org.bluez.Error.ConnectionAttemptFailed", ZOR_ERR_CONNECTION_FAILED},
    {"org.freedesktop.DBus.Error.NoReply", ZOR_ERR_TIMEOUT},
    {"org.freedesktop.DBus.Error.Timeout", ZOR_ERR_TIMEOUT},
    {"org.freedesktop.DBus.Error.TimedOut", ZOR_ERR_TIMEOUT},
    {"org.freedesktop.DBus.Error.ServiceUnknown", ZOR_ERR_RADIO_NOT_AVAILABLE},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", ZOR_ERR_RADIO_NOT_AVAILABLE},
    {"org.freedesktop.DBus.Error.Disconnected", ZOR_ERR_RADIO_NOT_AVAILABLE},
    {"org.freedesktop.DBus.Error.UnknownObject", ZOR_ERR_NOT_FOUND},
    {"org.freedesktop.DBus.Error.UnknownMethod", ZOR_ERR_NOT_SUPPORTED},
    {"org.freedesktop.DBus.Error.UnknownInterface", ZOR_ERR_NOT_SUPPORTED},
    {"org.freedesktop.DBus.Error.AccessDenied", ZOR_ERR_ACCESS_DENIED},
    {"org.freedesktop.DBus.Error.NoMemory", ZOR_ERR_OUT_OF_MEMORY},
    {"org.freedesktop.DBus.Error.InvalidArgs", ZOR_ERR_INVALID_ARGUMENT},
};

// BlueZ relays most ATT errors only in the wording of a NotPermitted, InvalidArguments or Failed
// reply; these are its words.
struct NameMessageCode {
    std::string_view Name;
    std::string_view Message;
    std::int32_t Code;
};

// Matched by exact name and a substring of the message, and searched before kByName and the broad
// fallbacks, so known wording wins over the general code for its name; the first matching row is
// taken.
constexpr NameMessageCode kByMessage[] = {
    {"org.bluez.Error.NotPermitted", "Read not permitted", ZOR_ERR_ATT_READ_NOT_PERMITTED},
    {"org.bluez.Error.NotPermitted", "Write not permitted", ZOR_ERR_GATT_WRITE_NOT_PERMITTED},
    {"org.bluez.Error.NotPermitted", "Not paired", ZOR_ERR_ATT_INSUFFICIENT_AUTHENTICATION},
    {"org.bluez.Error.InvalidArguments", "Invalid offset", ZOR_ERR_ATT_INVALID_OFFSET},
    {"org.bluez.Error.InvalidArguments", "Invalid Length", ZOR_ERR_ATT_INVALID_VALUE_LENGTH},
    {"org.bluez.Error.Failed", "le-connection-abort-by-local", ZOR_ERR_CONNECTION_TIMEOUT},
    {"org.bluez.Error.Failed", "Not connected", ZOR_ERR_DEVICE_NOT_CONNECTED},
    {"org.bluez.Error.NotSupported", "Operation is not supported", ZOR_ERR_NOT_SUPPORTED},
};

// "... ATT error: 0x0e"
std::int32_t FromAttWording(std::string_view message) {
    // The marker already holds the "0x", because from_chars in base 16 takes no prefix; the digits
    // after it are read up to the first non-hex character, so "ATT error: 0x0e" gives 14.
    constexpr std::string_view kMarker = "ATT error: 0x";
    const std::size_t at = message.find(kMarker);
    if (at == std::string_view::npos) return 0;
    const std::string_view digits = message.substr(at + kMarker.size());
    unsigned code = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
    // No digits, an overflow or a value over one byte gives 0, which the caller reads as no ATT
    // code found; a code TranslateAttError does not know becomes ZOR_ERR_ATT_UNKNOWN instead.
    if (error != std::errc() || end == digits.data() || code > 0xFF) return 0;
    return zorCommon::TranslateAttError(static_cast<std::uint8_t>(code)).value_or(ZOR_ERR_ATT_UNKNOWN);
}

}  // namespace

// An empty name means the reply carried no error, so success. The ATT wording is checked first
// whatever the name, so any reply carrying it maps to an ATT code.
std::int32_t TranslateBusError(std::string_view name, std::string_view message) noexcept {
    if (name.empty()) return ZOR_ERR_SUCCESS;
    if (const std::int32_t att = FromAttWording(message); att != 0) return att;
    for (const NameMessageCode& entry : kByMessage) {
        if (entry.Name == name && message.find(entry.Message) != std::string_view::npos) return entry.Code;
    }
    // Several names share ZOR_ERR_TIMEOUT or ZOR_ERR_RADIO_NOT_AVAILABLE, so the code alone does
    // not tell which name came.
    for (const NameCode& entry : kByName) {
        if (entry.Name == name) return entry.Code;
    }
    // These names matched no wording row above and still get a broad code; any other name gives
    // ZOR_ERR_UNEXPECTED.
    if (name == "org.bluez.Error.NotPermitted") return ZOR_ERR_GATT_ACCESS_DENIED;
    if (name == "org.bluez.Error.InvalidArguments") return ZOR_ERR_INVALID_ARGUMENT;
    if (name == "org.bluez.Error.NotSupported") return ZOR_ERR_NOT_SUPPORTED;
    if (name == "org.bluez.Error.Failed") return ZOR_ERR_GENERAL_FAILURE;
    return ZOR_ERR_UNEXPECTED;
}

// std::abs makes ETIMEDOUT and -ETIMEDOUT both give ZOR_ERR_TIMEOUT; any value without a case
// gives ZOR_ERR_UNEXPECTED.
std::int32_t TranslateErrno(int error) noexcept {
    switch (std::abs(error)) {
    case 0:
        return ZOR_ERR_SUCCESS;
    case ETIMEDOUT:
        return ZOR_ERR_TIMEOUT;
    case ENOMEM:
    case ENOBUFS:
        return ZOR_ERR_OUT_OF_MEMORY;
    case EINVAL:
        return ZOR_ERR_INVALID_ARGUMENT;
    case EACCES:
    case EPERM:
        return ZOR_ERR_ACCESS_DENIED;
    // A missing, refused, reset or shut-down link is reported the same way, as the radio not being
    // available.
    case ENOENT:
    case ECONNREFUSED:
    case ENOTCONN:
    case ECONNRESET:
    case EPIPE:
    case ESHUTDOWN:
        return ZOR_ERR_RADIO_NOT_AVAILABLE;
    case EBUSY:
    case EALREADY:
        return ZOR_ERR_ATT_PROCEDURE_IN_PROGRESS;
    case ENXIO:
    case ENODEV:
        return ZOR_ERR_NOT_FOUND;
    case EOPNOTSUPP:
        return ZOR_ERR_NOT_SUPPORTED;
    case ERFKILL:
        return ZOR_ERR_RADIO_SWITCH_FAILED;
    default:
        return ZOR_ERR_UNEXPECTED;
    }
}

}  // namespace zorBluetooth
