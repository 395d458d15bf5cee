// What the window program costs at the rates a device really sends, and connected with nothing to
// send: the same figures as the headless path's cost benchmark, with the window shown and Qt's
// loop delivering the framework's messages (offscreen unless QT_QPA_PLATFORM says otherwise).

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <map>
#include <optional>
#include <string>

#include "app/ui/vondrel_window.h"
#include "bench/e2e/cost_figures.h"

namespace {

using namespace bench;

std::map<int, Cost> windowCosts;  // by rate; 0: idle

void RunQtFor(milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(time.count()), &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunQtUntil(const std::function<bool()>& done, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        RunQtFor(milliseconds(5));
    }
    return true;
}

// Answers the boxes Connect and Disconnect show, as a person would; off while measuring, where its
// timer would count among the wake-ups.
class BoxCloser {
public:
    BoxCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
                    box->done(QMessageBox::Ok);
            }
        });
    }
    void Start() { timer_.start(20); }
    void Stop() { timer_.stop(); }

private:
    QTimer timer_;
};

// The window connected to the simulated R37, with a reader on the program's socket.
class WindowPath {
public:
    WindowPath(const char* rate, std::function<void(const std::uint8_t*)> onRecord)
        : simulator_(rate, "0"),
          window_(vondrel::ControllerSetup{
              dir_.path() / "state", dir_.path() / "RawData_pipe", {}, [](std::string_view) {}}) {
        window_.show();
        window_.controller().Register(vondrel::Registration{kR37Address, "MorvasetR37"});
        int fd = -1;
        if (!RunQtUntil([&] { return (fd = ConnectTo(dir_.path() / "RawData_pipe")) >= 0; }, milliseconds(5000)))
            return;
        reader_.emplace(fd, kRecordSize, std::move(onRecord));
        auto* connect = window_.findChild<QAbstractButton*>("1001");
        if (connect == nullptr) return;
        boxes_.Start();
        connect->click();
        vondrel::CVondrelDlg& dlg = window_.controller();
        ready_ =
            RunQtUntil([&] { return dlg.linkReady() || dlg.connectEnabled(); }, milliseconds(15000)) && dlg.linkReady();
        boxes_.Stop();
    }
    ~WindowPath() {
        boxes_.Start();
        window_.controller().CloseLink();
    }
    bool ready() const { return ready_; }
    StreamReader& reader() { return *reader_; }

private:
    Simulator simulator_;
    BenchDir dir_;
    vondrel::ui::VondrelWindow window_;
    BoxCloser boxes_;
    std::optional<StreamReader> reader_;
    bool ready_ = false;
};

void BM_WindowPathCost(benchmark::State& state) {
    SequenceCheck check;
    const std::string rateText = std::to_string(state.range(0));
    WindowPath path(rateText.c_str(), [&check](const std::uint8_t* record) { check(record); });
    MeasureConnectedPath(state, path, check, RunQtFor, windowCosts);
}
BENCHMARK(BM_WindowPathCost)->Apply(DeviceRates);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunThenPrint(argc, argv, [] {
        PrintHeader();
        for (const auto& [rate, cost] : windowCosts)
            PrintRow(rate == 0 ? "window idle" : "window", rate, cost);
        PrintGoals();
    });
}
