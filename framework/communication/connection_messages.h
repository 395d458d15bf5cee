#pragma once

#include <cstdint>
#include <memory>

#include "framework/common/message_categories.h"
#include "framework/common/sync_event.h"

// What a connection's own thread tells the owner thread.
namespace zorCommunication {

// Bytes received on a link, copied. Throws zorEInvalidArgument for missing or empty data and
// zorEOutOfMemory when the copy cannot be made.
class CzorConnectionDataMessage final : public zorCommon::CzorConnectionCategoryMessage {
public:
    static constexpr std::int32_t kId = 1;

    CzorConnectionDataMessage(const std::uint8_t* data, std::uint32_t length);

    const std::uint8_t* Data() const noexcept { return data_.get(); }
    std::uint32_t Length() const noexcept { return length_; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    const std::uint32_t length_;
};

class CzorClientConnectMessage final : public zorCommon::CzorConnectionCategoryMessage {
public:
    static constexpr std::int32_t kId = 2;

    explicit CzorClientConnectMessage(std::int32_t result) noexcept
        : CzorConnectionCategoryMessage(kId), result_(result) {}

    std::int32_t Result() const noexcept { return result_; }

private:
    const std::int32_t result_;
};

class CzorClientDisconnectMessage final : public zorCommon::CzorConnectionCategoryMessage {
public:
    static constexpr std::int32_t kId = 3;

    explicit CzorClientDisconnectMessage(std::int32_t reason) noexcept
        : CzorConnectionCategoryMessage(kId), reason_(reason) {}

    std::int32_t Reason() const noexcept { return reason_; }

private:
    const std::int32_t reason_;
};

// A link that a server's listening thread accepted. The message holds the Done event and the
// result, so the owner thread may still write them after a poster that gave up has gone; the poster
// reads Result once Done is set.
class CzorClientConnectionAcceptMessage final : public zorCommon::CzorConnectionCategoryMessage {
public:
    static constexpr std::int32_t kId = 4;

    // Copies the driver's data (none when empty). Throws zorEOutOfMemory.
    CzorClientConnectionAcceptMessage(std::shared_ptr<zorSync::CzorManualResetEvent> done, const std::uint8_t* data,
                                      std::uint32_t length);

    zorSync::CzorManualResetEvent& Done() const noexcept { return *done_; }
    const std::uint8_t* Data() const noexcept { return data_.get(); }
    std::uint32_t Length() const noexcept { return length_; }
    std::int32_t Result() const noexcept { return result_; }
    void SetResult(std::int32_t result) noexcept { result_ = result; }

private:
    const std::shared_ptr<zorSync::CzorManualResetEvent> done_;
    std::unique_ptr<std::uint8_t[]> data_;
    const std::uint32_t length_;
    std::int32_t result_ = 0;
};

}  // namespace zorCommunication
