#include <stdlib.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/radio_types.h"
#include "framework/common/result_codes.h"
#include "tests/drivers/dongle_stack.h"
#include "tests/drivers/system_stack.h"

namespace zorBluetooth {
namespace {

// Every driver of the program with a stack to find: the simulated dongle, the simulated system
// stack and both vendor stacks' stand-in libraries.
TEST(ManagerOrder, ListsDonglesThenTheSystemStackThenBlueSoleilThenToshiba) {
    SystemStack system;  // before the dongle: it clears the dongle's variable
    system.Start();
    DongleStack dongle;
    ::setenv("VONDREL_BLUESOLEIL_LIBRARY_DIR", VONDREL_FAKE_BLUESOLEIL_DIR, 1);
    ::setenv("VONDREL_TOSHIBA_LIBRARY_DIR", VONDREL_FAKE_TOSHIBA_DIR, 1);

    std::vector<std::int32_t> kinds;
    {
        CzorBluetoothManager manager;
        ASSERT_EQ(manager.Open(false), ZOR_ERR_SUCCESS);
        EXPECT_NE(dongle.RadioOf(manager), nullptr);
        for (std::int32_t i = 0; i < manager.Count(); ++i) {
            const std::int32_t kind = manager.Radio(i)->GetApiKind();
            // A dongle plugged into this machine is listed beside the simulated one.
            if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
        }
        manager.Close();
    }
    ::unsetenv("VONDREL_BLUESOLEIL_LIBRARY_DIR");
    ::unsetenv("VONDREL_TOSHIBA_LIBRARY_DIR");
    EXPECT_EQ(kinds, (std::vector<std::int32_t>{ApiBled112, ApiSystemStack, ApiBlueSoleil, ApiToshiba}));
}

}  // namespace
}  // namespace zorBluetooth
