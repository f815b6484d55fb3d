/*
 * Checks how a GNAttribute gets, holds, copies, edits and describes its members. The
 * object-holding members go through one table of accessor functions, so a single loop runs the
 * same retain and undo checks on them; the transient flag and the unretained owner have tests of
 * their own. Retain counts are exact: a created object starts with the one reference its pool
 * holds. Edits are seen through an editing context, whose registered invocations are read by index
 * in the order they were added and then invoked to undo and redo.
 */
#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using AttributeTest = PoolTest;

using EditedAttribute = InEditingContext<GNAttribute>;

GNString* text(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

// Answers the shared type of the code, the same object on each call, so the tests can compare
// types by address.
GNAttributeType* intType()
{
    return GNAttributeType::getTypeForTypeCharacter('i');
}

// A member that holds an object: how to read it, how to set it plainly, how
// to edit it with undo, and what kind of object it takes.
struct ObjectMember {
    const char* name;
    GNObject* (*get)(GNAttribute*);
    void (*set)(GNAttribute*, GNObject*);
    void (*edit)(GNAttribute*, GNObject*);  // null: the member has no undoable form
    const char* editSelector;
    // Builds a new object on each call, since the tests set a first and a second one and count
    // references on them separately.
    GNObject* (*make)(const char* seed);
};

GNObject* makeString(const char* seed)
{
    return text(seed);
}

// Creates a type of its own instead of asking for the shared one: the shared type of "i" would be
// a single object for both seeds, and replacing first by second would then change nothing.
GNObject* makeType(const char* seed)
{
    return GNAttributeType::createWithNameAndCType(text(seed), text("i"));
}

GNObject* makeList(const char* seed)
{
    return GNList::createWithObjects(text(seed));
}

// The lambdas capture nothing and so convert to plain function pointers. Their static_casts are
// unchecked, so the make function of a row must build the class that its set and edit cast to;
// makeString in the type row would give undefined behaviour.
const ObjectMember kObjectMembers[] = {
    { "key", [](GNAttribute* a) -> GNObject* { return a->getKey(); },
        [](GNAttribute* a, GNObject* o) { a->setKey(static_cast<GNString*>(o)); },
        [](GNAttribute* a, GNObject* o) { a->_editKey(static_cast<GNString*>(o)); }, "_editKey", &makeString },
    { "name", [](GNAttribute* a) -> GNObject* { return a->getName(); },
        [](GNAttribute* a, GNObject* o) { a->setName(static_cast<GNString*>(o)); },
        [](GNAttribute* a, GNObject* o) { a->_editName(static_cast<GNString*>(o)); }, "_editName", &makeString },
    { "type", [](GNAttribute* a) -> GNObject* { return a->getType(); },
        [](GNAttribute* a, GNObject* o) { a->setType(static_cast<GNAttributeType*>(o)); },
        [](GNAttribute* a, GNObject* o) { a->_editType(static_cast<GNAttributeType*>(o)); }, "_editType",
        &makeType },
    // any object stands in for a formatter here
    { "defaultFormatter", [](GNAttribute* a) { return a->getDefaultFormatter(); },
        [](GNAttribute* a, GNObject* o) { a->setDefaultFormatter(o); },
        [](GNAttribute* a, GNObject* o) { a->_editDefaultFormatter(o); }, "_editDefaultFormatter", &makeString },
    { "potentialValues", [](GNAttribute* a) -> GNObject* { return a->getPotentialValues(); },
        [](GNAttribute* a, GNObject* o) { a->setPotentialValues(static_cast<GNList*>(o)); }, nullptr, nullptr,
        &makeList },
};

} // namespace

