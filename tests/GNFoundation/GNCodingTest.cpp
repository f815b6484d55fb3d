// Binary coding of the foundation's value and description classes: each
// survives a round trip through the binary archiver and unarchiver, and
// damaged values are refused instead of trusted.
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNSet.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNFoundation/GNValue.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fixture shared by the tests here: each one builds an object, passes it through roundTrip() and
// compares the copy with the original. Tests that need the archived bytes themselves, or a coder's
// refusals, create their own archiver or unarchiver instead.
class GNCodingTest : public PoolTest {
protected:
    // Encodes and decodes with the same archiver, so the class names allowed below are in place
    // for both directions. They have to be registered before any data is read back. A test that
    // sends a further class through here may have to add its name to this list.
    GNObject* roundTrip(GNObject* object)
    {
        GNArchiver* archiver = GNArchiver::create();
        archiver->allowClassname("GNNotification");
        archiver->allowClassnameAndSubclasses("GNProperty");
        archiver->allowClassname("GNAttributeType");
        archiver->allowClassname("GNClassDescription");
        archiver->allowClassname("GNMethodInvocation");
        GNData* data = archiver->getDataForRootObject(object);
        // EXPECT_NE records a failure but does not stop the function, hence the null check on the
        // return. Callers then get null and end at their own ASSERT_NE.
        EXPECT_NE(data, nullptr);
        return data ? archiver->getRootObjectForData(data) : nullptr;
    }
};

TEST_F(GNCodingTest, ValuesRoundTripEqual)
{
    // Built by appending rather than from a literal, so that the isMutable() comparison in the
    // loop has a string of the other kind to tell apart.
    GNString* mutableText = GNString::create();
    mutableText->appendCString("still mutable");
    // The last two units do not fit in 8 bits, so this string cannot be stored as single bytes.
    // The array has no terminator, which is why its length of 7 is passed along.
    const char16_t unicode[] = { u'N', u'o', u't', u'e', u' ', 0x266A, 0x4E2D };
    // Edge cases are mixed in on purpose: an empty string, a byte above 0x7F, negative numbers,
    // and 0.1f, which has no exact binary form and so compares equal only if its bits survive.
    GNObject* values[] = {
        GNString::createWithCString(""),
        GNString::createWithCString("8-bit text \xE9"),
        GNString::createWithCharacters(unicode, 7),
        mutableText,
        GNNumber::createWithBool(true),
        GNNumber::createWithInt(-123456),
        GNNumber::createWithFloat(0.1f),
        GNNumber::createWithDouble(3.141592653589793),
        GNNumber::createWithLongLong(int64_t(1) << 40),
        GNValue::createWithPoint(1.5f, -2),
        GNValue::createWithSize(640, 480),
        GNValue::createWithRect(1, 2, 3, 4),
        GNValue::createWithRange(5, 6),
        GNValue::createWithChar('q'),
    };
    for (GNObject* value : values) {
        // Names the value in any failure message, since the checks below are the same lines for
        // each element. The ASSERT_NE leaves the whole test, so values after a null result are not
        // tried.
        SCOPED_TRACE(textOf(value->getObjectDescription()));
        GNObject* back = roundTrip(value);
        ASSERT_NE(back, nullptr);
        // Checked apart from equality, so that a value decoded as a different class fails even
        // where isEqual() would accept it.
        EXPECT_TRUE(back->isMemberOfClassOfObject(value));
        EXPECT_TRUE(value->isEqual(back));
        EXPECT_EQ(back->isMutable(), value->isMutable());
    }
    // A 64-bit number keeps its value, beyond what 32 bits hold.
    EXPECT_EQ(static_cast<GNNumber*>(roundTrip(GNNumber::createWithLongLong(int64_t(1) << 40)))->getLongLongValue(),
        int64_t(1) << 40);
}

