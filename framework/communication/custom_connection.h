#pragma once

#include <cstdint>
#include <optional>

#include "framework/common/critical_section.h"
#include "framework/common/message.h"
#include "framework/common/message_receiver.h"

// The stack-independent life of a link. A driver supplies its connect or accept, run and
// disconnect procedures; the classes here run them on the connection's own thread and bring every
// outcome back to the owner thread as messages.
namespace zorCommunication {

class CzorCustomConnection {
public:
    CzorCustomConnection(const CzorCustomConnection&) = delete;
    CzorCustomConnection& operator=(const CzorCustomConnection&) = delete;
    // A driver disconnects in its own destructor: the procedures it supplies are gone by the time
    // the base destructors run.
    virtual ~CzorCustomConnection();

    // Any thread; the receiver through which the connection hears from its thread and its radio.
    zorCommon::CzorMessageReceiver& Receiver() noexcept { return *receiver_; }

    // For drivers, from any thread. Both return the post's result; the connection is not touched
    // when it has already gone quiet.
    std::int32_t PostDisconnect(std::int32_t reason);
    // ZOR_ERR_INVALID_ARGUMENT for missing or empty data, ZOR_ERR_OUT_OF_MEMORY when it cannot be copied.
    std::int32_t PostData(const std::uint8_t* data, std::uint32_t length);

protected:
    CzorCustomConnection();

    virtual void MessageHandler(zorCommon::CzorMessageReceiver* sender, zorCommon::CzorMessage* message) = 0;

    // For destructors: closes the receiver and waits until a delivery thread that ended the link
    // from its own handler has left this object, so that nothing it still touches goes first.
    void StopDelivery() noexcept { receiver_.reset(); }

    // Guards what the owner thread and the connection's own thread share.
    zorSync::CzorCriticalSection lock_;

private:
    std::optional<zorCommon::CzorMessageReceiver> receiver_;
};

}  // namespace zorCommunication
