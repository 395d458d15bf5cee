/*
 * Checks that an invalid-argument exception keeps its own copy of the message, so overwriting the
 * source string with x characters leaves what() unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/common/exceptions.h"

namespace {

TEST(Exceptions, KeepTheirOwnCopyOfTheText) {
    std::string text = zorCommon::kRadioParameterNil;
    const zorCommon::zorEInvalidArgument error(text);
    text.assign(text.size(), 'x');
    EXPECT_STREQ(error.what(), "The Radio parameter can not be nil.");
}

}  // namespace
