/*
 * Maps a socket call's errno value to the framework's result codes, so socket failures are
 * reported in the framework's own terms.
 */
#include "drivers/system/socket_errors.h"

#include <cerrno>
#include <cstdlib>

#include "framework/common/result_codes.h"

namespace zorBluetooth {

std::int32_t TranslateSocketErrno(int error) noexcept {
    // The sign is dropped, so -ETIMEDOUT and ETIMEDOUT both give ZOR_ERR_TIMEOUT and 0 gives
    // success; any value not listed becomes ZOR_ERR_UNEXPECTED.
    switch (std::abs(error)) {
    case 0:
        return ZOR_ERR_SUCCESS;
    case EACCES:
    case EPERM:
    case EINVAL:
        return ZOR_ERR_ACCESS_DENIED;
    case ENOMEM:
    case ENOBUFS:
        return ZOR_ERR_OUT_OF_MEMORY;
    case ETIMEDOUT:
        return ZOR_ERR_TIMEOUT;
    case ECONNABORTED:
        return ZOR_ERR_PAIRING_CANCELLED;
    case EADDRINUSE:
        return ZOR_ERR_ADDRESS_IN_USE;
    case EADDRNOTAVAIL:
        return ZOR_ERR_ADDRESS_NOT_AVAILABLE;
    case ENETUNREACH:
        return ZOR_ERR_NETWORK_UNREACHABLE;
    case ECONNRESET:
        return ZOR_ERR_CONNECTION_RESET;
    case EISCONN:
        return ZOR_ERR_ALREADY_CONNECTED;
    case ESHUTDOWN:
    case EPIPE:
        return ZOR_ERR_SHUTDOWN;
    case ECONNREFUSED:
        return ZOR_ERR_CONNECTION_REFUSED;
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return ZOR_ERR_HOST_DOWN;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
    case EOPNOTSUPP:
        return ZOR_ERR_NOT_SUPPORTED;
    default:
        return ZOR_ERR_UNEXPECTED;
    }
}

}  // namespace zorBluetooth
