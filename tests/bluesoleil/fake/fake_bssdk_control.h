#pragma once

// The stand-in SDK's controls, exported beside its entry points; a test reaches them by loading
// the same file the driver loaded.

#include <stdint.h>

#include "drivers/bluesoleil/bluesoleil_sdk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_BSSDK_CONTROLS(X)                                                                                        \
    /* Forgets every device, handler, forced result and recorded call. */                                             \
    X(fake_bssdk_reset, void, (void))                                                                                 \
    /* The calls made so far, each name followed by a space. */                                                       \
    X(fake_bssdk_calls, const char*, (void))                                                                          \
    X(fake_bssdk_clear_calls, void, (void))                                                                           \
    /* From now on `entry` answers `result` without doing anything. */                                                \
    X(fake_bssdk_force_result, void, (const char* entry, int32_t result))                                             \
    /* What the three yes-or-no questions about the stack answer. */                                                  \
    X(fake_bssdk_set_state, void, (int initialized, int ready, int hardware))                                         \
    /* A device the SDK knows; in range ones are found by a discovery. */                                             \
    X(fake_bssdk_add_device, uint32_t, (uint64_t address, uint32_t type, int paired, int in_range, const char* name)) \
    X(fake_bssdk_device_paired, int, (uint64_t address))                                                              \
    /* Discoveries end only when stopped. */                                                                          \
    X(fake_bssdk_hold_discovery, void, (int hold))                                                                    \
    /* Btsdk_PairDevice asks this question (a BTSDK_EVENT_...) with `value` and waits for the                         \
       answer, or answers `result` at once when `event` is the inquiry-complete event. */                             \
    X(fake_bssdk_set_pairing, void, (uint32_t event, uint32_t value, int32_t result))                                 \
    /* The last answer the driver gave to a pairing question, as "name value". */                                     \
    X(fake_bssdk_last_answer, const char*, (void))                                                                    \
    /* Reports an event from a thread of the SDK's own, returning once its handler ran. */                            \
    X(fake_bssdk_fire_event, int, (uint32_t id, uint32_t device, uint32_t kind, uint32_t value))                      \
    X(fake_bssdk_fire_status, int, (uint32_t status))                                                                 \
    /* The remote end of a serial port the SDK handed a link to: what the remote device sends                         \
       and what it received, waiting up to `timeout_ms` for at least one byte. */                                     \
    X(fake_bssdk_port_write, int, (uint8_t port, const uint8_t* data, uint32_t length))                               \
    X(fake_bssdk_port_read, int, (uint8_t port, uint8_t * data, uint32_t capacity, int timeout_ms))                   \
    /* A value change of the attribute, to every subscription of it; how many heard it. */                            \
    X(fake_bssdk_gatt_notify, int, (uint16_t value_handle, const uint8_t* data, uint16_t length))                     \
    /* From now on the ports handed out lead nowhere. */                                                              \
    X(fake_bssdk_dangling_ports, void, (int dangling))                                                                \
    /* The second library's serial port service, which it leaves to this one. */                                      \
    X(fake_bssdk_spp_start, BTINT32, (const BtsdkSPPExServiceRequest* request, BTSVCHDL* server, uint8_t* port))      \
    X(fake_bssdk_spp_stop, BTINT32, (BTSVCHDL server))

#define FAKE_BSSDK_DECLARE(name, result, parameters) \
    typedef result(*name##_Fn) parameters;  // NOLINT(bugprone-macro-parentheses)
FAKE_BSSDK_CONTROLS(FAKE_BSSDK_DECLARE)
#undef FAKE_BSSDK_DECLARE

#ifdef __cplusplus
}
#endif