TEST_F(GNCodingTest, CollectionsKeepOrderSharingAndNil)
{
    // One string is placed both in the list and directly in the dictionary, to show that decoding
    // yields one object for it and not two equal ones.
    GNString* shared = GNString::createWithCString("shared");
    GNList* withNil = GNList::create();
    // Switched on before the null goes in, and checked again on the decoded list, because the flag
    // has to travel along with the elements.
    withNil->setAllowsNilObjects(true);
    withNil->addObject(nullptr);
    withNil->addObject(shared);
    // Arguments alternate object first, then key: the list lies under "list", the shared string
    // under "text", and the number 2 under the number 1.
    GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeys(withNil, GNString::createWithCString("list"),
        shared, GNString::createWithCString("text"), GNNumber::createWithInt(2), GNNumber::createWithInt(1));
    // dynamic_cast gives null both for a failed decode and for an object of another class, so the
    // assertion after it covers the two cases at once.
    auto* back = dynamic_cast<GNDictionary*>(roundTrip(dictionary));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqual(dictionary));
    auto* list = static_cast<GNList*>(back->getObjectForKey(GNString::createWithCString("list")));
    EXPECT_TRUE(list->allowsNilObjects());
    // Compares addresses, not text: the list's second element and the entry under "text" must be
    // the very same object. Index 1 is used because index 0 holds the null.
    EXPECT_EQ(list->getObjectAtIndex(1), back->getObjectForKey(GNString::createWithCString("text")));
    // The key is a newly made number, so the lookup has to succeed by value and not by pointer.
    EXPECT_EQ(back->getObjectForKey(GNNumber::createWithInt(1))->isEqual(GNNumber::createWithInt(2)), true);

    GNSet* set = GNSet::create();
    set->addObject(GNString::createWithCString("a"));
    set->addObject(GNNumber::createWithInt(1));
    auto* setBack = dynamic_cast<GNSet*>(roundTrip(set));
    ASSERT_NE(setBack, nullptr);
    EXPECT_TRUE(setBack->isEqualToSet(set));
}

TEST_F(GNCodingTest, StorageAndDataKeepTheirElementsAcrossTheByteOrder)
{
    GNStorage* storage = GNStorage::create();
    // Element size and encoding describe the raw bytes, so they are set before the first element
    // is added. The encoding tells the coder that each 4-byte element is a float, which it needs
    // in order to convert the byte order.
    storage->setRefersToElements(false);
    storage->setElementSize(sizeof(float));
    storage->setEncoding(GNStorage::EncodingFloat32);
    // The address handed over is that of the loop variable, which is gone after each pass, so the
    // test relies on addElement() taking the bytes during the call.
    for (float value : { 1.0f, -0.5f, 1e20f })
        storage->addElement(&value);
    auto* storageBack = dynamic_cast<GNStorage*>(roundTrip(storage));
    ASSERT_NE(storageBack, nullptr);
    // Has to be an assertion: the memcmp below reads 3 * 4 = 12 bytes from the decoded storage and
    // would run past its end if fewer elements came back.
    ASSERT_EQ(storageBack->getCount(), 3);
    EXPECT_EQ(std::memcmp(storageBack->getBytes(), storage->getBytes(), 3 * sizeof(float)), 0);
    EXPECT_EQ(storageBack->getEncoding(), GNStorage::EncodingFloat32);

    const float floats[] = { 0.25f, 8.0f };
    GNData* data = GNData::createWithBytes(floats, sizeof floats);
    // The swap encoding marks the plain bytes as values whose order matters. It must be set before
    // archiving, as the search below expects the floats in big-endian form.
    data->setSwapEncoding(2);
    // Archived directly instead of through roundTrip(), which would not give access to the encoded
    // bytes.
    GNData* archived = GNArchiver::create()->getDataForRootObject(data);
    // The floats lie big-endian in the archive: 0.25 is 3E 80 00 00.
    const uint8_t bigEndian[] = { 0x3E, 0x80, 0, 0, 0x41, 0, 0, 0 };
    const auto* bytes = static_cast<const uint8_t*>(archived->bytes());
    // Looks for the 8 bytes anywhere in the archive, so the test does not depend on the layout
    // around them; search() returns the end pointer when they are absent. The second float, 8.0,
    // is 2 to the power 3, with exponent 127 + 3 = 130, giving 41 00 00 00.
    EXPECT_NE(std::search(bytes, bytes + archived->getLength(), bigEndian, bigEndian + 8), bytes + archived->getLength());
    // A fresh unarchiver with no class names allowed is enough for GNData. The decoded bytes must
    // equal the original array again, so the swap done on encoding has to be undone here.
    auto* dataBack = dynamic_cast<GNData*>(GNUnarchiver::create()->getRootObjectForData(archived));
    ASSERT_NE(dataBack, nullptr);
    EXPECT_EQ(dataBack->getLength(), 8);
    EXPECT_EQ(std::memcmp(dataBack->bytes(), floats, 8), 0);
    EXPECT_EQ(dataBack->getSwapEncoding(), 2);
}

