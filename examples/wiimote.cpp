// wiimote [ADDRESS] [--json]: connects to the Wii Remote of that address, or to the first one
// found, and prints every event on a line of its own until Ctrl-C.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_types.h"
#include "framework/bluetooth/wii_remote_hid_client_connection.h"
#include "framework/common/result_codes.h"
#include "platform/hidraw_devices.h"
#include "platform/message_pump.h"

using namespace zorBluetooth;

namespace {

// One event as "Name field=value ..." or, with --json, as {"event":"Name","field":value,...}.
class Line {
public:
    // JSON mode opens the object with the event name and text mode starts with the bare name; the
    // closing brace is added only when the line is printed.
    Line(bool json, const char* event) : json_(json) {
        text_ = json_ ? std::string("{\"event\":\"") + event + "\"" : event;
    }
    // The value is inserted as it is, with no quoting, so in JSON mode it must already be valid
    // JSON text: a number, true or false, or a list from List.
    Line& Field(const char* name, const std::string& value) {
        text_ += json_ ? std::string(",\"") + name + "\":" + value : std::string(" ") + name + "=" + value;
        return *this;
    }
    // %.10g drops a trailing fraction, so 3 prints as 3 and 0.25 as 0.25, keeping values valid in
    // both modes.
    Line& Number(const char* name, double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", value);
        return Field(name, text);
    }
    Line& Bool(const char* name, bool value) { return Field(name, value ? "true" : "false"); }
    // Prints when the temporary dies at the end of the full expression that built it, so each
    // handler's chain emits exactly one line. For example, Line(false, "Connect").Number("error",
    // 0) prints Connect error=0, and in JSON mode {"event":"Connect","error":0}.
    ~Line() {
        std::printf("%s%s\n", text_.c_str(), json_ ? "}" : "");
        std::fflush(stdout);
    }

private:
    const bool json_;
    std::string text_;
};

// Appends each value via std::to_string followed by a comma, then turns the last comma into ']',
// so List(1, 2, 3) gives "[1,2,3]". Callers here always pass at least one arithmetic value.
template <typename... Values>
std::string List(Values... values) {
    std::string text = "[";
    ((text += std::to_string(values) + ","), ...);
    text.back() = ']';
    return text;
}

// Keeps the zero-point values for x, y, z first, then the one-g values in the same order.
std::string Calibration(const zorWiiAccelCalibration& c) {
    return List(c.ZeroX, c.ZeroY, c.ZeroZ, c.OneGX, c.OneGY, c.OneGZ);
}

// Turns each remote callback into one printed Line and records when the session ends; main polls
// done and returns status.
class Printer {
public:
    explicit Printer(bool json) : json_(json) {}

    // Called before ConnectTo, so the connect result and the first events are printed.
    void Hook(CzorWiiRemoteClientConnection& remote) {
        remote.OnConnect.Hook(this, &Printer::Connect);
        remote.OnDisconnect.Hook(this, &Printer::Disconnect);
        remote.OnButtonsChanged.Hook(this, &Printer::Buttons);
        remote.OnAccelChanged.Hook(this, &Printer::Accel);
        remote.OnIrChanged.Hook(this, &Printer::Ir);
        remote.OnNunchukChanged.Hook(this, &Printer::Nunchuk);
        remote.OnClassicControllerChanged.Hook(this, &Printer::Classic);
        remote.OnGuitarChanged.Hook(this, &Printer::Guitar);
        remote.OnDrumsChanged.Hook(this, &Printer::Drums);
        remote.OnBalanceBoardChanged.Hook(this, &Printer::Board);
        remote.OnStatusChanged.Hook(this, &Printer::Status);
        remote.OnExtensionConnected.Hook(this, &Printer::ExtensionConnected);
        remote.OnExtensionDisconnected.Hook(this, &Printer::ExtensionDisconnected);
    }