TEST_F(AttributeTest, FactoriesSetNameTypeAndFormatter)
{
    // The pool holds one reference and the attribute created with the formatter adds one, which
    // gives the 2 checked at the end; the attribute created without it adds none.
    GNObject* formatter = GNObject::createObject();
    struct Case {
        const char* what;
        GNAttribute* attribute;
        GNObject* formatter;
    };
    const Case cases[] = {
        { "with formatter", GNAttribute::createWithNameTypeAndFormatter(text("gain"), intType(), formatter),
            formatter },
        { "without formatter", GNAttribute::createWithNameAndType(text("gain"), intType()), nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(c.attribute->getName()), "gain");
        // the name is the property's key
        EXPECT_EQ(c.attribute->getName(), c.attribute->getKey());
        EXPECT_EQ(c.attribute->getType(), intType());
        EXPECT_EQ(c.attribute->getDefaultFormatter(), c.formatter);
        EXPECT_FALSE(c.attribute->isTransient());
        EXPECT_EQ(c.attribute->getOwnerClassDescription(), nullptr);
        EXPECT_EQ(c.attribute->getPotentialValues(), nullptr);
        // autoreleased: the pool holds the only reference
        EXPECT_EQ(c.attribute->getRetainCount(), 1);
    }
    // both attributes hold the formatter
    EXPECT_EQ(formatter->getRetainCount(), 2);
}

TEST_F(AttributeTest, CopyCarriesNameTypeFormatterAndTransientFlag)
{
    GNObject* formatter = GNObject::createObject();
    GNAttributeType* labelType = GNAttributeType::getTypeForClassName(text("GNString"));
    struct Case {
        const char* what;
        GNAttribute* original;
        bool transient;
    };
    const Case cases[] = {
        { "stored, no formatter", GNAttribute::createWithNameAndType(text("count"), intType()), false },
        { "transient, formatted",
            GNAttribute::createWithNameTypeAndFormatter(text("label"), labelType, formatter), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.original->setIsTransient(c.transient);
        GNAttribute* copy = GNAttribute::createCopy(c.original);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, c.original);
        // Compared by address: the copy refers to the same name, type and formatter objects as its
        // original rather than to duplicates with equal contents.
        EXPECT_EQ(copy->getName(), c.original->getName());
        EXPECT_EQ(copy->getType(), c.original->getType());
        EXPECT_EQ(copy->getDefaultFormatter(), c.original->getDefaultFormatter());
        EXPECT_EQ(copy->isTransient(), c.transient);
        EXPECT_EQ(copy->getRetainCount(), 1);

        // the copy is independent of its original afterwards
        copy->setName(text("renamed"));
        EXPECT_NE(textOf(c.original->getName()), "renamed");
    }
}

