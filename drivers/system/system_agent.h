#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "drivers/system/system_bus.h"
#include "framework/common/message.h"

namespace zorBluetooth {

// What the owner thread answers to one of the agent's questions.
struct zorAgentAnswer {
    bool Accept = false;
    std::string Pin;            // to a PIN request
    std::uint32_t Passkey = 0;  // to a passkey request
};

// The pairing agent the stack's service asks (org.bluez.Agent1 on the radio's bus connection).
// Each question becomes a radio message for the owner thread; its reply waits until the owner
// thread answers, the service withdraws the question (Cancel, Release, the service gone), or the
// service's own time-out ends it. The bus thread never waits for the owner.
class CzorSystemAgent {
public:
    static constexpr const char* kPath = "/org/vondrel/agent";
    // Every question the framework can ask: a number shown, a number or PIN typed, a yes or no.
    static constexpr const char* kCapability = "KeyboardDisplay";
    // Passkeys are six decimal digits.
    static constexpr std::uint32_t kLargestPasskey = 999999;
    // Posts a question to the owner thread; false when it could not be delivered.
    using Deliver = std::function<bool(zorCommon::CzorMessage*)>;

    CzorSystemAgent(CzorSystemBus& bus, std::int32_t api, Deliver deliver);
    CzorSystemAgent(const CzorSystemAgent&) = delete;
    CzorSystemAgent& operator=(const CzorSystemAgent&) = delete;

    // Whether `question` (a message id) is one the agent asks and waits for an answer to.
    static bool Awaits(std::int32_t question) noexcept;

    // Bus thread.
    // Exports the object; false when it could not be.
    bool Export();
    // Registers with the service now on the bus and asks to be its default agent.
    void Register();
    // The service is gone: its questions can no longer be answered.
    void ServiceGone();
    // The bus connection is lost, and the object with it; BusBack exports it again on the next
    // one, unless the agent was stopped meanwhile.
    void BusLost();
    void BusBack();
    // Refuses what still waits, unregisters and removes the object.
    void Stop();

    // Any thread: whether the question is still waiting for its answer. `number` is the number
    // compared (0 for other questions).
    bool Waiting(std::uint64_t address, std::int32_t question, std::uint32_t number) const;
    // Owner thread: the answer is sent from the bus thread; ZOR_ERR_NOT_FOUND when the question
    // no longer waits.
    std::int32_t Answer(std::uint64_t address, std::int32_t question, std::uint32_t number, zorAgentAnswer answer);

private:
    struct Request {
        std::uint64_t Address;
        std::int32_t Question;
        std::uint32_t Number;
        sd_bus_message* Call;  // referenced; touched on the bus thread only
    };

    static int OnCall(sd_bus_message* call, void* self, sd_bus_error* error);
    int Handle(sd_bus_message* call);
    int Ask(sd_bus_message* call, std::uint64_t address, std::int32_t question, std::uint32_t number,
            zorCommon::CzorMessage* message);
    void Notify(zorCommon::CzorMessage* message);
    void Reply(std::uint64_t address, std::int32_t question, std::uint32_t number, const zorAgentAnswer& answer);
    sd_bus_message* Take(std::uint64_t address, std::int32_t question, std::uint32_t number);
    std::vector<Request> TakeAll();

    CzorSystemBus& bus_;
    const std::int32_t api_;
    const Deliver deliver_;
    // Bus thread.
    sd_bus_slot* object_ = nullptr;
    bool exportAgain_ = false;  // lost with the bus while it ran
    std::string service_;       // the service's unique name while registered: the only caller answered

    mutable std::mutex lock_;
    std::vector<Request> requests_;  // guarded by lock_
};

}  // namespace zorBluetooth
