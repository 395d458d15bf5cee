/*
 * Defines the messages that carry decoded records. One template pairs a fixed message id with a
 * record type and keeps a copy of the record. The aliases give ids 1 to 10 to buttons,
 * accelerometer, IR, the extensions, balance board, status and extension state. A receiver tells
 * the messages apart by kId and reads the record through Value.
 */
#pragma once

#include <cstdint>

#include "framework/bluetooth/wii_remote_types.h"
#include "framework/common/message_categories.h"

namespace zorBluetooth {

// Common base of every record message here; it adds only the inherited constructors.
class CzorWiiRemoteMessage : public zorCommon::CzorWiiRemoteCategoryMessage {
protected:
    using CzorWiiRemoteCategoryMessage::CzorWiiRemoteCategoryMessage;
};

// A message of category 10 carrying a copy of its record.
template <std::int32_t MessageId, typename Record>
class CzorWiiRemoteRecordMessage final : public CzorWiiRemoteMessage {
public:
    // Exposes the template's id so a receiver can compare it with the id the message carries.
    static constexpr std::int32_t kId = MessageId;

    // Hands kId to the base as the message id and copies the record into the message.
    explicit CzorWiiRemoteRecordMessage(const Record& record) noexcept : CzorWiiRemoteMessage(kId), record_(record) {}

    const Record& Value() const noexcept { return record_; }

private:
    // The record is const, so a message's content cannot change after construction.
    const Record record_;
};

using CzorWiiRemoteButtonsChangedMessage = CzorWiiRemoteRecordMessage<1, zorWiiButtons>;
using CzorWiiRemoteAccelChangedMessage = CzorWiiRemoteRecordMessage<2, zorWiiAccel>;
using CzorWiiRemoteIrChangedMessage = CzorWiiRemoteRecordMessage<3, zorWiiIr>;
using CzorWiiRemoteNunchukChangedMessage = CzorWiiRemoteRecordMessage<4, zorWiiNunchuk>;
using CzorWiiRemoteClassicControllerChangedMessage = CzorWiiRemoteRecordMessage<5, zorWiiClassicController>;
using CzorWiiRemoteGuitarChangedMessage = CzorWiiRemoteRecordMessage<6, zorWiiGuitar>;
using CzorWiiRemoteDrumsChangedMessage = CzorWiiRemoteRecordMessage<7, zorWiiDrums>;
using CzorWiiRemoteBalanceBoardChangedMessage = CzorWiiRemoteRecordMessage<8, zorWiiBalanceBoard>;
using CzorWiiRemoteStatusChangedMessage = CzorWiiRemoteRecordMessage<9, zorWiiStatus>;

// Connected is 0 or 1.
struct zorWiiExtensionState {
    // An int rather than a bool, so the record has a fixed 32-bit layout.
    std::int32_t Connected;
};
using CzorWiiRemoteExtensionStateChangedMessage = CzorWiiRemoteRecordMessage<10, zorWiiExtensionState>;

}  // namespace zorBluetooth