TEST_F(AttributeTest, CopyOfNoAttributeIsAnAssertion)
{
    Raised raised = raisedBy([] { GNAttribute::createCopy(nullptr); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("attribute"), std::string::npos) << raised.reason;
}

TEST_F(AttributeTest, PlainSettersRetainTheNewObjectAndReleaseTheOld)
{
    for (const ObjectMember& m : kObjectMembers) {
        SCOPED_TRACE(m.name);
        GNAttribute* attribute = GNAttribute::allocAndInit().detach();
        GNObject* first = m.make("first");
        GNObject* second = m.make("second");
        // Baselines, because the objects already have a reference before the attribute takes one.
        // From a baseline of 1, first goes to 2 when set, stays at 2 when set again and falls back
        // to 1 when second replaces it.
        const int32_t firstCount = first->getRetainCount();
        const int32_t secondCount = second->getRetainCount();

        m.set(attribute, first);
        EXPECT_EQ(m.get(attribute), first);
        EXPECT_EQ(first->getRetainCount(), firstCount + 1);

        // the same object again changes no count
        m.set(attribute, first);
        EXPECT_EQ(first->getRetainCount(), firstCount + 1);

        m.set(attribute, second);
        EXPECT_EQ(m.get(attribute), second);
        EXPECT_EQ(first->getRetainCount(), firstCount);
        EXPECT_EQ(second->getRetainCount(), secondCount + 1);

        m.set(attribute, nullptr);
        EXPECT_EQ(m.get(attribute), nullptr);
        EXPECT_EQ(second->getRetainCount(), secondCount);

        // releasing the attribute releases what it holds
        m.set(attribute, first);
        // Drops the sole reference and so destroys the attribute, which must give up first on its
        // way out; the pointer is dead from here on.
        attribute->release();
        EXPECT_EQ(first->getRetainCount(), firstCount);
    }
}

TEST_F(AttributeTest, OwnerClassDescriptionIsNotRetained)
{
    GNAttribute* attribute = GNAttribute::createWithNameAndType(text("gain"), intType());
    GNClassDescription* owner = GNAttribute::classDescription();
    const int32_t count = owner->getRetainCount();
    attribute->setOwnerClassDescription(owner);
    EXPECT_EQ(attribute->getOwnerClassDescription(), owner);
    EXPECT_EQ(owner->getRetainCount(), count);
    attribute->setOwnerClassDescription(nullptr);
    EXPECT_EQ(attribute->getOwnerClassDescription(), nullptr);
    // Clearing must not release either. Nothing was retained on setting, so a release here would
    // take away a reference that belongs to someone else.
    EXPECT_EQ(owner->getRetainCount(), count);
}

TEST_F(AttributeTest, EditsRegisterTheOldValueThenSet)
{
    for (const ObjectMember& m : kObjectMembers) {
        if (!m.edit)
            continue;
        SCOPED_TRACE(m.name);
        // A new context per member starts with an empty undo list, so the counts of 1 and 2 below
        // belong to this member alone.
        GNEditingContext* context = createEditingContext();
        auto* attribute = EditedAttribute::allocAndInitInContext(context);
        GNObject* before = m.make("before");
        GNObject* after = m.make("after");
        // Uses the plain setter, which registers nothing; with edit here the list would already
        // hold an entry and the check for 1 would fail.
        m.set(attribute, before);

        m.edit(attribute, after);
        EXPECT_EQ(m.get(attribute), after);
        ASSERT_EQ(undoCount(context), 1);
        GNMethodInvocation* undo = undoAt(context, 0);
        EXPECT_EQ(selectorOf(undo), m.editSelector);
        EXPECT_EQ(signatureOf(undo), "v@");
        EXPECT_EQ(undo->getTarget(), attribute);
        // The value handed to the edit is read at index 1, not 0.
        EXPECT_EQ(undoArgument<GNObject*>(undo, 1), before);

        // undoing runs the registered edit, which registers the redo
        EXPECT_TRUE(undo->invoke());
        EXPECT_EQ(m.get(attribute), before);
        // Invoking the undo directly does not take it off the list. The entry with before stays at
        // index 0, and the edit it runs appends one with after at index 1.
        ASSERT_EQ(undoCount(context), 2);
        EXPECT_EQ(undoArgument<GNObject*>(undoAt(context, 1), 1), after);
        attribute->release();
    }
}

TEST_F(AttributeTest, EditsWithoutAnEditingContextRegisterNothing)
{
    GNAttribute* attribute = GNAttribute::allocAndInit().detach();
    GNString* before = text("before");
    attribute->setName(before);
    // Taken while the attribute holds the name. From 2, the pool's reference and the attribute's,
    // the edit must bring it to 1; an invocation that kept the old name as its argument would
    // leave it at 2.
    const int32_t count = before->getRetainCount();
    attribute->_editName(text("after"));
    EXPECT_EQ(textOf(attribute->getName()), "after");
    // no invocation was built to hold the old name
    EXPECT_EQ(before->getRetainCount(), count - 1);
    attribute->release();
}

TEST_F(AttributeTest, TransientEditRegistersTheOldFlag)
{
    GNEditingContext* context = createEditingContext();
    auto* attribute = EditedAttribute::allocAndInitInContext(context);
    // From the initial false this gives a change, a repeat and a change back. The repeat must
    // register an undo as well, so the edit may not skip a value equal to the current one.
    for (bool value : { true, true, false }) {
        SCOPED_TRACE(value);
        const bool before = attribute->isTransient();
        // Each round appends three entries, for the edit, its undo and its redo, so the rounds
        // start at 0, 3 and 6.
        const int32_t registered = undoCount(context);
        attribute->_editIsTransient(value);
        EXPECT_EQ(attribute->isTransient(), value);
        ASSERT_EQ(undoCount(context), registered + 1);
        GNMethodInvocation* undo = undoAt(context, registered);
        EXPECT_EQ(selectorOf(undo), "_editIsTransient");
        // The flag is passed under the code c, although the class description declares the
        // variable under b.
        EXPECT_EQ(signatureOf(undo), "vc");
        EXPECT_EQ(undoArgument<bool>(undo, 1), before);
        // undo and redo through the registered calls
        EXPECT_TRUE(undo->invoke());
        EXPECT_EQ(attribute->isTransient(), before);
        EXPECT_TRUE(undoAt(context, registered + 1)->invoke());
        EXPECT_EQ(attribute->isTransient(), value);
    }
    attribute->release();
}

TEST_F(AttributeTest, DescriptionsDeclareTheMembersUpTheChain)
{
    struct Variable {
        const char* key;
        char typeCode;
        int32_t size;
    };
    // The key, code and size must agree with how the member is stored. With eight-byte pointers
    // the owner takes 8 + 8 = 16 bytes, where a retained object member takes 8.
    constexpr Variable kVariables[] = {
        // GNProperty's, found through the attribute's description
        { "key", '@', sizeof(void*) },
        { "isTransient", 'b', 1 },
        { "ownerClassDescription", '@', sizeof(void*) + sizeof(uint64_t) },  // address and serial
        { "potentialValues", '@', sizeof(void*) },
        // GNAttribute's own
        { "type", '@', sizeof(void*) },
        { "defaultFormatter", '@', sizeof(void*) },
    };
    GNClassDescription* description = GNAttribute::classDescription();
    EXPECT_EQ(textOf(description->getClassname()), "GNAttribute");
    EXPECT_EQ(textOf(description->getSuperClassname()), "GNProperty");
    EXPECT_EQ(textOf(GNProperty::classDescription()->getSuperClassname()), "GNObject");
    EXPECT_EQ(description->getSuperclassDescription(), GNProperty::classDescription());
    for (const Variable& v : kVariables) {
        SCOPED_TRACE(v.key);
        GNInstanceVariable* variable = description->getInstanceVariableForKey(text(v.key));
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->getTypeCode(), v.typeCode);
        EXPECT_EQ(variable->getSize(), v.size);
    }
}