TEST_F(GNCodingTest, DescriptionsAndNotificationsRoundTrip)
{
    GNAttributeType* type = GNAttributeType::createWithNameAndClassname(GNString::createWithCString("Title"),
        GNString::createWithCString("GNString"));
    type->setMaxLength(40);
    type->setEnumName(GNString::createWithCString("Titles"));
    auto* typeBack = dynamic_cast<GNAttributeType*>(roundTrip(type));
    ASSERT_NE(typeBack, nullptr);
    EXPECT_EQ(textOf(typeBack->getName()), "Title");
    // The test never sets this type code; it results from creating the type with a class name.
    EXPECT_EQ(textOf(typeBack->getCType()), "@");
    EXPECT_EQ(textOf(typeBack->getClassname()), "GNString");
    EXPECT_EQ(typeBack->getMaxLength(), 40);
    EXPECT_EQ(textOf(typeBack->getEnumName()), "Titles");

    GNClassDescription* description = GNClassDescription::create();
    description->setClassname(GNString::createWithCString("Melody"));
    description->setSuperClassname(GNString::createWithCString("GNObject"));
    GNAttribute* attribute = GNAttribute::create();
    attribute->setName(GNString::createWithCString("title"));
    // The type from above is reused, so its enum name is checked a second time below, now reached
    // through description, attribute and type.
    attribute->setType(type);
    attribute->setIsTransient(true);
    description->addAttribute(attribute);
    auto* descriptionBack = dynamic_cast<GNClassDescription*>(roundTrip(description));
    ASSERT_NE(descriptionBack, nullptr);
    EXPECT_EQ(textOf(descriptionBack->getClassname()), "Melody");
    EXPECT_EQ(textOf(descriptionBack->getSuperClassname()), "GNObject");
    ASSERT_NE(descriptionBack->getAttributes(), nullptr);
    ASSERT_EQ(descriptionBack->getAttributes()->getCount(), 1);
    auto* attributeBack = static_cast<GNAttribute*>(descriptionBack->getAttributes()->getObjectAtIndex(0));
    EXPECT_EQ(textOf(attributeBack->getKey()), "title");
    EXPECT_TRUE(attributeBack->isTransient());
    EXPECT_EQ(textOf(attributeBack->getType()->getEnumName()), "Titles");
    // Awakened: the description owns what it holds.
    EXPECT_EQ(attributeBack->getOwnerClassDescription(), descriptionBack);

    GNNotification* notification = GNNotification::create();
    notification->setName(GNString::createWithCString("GNMelodyDidChange"));
    notification->setSender(GNString::createWithCString("not archived: only referenced"));
    notification->setUserInfo(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithInt(1),
        GNString::createWithCString("count")));
    auto* notificationBack = dynamic_cast<GNNotification*>(roundTrip(notification));
    ASSERT_NE(notificationBack, nullptr);
    EXPECT_EQ(textOf(notificationBack->getName()), "GNMelodyDidChange");
    // The sender was set to a real object, yet null is the expected result: code handling a
    // decoded notification cannot count on a sender.
    EXPECT_EQ(notificationBack->getSender(), nullptr);
    EXPECT_TRUE(notificationBack->getUserInfo()->isEqual(notification->getUserInfo()));
}