    // Set only through Finish; main's loop checks it after each pump.
    bool done = false;
    // Becomes the process exit code; it stays 0 if Ctrl-C ends the run first.
    int status = 0;

private:
    void Connect(zorCommunication::CzorClientConnection*, std::int32_t error) {
        Line(json_, "Connect").Number("error", error);
        // A failed connect ends the run with exit code 1.
        if (error != ZOR_ERR_SUCCESS) Finish(1);
    }
    void Disconnect(zorCommunication::CzorClientConnection*, std::int32_t reason) {
        Line(json_, "Disconnect").Number("reason", reason);
        // A disconnect ends the run in every case: code 0 when the reason is success, 1 otherwise.
        Finish(reason == ZOR_ERR_SUCCESS ? 0 : 1);
    }
    void Buttons(CzorWiiRemoteClientConnection*, const zorWiiButtons& b) {
        Line(json_, "ButtonsChanged")
            .Bool("a", b.A)
            .Bool("b", b.B)
            .Bool("plus", b.Plus)
            .Bool("home", b.Home)
            .Bool("minus", b.Minus)
            .Bool("one", b.One)
            .Bool("two", b.Two)
            .Bool("up", b.Up)
            .Bool("down", b.Down)
            .Bool("left", b.Left)
            .Bool("right", b.Right);
    }
    // The calibration list comes first, then the three axis values.
    void Accel(CzorWiiRemoteClientConnection*, const zorWiiAccel& a) {
        Line(json_, "AccelChanged")
            .Field("accel_calibration", Calibration(a.Calibration))
            .Number("x", a.X)
            .Number("y", a.Y)
            .Number("z", a.Z);
    }
    // Each point becomes [x,y,size,visible] with visible as 1 or 0, and the points are wrapped in
    // one outer list, e.g. [[1,2,3,1],[4,5,6,0]].
    void Ir(CzorWiiRemoteClientConnection*, const zorWiiIr& ir) {
        std::string points = "[";
        for (const zorWiiIrPoint& p : ir.Points)
            points += List(p.X, p.Y, p.Size, p.Visible ? 1 : 0) + ",";
        points.back() = ']';
        Line(json_, "IrChanged")
            .Number("ir_mode", ir.Mode)
            .Number("ir_sensitivity", ir.Sensitivity)
            .Field("points", points);
    }
    void Nunchuk(CzorWiiRemoteClientConnection*, const zorWiiNunchuk& n) {
        // Twelve calibration values: the accelerometer's zero and one-g points, then stick
        // minimum, center and maximum for x and then for y.
        const zorWiiNunchukCalibration& c = n.Calibration;
        Line(json_, "NunchukChanged")
            .Field("nunchuk_calibration",
                   List(c.Accel.ZeroX, c.Accel.ZeroY, c.Accel.ZeroZ, c.Accel.OneGX, c.Accel.OneGY, c.Accel.OneGZ,
                        c.StickXMin, c.StickXCenter, c.StickXMax, c.StickYMin, c.StickYCenter, c.StickYMax))
            .Number("stick_x", n.StickX)
            .Number("stick_y", n.StickY)
            .Number("accel_x", n.AccelX)
            .Number("accel_y", n.AccelY)
            .Number("accel_z", n.AccelZ)
            .Bool("c", n.C)
            .Bool("z", n.Z);
    }
    void Classic(CzorWiiRemoteClientConnection*, const zorWiiClassicController& c) {
        Line(json_, "ClassicControllerChanged")
            .Number("left_x", c.LeftX)
            .Number("left_y", c.LeftY)
            .Number("right_x", c.RightX)
            .Number("right_y", c.RightY)
            .Number("left_trigger", c.LeftTrigger)
            .Number("right_trigger", c.RightTrigger)
            .Bool("right_trigger_click", c.RightTriggerClick)
            .Bool("plus", c.Plus)
            .Bool("home", c.Home)
            .Bool("minus", c.Minus)
            .Bool("left_trigger_click", c.LeftTriggerClick)
            .Bool("down", c.Down)
            .Bool("right", c.Right)
            .Bool("up", c.Up)
            .Bool("left", c.Left)
            .Bool("zr", c.ZR)
            .Bool("x", c.X)
            .Bool("a", c.A)
            .Bool("y", c.Y)
            .Bool("b", c.B)
            .Bool("zl", c.ZL);
    }
    void Guitar(CzorWiiRemoteClientConnection*, const zorWiiGuitar& g) {
        Line(json_, "GuitarChanged")
            .Number("stick_x", g.StickX)
            .Number("stick_y", g.StickY)
            .Number("whammy", g.Whammy)
            .Bool("touch_green", g.TouchGreen)
            .Bool("touch_red", g.TouchRed)
            .Bool("touch_yellow", g.TouchYellow)
            .Bool("touch_blue", g.TouchBlue)
            .Bool("touch_orange", g.TouchOrange)
            .Bool("plus", g.Plus)
            .Bool("minus", g.Minus)
            .Bool("strum_down", g.StrumDown)
            .Bool("strum_up", g.StrumUp)
            .Bool("yellow", g.Yellow)
            .Bool("green", g.Green)
            .Bool("blue", g.Blue)
            .Bool("red", g.Red)
            .Bool("orange", g.Orange)
            .Bool("model_flag", g.ModelFlag);
    }
    // The softness list runs orange, blue, yellow, green, red, bass pedal, an order different from
    // the button fields above.
    void Drums(CzorWiiRemoteClientConnection*, const zorWiiDrums& d) {
        Line(json_, "DrumsChanged")
            .Number("stick_x", d.StickX)
            .Number("stick_y", d.StickY)
            .Bool("plus", d.Plus)
            .Bool("minus", d.Minus)
            .Bool("bass_pedal", d.BassPedal)
            .Bool("blue", d.Blue)
            .Bool("green", d.Green)
            .Bool("yellow", d.Yellow)
            .Bool("red", d.Red)
            .Bool("orange", d.Orange)
            .Field("softness", List(d.SoftnessOrange, d.SoftnessBlue, d.SoftnessYellow, d.SoftnessGreen, d.SoftnessRed,
                                    d.SoftnessBassPedal));
    }
    // Raw corner readings are listed top right, top left, bottom right, bottom left, matching the
    // order of the fields that follow.
    void Board(CzorWiiRemoteClientConnection*, const zorWiiBalanceBoard& b) {
        Line(json_, "BalanceBoardChanged")
            .Field("raw", List(b.RawTopRight, b.RawTopLeft, b.RawBottomRight, b.RawBottomLeft))
            .Number("top_right", b.TopRight)
            .Number("top_left", b.TopLeft)
            .Number("bottom_right", b.BottomRight)
            .Number("bottom_left", b.BottomLeft)
            .Number("top_right_pounds", b.TopRightPounds)
            .Number("top_left_pounds", b.TopLeftPounds)
            .Number("bottom_right_pounds", b.BottomRightPounds)
            .Number("bottom_left_pounds", b.BottomLeftPounds)
            .Number("mean", b.Mean)
            .Number("center_x", b.CenterX)
            .Number("center_y", b.CenterY);
    }
    // The battery value is printed with the same %.10g formatting as every other number.
    void Status(CzorWiiRemoteClientConnection*, double battery, const zorWiiLeds& leds) {
        Line(json_, "StatusChanged")
            .Number("battery", battery)
            .Bool("led1", leds.Led1)
            .Bool("led2", leds.Led2)
            .Bool("led3", leds.Led3)
            .Bool("led4", leds.Led4);
    }
    // These two events carry no fields, so the line is just the event name.
    void ExtensionConnected(CzorWiiRemoteClientConnection*) { Line(json_, "ExtensionConnected"); }
    void ExtensionDisconnected(CzorWiiRemoteClientConnection*) { Line(json_, "ExtensionDisconnected"); }

