/*
 * Builds each Wii Remote test on a private D-Bus running a simulated Bluetooth stack with one
 * paired device at kWiiAddress. A manager is opened on it with a single radio, and a Wii Remote
 * HID connection made by that radio has every event recorded in WiiEvents. SetUp points the bus
 * and the connection's socket variable at test-owned places before the stack and manager start,
 * and TearDown undoes this in reverse order. The controller simulator listens on a socket named
 * after the address; it is started by StartController, or by Connect when none runs. The helpers
 * pump events until their condition holds.
 */
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_types.h"
#include "framework/bluetooth/wii_remote_hid_client_connection.h"
#include "framework/common/result_codes.h"
#include "tests/app/temp_dir.h"
#include "tests/support/pump.h"
#include "tools/bluez-sim/private_bus.h"
#include "tools/bluez-sim/simulator.h"
#include "tools/sim-devices/models.h"
#include "tools/wii-sim/simulator.h"

namespace zorBluetooth {

// SocketPath spells these same digits as the socket's file name, so the two must change together.
inline constexpr std::uint64_t kWiiAddress = 0x001F32A0B1C2;

// What a Wii Remote connection raised, in order.
struct WiiEvents {
    // The codes passed with each connect and disconnect event, kept in arrival order.
    std::vector<std::int32_t> connects, disconnects;
    std::vector<zorWiiButtons> buttons;
    std::vector<zorWiiAccel> accels;
    std::vector<zorWiiIr> irs;
    std::vector<zorWiiNunchuk> nunchuks;
    std::vector<zorWiiClassicController> classics;
    std::vector<zorWiiGuitar> guitars;
    std::vector<zorWiiDrums> drums;
    std::vector<zorWiiBalanceBoard> boards;
    std::vector<double> batteries;
    // Extension events carry no data, so only how often each came is kept.
    int extensionsConnected = 0, extensionsDisconnected = 0;