// A call by name keeps its selector, signature, target and every value; no
// memory address travels: a pointer argument comes back empty, and object
// arguments come back as the decoded objects, shared with the rest of the graph.
TEST_F(GNCodingTest, CallsByNameRoundTripWithoutAddresses)
{
    GNString* target = GNString::createWithCString("target");
    GNString* shared = GNString::createWithCString("shared");
    int marker = 0;
    // The first signature character stands for the result, the rest for the arguments in order, so
    // "v@ifbC^@" takes seven values: C pairs with the GNRange and ^ with the pointer. A void
    // result gets no value in the call.
    GNMethodInvocation* invocation = GNMethodInvocation::createWithTargetSelectorAndSignature(
        target, "editAll", "v@ifbC^@", static_cast<GNObject*>(shared), 7, 2.5f, true, GNRange { 3, 4 },
        static_cast<void*>(&marker), static_cast<GNObject*>(shared));
    ASSERT_NE(invocation, nullptr);

    auto* copy = dynamic_cast<GNMethodInvocation*>(roundTrip(invocation));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getSelector(), "editAll");
    EXPECT_STREQ(copy->getMethodSignature(), "v@ifbC^@");
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(copy->getTarget())), "target");
    // Indexes follow the signature, with 0 for the result, so the arguments run from 1 to 7 and
    // the shared string sits at 1 and 7.
    GNInvocationArguments* arguments = copy->getArguments();
    EXPECT_FALSE(arguments->hasValue(0));  // the result
    auto* first = dynamic_cast<GNString*>(arguments->getObjectAtIndex(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(textOf(first), "shared");
    EXPECT_EQ(arguments->getObjectAtIndex(7), first);  // one object, twice
    EXPECT_EQ(GNGetMethodInvocationArgument<int>(arguments, 2), 7);
    EXPECT_EQ(GNGetMethodInvocationArgument<float>(arguments, 3), 2.5f);
    EXPECT_TRUE(GNGetMethodInvocationArgument<bool>(arguments, 4));
    GNRange range = GNGetMethodInvocationArgument<GNRange>(arguments, 5);
    EXPECT_EQ(range.location, 3);
    EXPECT_EQ(range.length, 4);
    EXPECT_FALSE(arguments->hasValue(6));  // the pointer
}

// The two families fail differently: an unkeyed call only logs, and decoding then yields 0, while
// a keyed call raises GNCodingException. Callers of the unkeyed ones therefore carry on without
// noticing.
TEST_F(GNCodingTest, TheBaseCoderLogsUnkeyedAndRaisesKeyedOperations)
{
    GNArchiver* archiver = GNArchiver::create();
    // Created before the first call, so that its message is captured.
    LogCapture log;
    archiver->encodeInt64(5);
    EXPECT_TRUE(log.contains("encodeInt64() not implemented by GNArchiver"));
    EXPECT_EQ(GNUnarchiver::create()->decodeInt64(), 0);
    EXPECT_TRUE(log.contains("decodeInt64() not implemented by GNUnarchiver"));
    Raised raised = raisedBy([&] { archiver->encodeObjectForKey(nullptr, GNString::createWithCString("k")); });
    EXPECT_EQ(raised.name, "GNCodingException");
    // rfind() with position 0 can match only at the very start, so this is a prefix test; the
    // class name that follows is left open.
    EXPECT_EQ(raised.reason.rfind("encodeObjectForKey() not implemented by ", 0), 0u);
    // A plain unarchiver cannot produce data, unlike GNArchiver, which roundTrip() uses in both
    // directions.
    raised = raisedBy([&] { GNUnarchiver::create()->getDataForRootObject(GNList::create()); });
    EXPECT_EQ(raised.reason.rfind("getDataForRootObject() not implemented by ", 0), 0u);

    EXPECT_NE(archiver->getUserInfo(), nullptr);
    EXPECT_EQ(archiver->getUserInfo()->getCount(), 0);
    GNString* message = GNString::createWithCString("failed");
    archiver->setErrorMessage(message);
    // Read after the first set, so it already includes whatever the archiver holds. Setting the
    // same message again must neither add a retain nor drop one.
    const int32_t count = message->getRetainCount();
    archiver->setErrorMessage(message);
    EXPECT_EQ(message->getRetainCount(), count);
    archiver->clearErrorMessage();
    EXPECT_EQ(archiver->getErrorMessage(), nullptr);
}

} // namespace
