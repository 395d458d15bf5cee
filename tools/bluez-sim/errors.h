#pragma once

#include <cstdint>
#include <string>

namespace bluezsim {

// An error reply: its D-Bus name and message, as the stack words them.
struct Error {
    std::string name;
    std::string message;
};

namespace errors {
Error InvalidArguments(std::string message = "Invalid arguments in method call");
Error InProgress();
Error Busy();  // org.bluez.Error.InProgress, worded as an operation already running
Error AlreadyExists();
Error NotSupported();
Error NotConnected();
Error NotReady();
Error NotPermitted(std::string message);
Error NotAuthorized();
Error DoesNotExist();
Error Failed(std::string message);
Error Blocked();
Error AuthenticationFailed();
Error AuthenticationCanceled();
Error AuthenticationRejected();
Error AuthenticationTimeout();
Error ConnectionAttemptFailed();
// What a peripheral's ATT error code becomes in a read or write reply.
Error FromAtt(uint8_t code);
}  // namespace errors

}  // namespace bluezsim
