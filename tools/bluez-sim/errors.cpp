/*
 * Builds the error replies the simulated stack sends: each Error gets a name under
 * org.bluez.Error. and a fixed or given message, and FromAtt turns a peripheral's ATT error code
 * into one of these for read and write replies.
 */
#include "tools/bluez-sim/errors.h"

#include <cstdio>

namespace bluezsim::errors {
namespace {

// Prefixes the short name, so Make("Failed", "x") gives the name org.bluez.Error.Failed with
// message "x".
Error Make(const char* name, std::string message) {
    return {std::string("org.bluez.Error.") + name, std::move(message)};
}

}  // namespace

Error InvalidArguments(std::string message) {
    return Make("InvalidArguments", std::move(message));
}
Error InProgress() {
    return Make("InProgress", "In Progress");
}
Error Busy() {
    return Make("InProgress", "Operation already in progress");
}
Error AlreadyExists() {
    return Make("AlreadyExists", "Already Exists");
}
Error NotSupported() {
    return Make("NotSupported", "Operation is not supported");
}
Error NotConnected() {
    return Make("NotConnected", "Not Connected");
}
Error NotReady() {
    return Make("NotReady", "Resource Not Ready");
}
Error NotPermitted(std::string message) {
    return Make("NotPermitted", std::move(message));
}
Error NotAuthorized() {
    return Make("NotAuthorized", "Operation Not Authorized");
}
Error DoesNotExist() {
    return Make("DoesNotExist", "Does Not Exist");
}
Error Failed(std::string message) {
    return Make("Failed", std::move(message));
}
Error Blocked() {
    return Make("Blocked", "Blocked through rfkill");
}
Error AuthenticationFailed() {
    return Make("AuthenticationFailed", "Authentication Failed");
}
Error AuthenticationCanceled() {
    return Make("AuthenticationCanceled", "Authentication Canceled");
}
Error AuthenticationRejected() {
    return Make("AuthenticationRejected", "Authentication Rejected");
}
Error AuthenticationTimeout() {
    return Make("AuthenticationTimeout", "Authentication Timeout");
}
Error ConnectionAttemptFailed() {
    return Make("ConnectionAttemptFailed", "Page Timeout");
}

// Codes 0x05, 0x0C and 0x0F all become NotPermitted("Not paired"). Code 0x00 gets the plain
// "Operation failed" message, while any unlisted code carries its hex value in the message.
Error FromAtt(uint8_t code) {
    switch (code) {
    case 0x02:
        return NotPermitted("Read not permitted");
    case 0x03:
        return NotPermitted("Write not permitted");
    case 0x05:
    case 0x0C:
    case 0x0F:
        return NotPermitted("Not paired");
    case 0x07:
        return InvalidArguments("Invalid offset");
    case 0x0D:
        return InvalidArguments("Invalid Length");
    case 0x08:
        return NotAuthorized();
    case 0x06:
        return NotSupported();
    case 0x00:
        return Failed("Operation failed");
    default: {
        // The longest text is 37 characters plus the terminator, so 48 bytes hold it; code 0x2a
        // gives "Operation failed with ATT error: 0x2a".
        char text[48];
        std::snprintf(text, sizeof text, "Operation failed with ATT error: 0x%02x", code);
        return Failed(text);
    }
    }
}

}  // namespace bluezsim::errors
