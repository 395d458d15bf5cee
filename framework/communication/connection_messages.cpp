/*
 * Builds the messages that carry copied bytes: the data message rejects missing or empty input
 * before copying, while the accept message allows none.
 */
#include "framework/communication/connection_messages.h"

#include <cstring>
#include <new>
#include <utility>

#include "framework/common/exceptions.h"

namespace zorCommunication {

namespace {

std::unique_ptr<std::uint8_t[]> CopyBytes(const std::uint8_t* data, std::uint32_t length) {
    if (data == nullptr || length == 0) {
        return nullptr;
    }
    // nothrow new lets a failed allocation become the framework's out-of-memory exception rather
    // than std::bad_alloc.
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[length]);
    if (!copy) {
        throw zorCommon::zorEOutOfMemory(zorCommon::kOutOfSystemMemory);
    }
    std::memcpy(copy.get(), data, length);
    return copy;
}

const std::uint8_t* RequireData(const std::uint8_t* data, std::uint32_t length) {
    if (data == nullptr) {
        throw zorCommon::zorEInvalidArgument(zorCommon::kDataParameterNil);
    }
    if (length == 0) {
        throw zorCommon::zorEInvalidArgument(zorCommon::kSizeParameterZero);
    }
    return data;
}

}  // namespace

CzorConnectionDataMessage::CzorConnectionDataMessage(const std::uint8_t* data, std::uint32_t length)
    : CzorConnectionCategoryMessage(kId), data_(CopyBytes(RequireData(data, length), length)), length_(length) {}

CzorClientConnectionAcceptMessage::CzorClientConnectionAcceptMessage(
    std::shared_ptr<zorSync::CzorManualResetEvent> done, const std::uint8_t* data, std::uint32_t length)
    : CzorConnectionCategoryMessage(kId),
      done_(std::move(done)),
      data_(CopyBytes(data, length)),
      length_(data_ ? length : 0) {}

}  // namespace zorCommunication
