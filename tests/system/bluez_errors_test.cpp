/*
 * Checks the two translators that turn the Bluetooth stack's bus errors and errno values into the
 * framework's result codes. Each test walks a table of inputs and expected codes, so one failing
 * row does not hide the others. Bus errors are judged by error name and, where one name covers
 * several causes, by the message wording as well.
 */
#include "drivers/system/bluez_errors.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "drivers/system/system_result_codes.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

// One row of the bus-error table: the error name, the message and the code expected from the pair.
struct BusErrorCase {
    const char* Name;
    const char* Message;
    std::int32_t Code;
};

// Rows that share a name but differ in wording expect different codes. For example, the Failed
// name gives an ATT code when the message carries a hex ATT value, and general failure when the
// wording is unrecognised. An empty name and message means no error and expects success. A name
// the translator does not know expects ZOR_ERR_UNEXPECTED.
TEST(BluezErrors, BusErrorsTranslateByNameAndWording) {
    const BusErrorCase cases[] = {
        {"", "", ZOR_ERR_SUCCESS},
        // ATT errors as the stack words them in a Failed reply, in and out of the framework's table.
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x0e", ZOR_ERR_ATT_UNLIKELY_ERROR},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x11", ZOR_ERR_ATT_INSUFFICIENT_RESOURCES},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x80", ZOR_ERR_ATT_UNKNOWN},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0xzz", ZOR_ERR_GENERAL_FAILURE},
        // ATT errors the stack turns into other names.
        {"org.bluez.Error.NotPermitted", "Read not permitted", ZOR_ERR_ATT_READ_NOT_PERMITTED},
        {"org.bluez.Error.NotPermitted", "Write not permitted", ZOR_ERR_GATT_WRITE_NOT_PERMITTED},
        {"org.bluez.Error.NotPermitted", "Not paired", ZOR_ERR_ATT_INSUFFICIENT_AUTHENTICATION},
        {"org.bluez.Error.NotPermitted", "Notify acquired", ZOR_ERR_GATT_ACCESS_DENIED},
        {"org.bluez.Error.InvalidArguments", "Invalid offset", ZOR_ERR_ATT_INVALID_OFFSET},
        {"org.bluez.Error.InvalidArguments", "Invalid Length", ZOR_ERR_ATT_INVALID_VALUE_LENGTH},
        {"org.bluez.Error.InvalidArguments", "Invalid arguments in method call", ZOR_ERR_INVALID_ARGUMENT},
        {"org.bluez.Error.NotAuthorized", "Operation Not Authorized", ZOR_ERR_ATT_INSUFFICIENT_AUTHORIZATION},
        {"org.bluez.Error.NotSupported", "Operation is not supported", ZOR_ERR_NOT_SUPPORTED},
        // Link and adapter causes.
        {"org.bluez.Error.Failed", "le-connection-abort-by-local", ZOR_ERR_CONNECTION_TIMEOUT},
        {"org.bluez.Error.Failed", "Something else", ZOR_ERR_GENERAL_FAILURE},
        {"org.bluez.Error.Blocked", "Blocked through rfkill", ZOR_ERR_RADIO_SWITCH_FAILED},
        {"org.bluez.Error.NotReady", "Resource Not Ready", ZOR_ERR_RADIO_NOT_AVAILABLE},
        {"org.bluez.Error.NotConnected", "Not Connected", ZOR_ERR_DEVICE_NOT_CONNECTED},
        {"org.bluez.Error.InProgress", "In Progress", ZOR_ERR_ATT_PROCEDURE_IN_PROGRESS},
        {"org.bluez.Error.DoesNotExist", "Does Not Exist", ZOR_ERR_NOT_FOUND},
        {"org.bluez.Error.ConnectionAttemptFailed", "Page Timeout", ZOR_ERR_CONNECTION_FAILED},
        {"org.bluez.Error.AuthenticationCanceled", "", ZOR_ERR_PAIRING_CANCELLED},
        {"org.bluez.Error.AuthenticationFailed", "", ZOR_ERR_AUTHENTICATION_FAILURE},
        // The bus's own.
        {"org.freedesktop.DBus.Error.NoReply", "Method call timed out", ZOR_ERR_TIMEOUT},
        {"org.freedesktop.DBus.Error.ServiceUnknown", "", ZOR_ERR_RADIO_NOT_AVAILABLE},
        {"org.freedesktop.DBus.Error.UnknownObject", "", ZOR_ERR_NOT_FOUND},
        {"org.freedesktop.DBus.Error.AccessDenied", "", ZOR_ERR_ACCESS_DENIED},
        {"org.example.Unheard", "", ZOR_ERR_UNEXPECTED},
    };
    // The name and message are streamed into the failure output, so a failing row is identified by
    // its own inputs.
    for (const BusErrorCase& c : cases) {
        EXPECT_EQ(TranslateBusError(c.Name, c.Message), c.Code) << c.Name << " / " << c.Message;
    }
}

// Zero means success. A known errno maps to the same code whether it is passed positive or
// negative, as the two ETIMEDOUT rows show. An errno without a mapping, here EXDEV, falls back to
// ZOR_ERR_UNEXPECTED.
TEST(BluezErrors, ErrnoTranslatesWhicheverSign) {
    const std::pair<int, std::int32_t> cases[] = {
        {0, ZOR_ERR_SUCCESS},
        {ETIMEDOUT, ZOR_ERR_TIMEOUT},
        {-ETIMEDOUT, ZOR_ERR_TIMEOUT},
        {-ENOMEM, ZOR_ERR_OUT_OF_MEMORY},
        {-ENOENT, ZOR_ERR_RADIO_NOT_AVAILABLE},
        {-ECONNREFUSED, ZOR_ERR_RADIO_NOT_AVAILABLE},
        {-EACCES, ZOR_ERR_ACCESS_DENIED},
        {-ERFKILL, ZOR_ERR_RADIO_SWITCH_FAILED},
        {-EXDEV, ZOR_ERR_UNEXPECTED},
    };
    // The failing input value is printed alongside the mismatch.
    for (const auto& [error, code] : cases) {
        EXPECT_EQ(TranslateErrno(error), code) << error;
    }
}

}  // namespace
}  // namespace zorBluetooth
