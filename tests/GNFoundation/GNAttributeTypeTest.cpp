/*
 * Checks GNAttributeType as a plain object with string members and a length limit, as a set of
 * shared types looked up by text, and as data read from archives of three versions. Created types
 * are separate autoreleased objects, whereas the lookups by code and by class name answer one
 * object for equal text, from several threads too. The string members share a table that feeds the
 * common setter and undo checks, and the class description is checked both by its figures and by
 * writing through it.
 */
#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/StringMemberChecks.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using AttributeTypeTest = PoolTest;

using EditedAttributeType = InEditingContext<GNAttributeType>;

GNString* text(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

// Autoreleased, and changeable by whoever holds it.
GNString* mutableText(const char* bytes)
{
    // detach hands over the reference from allocAndInit and autorelease passes it on to the pool,
    // so callers release nothing but need a pool in place.
    GNString* string = GNString::allocAndInit().detach();
    string->setCString(bytes);
    string->autorelease();
    return string;
}

// The string members, each with its plain setter and its undoable form.
constexpr StringMember<GNAttributeType> kStringMembers[] = {
    { "name", &GNAttributeType::getName, &GNAttributeType::setName, &GNAttributeType::_editName, "_editName" },
    { "cType", &GNAttributeType::getCType, &GNAttributeType::setCType, &GNAttributeType::_editCType,
        "_editCType" },
    { "classname", &GNAttributeType::getClassname, &GNAttributeType::setClassname,
        &GNAttributeType::_editClassname, "_editClassname" },
    { "enumName", &GNAttributeType::getEnumName, &GNAttributeType::setEnumName, &GNAttributeType::_editEnumName,
        "_editEnumName" },
};

} // namespace

TEST_F(AttributeTypeTest, FactoriesFillNameCodeAndClassAndLeaveTheRestUnset)
{
    struct Case {
        const char* what;
        GNAttributeType* type;
        const char* name;
        const char* cType;
        const char* classname;
    };
    const Case cases[] = {
        // a scalar type names no class
        { "by code", GNAttributeType::createWithNameAndCType(text("count"), text("i")), "count", "i", "(null)" },
        // an object type gets the object code
        { "by class", GNAttributeType::createWithNameAndClassname(text("label"), text("GNString")), "label", "@",
            "GNString" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(c.type->getName()), c.name);
        EXPECT_EQ(textOf(c.type->getCType()), c.cType);
        EXPECT_EQ(textOf(c.type->getClassname()), c.classname);
        EXPECT_EQ(c.type->getEnumName(), nullptr);
        EXPECT_EQ(c.type->getMaxLength(), -1);
        // autoreleased: the pool holds the only reference
        EXPECT_EQ(c.type->getRetainCount(), 1);
    }
}

TEST_F(AttributeTypeTest, MaxLengthIsUnlimitedUntilSet)
{
    GNAttributeType* type = GNAttributeType::allocAndInit().detach();
    EXPECT_EQ(type->getMaxLength(), -1);
    // Zero and the largest int32_t are stored as given, and -1 goes back to unlimited after a
    // limit has been set.
    for (int32_t length : { 0, 255, -1, 2147483647 }) {
        SCOPED_TRACE(length);
        type->setMaxLength(length);
        EXPECT_EQ(type->getMaxLength(), length);
    }
    type->release();
}

TEST_F(AttributeTypeTest, SharedTypeOfACodeIsOneObjectNamedAfterTheCode)
{
    const char kCodes[] = { 'i', 'f', 'd', 'b', 'c', '@' };
    // Keeps the types found so far, so that the six codes are compared pair by pair and two codes
    // sharing one type would show.
    std::vector<GNAttributeType*> seen;
    for (char code : kCodes) {
        const char codeText[2] = { code, '\0' };
        SCOPED_TRACE(codeText);
        GNAttributeType* type = GNAttributeType::getTypeForTypeCharacter(code);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(GNAttributeType::getTypeForTypeCharacter(code), type);
        // a string object of its own, even a mutable one, finds the same type
        EXPECT_EQ(GNAttributeType::getTypeForCTypeString(mutableText(codeText)), type);
        EXPECT_EQ(textOf(type->getName()), codeText);
        EXPECT_EQ(textOf(type->getCType()), codeText);
        // Holds for '@' as well: the shared type of the object code says nothing about which class
        // the object has.
        EXPECT_EQ(type->getClassname(), nullptr);
        EXPECT_EQ(type->getMaxLength(), -1);
        for (GNAttributeType* other : seen)
            EXPECT_NE(other, type);
        seen.push_back(type);
    }
}

