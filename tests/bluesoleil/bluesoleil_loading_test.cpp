#include <string>

#include <gtest/gtest.h>

#include "framework/bluetooth/manager.h"
#include "framework/common/result_codes.h"
#include "tests/bluesoleil/fake_sdk.h"
#include "tests/bluesoleil/probed_bluesoleil_radio.h"

// The libraries stay loaded for the rest of a process, so each of these runs in a process of its
// own (as CTest runs them).
namespace zorBluetooth {
namespace {

struct AbsentCase {
    const char* name;
    const char* folder;
};

class BlueSoleilAbsentTest : public ::testing::TestWithParam<AbsentCase> {};

// Nothing changes for a user without the stack: no radio, no error.
TEST_P(BlueSoleilAbsentTest, TheManagerOffersNoRadio) {
    setenv(kFolderVariable, GetParam().folder, 1);
    CzorBluetoothManager manager;
    EXPECT_EQ(manager.Open({ApiBlueSoleil}, true), ZOR_ERR_SUCCESS);
    EXPECT_EQ(manager.Count(), 0);
    manager.Close();

    CzorBluetoothManager beside;
    ProbedBlueSoleilRadio radio(&beside);
    EXPECT_EQ(radio.Open(), ZOR_ERR_API_NOT_FOUND);
    unsetenv(kFolderVariable);
}

INSTANTIATE_TEST_SUITE_P(Folders, BlueSoleilAbsentTest,
                         ::testing::Values(AbsentCase{"NoLibrary", FAKE_SDK_EMPTY_FOLDER},
                                           AbsentCase{"NoSecondLibrary", FAKE_SDK_ALONE_FOLDER}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlueSoleilLoadingTest, TheManagerOffersTheRadioOfAnInstalledStack) {
    FakeSdk sdk(FAKE_SDK_FOLDER);
    ASSERT_TRUE(sdk.Loaded());
    CzorBluetoothManager manager;
    ASSERT_EQ(manager.Open({ApiBlueSoleil}, true), ZOR_ERR_SUCCESS);
    ASSERT_EQ(manager.Count(), 1);
    CzorBluetoothRadio* radio = manager.Radio(0);
    std::string name;
    radio->GetApiName(name);
    EXPECT_EQ(name, "BlueSoleil");
    EXPECT_EQ(radio->GetApiKind(), ApiBlueSoleil);
    EXPECT_TRUE(radio->IsAvailable());
    manager.Close();
}

// An entry point the library lacks answers as the SDK's result 6 would.
TEST(BlueSoleilLoadingTest, MissingEntryPointsAnswerNotLoaded) {
    FakeSdk sdk(FAKE_SDK_PARTIAL_FOLDER);
    ASSERT_TRUE(sdk.Loaded());
    CzorBluetoothManager beside;
    ProbedBlueSoleilRadio radio(&beside);
    ASSERT_EQ(radio.Open(), ZOR_ERR_SUCCESS);

    std::string name = "left over";
    EXPECT_EQ(radio.GetName(name), ZOR_ERR_API_NOT_LOADED);
    EXPECT_EQ(name, "");
    EXPECT_EQ(radio.SetCod(0x5A020C), ZOR_ERR_API_NOT_LOADED);
    // The ones present still work.
    std::uint32_t cod = 0;
    EXPECT_EQ(radio.GetCod(cod), ZOR_ERR_SUCCESS);
    EXPECT_EQ(cod, 0x1C010Cu);
    // Btsdk_IsBluetoothReady is one of the missing: never ready.
    EXPECT_FALSE(radio.IsAvailable());
}

}  // namespace
}  // namespace zorBluetooth
