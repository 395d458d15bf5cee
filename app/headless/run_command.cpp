#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "app/activity_file.h"
#include "app/headless/console_view.h"
#include "app/headless/headless_commands.h"
#include "app/headless/terminal_text.h"
#include "app/languages.h"
#include "app/relay_thread.h"
#include "app/single_instance.h"
#include "app/trace.h"
#include "framework/bluetooth/address_format.h"
#include "platform/runtime_dir.h"

namespace vondrel::headless {

namespace {

using Clock = SignalLoop::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A link not set up this long after Connect is given up: the controller may wait silently (a
// device that lists nothing), and a headless program must not.
constexpr seconds kSetupLimit{30};
constexpr seconds kReconnectPause{5};
constexpr seconds kStatsPeriod{5};
// How often the language file is looked at, so that a choice made meanwhile is followed.
constexpr seconds kLanguagePeriod{2};

void SaySocket() {
    std::error_code ec;
    const auto folder = platform::RuntimeDirectory(ec);
    if (ec) return;
    TraceLine("Relaying to the socket " + Printable((folder / RelayThread::kSocketName).string()));
}

// Records relayed, the rate over the period, and how often (and how long in all) the stack's
// reader held back because the program fell behind.
class Stats {
public:
    explicit Stats(Clock::time_point start) : lastAt_(start), nextAt_(start + kStatsPeriod) {}

    Clock::time_point next() const { return nextAt_; }

    void Report(Clock::time_point now, std::uint64_t total, const zorBluetooth::zorNotificationHolds& holds) {
        const double elapsed = std::chrono::duration<double>(now - lastAt_).count();
        const double rate = elapsed > 0 ? static_cast<double>(total - lastTotal_) / elapsed : 0;
        char line[160];
        std::snprintf(line, sizeof line, "records relayed: %lld, %.0f a second, reading held back %llu times (%.1f s)",
                      static_cast<long long>(total), rate, static_cast<unsigned long long>(holds.Count),
                      std::chrono::duration<double>(holds.Time).count());
        TraceLine(line);
        lastTotal_ = total;
        lastAt_ = now;
        nextAt_ = now + kStatsPeriod;
    }

private:
    std::uint64_t lastTotal_ = 0;
    Clock::time_point lastAt_;
    Clock::time_point nextAt_;
};

// A language chosen meanwhile (with "vondrel-headless language" or in the window) is taken over.
void FollowLanguage(const StateFiles& files, CVondrelDlg& dlg, ConsoleView& view) {
    const std::optional<std::string> code = files.ReadLanguage();
    if (!code || LanguageOf(*code).code == dlg.languageCode()) return;
    dlg.ApplyLanguage(*code);
    view.NoteDefaultLanguage(false);
    const vondrel::Language& language = LanguageOf(*code);
    TraceLine("Messages are now in " + std::string(language.name) + " (" + std::string(language.code) + ")");
}

}  // namespace

int Run(SignalLoop& loop, RunOptions options, bool trace) {
    SingleInstance instance;
    if (instance.anotherIsRunning()) {
        std::cerr << "vondrel-headless: Vondrel already runs for this user (a \"vondrel-headless run\", the service "
                     "or the window).\n";
        return kExitFailure;
    }

    const StateFiles files(StateFiles::DefaultFolder(), ConsoleView::Trace(false));
    ConsoleView view;
    view.NoteDefaultLanguage(!files.ReadLanguage());
    ControllerSetup setup = HeadlessSetup(trace);
    setup.readerChanged = [](bool connected) {
        TraceLine(connected ? "A reader connected to the socket" : "The reader left the socket");
    };
    CVondrelDlg dlg(view, std::move(setup));
    view.Follow(dlg.status());
    dlg.OnInitDialog();
    if (dlg.registeredAddress() == 0) {
        std::cerr << "No device is registered: run \"vondrel-headless register ADDRESS\" first.\n";
        return kExitFailure;
    }
    // The view has said what stands in the socket's place.
    if (dlg.relayRefused()) return kExitFailure;
    SaySocket();

    const Clock::time_point start = Clock::now();
    const Clock::time_point versionCheckAt = start + milliseconds(CVondrelDlg::kVersionTimerMs);
    bool versionChecked = false;
    Clock::time_point batterySaveAt = start + milliseconds(CVondrelDlg::kBatteryTimerMs);
    Clock::time_point languageCheckAt = start + kLanguagePeriod;
    Stats stats(start);
    bool reconnecting = false;
    bool linkUp = false;
    Clock::time_point reconnectAt;
    Clock::time_point connectedAt;
    ActivityFile activity;
    LinkState shownLink = LinkState::Idle;
    auto report = [&] {
        shownLink = dlg.linkState();
        activity.Write({"vondrel-headless run", shownLink, dlg.radioOpen()});
    };
    auto connect = [&] {
        TraceLine("Connecting to " + Printable(dlg.deviceName()) + " (" +
                  zorBluetooth::FormatAddress(dlg.registeredAddress()) + ")");
        dlg.OnConnectClicked();
        connectedAt = Clock::now();
        report();
    };
    connect();

    for (;;) {
        Clock::time_point next = std::min(batterySaveAt, languageCheckAt);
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
        if (options.stats) next = std::min(next, stats.next());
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
        if (now >= languageCheckAt) {
            languageCheckAt = now + kLanguagePeriod;
            FollowLanguage(files, dlg, view);
        }
        if (options.stats && now >= stats.next()) stats.Report(now, dlg.recordsRelayed(), dlg.notificationHolds());
        if (dlg.linkState() != shownLink) report();
        if (dlg.disconnectEnabled() != linkUp) {
            linkUp = dlg.disconnectEnabled();
            TraceLine(linkUp ? "Link up: relaying the device's data" : "Link ended");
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

        // The link has ended, or was never set up. A stop asked for meanwhile wins over the
        // link's end: the run was ended by the user.
        if (loop.StopRequested()) break;
        dlg.CloseLink();
        report();
        if (!options.reconnect) return view.TakeRadioMissing() ? kExitFailure : kExitLinkEnded;
        view.TakeRadioMissing();
        TraceLine(TraceJoin("connecting again in ", kReconnectPause.count(), " s"));
        reconnecting = true;
        reconnectAt = now + kReconnectPause;
    }
    dlg.CloseLink();
    return kExitOk;
}

}  // namespace vondrel::headless
