#pragma once

#include <cstdint>
#include <memory>

#include "framework/common/sync_event.h"
#include "framework/common/sync_thread.h"
#include "platform/device_event_source.h"

namespace zorCommon {

// Where the broadcaster's worker takes device events from: the udev monitor of USB serial
// devices, unless replaced (tests raise their own). Null restores the monitor. Takes effect for
// the next worker started.
using DeviceEventSourceFactory = std::unique_ptr<platform::DeviceEventSource> (*)();
void SetDeviceEventSourceFactory(DeviceEventSourceFactory factory) noexcept;

// The broadcaster's thread: it owns a hidden window and the device-event source, and broadcasts
// a CzorHardwareChangeMessage for every USB serial device that arrives or leaves. Without a
// source (no udev) it runs on without hot-plug.
class CzorBroadcasterWorker {
public:
    CzorBroadcasterWorker() = default;
    CzorBroadcasterWorker(const CzorBroadcasterWorker&) = delete;
    CzorBroadcasterWorker& operator=(const CzorBroadcasterWorker&) = delete;
    ~CzorBroadcasterWorker() { Stop(); }

    // Returns once the thread runs: 0, ZOR_ERR_BROADCASTER_START_EVENT, ZOR_ERR_BROADCASTER_THREAD
    // or ZOR_ERR_BROADCASTER_WINDOW.
    std::int32_t Start();
    // Waits for the thread to end; on the thread itself it only asks it to end.
    void Stop();

private:
    struct State;
    static void Run(State& state, zorSync::CzorManualResetEvent& started);

    std::shared_ptr<State> state_;
    std::unique_ptr<zorSync::CzorThread> thread_;
};

}  // namespace zorCommon
