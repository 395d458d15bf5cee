/*
 * Answers the system commands that take no parameters: hello, the dongle's address, its connection
 * count and its version information, each checked with Done before the answer.
 */
#include "tools/bled112-sim/bgapi.h"
#include "tools/bled112-sim/engine.h"

namespace bled112sim {

void Engine::SystemHello(ParamReader& in) {
    if (!in.Done()) return Malformed();
    Respond(bgapi::kSystemHello, {});
}

void Engine::SystemAddressGet(ParamReader& in) {
    if (!in.Done()) return Malformed();
    uint8_t address[6];
    // The six bytes of address_ go out least significant first.
    for (int i = 0; i < 6; ++i)
        address[i] = static_cast<uint8_t>(address_ >> (8 * i));
    Respond(bgapi::kSystemAddressGet, address);
}

void Engine::SystemGetConnections(ParamReader& in) {
    if (!in.Done()) return Malformed();
    const uint8_t count[] = {max_connections_};
    Respond(bgapi::kSystemGetConnections, count);
}

void Engine::SystemGetInfo(ParamReader& in) {
    if (!in.Done()) return Malformed();
    // Version 1.4.2 build 122, link layer 3, protocol 1, hardware 1.
    const uint8_t info[] = {1, 0, 4, 0, 2, 0, 122, 0, 3, 0, 1, 1};
    Respond(bgapi::kSystemGetInfo, info);
}

}  // namespace bled112sim
