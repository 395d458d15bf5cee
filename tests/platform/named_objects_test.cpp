/*
 * Tests named mutexes and events: a name maps to one shared object while any reference to it
 * lives, exists reports whether a create found the name taken, and a name never crosses kinds.
 */
#include <gtest/gtest.h>

#include "platform/named_objects.h"

namespace {

TEST(NamedObjects, OneNameIsOneObjectWhileItLives) {
    bool exists = true;
    auto first = platform::CreateNamedMutex("NamedObjects.mutex", exists);
    EXPECT_FALSE(exists);
    auto second = platform::CreateNamedMutex("NamedObjects.mutex", exists);
    EXPECT_TRUE(exists);
    EXPECT_EQ(first, second);

    auto event = platform::CreateNamedEvent("NamedObjects.event", true, exists);
    EXPECT_FALSE(exists);
    EXPECT_EQ(platform::OpenNamedEvent("NamedObjects.event"), event);
    // Creating an existing event returns it as it is: it stays manual-reset though false is passed
    // now.
    EXPECT_EQ(platform::CreateNamedEvent("NamedObjects.event", false, exists), event);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(event->IsManualReset());

    // Dropping every reference frees the name, so the open fails and a new mutex under it reports
    // it did not exist.
    first.reset();
    second.reset();
    event.reset();
    EXPECT_EQ(platform::OpenNamedEvent("NamedObjects.event"), nullptr);
    EXPECT_NE(platform::CreateNamedMutex("NamedObjects.mutex", exists), nullptr);
    EXPECT_FALSE(exists);
}

TEST(NamedObjects, ANameOfTheOtherKindFails) {
    bool exists = true;
    auto mutex = platform::CreateNamedMutex("NamedObjects.taken", exists);
    // A name held by a mutex refuses an event and leaves exists false.
    EXPECT_EQ(platform::CreateNamedEvent("NamedObjects.taken", false, exists), nullptr);
    EXPECT_FALSE(exists);
    EXPECT_EQ(platform::OpenNamedEvent("NamedObjects.taken"), nullptr);
    EXPECT_EQ(platform::OpenNamedEvent("NamedObjects.missing"), nullptr);
}

TEST(NamedObjects, EmptyNamesMakeDistinctObjects) {
    bool exists = true;
    // Empty names are never shared: each create makes a new object, and opening finds nothing.
    auto a = platform::CreateNamedEvent("", false, exists);
    EXPECT_FALSE(exists);
    auto b = platform::CreateNamedEvent("", false, exists);
    EXPECT_FALSE(exists);
    EXPECT_NE(a, b);
    EXPECT_EQ(platform::OpenNamedEvent(""), nullptr);
}

}  // namespace
