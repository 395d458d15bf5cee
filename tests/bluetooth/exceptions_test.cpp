/*
 * Checks that a GATT client error thrown with a common message code can be caught as each of its
 * bases, from the Bluetooth client error up to std::exception, and keeps its message text each
 * time.
 */
#include <gtest/gtest.h>

#include <exception>
#include <type_traits>

#include "framework/bluetooth/bluetooth_exceptions.h"
#include "framework/common/exceptions.h"

namespace {

TEST(Exceptions, GattClientErrorIsCaughtAsEachOfItsBases) {
    // The null pointer only carries the type to catch as; it is never dereferenced.
    const auto expectCaughtAs = [](auto* tag) {
        using Base = std::remove_pointer_t<decltype(tag)>;
        try {
            throw zorBluetooth::zorEGattClient(zorCommon::kPropertyOnConnectedClient);
        } catch (const Base& e) {
            EXPECT_STREQ(e.what(), "You can not change this property on connected client.");
        }
    };
    expectCaughtAs(static_cast<zorBluetooth::zorEBluetoothClient*>(nullptr));
    expectCaughtAs(static_cast<zorBluetooth::zorEBluetooth*>(nullptr));
    expectCaughtAs(static_cast<zorCommon::zorException*>(nullptr));
    expectCaughtAs(static_cast<std::exception*>(nullptr));
}

}  // namespace
