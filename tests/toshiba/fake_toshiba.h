/*
 * Gives tests a handle on the fake Toshiba library's control entry points, plus a helper that
 * builds fake devices. FakeToshiba loads the same library file the driver loads and looks up each
 * control by name into a function pointer. Each method wraps one pointer and turns test values
 * (bool, 64-bit address, std::string) into the fake's raw form. Full and Partial each keep one
 * instance alive for the whole test program, so the library and everything recorded in it carry
 * over from test to test until Reset. Calls turns the fake's log of library calls into lines for
 * assertions.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/toshiba/toshiba_radio.h"
#include "platform/dynamic_library.h"
#include "tests/support/deadline.h"
#include "tests/toshiba/fake/fake_tosbt_control.h"

namespace zorBluetooth {

// A device for the fake, its address in the framework's form.
inline FakeTosBtDevice FakeDevice(std::uint64_t address, const char* name) {
    // Address bytes are stored most significant first: the loop puts the low byte in Address[5]
    // and shifts right, so 0x0017E9400012 becomes 00 17 E9 40 00 12.
    FakeTosBtDevice device{};
    for (int i = 5; i >= 0; --i, address >>= 8)
        device.Address[i] = static_cast<std::uint8_t>(address);
    // snprintf cuts a name that is too long for the field and always ends it with a terminator.
    std::snprintf(device.Name, sizeof device.Name, "%s", name);
    // Defaults are name known, in range, and a fixed class and signal strength; tests change
    // fields on the returned copy to vary a device.
    device.NameKnown = 1;
    device.InRange = 1;
    device.Cod = 0x240404;
    device.Rssi = -52;
    return device;
}

// The fake library's controls, from the same file the driver loads: loading it again gives the
// same copy, and holding it keeps that copy, and what it was told, alive between radios.
class FakeToshiba {
public:
    explicit FakeToshiba(const char* folder) {
        // This is EXPECT rather than ASSERT, so a failed load is reported while the symbol lookups
        // below still run and each reports its own missing name.
        EXPECT_TRUE(library_.Load(CzorToshibaRadio::kLibrary, folder)) << folder;
        Resolve(reset_, "fake_tosbt_reset");
        Resolve(calls_, "fake_tosbt_calls");
        Resolve(fail_, "fake_tosbt_fail");
        Resolve(addDevice_, "fake_tosbt_add_device");
        Resolve(power_, "fake_tosbt_power");
        Resolve(holdDiscovery_, "fake_tosbt_hold_discovery");
        Resolve(liveBlocks_, "fake_tosbt_live_blocks");
        Resolve(portConnect_, "fake_tosbt_port_connect");
        Resolve(portHangUp_, "fake_tosbt_port_hang_up");
        Resolve(portWrite_, "fake_tosbt_port_write");
        Resolve(portRead_, "fake_tosbt_port_read");
        Resolve(takePort_, "fake_tosbt_take_port");
        Resolve(holdConnects_, "fake_tosbt_hold_connects");
        Resolve(wiiPress_, "fake_tosbt_wii_press");
        Resolve(wiiGone_, "fake_tosbt_wii_gone");
    }

    static FakeToshiba& Full() {
        // As a function-local static it is built on first use and kept until the program ends,
        // which keeps the library loaded between tests.
        static FakeToshiba fake(TOSHIBA_FAKE_DIR);
        return fake;
    }
    static FakeToshiba& Partial() {
        static FakeToshiba fake(TOSHIBA_FAKE_PARTIAL_DIR);
        return fake;
    }

    void Reset() { reset_(); }
    void Fail(const char* call, std::int32_t status) { fail_(call, status); }
    void AddDevice(const FakeTosBtDevice& device) { addDevice_(&device); }
    void Power(bool on) { power_(on ? 1 : 0); }
    void HoldDiscovery(bool hold) { holdDiscovery_(hold ? 1 : 0); }
    std::int32_t LiveBlocks() { return liveBlocks_(); }
    bool PortConnect(std::uint32_t number, std::uint64_t address) {
        // Only the byte-order conversion from FakeDevice is wanted here; the name and other fields
        // go unused.
        const FakeTosBtDevice device = FakeDevice(address, "");
        return portConnect_(number, device.Address) != 0;
    }
    void PortHangUp(std::uint32_t number) { portHangUp_(number); }
    bool PortWrite(std::uint32_t number, const std::string& text) {
        // Returns true only when the fake reports every byte written; a short or negative count
        // gives false.
        return portWrite_(number, reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<std::uint32_t>(text.size())) == static_cast<std::int32_t>(text.size());
    }
    // What the port's user wrote, until `count` bytes came or the deadline passed.
    std::string PortRead(std::uint32_t number, std::size_t count) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kDeadline;
        // The loop stops on whichever comes first. One read can go past count, so the result may
        // be longer than asked, and it is shorter if the deadline passed.
        while (text.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::uint8_t buffer[256];
            const std::int32_t n = portRead_(number, buffer, sizeof buffer, 100);
            // A zero or negative return adds nothing, and the loop simply tries again.
            if (n > 0) text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        }
        return text;
    }
    void TakePort(std::uint32_t number) { takePort_(number); }
    void HoldConnects(bool hold) { holdConnects_(hold ? 1 : 0); }
    void WiiPress(std::uint64_t address, std::uint16_t buttons) { wiiPress_(FakeDevice(address, "").Address, buttons); }
    void WiiGone(std::uint64_t address) { wiiGone_(FakeDevice(address, "").Address); }

    std::vector<std::string> Calls() {
        // The first call, with no buffer, yields the log's length; the extra char leaves room for
        // the terminator that the second call writes.
        std::string text(calls_(nullptr, 0) + 1, '\0');
        calls_(text.data(), text.size());
        std::vector<std::string> lines;
        // The stream is built from c_str, so it ends at the first terminator. getline then gives
        // one entry per newline-separated line, with no empty entry after a final newline.
        std::istringstream stream(text.c_str());
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }
    // The calls whose line starts with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& call : Calls())
            if (call.starts_with(prefix)) found.push_back(call);
        return found;
    }

private:
    template <typename Function>
    void Resolve(Function& function, const char* name) {
        // Looks up the exported name and casts the address to the pointer type of the field.
        function = reinterpret_cast<Function>(library_.Symbol(name));
        // ASSERT returns only from Resolve, so a missing name fails the test while the constructor
        // goes on with the rest; that field stays null.
        ASSERT_NE(function, nullptr) << name;
    }

    platform::DynamicLibrary library_;
    FakeTosBtReset reset_ = nullptr;
    FakeTosBtCalls calls_ = nullptr;
    FakeTosBtFail fail_ = nullptr;
    FakeTosBtAddDevice addDevice_ = nullptr;
    FakeTosBtPower power_ = nullptr;
    FakeTosBtHoldDiscovery holdDiscovery_ = nullptr;
    FakeTosBtLiveBlocks liveBlocks_ = nullptr;
    FakeTosBtPortConnect portConnect_ = nullptr;
    FakeTosBtPortHangUp portHangUp_ = nullptr;
    FakeTosBtPortWrite portWrite_ = nullptr;
    FakeTosBtPortRead portRead_ = nullptr;
    FakeTosBtTakePort takePort_ = nullptr;
    FakeTosBtHoldConnects holdConnects_ = nullptr;
    FakeTosBtWiiPress wiiPress_ = nullptr;
    FakeTosBtWiiGone wiiGone_ = nullptr;
};

}  // namespace zorBluetooth
