#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "framework/bluetooth/radio_factory.h"
#include "framework/common/message_categories.h"

namespace zorBluetooth {

// A driver's word that one of its radios arrived or left, broadcast to every open receiver.
class CzorRadioChangeMessage final : public zorCommon::CzorSystemCategoryMessage {
public:
    static constexpr std::int32_t kId = 2;

    CzorRadioChangeMessage(std::int32_t apiKind, zorRadioChange change) noexcept
        : CzorSystemCategoryMessage(kId), apiKind_(apiKind), change_(std::move(change)) {}

    std::int32_t ApiKind() const noexcept { return apiKind_; }
    const zorRadioChange& Change() const noexcept { return change_; }

private:
    const std::int32_t apiKind_;
    const zorRadioChange change_;
};

// From any thread: tells the open manager that a radio of `apiKind` named `name` (as Enumerate
// names it) arrived or left. A radio that arrives gets listed and opened; one that leaves stays
// listed and reports itself unavailable.
std::int32_t ReportRadioChange(std::int32_t apiKind, std::string name, bool arrived);

}  // namespace zorBluetooth
