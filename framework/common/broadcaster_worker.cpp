#include "framework/common/broadcaster_worker.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "framework/common/hardware_change_message.h"
#include "framework/common/hidden_window.h"
#include "framework/common/message_broadcaster.h"
#include "framework/common/result_codes.h"
#include "framework/common/sync_factory.h"
#include "platform/message_pump.h"
#include "platform/usb_serial_monitor.h"

namespace zorCommon {

namespace {

constexpr std::uint32_t kCloseMessage = 0x0010;

std::atomic<DeviceEventSourceFactory> g_sourceFactory{nullptr};

std::unique_ptr<platform::DeviceEventSource> OpenDeviceEventSource() {
    const DeviceEventSourceFactory factory = g_sourceFactory.load();
    return factory != nullptr ? factory() : platform::OpenUsbSerialMonitor();
}

void BroadcastDeviceEvents(platform::DeviceEventSource& source) {
    platform::UsbSerialEvent event;
    while (source.Next(event)) {
        auto* message = new (std::nothrow) CzorHardwareChangeMessage(
            kPortsClassGuid, kPortsClassGuid, std::move(event.instanceId), event.arrived, std::move(event.portName));
        if (message == nullptr) continue;
        Broadcast(message);
        message->Release();
    }
}

}  // namespace

void SetDeviceEventSourceFactory(DeviceEventSourceFactory factory) noexcept {
    g_sourceFactory.store(factory);
}

// Shared by the broadcaster and the thread, so the thread can finish on its own when the
// broadcaster is destroyed from the thread itself (a broadcast it made was the last user).
struct CzorBroadcasterWorker::State {
    platform::MessageTarget* window = nullptr;
    std::int32_t startResult = ZOR_ERR_BROADCASTER_THREAD;
    bool closing = false;  // worker thread only

    ~State() { DestroyHiddenWindow(window); }

    static void WindowProc(void* self, std::uint32_t message, std::uintptr_t, std::intptr_t) {
        if (message == kCloseMessage) static_cast<State*>(self)->closing = true;
    }
};

std::int32_t CzorBroadcasterWorker::Start() {
    // Shared with the thread, which may still be inside Set when this call returns.
    const std::shared_ptr<zorSync::CzorManualResetEvent> started = zorSync::CreateManualResetEvent();
    if (!started) return ZOR_ERR_BROADCASTER_START_EVENT;
    state_ = std::shared_ptr<State>(new (std::nothrow) State);
    if (!state_) return ZOR_ERR_OUT_OF_MEMORY;
    thread_ = zorSync::CzorThread::Start([state = state_, started] { Run(*state, *started); });
    if (!thread_) return ZOR_ERR_BROADCASTER_THREAD;
    started->WaitForever();
    if (state_->startResult != ZOR_ERR_SUCCESS) thread_.reset();
    return state_->startResult;
}

void CzorBroadcasterWorker::Stop() {
    if (!thread_) return;
    platform::PostMessageTo(state_->window, kCloseMessage, 0, 0);
    if (!thread_->IsCurrent()) thread_->WaitForever();
    thread_.reset();
}

void CzorBroadcasterWorker::Run(State& state, zorSync::CzorManualResetEvent& started) {
    state.window = CreateHiddenWindow(&State::WindowProc, &state);
    if (state.window == nullptr) {
        state.startResult = ZOR_ERR_BROADCASTER_WINDOW;
        started.Set();
        return;
    }
    // No source (no udev, as in many containers) only means no hot-plug; receivers still work.
    std::unique_ptr<platform::DeviceEventSource> source = OpenDeviceEventSource();
    state.startResult = ZOR_ERR_SUCCESS;
    started.Set();

    pollfd watched[2] = {{platform::MessageWakeFd(), POLLIN, 0}, {source ? source->Fd() : -1, POLLIN, 0}};
    while (!state.closing) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if ((watched[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            // A broken source would keep poll returning at once; hot-plug ends instead.
            watched[1].fd = -1;
            source.reset();
        } else if (watched[1].revents != 0) {
            BroadcastDeviceEvents(*source);
        }
        if (watched[0].revents != 0) platform::PumpMessages();
    }
}

}  // namespace zorCommon
