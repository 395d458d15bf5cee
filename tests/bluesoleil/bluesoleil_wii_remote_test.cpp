/*
 * Checks that button reports from a Wii Remote, reached through a BlueSoleil radio, reach the
 * decoder in the framework's HID connection. SetUp points the connection's seam variable at a file
 * in a temporary directory, has the radio create the connection and hooks its connect and button
 * events into two vectors. The test then starts a simulator on that same path, connects, pumps
 * until a connect result is recorded, presses A through the simulator and pumps until a recorded
 * report has A set.
 */
#include <stdlib.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "framework/bluetooth/wii_remote_hid_client_connection.h"
#include "tests/app/temp_dir.h"
#include "tests/bluesoleil/bluesoleil_fixture.h"
#include "tools/wii-sim/commands.h"
#include "tools/wii-sim/simulator.h"

namespace zorBluetooth {
namespace {

// The same address, in hex, names the seam file in path_.
constexpr std::uint64_t kWii = 0x001F32A0B1C2;

// A controller behind the HID seam, reached through a BlueSoleil radio: the framework's HID
// connection, with nothing of the driver's own.
class BlueSoleilWiiRemoteTest : public BlueSoleilManagerTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BlueSoleilManagerTest::SetUp());
        ::setenv(CzorWiiRemoteHidClientConnection::kSeamVariable, path_.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(Open());
        std::unique_ptr<zorCommunication::CzorCustomConnection> made;
        ASSERT_EQ(radio_->CreateConnection(ConnWiiRemote, made), ZOR_ERR_SUCCESS);
        // CreateConnection hands back the base type; if the radio built some other kind of
        // connection, the cast yields null and the next assertion stops the test.
        remote_.reset(dynamic_cast<CzorWiiRemoteHidClientConnection*>(made.release()));
        ASSERT_NE(remote_, nullptr);
        remote_->OnConnect.Hook(this, &BlueSoleilWiiRemoteTest::Connected);
        remote_->OnButtonsChanged.Hook(this, &BlueSoleilWiiRemoteTest::Buttons);
    }
    void TearDown() override {
        // The connection is destroyed before the base fixture's teardown runs, and the seam
        // variable is cleared only after both.
        remote_.reset();
        BlueSoleilManagerTest::TearDown();
        ::unsetenv(CzorWiiRemoteHidClientConnection::kSeamVariable);
    }

    void Connected(zorCommunication::CzorClientConnection*, std::int32_t result) { connects_.push_back(result); }
    void Buttons(CzorWiiRemoteClientConnection*, const zorWiiButtons& buttons) { buttons_.push_back(buttons); }

    TempDir dir_;
    const std::string path_ = (dir_ / "001F32A0B1C2").string();
    std::unique_ptr<CzorWiiRemoteHidClientConnection> remote_;
    std::vector<std::int32_t> connects_;
    std::vector<zorWiiButtons> buttons_;
};

TEST_F(BlueSoleilWiiRemoteTest, ItsReportsReachTheDecoder) {
    wiisim::Simulator controller(path_, 0);
    ASSERT_EQ(remote_->ConnectTo(kWii, 10000), ZOR_ERR_SUCCESS);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !connects_.empty(); }));
    ASSERT_EQ(connects_.front(), ZOR_ERR_SUCCESS);

    wiisim::Apply(controller, "press a");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !buttons_.empty() && buttons_.back().A; }));
}

}  // namespace
}  // namespace zorBluetooth
