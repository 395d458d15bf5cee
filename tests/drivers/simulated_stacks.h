#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/drivers/dongle_stack.h"
#include "tests/drivers/system_stack.h"

namespace zorBluetooth {

// Every driver, each on its simulator: what a typed test runs on.
using SimulatedStacks = ::testing::Types<DongleStack, SystemStack>;

struct StackNames {
    template <typename Stack>
    static std::string GetName(int) {
        return Stack::kName;
    }
};

}  // namespace zorBluetooth
