/*
 * Exercises lists and dictionaries through two indirect routes: method invocations that find a
 * method from its name and signature, and key-value access by single keys or dotted paths. Reads
 * through a path are compared with direct lookups on the same objects, and writes are checked on
 * the inner dictionary they should reach. Refused operations are covered too, by a false return or
 * a logged message.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>

// Collections take part in calls by name and in key-value coding.

namespace {

using GNCollectionKeyValueTest = PoolTest;

// Makes the strings used here as keys and as plain values alike.
GNString* key(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

TEST_F(GNCollectionKeyValueTest, ListsAnswerTheirCountAndElementsByName)
{
    GNList* list = GNList::createWithObjects(key("a"), key("b"), key("c"));

    // With a non-void result, the first value passed fills the result's slot, here 0. The answer
    // starts at -1, so a 3 can only come from the call.
    GNMethodInvocation* count = GNMethodInvocation::createWithTargetSelectorAndSignature(list, "getCount", "i", 0);
    int32_t answer = -1;
    ASSERT_TRUE(count->invoke(&answer));
    EXPECT_EQ(answer, 3);

    // The null fills the result slot and 2 is the index. invoke() gets no buffer this time, so the
    // result is read from argument 0.
    GNMethodInvocation* element = GNMethodInvocation::createWithTargetSelectorAndSignature(list, "getObjectAtIndex",
        "@i", nullptr, 2);
    ASSERT_TRUE(element->invoke());
    EXPECT_EQ(element->getArguments()->getObjectAtIndex(0), list->getObjectAtIndex(2));

    // Callable by name, but not advertised.
    EXPECT_FALSE(list->respondsToSelector("getCount"));
    EXPECT_FALSE(list->respondsToSelector("getObjectAtIndex"));
    // An unknown name shows up only when invoked, as a false return.
    GNMethodInvocation* unknown = GNMethodInvocation::createWithTargetSelectorAndSignature(list, "sortAll", "v");
    EXPECT_FALSE(unknown->invoke());
}

TEST_F(GNCollectionKeyValueTest, DictionariesReadAndWriteTheirEntriesByKey)
{
    GNDictionary* inner = GNDictionary::createWithObjectsAndKeys(key("C major"), key("name"));
    GNDictionary* outer = GNDictionary::createWithObjectsAndKeys(inner, key("scale"));

    EXPECT_EQ(outer->getValueForKey(key("scale")), inner);
    EXPECT_STREQ(textOf(static_cast<GNString*>(outer->getValueForKeyPath(key("scale.name")))).c_str(), "C major");
    EXPECT_EQ(outer->getValueForKey(key("missing")), nullptr);

    // The path's last part is written on the object the earlier part leads to, so inner itself
    // changes.
    outer->setValueForKeyPath(key("A minor"), key("scale.name"));
    EXPECT_STREQ(textOf(static_cast<GNString*>(inner->getObjectForKey(key("name")))).c_str(), "A minor");
    outer->setValueForKey(GNNumber::createWithInt(120), key("tempo"));
    EXPECT_EQ(outer->getCount(), 2);
    EXPECT_EQ(static_cast<GNNumber*>(outer->getObjectForKey(key("tempo")))->getIntValue(), 120);

    LogCapture log;
    // A null neither replaces nor removes the entry; it is logged and the old tempo stays.
    outer->setValueForKey(nullptr, key("tempo"));
    EXPECT_TRUE(log.contains("Attempt to insert 0 as an object into a dictionary"));
    EXPECT_NE(outer->getObjectForKey(key("tempo")), nullptr);
}

TEST_F(GNCollectionKeyValueTest, KeyPathsThroughListsOfDictionariesCollectDistinctValues)
{
    GNList* tracks = GNList::createWithObjects(GNDictionary::createWithObjectsAndKeys(key("Bass"), key("name")),
        GNDictionary::createWithObjectsAndKeys(key("Lead"), key("name")),
        GNDictionary::createWithObjectsAndKeys(key("Bass"), key("name")));
    GNDictionary* song = GNDictionary::createWithObjectsAndKeys(tracks, key("tracks"));

    // The list passes "name" on to each dictionary: Bass, Lead, Bass becomes Bass, Lead, in order
    // of first appearance.
    auto* names = static_cast<GNList*>(song->getValueForKeyPath(key("tracks.name")));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->getCount(), 2);
    EXPECT_EQ(textOf(static_cast<GNString*>(names->getObjectAtIndex(0))), "Bass");
    EXPECT_EQ(textOf(static_cast<GNString*>(names->getObjectAtIndex(1))), "Lead");
    // No track has a "count" entry; the list answers with its own size, 3, duplicates included.
    auto* count = static_cast<GNNumber*>(song->getValueForKeyPath(key("tracks.count")));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->getIntValue(), 3);
}
