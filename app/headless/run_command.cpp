#include <chrono>
#include <iostream>

#include "app/headless/console_view.h"
#include "app/headless/headless_commands.h"
#include "app/single_instance.h"
#include "app/trace.h"
#include "app/vondrel_dlg.h"

namespace vondrel::headless {

namespace {

using Clock = SignalLoop::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A link not set up this long after Connect is given up: the controller may wait silently (a
// device that lists nothing), and a headless program must not.
constexpr seconds kSetupLimit{30};
constexpr seconds kReconnectPause{5};

}  // namespace

int Run(SignalLoop& loop, bool reconnect) {
    SingleInstance instance;
    if (instance.anotherIsRunning()) {
        TraceLine(TraceJoin("message [", kProgramName, "] ", kAlreadyRunningText));
        return kExitFailure;
    }

    ConsoleView view;
    CVondrelDlg dlg(view);
    dlg.OnInitDialog();
    if (dlg.registeredAddress() == 0) {
        std::cerr << "No device is registered: run \"vondrel-headless register ADDRESS\" first.\n";
        return kExitFailure;
    }

    const Clock::time_point start = Clock::now();
    const Clock::time_point versionCheckAt = start + milliseconds(CVondrelDlg::kVersionTimerMs);
    bool versionChecked = false;
    Clock::time_point batterySaveAt = start + milliseconds(CVondrelDlg::kBatteryTimerMs);
    bool reconnecting = false;
    Clock::time_point reconnectAt;
    Clock::time_point connectedAt;
    auto connect = [&] {
        dlg.OnConnectClicked();
        connectedAt = Clock::now();
    };
    connect();

    for (;;) {
        Clock::time_point next = batterySaveAt;
        if (reconnecting) {
            next = std::min(next, reconnectAt);
        } else if (dlg.linkState() == LinkState::Idle) {
            // A try that failed at once (no radio, the connect refused) posts nothing that would wake
            // the loop: it is handled now, not when the set-up limit is over.
            next = Clock::now();
        } else if (dlg.linkState() == LinkState::Connecting) {
            // The set-up limit counts only until the link is up; past it, it would wake the loop at once.
            next = std::min(next, connectedAt + kSetupLimit);
        }
        if (!versionChecked) next = std::min(next, versionCheckAt);
        if (!loop.Wait(next)) break;

        const Clock::time_point now = Clock::now();
        if (!versionChecked && now >= versionCheckAt) {
            versionChecked = true;
            dlg.OnVersionTimer();
        }
        if (now >= batterySaveAt) {
            batterySaveAt += milliseconds(CVondrelDlg::kBatteryTimerMs);
            dlg.OnBatteryTimer();
        }
        if (reconnecting) {
            if (now >= reconnectAt) {
                reconnecting = false;
                connect();
            }
            continue;
        }
        if (dlg.linkState() == LinkState::Up) continue;
        if (dlg.linkState() == LinkState::Connecting && now < connectedAt + kSetupLimit) continue;

        // The link has ended, or was never set up.
        dlg.CloseLink();
        if (!reconnect) return kExitLinkEnded;
        TraceLine(TraceJoin("connecting again in ", kReconnectPause.count(), " s"));
        reconnecting = true;
        reconnectAt = now + kReconnectPause;
    }
    dlg.CloseLink();
    return kExitOk;
}

}  // namespace vondrel::headless