TEST_F(AttributeTest, InstanceVariablesKeepEachMembersOwnership)
{
    GNClassDescription* description = GNAttribute::classDescription();
    GNAttribute* attribute = GNAttribute::allocAndInit().detach();

    // the type is owned: writing it retains
    GNAttributeType* type = GNAttributeType::createWithNameAndCType(text("t"), text("f"));
    ASSERT_TRUE(description->getInstanceVariableForKey(text("type"))->setObjectInObject(attribute, type));
    EXPECT_EQ(attribute->getType(), type);
    EXPECT_EQ(type->getRetainCount(), 2);
    // an object of the wrong class is refused
    EXPECT_FALSE(description->getInstanceVariableForKey(text("type"))->setObjectInObject(attribute, text("x")));
    // A refused write leaves the earlier type in place instead of clearing the member.
    EXPECT_EQ(attribute->getType(), type);

    // the owner is a back pointer: writing it does not retain
    GNClassDescription* owner = GNProperty::classDescription();
    GNInstanceVariable* ownerVariable = description->getInstanceVariableForKey(text("ownerClassDescription"));
    ASSERT_NE(ownerVariable, nullptr);
    const int32_t ownerCount = owner->getRetainCount();
    ASSERT_TRUE(ownerVariable->setObjectInObject(attribute, owner));
    EXPECT_EQ(attribute->getOwnerClassDescription(), owner);
    EXPECT_EQ(owner->getRetainCount(), ownerCount);

    // getAddressInObject gives the raw storage, so the write below goes around the setter. The
    // cast must match the declared code and size; for this variable they are b and 1 byte.
    auto* transient = static_cast<bool*>(
        description->getInstanceVariableForKey(text("isTransient"))->getAddressInObject(attribute));
    *transient = true;
    EXPECT_TRUE(attribute->isTransient());

    attribute->release();
    EXPECT_EQ(type->getRetainCount(), 1);
}
