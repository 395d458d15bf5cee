/*
 * Test fixture that builds a CVondrelDlg over the fake stack, a recording view and a trace
 * collector, with its state files and socket in a temporary folder.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/program.h"
#include "app/texts.h"
#include "app/vondrel_dlg.h"
#include "controller_fake_stack.h"
#include "controller_recording_view.h"
#include "temp_dir.h"
#include "tests/support/pump.h"

namespace vondrel::testing_support {

// The tests compare state files and trace lines against these addresses written in decimal.
inline constexpr std::uint64_t kR37Address = 0x001A7DDA7113;  // 113780617491
inline constexpr std::uint64_t kR31Address = 0x001A7DDA7231;  // 113780617777

// A controller over the fake stack, with its state files and socket in a folder of the test.
class ControllerTest : public ::testing::Test {
protected:
    // Both models are mapped before any test body runs, so discovery reports them. Further setup
    // of stack_ or the folder must come before Start, which creates and initialises the dialog.
    ControllerTest() {
        stack_.peripherals[kR37Address] = FakePeripheral::R37();
        stack_.peripherals[kR31Address] = FakePeripheral::R31();
    }

    std::filesystem::path StateFolder() const { return dir_ / "state"; }
    std::filesystem::path SocketPath() const { return dir_ / "RawData_pipe"; }

    void Start() {
        dlg_ = std::make_unique<CVondrelDlg>(
            view_, ControllerSetup{StateFolder(), SocketPath(), UpdateServer{}, trace_.Sink()});
        dlg_->OnInitDialog();
    }

    // Registers the device and connects until the link is set up.
    void Connect(std::uint64_t address, std::string name) {
        dlg_->Register(Registration{address, std::move(name)});
        dlg_->OnConnectClicked();
        // ASSERT_TRUE in a helper returns only from the helper on failure, so the calling test
        // goes on unless it checks for a fatal failure.
        ASSERT_TRUE(testsupport::PumpUntil([this] { return dlg_->disconnectEnabled(); }))
            << "the link was never set up";
    }

    // Builds the exact line RecordingView writes for a box with the looked-up text, so
    // expectations follow the current language; the caption defaults to the program name.
    static std::string Box(std::string_view key, std::string_view style, std::string_view caption = kProgramName) {
        return TraceJoin("box [", LookupText(key), "] [", caption, "] ", style);
    }

    // Members are destroyed in reverse order, so dlg_ goes first while the view, trace sink, stack
    // and folder it uses still exist.
    TempDir dir_;
    FakeStack stack_;
    RecordingView view_;
    TraceLines trace_;
    std::unique_ptr<CVondrelDlg> dlg_;
};

}  // namespace vondrel::testing_support
