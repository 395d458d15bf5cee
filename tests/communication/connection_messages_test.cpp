/*
 * Tests for the connection message classes. A data message refuses null or zero-length input with
 * the framework's exact texts, copies the caller's bytes and reports the connection category with
 * id 1. An accept message built without data carries a null pointer, zero length and a zero
 * result.
 */
#include "framework/communication/connection_messages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/common/exceptions.h"
#include "framework/common/message_categories.h"
#include "framework/common/sync_factory.h"

namespace {

using namespace zorCommunication;

// The nil check wins over the size check: {nullptr, 0} gets the nil text, not the size text.
TEST(ConnectionMessages, DataMessageRefusesMissingOrEmptyDataWithTheFrameworkTexts) {
    const std::uint8_t byte = 7;
    struct Case {
        const std::uint8_t* data;
        std::uint32_t length;
        const char* text;
    };
    for (const Case& c :
         {Case{nullptr, 4, "The Data parameter can not be nil."},
          Case{nullptr, 0, "The Data parameter can not be nil."}, Case{&byte, 0, "The Size parameter can not be 0."}}) {
        try {
            new CzorConnectionDataMessage(c.data, c.length);
            ADD_FAILURE() << "no exception for length " << c.length;
        } catch (const zorCommon::zorEInvalidArgument& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(ConnectionMessages, DataMessageKeepsItsOwnCopy) {
    std::uint8_t bytes[] = {1, 2, 3};
    auto* message = new CzorConnectionDataMessage(bytes, sizeof bytes);
    // The caller's buffer is changed after construction; Data()[0] still reading 1 and a different
    // address show the message copied it.
    bytes[0] = 9;
    EXPECT_EQ(message->Category(), zorCommon::kConnectionCategory);
    EXPECT_EQ(message->Id(), 1);
    ASSERT_EQ(message->Length(), 3u);
    EXPECT_EQ(message->Data()[0], 1);
    EXPECT_NE(message->Data(), bytes);
    message->Release();
}

TEST(ConnectionMessages, AcceptMessageWithoutDataCarriesNone) {
    std::shared_ptr<zorSync::CzorManualResetEvent> done = zorSync::CreateManualResetEvent();
    // Length 5 with null data still gives Length() 0.
    auto* message = new CzorClientConnectionAcceptMessage(done, nullptr, 5);
    EXPECT_EQ(message->Id(), 4);
    EXPECT_EQ(message->Data(), nullptr);
    EXPECT_EQ(message->Length(), 0u);
    EXPECT_EQ(message->Result(), 0);
    message->Release();
}

}  // namespace
