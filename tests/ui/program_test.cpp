// The real program under a real X server, over the simulated dongle: it must start (platform
// plugin, libraries, resources), open its window and keep running until it is stopped.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/app/temp_dir.h"
#include "tests/support/deadline.h"
#include "tools/bled112-sim/dongle.h"
#include "tools/bled112-sim/model_devices.h"

namespace {

// The window has appeared once the screen, black while empty, shows the window's light page.
bool WindowShown(const QImage& screen) {
    int light = 0;
    for (int y = 0; y < screen.height(); y += 10) {
        for (int x = 0; x < screen.width(); x += 10) {
            if (qGray(screen.pixel(x, y)) > 200) ++light;
        }
    }
    return light > 500;
}

TEST(ProgramUnderX, StartsShowsItsWindowAndStopsOnSigterm) {
    bled112sim::Dongle dongle;
    dongle.AddDevice(bled112sim::MakeR37(0x00A050000037));
    TempDir dir;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("VONDREL_BLED112_PORTS", dongle.port_path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::execl(VONDREL_PROGRAM, VONDREL_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }

    int argc = 1;
    char name[] = "test_ui_program";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QImage screen;
    bool shown = false;
    int status = 0;
    bool exited = false;
    // Nothing tells when the window is drawn: the screen is looked at now and then.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kDeadline;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        shown = WindowShown(screen);
    }
    if (shown) {
        // Drawing has finished once two grabs a moment apart are the same.
        const auto settled = std::chrono::steady_clock::now() + testsupport::kDeadline;
        for (QImage previous; screen != previous && std::chrono::steady_clock::now() < settled;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            previous = std::exchange(screen, QGuiApplication::primaryScreen()->grabWindow(0).toImage());
        }
        QDir().mkpath(VONDREL_SCREENSHOTS);
        EXPECT_TRUE(screen.save(QString(VONDREL_SCREENSHOTS) + "/program-under-xvfb.png"));
    }
    EXPECT_FALSE(exited) << "the program ended with status " << status;
    EXPECT_TRUE(shown) << "no window appeared";
    if (!exited) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
    }
}

}  // namespace
