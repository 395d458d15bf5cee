#pragma once

namespace vondrel::ui {

// The program: one instance per user, the main window run modally until it closes.
class CVondrelApp {
public:
    int Run(int argc, char** argv);
};

}  // namespace vondrel::ui