TEST_F(AttributeTypeTest, SharedTypeOfAClassIsOneObjectOfTheObjectCode)
{
    const char* kClassnames[] = { "GNString", "GNList", "GNDictionary" };
    std::vector<GNAttributeType*> seen;
    for (const char* classname : kClassnames) {
        SCOPED_TRACE(classname);
        GNAttributeType* type = GNAttributeType::getTypeForClassName(text(classname));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(GNAttributeType::getTypeForClassName(mutableText(classname)), type);
        EXPECT_EQ(textOf(type->getName()), classname);
        EXPECT_EQ(textOf(type->getCType()), "@");
        EXPECT_EQ(textOf(type->getClassname()), classname);
        // These types have the same code, '@', so the class name alone has to tell them apart.
        for (GNAttributeType* other : seen)
            EXPECT_NE(other, type);
        seen.push_back(type);
    }
}

TEST_F(AttributeTypeTest, CodesAndClassNamesAreKeptApart)
{
    // The same text as a code and as a class name names two different types.
    GNAttributeType* byCode = GNAttributeType::getTypeForCTypeString(text("Shape"));
    GNAttributeType* byClass = GNAttributeType::getTypeForClassName(text("Shape"));
    // A single table keyed by bare text would answer the type made by the first lookup to the
    // second one too, and that type has no class name.
    EXPECT_NE(byCode, byClass);
    EXPECT_EQ(byCode->getClassname(), nullptr);
    EXPECT_EQ(textOf(byClass->getClassname()), "Shape");
    EXPECT_NE(GNAttributeType::getTypeForTypeCharacter('@'), GNAttributeType::getTypeForClassName(text("@")));
}

TEST_F(AttributeTypeTest, SharedTypesIgnoreLaterChangesOfTheAskingString)
{
    struct Case {
        const char* what;
        GNAttributeType* (*lookup)(GNString*);
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        { "code", &GNAttributeType::getTypeForCTypeString, "changingCode", "otherCode" },
        { "class", &GNAttributeType::getTypeForClassName, "ChangingClass", "OtherClass" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNString* asking = mutableText(c.before);
        GNAttributeType* type = c.lookup(asking);
        // The asking string now reads otherCode in the first case. Had the type or the table kept
        // that object instead of its text, the type's name would change with it and a lookup of
        // changingCode would miss.
        asking->setCString(c.after);
        EXPECT_EQ(textOf(type->getName()), c.before);
        EXPECT_EQ(c.lookup(text(c.before)), type);
        EXPECT_NE(c.lookup(text(c.after)), type);
    }
}

TEST_F(AttributeTypeTest, NullAsksForNoSharedType)
{
    // Null is an accepted argument for both lookups: they answer null and raise nothing.
    EXPECT_EQ(GNAttributeType::getTypeForCTypeString(nullptr), nullptr);
    EXPECT_EQ(GNAttributeType::getTypeForClassName(nullptr), nullptr);
}

// Runs without the pool fixture, since the point is that a lookup works on a thread that has no
// pool.
TEST(AttributeTypeThreads, ThreadsAskingTogetherShareOneTypeAndNeedNoPool)
{
    constexpr int kThreads = 8;
    struct Lookup {
        const char* what;
        GNAttributeType* (*lookup)(GNString*);
        const char* key;
    };
    // Texts that no other test in this file looks up, so that the threads meet while the type has
    // yet to be made; a type already there would leave nothing to race for.
    const Lookup lookups[] = {
        { "code", &GNAttributeType::getTypeForCTypeString, "racedCode" },
        { "class", &GNAttributeType::getTypeForClassName, "RacedClass" },
    };
    LogCapture log;
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.what);
        std::array<GNAttributeType*, kThreads> answers {};
        // Holds the threads until the eighth arrives, so that the lookups start close together
        // instead of one after another as the threads are launched.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // i is captured by value because the loop changes it; the rest is captured by
            // reference, which holds good because the threads are joined before those variables go
            // away.
            threads.emplace_back([&, i] {
                // Made retained and released by hand: an autoreleased key would need a pool and
                // would itself cause the log line checked at the end.
                GNString* key = GNString::createRetainedWithCString(l.key).detach();
                start.arrive_and_wait();
                // Each thread writes its own element, so no lock is needed, and join makes the
                // writes visible to the checks.
                answers[i] = l.lookup(key);
                key->release();
            });
        }
        // Joined before the first ASSERT: a failing ASSERT returns at once, and destroying a
        // vector of joinable threads ends the process.
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_NE(answers[0], nullptr);
        for (GNAttributeType* answer : answers)
            EXPECT_EQ(answer, answers[0]);
    }
    EXPECT_FALSE(log.contains("No autorelease pool in place"));
}

