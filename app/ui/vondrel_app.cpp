#include "app/ui/vondrel_app.h"

#include <iostream>
#include <optional>

#include <QApplication>

#include "app/program.h"
#include "app/single_instance.h"
#include "app/ui/command_line.h"
#include "app/ui/message_box.h"
#include "app/ui/pictures.h"
#include "app/ui/vondrel_window.h"

namespace vondrel::ui {

int CVondrelApp::Run(int argc, char** argv) {
    // Before Qt, which needs a display and takes options of its own.
    if (const std::optional<int> answered = AnswerCommandLine(argc, argv, std::cout, std::cerr)) return *answered;
    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgramName);
    QApplication::setApplicationVersion(kProgramVersion);
    // The desktop entry's name, so the taskbar finds the icon.
    QGuiApplication::setDesktopFileName("vondrel");
    QApplication::setWindowIcon(ApplicationIcon());

    const SingleInstance instance;
    if (instance.anotherIsRunning()) {
        ShowMessageBox(nullptr, kAlreadyRunningText, kProgramName, MessageStyle{});
        return 1;
    }
    VondrelWindow window;
    window.show();
    window.exec();
    return 0;
}

}  // namespace vondrel::ui