    void Finish(int code) {
        done = true;
        status = code;
    }

    const bool json_;
};

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::uint64_t address = 0;
    // An address is rejected as a usage error when one was already given or ParseHidAddress
    // returns 0 for it. Without any address it stays 0, which ConnectTo receives.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--json") {
            json = true;
            continue;
        }
        // Twelve hexadecimal digits, with or without colons.
        if (address != 0 || (address = platform::ParseHidAddress(argv[i])) == 0) {
            std::fprintf(stderr, "usage: wiimote [ADDRESS] [--json]\n");
            return 2;
        }
    }
    // Ctrl-C is read from a descriptor beside the messages; every thread inherits the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // SIGINT and SIGTERM become readable on this descriptor, which the loop below polls.
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);

    CzorBluetoothManager manager;
    if (manager.Open(false) != ZOR_ERR_SUCCESS) {
        std::fprintf(stderr, "wiimote: no Bluetooth stack\n");
        return 1;
    }
    std::unique_ptr<zorCommunication::CzorCustomConnection> made;
    // The CreateConnection result is not checked; the loop simply stops at the first radio that
    // fills made.
    for (std::int32_t i = 0; i < manager.Count() && !made; ++i)
        manager.Radio(i)->CreateConnection(ConnWiiRemote, made);
    // Null when no radio produced a connection or the one produced is not a Wii Remote HID
    // connection.
    auto* remote = dynamic_cast<CzorWiiRemoteHidClientConnection*>(made.get());
    if (remote == nullptr) {
        std::fprintf(stderr, "wiimote: no radio makes Wii Remote connections\n");
        return 1;
    }
    Printer printer(json);
    printer.Hook(*remote);
    if (const std::int32_t result = remote->ConnectTo(address, 30000); result != ZOR_ERR_SUCCESS) {
        std::fprintf(stderr, "wiimote: connect failed: 0x%X\n", static_cast<unsigned>(result));
        return 1;
    }
    // Built once; poll rewrites revents on every call, so reusing the array is fine.
    pollfd fds[2] = {{signals, POLLIN, 0}, {platform::MessageWakeFd(), POLLIN, 0}};
    while (!printer.done) {
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) continue;
        // A signal leaves the loop without pumping, and status keeps whatever Finish last set.
        if (fds[0].revents != 0) break;
        platform::PumpMessages();
    }
    // The remote is disconnected and destroyed before the manager closes.
    remote->Disconnect();
    made.reset();
    manager.Close();
    return printer.status;
}
