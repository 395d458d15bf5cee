/*
 * Tests the system-stack radio driver against a simulated stack, using the SystemStackTest
 * fixture's manager_, radio_, sim_ and statusChanges_ counter. Most tests change the simulator
 * (power, rfkill block, adapter removal, service restart) and then pump events with
 * testsupport::PumpUntil until the driver's view matches, because the driver learns of these
 * changes through signals rather than at the call. The properties tests close the manager and open
 * a ProbedSystemRadio of their own on it, so that getters and setters can be called directly. The
 * no-adapter fixture does its own setup so that the adapter is gone before the manager opens.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "drivers/system/system_result_codes.h"
#include "tests/system/probed_system_radio.h"
#include "tests/system/system_stack_fixture.h"

namespace zorBluetooth {
namespace {

class SystemRadioTest : public SystemStackTest {};

// The name and API kind identify the system-stack driver, and the manager's LE radio is the same
// object as radio_, compared by pointer.
TEST_F(SystemRadioTest, GetLeRadioFindsTheAdapter) {
    std::string name;
    radio_->GetApiName(name);
    EXPECT_EQ(name, "Microsoft");
    EXPECT_EQ(radio_->GetApiKind(), ApiSystemStack);
    CzorBluetoothRadio* le = nullptr;
    ASSERT_EQ(manager_.GetLeRadio(le), ZOR_ERR_SUCCESS);
    EXPECT_EQ(le, radio_);
}

// The radio's own properties, read and set through a radio of our own beside a closed manager.
class SystemRadioPropertiesTest : public SystemStackTest {
protected:
    // The base setup must finish without a fatal failure first. radio_ is cleared because the
    // manager that held it is now closed, and the probe must open on that same manager before any
    // test runs.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SystemStackTest::SetUp());
        manager_.Close();
        radio_ = nullptr;
        probe_ = std::make_unique<ProbedSystemRadio>(&manager_);
        ASSERT_EQ(probe_->Open(), ZOR_ERR_SUCCESS);
    }
    // The probe is released first, before the base teardown runs.
    void TearDown() override {
        probe_.reset();
        SystemStackTest::TearDown();
    }

    std::unique_ptr<ProbedSystemRadio> probe_;
};

// All of these values come from the simulated adapter. GetStatus2 reading true here is the state
// that the switching tests below watch fall to false.
TEST_F(SystemRadioPropertiesTest, ReadsTheAdapter) {
    std::uint64_t address = 0;
    EXPECT_EQ(probe_->GetAddress(address), ZOR_ERR_SUCCESS);
    EXPECT_EQ(address, kSimAdapter);
    std::string name;
    EXPECT_EQ(probe_->GetName(name), ZOR_ERR_SUCCESS);
    EXPECT_EQ(name, "vondrel-sim");
    std::uint32_t cod = 0;
    EXPECT_EQ(probe_->GetCod(cod), ZOR_ERR_SUCCESS);
    EXPECT_EQ(cod, 0x7C010Cu);
    EXPECT_TRUE(probe_->IsAvailable());
    EXPECT_TRUE(probe_->IsLeCapable());
    EXPECT_TRUE(probe_->GetStatus2());
    bool connectable = false;
    EXPECT_EQ(probe_->GetConnectable(connectable), ZOR_ERR_SUCCESS);
    EXPECT_TRUE(connectable);
}

// For connectable, only true is accepted and false is unsupported. Creating a serial port is
// unsupported outright.
TEST_F(SystemRadioPropertiesTest, WhatTheStackCannotDoIsNotSupported) {
    EXPECT_EQ(probe_->SetCod(0x5A020C), ZOR_ERR_NOT_SUPPORTED);
    EXPECT_EQ(probe_->SetConnectable(false), ZOR_ERR_NOT_SUPPORTED);
    EXPECT_EQ(probe_->SetConnectable(true), ZOR_ERR_SUCCESS);
    std::uint16_t port = 0;
    EXPECT_EQ(probe_->CreateSerialPort(kR37, zorCommon::zorGuid{}, port), ZOR_ERR_NOT_SUPPORTED);
}

TEST_F(SystemRadioPropertiesTest, SetsNameAndDiscoverable) {
    ASSERT_EQ(probe_->SetName("desk"), ZOR_ERR_SUCCESS);
    ASSERT_EQ(probe_->SetDiscoverable(true), ZOR_ERR_SUCCESS);
    // The copy follows the stack's change signals.
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        std::string name;
        bool discoverable = false;
        probe_->GetName(name);
        probe_->GetDiscoverable(discoverable);
        // Both values must hold in the same check, since the two change signals may arrive
        // separately.
        return name == "desk" && discoverable;
    }));
}

// TurnOff and TurnOn succeed at the call, but the status only flips once the simulator's change
// has been pumped.
TEST_F(SystemRadioPropertiesTest, SwitchesThroughPoweredAndNamesRfkill) {
    ASSERT_EQ(probe_->TurnOff(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !probe_->GetStatus2(); }));
    ASSERT_EQ(probe_->TurnOn(), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return probe_->GetStatus2(); }));
    sim_->SetBlocked(true);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !probe_->GetStatus2(); }));
    // Once the adapter is blocked, TurnOn fails with RADIO_SWITCH_FAILED instead of powering it.
    EXPECT_EQ(probe_->TurnOn(), ZOR_ERR_RADIO_SWITCH_FAILED);
}

TEST_F(SystemRadioTest, PowerChangesAreStatusChanges) {
    // The manager reported the radio once as it was added.
    const int before = statusChanges_;
    // Each power flip counts as exactly one status change.
    sim_->SetPowered(false);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ == before + 1; }));
    // The radio stays available while unpowered, because the adapter is still present.
    EXPECT_TRUE(radio_->IsAvailable());
    sim_->SetPowered(true);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ == before + 2; }));
}

// Removing the adapter makes the same radio_ object unavailable without replacing it: the manager
// has no LE radio to give, and Discover reports RADIO_NOT_AVAILABLE. Adding the adapter back
// restores both.
TEST_F(SystemRadioTest, AdapterLeavesAndComesBack) {
    sim_->RemoveAdapter();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !radio_->IsAvailable(); }));
    CzorBluetoothRadio* le = nullptr;
    EXPECT_NE(manager_.GetLeRadio(le), ZOR_ERR_SUCCESS);
    EXPECT_EQ(radio_->Discover(2, true), ZOR_ERR_RADIO_NOT_AVAILABLE);
    sim_->AddAdapter();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return radio_->IsAvailable(); }));
    EXPECT_EQ(manager_.GetLeRadio(le), ZOR_ERR_SUCCESS);
}

// A restart takes the radio away and brings it back, so at least two status changes are counted;
// >= allows for more. Discovering a device afterwards shows that the radio works again, not only
// that it is flagged available.
TEST_F(SystemRadioTest, ServiceRestartMakesTheRadioGoAndComeBack) {
    const int before = statusChanges_;
    sim_->Restart();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ >= before + 2 && radio_->IsAvailable(); }));
    ASSERT_NO_FATAL_FAILURE(DiscoverDevice(kR37));
}

// Without an adapter at the start the radio opens unavailable, and one plugged in later is used.
class SystemRadioWithoutAdapterTest : public SystemStackTest {
protected:
    // The stack starts and loses its adapter before the manager opens, and the status hook is
    // attached before Open so that every change is counted. Open must still succeed and yield
    // exactly one radio.
    void SetUp() override {
        stack_.Start(options_);
        sim_->RemoveAdapter();
        manager_.OnStatusChanged.Hook(this, &SystemRadioWithoutAdapterTest::StatusChanged);
        ASSERT_EQ(manager_.Open({ApiSystemStack}, true), ZOR_ERR_SUCCESS);
        ASSERT_EQ(manager_.Count(), 1);
        radio_ = manager_.Radio(0);
    }
};

TEST_F(SystemRadioWithoutAdapterTest, OpensUnavailableAndTakesAnAdapterThatArrives) {
    EXPECT_TRUE(radio_->IsOpened());
    EXPECT_FALSE(radio_->IsAvailable());
    const int before = statusChanges_;
    sim_->AddAdapter();
    // Greater-than is enough here, because the exact count is checked after the scan.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return statusChanges_ > before; }));
    EXPECT_TRUE(radio_->IsAvailable());
    // Starting a scan is a call to the stack and back, so whatever the stack said about its new
    // adapter before has been turned into messages by then: reported as one change, not two.
    ASSERT_EQ(radio_->Discover(2, true), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpPending());
    EXPECT_EQ(statusChanges_, before + 1);
}

}  // namespace
}  // namespace zorBluetooth
