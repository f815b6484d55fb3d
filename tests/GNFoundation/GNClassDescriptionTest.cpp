/*
 * Tests run-time class descriptions: how they are registered, looked up by name, and used to
 * create objects and reach their instance variables. Three classes supply the data: an abstract
 * shape, a concrete square derived from it, and a class that asks for itself while it registers.
 * Each GN_DEFINE_CLASS body fills a declaration, and the tests read the result back through
 * classDescription() or by name. Descriptions are reached through static methods and free
 * functions, and no test removes what it registers or adds, so a new test must not assume an
 * untouched registry.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCondition.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A small hierarchy declared through the one declaration mechanism.
class DescribedShape : public GNObject {
    GN_DECLARE_CLASS(DescribedShape)
public:
    // Being pure virtual, this makes the class abstract, so it registers without a factory;
    // AbstractClassesHaveNoFactory depends on that.
    virtual double area() = 0;

protected:
    // Lets go of the owned name before handing on to the superclass. _owner is left alone because
    // no reference was ever taken for it.
    void releaseObjects() override
    {
        _name.reset();
        GNObject::releaseObjects();
    }

public:
    // The GNRef type is what makes the typed accessor retain a value stored here; the raw pointer
    // below gets the same '@' type code but is stored without a retain.
    GNRef<GNString> _name;
    GNObject* _owner = nullptr;  // a back pointer: not retained
    int _sides = 0;
};

class DescribedSquare : public DescribedShape {
    GN_DECLARE_CLASS(DescribedSquare)
public:
    double area() override { return _edge * _edge; }

    double _edge = 0;
    bool _filled = false;
};

// A class whose body asks for its own description, and makes an object of
// itself, while it registers: it gets the description being built instead of
// recursing or finding none.
class SelfAskingClass : public GNObject {
    GN_DECLARE_CLASS(SelfAskingClass)
public:
    // These are static because the registration body has no test object to report to: it writes
    // them, and the test compares them afterwards.
    static GNClassDescription* seenDuringRegistration;
    static GNClassDescription* seenByAnObject;
    static bool membershipDuringRegistration;
};
GNClassDescription* SelfAskingClass::seenDuringRegistration = nullptr;
GNClassDescription* SelfAskingClass::seenByAnObject = nullptr;
bool SelfAskingClass::membershipDuringRegistration = false;

GN_DEFINE_CLASS(DescribedShape, GNObject)
{
    // Variables are declared with their leading underscore but looked up without it: "_name"
    // answers to the key "name". No type code or size is passed, since both follow from the type
    // of the member pointer.
    declaration.instanceVariable("_name", &DescribedShape::_name)
        .instanceVariable("_owner", &DescribedShape::_owner)
        .instanceVariable("_sides", &DescribedShape::_sides)
        .actionName("DescribedShapeRotate");
}

GN_DEFINE_CLASS(DescribedSquare, DescribedShape)
{
    // Only the members this class adds are listed. The inherited ones are still found through the
    // square's description, as the accessor test does with "name", "owner" and "sides".
    declaration.instanceVariable("_edge", &DescribedSquare::_edge)
        .instanceVariable("_filled", &DescribedSquare::_filled)
        .actionName("DescribedSquareFill")
        .version(3);
}

GN_DEFINE_CLASS(SelfAskingClass, GNObject)
{
    declaration.actionName("SelfAskingAction");
    // The outer classDescription() call has not returned yet, so this nested call has to answer
    // the unfinished description rather than start a second registration.
    SelfAskingClass::seenDuringRegistration = SelfAskingClass::classDescription();
    GNOwned<SelfAskingClass> early = SelfAskingClass::allocAndInit();
    SelfAskingClass::seenByAnObject = early->getClassDescription();
    // This can be true only if the link to the superclass already works while the body is still
    // running.
    SelfAskingClass::membershipDuringRegistration = early->isKindOfClassWithName("GNObject");
}

namespace {
using GNClassDescriptionTest = PoolTest;

// Callers do not release the result. It starts with a retain count of 1, which the accessor test
// counts from.
GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}
} // namespace

TEST_F(GNClassDescriptionTest, ClassesAreCreatedByNameThroughTheirFactory)
{
    GNClassDescription* square = DescribedSquare::classDescription();
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(getClassDescriptionWithName("DescribedSquare"), square);
    EXPECT_STREQ(square->getClassname()->getCString(), "DescribedSquare");
    EXPECT_STREQ(square->getSuperClassname()->getCString(), "DescribedShape");
    EXPECT_EQ(square->getVersion(), 3);
    EXPECT_EQ(square->getInstanceSize(), static_cast<int32_t>(sizeof(DescribedSquare)));

    // Creation by name returns a usable object with a count of 1 that belongs to the caller, hence
    // the release below.
    GNObject* made = createObjectWithClassName("DescribedSquare");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getClassDescription(), square);
    EXPECT_EQ(made->getRetainCount(), 1);
    EXPECT_TRUE(made->isKindOfClassWithName("DescribedShape"));
    made->release();

    // The bare factory leaves init() to its caller, so it is called here before the object is let
    // go.
    GNObject* fromFactory = square->createNewObject();
    EXPECT_NE(dynamic_cast<DescribedSquare*>(fromFactory), nullptr);
    fromFactory->init();
    fromFactory->release();
}

TEST_F(GNClassDescriptionTest, SuperclassesAreFoundWithoutBeingUsedFirst)
{
    // Registering the subclass registers its superclass chain first.
    GNClassDescription* square = DescribedSquare::classDescription();
    GNClassDescription* shape = square->getSuperclassDescription();
    ASSERT_NE(shape, nullptr);
    EXPECT_STREQ(shape->getClassname()->getCString(), "DescribedShape");
    EXPECT_EQ(shape->getSuperclassDescription(), GNObject::classDescription());
    // GNObject is the root, so the chain ends in null; code that walks upwards has to stop there.
    EXPECT_EQ(GNObject::classDescription()->getSuperclassDescription(), nullptr);
    EXPECT_TRUE(square->isSubclassOfClassWithName(str("GNObject")));
    // The test for a subclass is strict: a class does not count as a subclass of itself.
    EXPECT_FALSE(square->isSubclassOfClassWithName(str("DescribedSquare")));
}

TEST_F(GNClassDescriptionTest, AbstractClassesHaveNoFactory)
{
    // The call ends the process, so it runs as a death test, which compares the exit code and what
    // was written to stderr. The echo is installed inside the statement so that it is in force in
    // the process that dies.
    EXPECT_EXIT(
        {
            installFatalErrorEcho();
            DescribedShape::classDescription()->createNewObject();
        },
        ::testing::ExitedWithCode(1), "Cannot create new object of class DescribedShape\\. No function available\\.");
}

TEST_F(GNClassDescriptionTest, UnknownNamesLogAndAnswerNull)
{
    // Asked for before the capture starts, so that the log holds only what the two failing lookups
    // write.
    GNObject::classDescription();
    LogCapture log;
    EXPECT_EQ(getClassDescriptionWithName("GNNoSuchClass"), nullptr);
    EXPECT_EQ(createObjectWithClassName("GNNoSuchClass"), nullptr);
    // Two messages, one per call: creating by name reports an unknown class with the same text as
    // a plain lookup.
    EXPECT_EQ(log.count("Class with name GNNoSuchClass not registered."), 2);
}

TEST_F(GNClassDescriptionTest, ARegistrationUnderAnExistingNameReplacesIt)
{
    // The name is only a string here; no C++ class called ReplacedClass is needed, and the factory
    // makes plain GNObjects.
    GNClassDescription* first = registerClassDescription("ReplacedClass", &GNFactoryOf<GNObject>, "GNObject");
    GNClassDescription* second = registerClassDescription("ReplacedClass", &GNFactoryOf<GNObject>, "GNObject");
    EXPECT_NE(first, second);
    EXPECT_EQ(getClassDescriptionWithName("ReplacedClass"), second);
}

TEST_F(GNClassDescriptionTest, AskingDuringOwnRegistrationAnswersTheDescriptionBeingBuilt)
{
    GNClassDescription* description = SelfAskingClass::classDescription();
    ASSERT_NE(description, nullptr);
    // All three requests, from the body, from an object made in the body and from outside, must
    // yield one pointer; a second description would split the identity of the class.
    EXPECT_EQ(SelfAskingClass::seenDuringRegistration, description);
    EXPECT_EQ(SelfAskingClass::seenByAnObject, description);
    EXPECT_TRUE(SelfAskingClass::membershipDuringRegistration);
    EXPECT_EQ(SelfAskingClass::classDescription(), description);
}

TEST_F(GNClassDescriptionTest, InstanceVariablesAreReachedThroughTypedAccessors)
{
    // The expected name is derived from the key by putting an underscore in front: "edge" must
    // report "_edge".
    struct Case {
        const char* key;
        char typeCode;
        int32_t size;
    };
    const Case cases[] = {
        { "name", '@', static_cast<int32_t>(sizeof(GNRef<GNString>)) },
        { "owner", '@', static_cast<int32_t>(sizeof(GNObject*)) },
        { "sides", 'i', 4 },
        { "edge", 'd', 8 },
        { "filled", 'b', 1 },
    };
    GNClassDescription* square = DescribedSquare::classDescription();
    EXPECT_TRUE(square->hasInstanceVariables());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        GNInstanceVariable* variable = square->getInstanceVariableForKey(str(c.key));
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->getTypeCode(), c.typeCode);
        EXPECT_EQ(variable->getSize(), c.size);
        EXPECT_EQ(std::string(variable->getName()), std::string("_") + c.key);
    }
    // area is a method and was never declared as a variable, so the answer is null.
    EXPECT_EQ(square->getInstanceVariableForKey(str("area")), nullptr);
    EXPECT_FALSE(GNObject::classDescription()->hasInstanceVariables());

    // detach() passes the reference to the raw pointer, so the object must be released by hand
    // below. Writing 3 through the address of "edge" makes area() return 3 * 3 = 9, which shows
    // that the address is that of the real member.
    DescribedSquare* object = DescribedSquare::allocAndInit().detach();
    *static_cast<double*>(square->getInstanceVariableForKey(str("edge"))->getAddressInObject(object)) = 3;
    EXPECT_EQ(object->area(), 9);

    // An owning member retains what it is given; a back pointer does not.
    GNString* name = str("Square");
    GNObject* owner = GNObject::createObject();
    EXPECT_TRUE(square->getInstanceVariableForKey(str("name"))->setObjectInObject(object, name));
    EXPECT_TRUE(square->getInstanceVariableForKey(str("owner"))->setObjectInObject(object, owner));
    EXPECT_EQ(name->getRetainCount(), 2);
    EXPECT_EQ(owner->getRetainCount(), 1);
    EXPECT_EQ(square->getInstanceVariableForKey(str("name"))->getObjectInObject(object), name);
    // A value of the wrong class is refused and changes nothing.
    EXPECT_FALSE(square->getInstanceVariableForKey(str("name"))->setObjectInObject(object, owner));
    EXPECT_EQ(object->_name.get(), name);
    // "sides" is an int, so it refuses any object, even one that "name" accepts.
    EXPECT_FALSE(square->getInstanceVariableForKey(str("sides"))->setObjectInObject(object, name));
    // Releasing the object gives back its reference to the name, whose count goes from 2 to 1.
    object->release();
    EXPECT_EQ(name->getRetainCount(), 1);
}

TEST_F(GNClassDescriptionTest, ActionNamesCombineSuperclassFirst)
{
    GNList* names = DescribedSquare::classDescription()->getAllActionNames();
    ASSERT_EQ(names->getCount(), 2);
    EXPECT_STREQ(static_cast<GNString*>(names->getObjectAtIndex(0))->getCString(), "DescribedShapeRotate");
    EXPECT_STREQ(static_cast<GNString*>(names->getObjectAtIndex(1))->getCString(), "DescribedSquareFill");

    GNClassDescription* square = DescribedSquare::classDescription();
    EXPECT_FALSE(square->isUnhandledActionName(str("GNZoomIn")));
    // The name is recorded on this description alone, so the superclass does not see it. It is not
    // taken out again, and the check before it needs the name to be absent.
    square->addUnhandledActionName(str("GNZoomIn"));
    EXPECT_TRUE(square->isUnhandledActionName(str("GNZoomIn")));
    EXPECT_FALSE(DescribedShape::classDescription()->isUnhandledActionName(str("GNZoomIn")));
}

TEST_F(GNClassDescriptionTest, DisplayNamesSpellKeysOut)
{
    // The first letter becomes a capital, and a space goes in where a capital follows a small
    // letter. In "fileURLName" that happens only between "e" and "U"; "L" and "N" are both
    // capitals, which gives "File URLName".
    struct Case {
        const char* key;
        const char* displayName;
    };
    const Case cases[] = {
        { "pitchOffset", "Pitch Offset" },
        { "midiChannel", "Midi Channel" },
        { "MIDIChannel", "MIDIChannel" },  // runs of capitals stay together
        { "a", "A" },
        { "", "" },
        { "fileURLName", "File URLName" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_STREQ(GNClassDescription::getDisplayNameForKey(str(c.key))->getCString(), c.displayName);
    }
}

TEST_F(GNClassDescriptionTest, EveryRegisteredClassIsCreatedThroughItsFactory)
{
    // Calling each function registers its class, so the loop below does not depend on which
    // classes other tests have used.
    GNClassDescription* (*const foundationClasses[])() = {
        &GNObject::classDescription,
        &GNString::classDescription,
        &GNList::classDescription,
        &GNDictionary::classDescription,
        &GNException::classDescription,
        &GNAutoreleasePool::classDescription,
        &GNThread::classDescription,
        &GNLock::classDescription,
        &GNCondition::classDescription,
        &GNClassDescription::classDescription,
        &DescribedSquare::classDescription,
    };
    for (auto registerClass : foundationClasses)
        ASSERT_NE(registerClass(), nullptr);
    GNList* descriptions = getRegisteredClassDescriptions();
    ASSERT_NE(descriptions, nullptr);
    int created = 0;
    for (int32_t i = 0; i < descriptions->getCount(); ++i) {
        auto* description = static_cast<GNClassDescription*>(descriptions->getObjectAtIndex(i));
        SCOPED_TRACE(description->getClassname()->getCString());
        // The abstract class must be skipped before createNewObject(), which would end the program
        // for it.
        if (description->getInstanceSize() == 0 || description == DescribedShape::classDescription())
            continue;  // registered by hand, or abstract
        GNObject* object = description->createNewObject();
        if (!object)
            continue;
        object->init();
        EXPECT_EQ(object->getClassDescription(), description);
        // A retain and release pair has to leave the count at 1, so that the last release is the
        // one that ends the object.
        object->retain();
        object->release();
        EXPECT_EQ(object->getRetainCount(), 1);
        object->release();
        ++created;
    }
    // A lower bound, since the registry may also hold classes that are not in the list above.
    EXPECT_GE(created, 10);
}