TEST_F(AttributeTypeTest, PlainSettersRetainTheNewStringAndReleaseTheOld)
{
    for (const auto& m : kStringMembers) {
        SCOPED_TRACE(m.name);
        expectPlainSetterOwnsTheString(GNAttributeType::allocAndInit().detach(), m);
    }
}

TEST_F(AttributeTypeTest, EditsRegisterTheOldValueThenSet)
{
    for (const auto& m : kStringMembers) {
        SCOPED_TRACE(m.name);
        GNEditingContext* context = createEditingContext();
        expectEditRegistersItsUndo<GNAttributeType>(context, EditedAttributeType::allocAndInitInContext(context), m);
    }
}

TEST_F(AttributeTypeTest, DescriptionDeclaresTheMembersAndVersion)
{
    struct Variable {
        const char* key;
        char typeCode;
        int32_t size;
    };
    constexpr Variable kVariables[] = {
        { "name", '@', sizeof(void*) },
        { "cType", '@', sizeof(void*) },
        { "classname", '@', sizeof(void*) },
        { "enumName", '@', sizeof(void*) },
        { "maxLength", 'i', 4 },
    };
    GNClassDescription* description = GNAttributeType::classDescription();
    EXPECT_EQ(textOf(description->getClassname()), "GNAttributeType");
    EXPECT_EQ(textOf(description->getSuperClassname()), "GNObject");
    // The same number as the newest archive layout read in the last test, the one with the maximum
    // length and enumeration name.
    EXPECT_EQ(description->getVersion(), 2);
    for (const Variable& v : kVariables) {
        SCOPED_TRACE(v.key);
        GNInstanceVariable* variable = description->getInstanceVariableForKey(text(v.key));
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->getTypeCode(), v.typeCode);
        EXPECT_EQ(variable->getSize(), v.size);
    }

    // the table reaches the stored members
    GNAttributeType* type = GNAttributeType::allocAndInit().detach();
    GNString* name = text("reached");
    ASSERT_TRUE(description->getInstanceVariableForKey(text("name"))->setObjectInObject(type, name));
    EXPECT_EQ(type->getName(), name);
    // The write goes straight to storage, so reading 12 back through the getter shows that the
    // described offset is the member's own. The int32_t cast fits the declared code i and size 4.
    auto* maxLength = static_cast<int32_t*>(
        description->getInstanceVariableForKey(text("maxLength"))->getAddressInObject(type));
    *maxLength = 12;
    EXPECT_EQ(type->getMaxLength(), 12);
    type->release();
}

// A binary archive holds what the version it was written with knew: the
// name and type code always, the class name from version 1 on, the maximum
// length and enumeration name from version 2 on. What a version did not
// write keeps its constructed value.
TEST_F(AttributeTypeTest, ReadsWhatTheArchivedVersionWrote)
{
    struct Case {
        int32_t version;
        const char* classname;
        int32_t maxLength;
        const char* enumName;
    };
    // Version 1 stops after Title, @ and GNString, so the class name is read while the length
    // stays at -1 and the enumeration name stays null. Version 2 adds 40 and Titles.
    const Case cases[] = {
        { 0, "(null)", -1, "(null)" },
        { 1, "GNString", -1, "(null)" },
        { 2, "GNString", 40, "Titles" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ForgedObject* old = ForgedObject::createAs("GNAttributeType", c.version)->addObject(text("Title"))
                                ->addObject(text("@"));
        if (c.version > 0)
            old->addObject(text("GNString"));
        // Values are forged in the order they are read: length first, then the enumeration name.
        if (c.version > 1)
            old->addInt(40)->addObject(text("Titles"));
        auto* type = dynamic_cast<GNAttributeType*>(unarchivedGraph(archiveForgedGraph(old), { "GNAttributeType" }));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(textOf(type->getName()), "Title");
        EXPECT_EQ(textOf(type->getCType()), "@");
        EXPECT_EQ(textOf(type->getClassname()), c.classname);
        EXPECT_EQ(type->getMaxLength(), c.maxLength);
        EXPECT_EQ(textOf(type->getEnumName()), c.enumName);
    }
}