    // Binds every event of the connection to a member. events_ is declared after remote_ and so
    // destroyed first, but TearDown resets remote_ before members are destroyed, so no hooked
    // event can reach a destroyed recorder.
    void Hook(CzorWiiRemoteClientConnection& c) {
        c.OnConnect.Hook(this, &WiiEvents::Connect);
        c.OnDisconnect.Hook(this, &WiiEvents::Disconnect);
        c.OnButtonsChanged.Hook(this, &WiiEvents::Buttons);
        c.OnAccelChanged.Hook(this, &WiiEvents::Accel);
        c.OnIrChanged.Hook(this, &WiiEvents::Ir);
        c.OnNunchukChanged.Hook(this, &WiiEvents::Nunchuk);
        c.OnClassicControllerChanged.Hook(this, &WiiEvents::Classic);
        c.OnGuitarChanged.Hook(this, &WiiEvents::Guitar);
        c.OnDrumsChanged.Hook(this, &WiiEvents::Drums);
        c.OnBalanceBoardChanged.Hook(this, &WiiEvents::Board);
        c.OnStatusChanged.Hook(this, &WiiEvents::Status);
        c.OnExtensionConnected.Hook(this, &WiiEvents::ExtensionConnected);
        c.OnExtensionDisconnected.Hook(this, &WiiEvents::ExtensionDisconnected);
    }
    void Connect(zorCommunication::CzorClientConnection*, std::int32_t e) { connects.push_back(e); }
    void Disconnect(zorCommunication::CzorClientConnection*, std::int32_t r) { disconnects.push_back(r); }
    void Buttons(CzorWiiRemoteClientConnection*, const zorWiiButtons& v) { buttons.push_back(v); }
    void Accel(CzorWiiRemoteClientConnection*, const zorWiiAccel& v) { accels.push_back(v); }
    void Ir(CzorWiiRemoteClientConnection*, const zorWiiIr& v) { irs.push_back(v); }
    void Nunchuk(CzorWiiRemoteClientConnection*, const zorWiiNunchuk& v) { nunchuks.push_back(v); }
    void Classic(CzorWiiRemoteClientConnection*, const zorWiiClassicController& v) { classics.push_back(v); }
    void Guitar(CzorWiiRemoteClientConnection*, const zorWiiGuitar& v) { guitars.push_back(v); }
    void Drums(CzorWiiRemoteClientConnection*, const zorWiiDrums& v) { drums.push_back(v); }
    void Board(CzorWiiRemoteClientConnection*, const zorWiiBalanceBoard& v) { boards.push_back(v); }
    // Only the battery value is kept; the LED state is dropped.
    void Status(CzorWiiRemoteClientConnection*, double battery, const zorWiiLeds&) { batteries.push_back(battery); }
    void ExtensionConnected(CzorWiiRemoteClientConnection*) { ++extensionsConnected; }
    void ExtensionDisconnected(CzorWiiRemoteClientConnection*) { ++extensionsDisconnected; }
};

// The system stack on its simulator with the controller paired there, a manager opened on this
// thread, and a Wii Remote connection made by its radio; the controller's stand-in socket is
// named after its address in a folder of the test's.
class WiiTest : public ::testing::Test {
protected:
    // The dongle variable is cleared, and the bus and socket variables set, before the stack
    // simulator and the manager are created, so anything they read at start sees the test's
    // values.
    void SetUp() override {
        ::unsetenv("VONDREL_BLED112_PORTS");
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        ::setenv(CzorWiiRemoteHidClientConnection::kSeamVariable, SocketPath().c_str(), 1);
        stack_ = std::make_unique<bluezsim::Simulator>(bus_.address(), bluezsim::Options{});
        stack_->AddDevice({.address = kWiiAddress, .model = simdevices::MakeR31("Wii Remote", 62)});
        ASSERT_EQ(manager_.Open({ApiSystemStack}, false), ZOR_ERR_SUCCESS);
        // Exactly one radio must appear; Radio(0) below relies on it.
        ASSERT_EQ(manager_.Count(), 1);
        radio_ = manager_.Radio(0);
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnWiiRemote, made), ZOR_ERR_SUCCESS);
        // CreateConnection yields the base type; if the made connection is not the HID type, the
        // cast gives null and the assert below fails.
        remote_.reset(dynamic_cast<CzorWiiRemoteHidClientConnection*>(made.release()));
        ASSERT_NE(remote_, nullptr);
        // Hooked before any ConnectTo, so the first connect and status events are caught.
        events_.Hook(*remote_);
    }

    // Tears down in reverse of SetUp: the connection, then the manager, the controller and the
    // stack, and the variables last.
    void TearDown() override {
        remote_.reset();
        manager_.Close();
        controller_.reset();
        stack_.reset();
        ::unsetenv(CzorWiiRemoteHidClientConnection::kSeamVariable);
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    std::string SocketPath() const { return (dir_ / "001F32A0B1C2").string(); }

    // Replaces any running controller simulator with one at rateHz. Connect starts one only when
    // none exists, so call this first to choose a rate.
    void StartController(double rateHz = 0) { controller_ = std::make_unique<wiisim::Simulator>(SocketPath(), rateHz); }

    // Connected, initialised and the first status handled.
    void Connect() {
        // Succeeds only when the first connect event carries success and at least one status, with
        // its battery, has been handled.
        if (!controller_) StartController();
        ASSERT_EQ(remote_->ConnectTo(kWiiAddress, 10000), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !events_.connects.empty(); }));
        ASSERT_EQ(events_.connects.front(), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !events_.batteries.empty(); }));
    }

    // The stack knows the controller once it has been seen.
    void MakeKnown() {
        // The hook latches found_; discovery runs until the wanted address has been reported.
        manager_.OnDeviceFound.Hook(this, &WiiTest::DeviceFound);
        ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return found_; }));
    }
    void DeviceFound(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address) {
        // Once set, found_ stays true; other addresses leave it unchanged.
        found_ = found_ || address == kWiiAddress;
    }

    // Whether the controller is told `mode` last, once it has received what was sent.
    bool ModeBecomes(std::uint8_t mode) const {
        // Pumps until the last mode sent equals mode, and returns false if the deadline of
        // PumpUntil passes first.
        return testsupport::PumpUntil([&] { return ModeSent() == mode; });
    }

    // Scans everything the controller received; a report whose first byte is 0x12 carries the mode
    // in its third byte. The last such report wins, and with none the result is empty. It needs a
    // controller to exist.
    std::optional<std::uint8_t> ModeSent() const {
        std::optional<std::uint8_t> mode;
        for (const wiisim::Report& report : controller_->Received()) {
            if (report[0] == 0x12) mode = report[2];
        }
        return mode;
    }

    // Declared first so the folder holding the socket outlives everything built in it.
    TempDir dir_;
    // Built before stack_, which is created on its address, and destroyed after it.
    bluezsim::PrivateBus bus_;
    std::unique_ptr<bluezsim::Simulator> stack_;
    CzorBluetoothManager manager_;
    CzorBluetoothRadio* radio_ = nullptr;
    std::unique_ptr<wiisim::Simulator> controller_;
    std::unique_ptr<CzorWiiRemoteHidClientConnection> remote_;
    WiiEvents events_;
    bool found_ = false;
};

}  // namespace zorBluetooth
