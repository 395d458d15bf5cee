/*
 * Shared setup for the Toshiba driver tests. ToshibaTest points the driver at the fake library
 * through an environment variable and gives ports a fresh temporary folder. It also clears the
 * shared fake and hooks the manager's events into vectors and counters that tests inspect. Tests
 * call OpenManager to open the Toshiba radio and set radio_. TearDown closes the manager before
 * checking that the library has no blocks still held.
 */
#pragma once

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/toshiba/toshiba_port.h"
#include "drivers/toshiba/toshiba_radio.h"
#include "framework/bluetooth/manager.h"
#include "framework/common/result_codes.h"
#include "tests/support/pump.h"
#include "tests/toshiba/fake_toshiba.h"

namespace zorBluetooth {

inline constexpr std::uint64_t kLocalAddress = 0x001BDC0F7A31;
inline constexpr std::uint64_t kHeadset = 0x00025B01A2C3;
inline constexpr std::uint64_t kKeyboard = 0x0017E9400012;

// The real radio with its driver operations open to the tests.
class ProbedToshibaRadio : public CzorToshibaRadio {
public:
    using CzorToshibaRadio::CzorToshibaRadio;
    using CzorToshibaRadio::GetAddress;
    using CzorToshibaRadio::GetCod;
    using CzorToshibaRadio::GetConnectable;
    using CzorToshibaRadio::GetDiscoverable;
    using CzorToshibaRadio::GetHciVersion;
    using CzorToshibaRadio::GetLmpVersion;
    using CzorToshibaRadio::GetManufacturer;
    using CzorToshibaRadio::GetName;
    using CzorToshibaRadio::SetCod;
    using CzorToshibaRadio::SetConnectable;
    using CzorToshibaRadio::SetDiscoverable;
    using CzorToshibaRadio::SetName;
    using CzorToshibaRadio::TurnOff;
    using CzorToshibaRadio::TurnOn;

    // Closes a radio that a test left open before the base part is destroyed.
    ~ProbedToshibaRadio() override {
        if (IsOpened()) Close();
    }
};

// The fake library installed in the driver's folder, and a manager on this thread that opens the
// Toshiba kind only.
class ToshibaTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseLibraryIn(TOSHIBA_FAKE_DIR);
        // mkdtemp overwrites the X's in place, so the template must be a writable array; the
        // result is a unique, empty folder.
        char folder[] = "/tmp/vondrel-tosbt-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        portFolder_ = folder;
        setenv(CzorToshibaPort::kFolderVariable, folder, 1);
        // The fake is one instance shared by the whole program, so anything an earlier test told
        // it is cleared here.
        fake_.Reset();
        manager_.OnDeviceFound.Hook(this, &ToshibaTest::DeviceFound);
        manager_.OnDiscoveringCompleted.Hook(this, &ToshibaTest::DiscoveringCompleted);
        manager_.OnStatusChanged.Hook(this, &ToshibaTest::StatusChanged);
        manager_.OnPinRequest.Hook(this, &ToshibaTest::PinRequest);
        manager_.OnAuthenticationCompleted.Hook(this, &ToshibaTest::AuthenticationCompleted);
    }

    void TearDown() override {
        // The manager is closed first, so the driver has given back its library blocks before they
        // are counted.
        manager_.Close();
        // Whatever the library handed out was given back.
        EXPECT_EQ(fake_.LiveBlocks(), 0);
        fake_.Reset();
        unsetenv(CzorToshibaPort::kFolderVariable);
        // rmdir removes the folder only if it is empty.
        rmdir(portFolder_.c_str());
    }

    static void UseLibraryIn(const char* folder) { setenv(CzorToshibaRadio::kLibraryFolderVariable, folder, 1); }

    void OpenManager() {
        // The manager is asked to open the Toshiba kind only, so exactly one radio is expected.
        ASSERT_EQ(manager_.Open({ApiToshiba}, true), ZOR_ERR_SUCCESS);
        ASSERT_EQ(manager_.Count(), 1);
        radio_ = manager_.Radio(0);
    }

    void DeviceFound(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address) { found_.push_back(address); }
    void DiscoveringCompleted(CzorBluetoothManager*, CzorBluetoothRadio*, std::int32_t result) {
        completions_.push_back(result);
    }
    void StatusChanged(CzorBluetoothManager*, CzorBluetoothRadio*) { ++statusChanges_; }
    void PinRequest(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address, std::string& pin) {
        pinRequests_.push_back(address);
        // Answers with pin_, which stays empty unless a test sets it before the request.
        pin = pin_;
    }
    void AuthenticationCompleted(CzorBluetoothManager*, CzorBluetoothRadio*, std::uint64_t address,
                                 std::int32_t result) {
        authentications_.emplace_back(address, result);
    }

    // Bound at construction to the single Full instance, which loads the fake library from its own
    // folder regardless of the environment variable.
    FakeToshiba& fake_ = FakeToshiba::Full();
    std::string portFolder_;
    CzorBluetoothManager manager_;
    CzorBluetoothRadio* radio_ = nullptr;

    std::vector<std::uint64_t> found_;
    std::vector<std::int32_t> completions_;
    int statusChanges_ = 0;
    std::string pin_;
    std::vector<std::uint64_t> pinRequests_;
    std::vector<std::pair<std::uint64_t, std::int32_t>> authentications_;
};

}  // namespace zorBluetooth
