/*
 * Checks a relationship between two classes through its life: construction, plain setters,
 * undoable edits, copying, its class description and its archives. Three tables of member
 * pointers, for flags, strings and cardinalities, drive loops that several tests share, so a
 * member missing from its table goes unchecked in all of them. The transient flag is in no table
 * and is checked by name. The flag table also holds the values of a new relationship; tests that
 * need a visible change set the opposite, since a member left at its default could not show that
 * it was carried over.
 */
#include "GNFoundation/GNCardinality.h"
#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/StringMemberChecks.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using RelationshipTest = PoolTest;

using EditedRelationship = InEditingContext<GNRelationship>;

// Callers do not release the result.
GNString* text(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

bool sameCardinality(GNCardinality a, GNCardinality b)
{
    return a.minimum == b.minimum && a.maximum == b.maximum;
}

// The flags with their plain accessors, their undoable form where there is
// one, and the value a new relationship has.
struct Flag {
    // Used only to label a failure.
    const char* name;
    bool (GNRelationship::*get)();
    void (GNRelationship::*set)(bool);
    // Null for a flag that has just the plain setter; the edit test skips such entries, and
    // editSelector is null along with it.
    void (GNRelationship::*edit)(bool);
    // Compared with the selector that the registered undo carries, so it has to be spelled exactly
    // like the method in the field above.
    const char* editSelector;
    // The value after initialisation, which for some flags is true. Tests write !initial instead
    // of a fixed true, which would change nothing for those.
    bool initial;
};

// Half of the flags can be edited with undo. The entries may be reordered freely, as no test
// refers to them by index.
constexpr Flag kFlags[] = {
    { "isSourceNavigable", &GNRelationship::isSourceNavigable, &GNRelationship::setIsSourceNavigable, nullptr,
        nullptr, false },
    // set by initialisation, not by construction
    { "isDestinationNavigable", &GNRelationship::isDestinationNavigable,
        &GNRelationship::setIsDestinationNavigable, nullptr, nullptr, true },
    { "sourceOwnsDestination", &GNRelationship::sourceOwnsDestination, &GNRelationship::setSourceOwnsDestination,
        &GNRelationship::_editSourceOwnsDestination, "_editSourceOwnsDestination", true },
    { "destinationOwnsSource", &GNRelationship::destinationOwnsSource, &GNRelationship::setDestinationOwnsSource,
        nullptr, nullptr, false },
    { "sourceRetainsDestination", &GNRelationship::sourceRetainsDestination,
        &GNRelationship::setSourceRetainsDestination, &GNRelationship::_editSourceRetainsDestination,
        "_editSourceRetainsDestination", true },
    { "isDestinationListOrdered", &GNRelationship::isDestinationListOrdered,
        &GNRelationship::setIsDestinationListOrdered, &GNRelationship::_editIsDestinationListOrdered,
        "_editIsDestinationListOrdered", false },
};

// The string members, each with its plain setter and its undoable form.
constexpr StringMember<GNRelationship> kStringMembers[] = {
    { "nameToDestination", &GNRelationship::getNameToDestination, &GNRelationship::setNameToDestination,
        &GNRelationship::_editNameToDestination, "_editNameToDestination" },
    { "nameToSource", &GNRelationship::getNameToSource, &GNRelationship::setNameToSource,
        &GNRelationship::_editNameToSource, "_editNameToSource" },
    { "sourceClassname", &GNRelationship::getSourceClassname, &GNRelationship::setSourceClassname,
        &GNRelationship::_editSourceClassname, "_editSourceClassname" },
    { "destinationClassname", &GNRelationship::getDestinationClassname, &GNRelationship::setDestinationClassname,
        &GNRelationship::_editDestinationClassname, "_editDestinationClassname" },
};

// The counterpart of the string table for members that are passed by value, so tests compare the
// two numbers rather than pointers.
struct CardinalityMember {
    const char* name;
    GNCardinality (GNRelationship::*get)();
    void (GNRelationship::*set)(GNCardinality);
    // Called without a null check, so an entry here needs an undoable form, unlike one in the flag
    // table.
    void (GNRelationship::*edit)(GNCardinality);
    const char* editSelector;
};

constexpr CardinalityMember kCardinalityMembers[] = {
    { "sourceCardinality", &GNRelationship::getSourceCardinality, &GNRelationship::setSourceCardinality,
        &GNRelationship::_editSourceCardinality, "_editSourceCardinality" },
    { "destinationCardinality", &GNRelationship::getDestinationCardinality,
        &GNRelationship::setDestinationCardinality, &GNRelationship::_editDestinationCardinality,
        "_editDestinationCardinality" },
};

} // namespace

// Both factories differ from a plain new relationship only in key, destination class and
// destination cardinality; the rest of the loop makes sure that they touch nothing else.
TEST_F(RelationshipTest, FactoriesSetKeyDestinationAndCardinality)
{
    struct Case {
        const char* what;
        GNRelationship* relationship;
        GNCardinality destinationCardinality;
        bool toMany;
    };
    // The large maximum is written out instead of using kToManyMaximum, so that changing the
    // constant does not pass unnoticed.
    const Case cases[] = {
        { "to-one", GNRelationship::createToOneRelationship(text("owner"), text("SVTrack")), { 0, 1 }, false },
        { "to-many", GNRelationship::createToManyRelationship(text("owner"), text("SVTrack")), { 0, 268435455 },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNRelationship* r = c.relationship;
        EXPECT_EQ(textOf(r->getNameToDestination()), "owner");
        // Compares pointers: the name to the destination is the inherited key under another name,
        // not a second string that could drift apart from it.
        EXPECT_EQ(r->getNameToDestination(), r->getKey());
        EXPECT_EQ(textOf(r->getDestinationClassname()), "SVTrack");
        EXPECT_TRUE(sameCardinality(r->getDestinationCardinality(), c.destinationCardinality));
        EXPECT_EQ(r->isToMany(), c.toMany);
        // everything else keeps what a new relationship has
        EXPECT_TRUE(sameCardinality(r->getSourceCardinality(), { 0, 1 }));
        EXPECT_EQ(r->getNameToSource(), nullptr);
        EXPECT_EQ(r->getSourceClassname(), nullptr);
        EXPECT_FALSE(r->isTransient());
        EXPECT_EQ(r->getOwnerClassDescription(), nullptr);
        for (const Flag& f : kFlags) {
            SCOPED_TRACE(f.name);
            EXPECT_EQ((r->*f.get)(), f.initial);
        }
        // autoreleased: the pool holds the only reference
        EXPECT_EQ(r->getRetainCount(), 1);
    }
}

// Uses allocAndInit directly instead of a factory, so that the defaults come from the class alone.
TEST_F(RelationshipTest, NewRelationshipHasTheConstructedDefaults)
{
    // detach() hands over the reference, so this test has to release the object itself at the end.
    GNRelationship* r = GNRelationship::allocAndInit().detach();
    EXPECT_EQ(r->getKey(), nullptr);
    EXPECT_EQ(r->getDestinationClassname(), nullptr);
    EXPECT_TRUE(sameCardinality(r->getSourceCardinality(), { 0, 1 }));
    EXPECT_TRUE(sameCardinality(r->getDestinationCardinality(), { 0, 1 }));
    EXPECT_FALSE(r->isToMany());
    for (const Flag& f : kFlags) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ((r->*f.get)(), f.initial);
    }
    r->release();
}

// Whether a relationship is to-many is derived from the destination maximum alone. The cases sit
// around the border between 1 and 2 and include odd ranges such as 5..1, which are stored as given
// and not corrected.
TEST_F(RelationshipTest, ToManyMeansAMaximumAboveOne)
{
    struct Case {
        GNCardinality cardinality;
        bool toMany;
    };
    constexpr Case kCases[] = {
        { { 0, 0 }, false },                                // nothing allowed
        { { 0, 1 }, false },                                // optional single
        { { 1, 1 }, false },                                // mandatory single
        { { 5, 1 }, false },                                // the minimum does not count
        { { 0, 2 }, true },                                 // smallest many
        { { 2, 2 }, true },                                 // exactly two
        { { 0, GNRelationship::kToManyMaximum }, true },    // what to-many factories set
        { { 0, -1 }, false },                               // a negative maximum is no many
    };
    // Starts as to-many, so the first case, 0..0, already has to switch the answer off.
    GNRelationship* r = GNRelationship::createToManyRelationship(text("notes"), text("SVMelodyNote"));
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.cardinality.minimum << ".." << c.cardinality.maximum);
        r->setDestinationCardinality(c.cardinality);
        EXPECT_TRUE(sameCardinality(r->getDestinationCardinality(), c.cardinality));
        EXPECT_EQ(r->isToMany(), c.toMany);
        // the source side never decides
        r->setSourceCardinality({ 0, 100 });
        EXPECT_EQ(r->isToMany(), c.toMany);
        // Put back so that the next case starts from the same source side.
        r->setSourceCardinality({ 0, 1 });
    }
}

// Catches a setter that writes to a neighbouring flag: after one flag is flipped, all of them are
// read, not just the changed one.
TEST_F(RelationshipTest, FlagSettersChangeOnlyTheirOwnFlag)
{
    for (const Flag& changed : kFlags) {
        SCOPED_TRACE(changed.name);
        // A new object for each flag, so that flips from earlier rounds do not add up.
        GNRelationship* r = GNRelationship::allocAndInit().detach();
        (r->*changed.set)(!changed.initial);
        // Both loops run over the same array by reference, so comparing addresses tells whether
        // this is the flipped entry. Looping by value would make the comparison false for all of
        // them.
        for (const Flag& f : kFlags)
            EXPECT_EQ((r->*f.get)(), &f == &changed ? !f.initial : f.initial) << f.name;
        r->release();
    }
}

// Gives the members values other than their defaults first, because a copy that forgot one would
// otherwise look right by accident.
TEST_F(RelationshipTest, CopyCarriesEveryMemberOfANonDefaultRelationship)
{
    GNRelationship* original = GNRelationship::createToManyRelationship(text("tracks"), text("SVTrack"));
    original->setNameToSource(text("arrangement"));
    original->setSourceClassname(text("SVArrangement"));
    original->setSourceCardinality({ 1, 1 });
    original->setDestinationCardinality({ 2, 64 });
    original->setIsTransient(true);
    for (const Flag& f : kFlags)
        (original->*f.set)(!f.initial);

    GNRelationship* copy = GNRelationship::createCopy(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    // The copy is autoreleased like the result of the other factories, so the test does not
    // release it.
    EXPECT_EQ(copy->getRetainCount(), 1);
    for (const auto& m : kStringMembers) {
        SCOPED_TRACE(m.name);
        // Pointer equality, so the copy refers to the same string objects as its original rather
        // than to new ones with equal text.
        EXPECT_EQ((copy->*m.get)(), (original->*m.get)());
    }
    for (const CardinalityMember& m : kCardinalityMembers) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(sameCardinality((copy->*m.get)(), (original->*m.get)()));
    }
    // every flag, the ordered-list flag and the transient flag included: a
    // copy that dropped them would save a changed class model
    for (const Flag& f : kFlags) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ((copy->*f.get)(), !f.initial);
    }
    EXPECT_TRUE(copy->isTransient());
    EXPECT_TRUE(copy->isToMany());

    // the copy is independent of its original afterwards
    copy->setDestinationCardinality({ 0, 1 });
    // The flag was flipped to false on both objects before. Setting it on the copy must leave the
    // original at false, just as the original keeps its 2..64 and stays to-many.
    copy->setSourceOwnsDestination(true);
    EXPECT_TRUE(original->isToMany());
    EXPECT_FALSE(original->sourceOwnsDestination());
}

// The opposite of the test above: a copy that set fixed values instead of reading its original
// could pass there but would fail here.
TEST_F(RelationshipTest, CopyOfADefaultRelationshipKeepsTheDefaults)
{
    GNRelationship* original = GNRelationship::createToOneRelationship(text("owner"), text("SVTrack"));
    GNRelationship* copy = GNRelationship::createCopy(original);
    EXPECT_EQ(copy->getNameToDestination(), original->getNameToDestination());
    EXPECT_FALSE(copy->isToMany());
    EXPECT_FALSE(copy->isTransient());
    for (const Flag& f : kFlags) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ((copy->*f.get)(), f.initial);
    }
}

// Copying null raises an exception instead of returning null, and its reason has to name the
// argument.
TEST_F(RelationshipTest, CopyOfNoRelationshipIsAnAssertion)
{
    Raised raised = raisedBy([] { GNRelationship::createCopy(nullptr); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("relationship"), std::string::npos) << raised.reason;
}

// Runs the shared ownership check once for each string member.
TEST_F(RelationshipTest, PlainStringSettersRetainTheNewStringAndReleaseTheOld)
{
    for (const auto& m : kStringMembers) {
        SCOPED_TRACE(m.name);
        // No pointer to the detached relationship is kept here, so releasing it falls to the
        // helper.
        expectPlainSetterOwnsTheString(GNRelationship::allocAndInit().detach(), m);
    }
}

TEST_F(RelationshipTest, StringEditsRegisterTheOldValueThenSet)
{
    for (const auto& m : kStringMembers) {
        SCOPED_TRACE(m.name);
        // A new context for each member, so that undos registered in an earlier round are not
        // counted.
        GNEditingContext* context = createEditingContext();
        expectEditRegistersItsUndo<GNRelationship>(context, EditedRelationship::allocAndInitInContext(context), m);
    }
}

// An edit first registers a call of itself with the old value and then sets the new one, so that
// undoing is just invoking what was registered.
TEST_F(RelationshipTest, CardinalityEditsRegisterTheOldCardinalityThenSet)
{
    for (const CardinalityMember& m : kCardinalityMembers) {
        SCOPED_TRACE(m.name);
        GNEditingContext* context = createEditingContext();
        auto* r = EditedRelationship::allocAndInitInContext(context);
        (r->*m.set)({ 1, 3 });
        (r->*m.edit)({ 0, 7 });
        EXPECT_TRUE(sameCardinality((r->*m.get)(), { 0, 7 }));
        // One undo after a plain set and an edit: the plain setter registers nothing.
        ASSERT_EQ(undoCount(context), 1);
        GNMethodInvocation* undo = undoAt(context, 0);
        EXPECT_EQ(selectorOf(undo), m.editSelector);
        // 'C' is also the type code that the class description gives the cardinality members.
        EXPECT_EQ(signatureOf(undo), "vC");
        // travels as two 32-bit values, the shape of a range
        GNRange old = undoArgument<GNRange>(undo, 1);
        EXPECT_EQ(old.location, 1);
        EXPECT_EQ(old.length, 3);

        // Calls the edit again with the recorded 1..3, which must put back both numbers.
        EXPECT_TRUE(undo->invoke());
        EXPECT_TRUE(sameCardinality((r->*m.get)(), { 1, 3 }));
        r->release();
    }
}

// The same contract as for cardinalities, with the recorded value being the flag's initial one
// because nothing has changed it before the edit.
TEST_F(RelationshipTest, FlagEditsRegisterTheOldFlagThenSet)
{
    for (const Flag& f : kFlags) {
        if (!f.edit)
            continue;
        SCOPED_TRACE(f.name);
        GNEditingContext* context = createEditingContext();
        auto* r = EditedRelationship::allocAndInitInContext(context);
        (r->*f.edit)(!f.initial);
        EXPECT_EQ((r->*f.get)(), !f.initial);
        ASSERT_EQ(undoCount(context), 1);
        GNMethodInvocation* undo = undoAt(context, 0);
        EXPECT_EQ(selectorOf(undo), f.editSelector);
        // As an argument a flag has the code 'c', while the class description lists the same flag
        // as a variable of type 'b'.
        EXPECT_EQ(signatureOf(undo), "vc");
        EXPECT_EQ(undoArgument<bool>(undo, 1), f.initial);

        EXPECT_TRUE(undo->invoke());
        EXPECT_EQ((r->*f.get)(), f.initial);
        r->release();
    }
}

// The description gives access to the members by key, so a wrong type code or size would make
// generic code read the wrong bytes.
TEST_F(RelationshipTest, DescriptionDeclaresEveryMember)
{
    // Pointer members take their size from the platform; a cardinality takes 8 bytes, two numbers
    // of 4.
    struct Variable {
        const char* key;
        char typeCode;
        int32_t size;
    };
    constexpr Variable kVariables[] = {
        { "nameToSource", '@', sizeof(void*) },
        { "sourceClassname", '@', sizeof(void*) },
        { "destinationClassname", '@', sizeof(void*) },
        { "sourceCardinality", 'C', 8 },
        { "destinationCardinality", 'C', 8 },
        { "isSourceNavigable", 'b', 1 },
        { "isDestinationNavigable", 'b', 1 },
        { "sourceOwnsDestination", 'b', 1 },
        { "destinationOwnsSource", 'b', 1 },
        { "sourceRetainsDestination", 'b', 1 },
        { "isDestinationListOrdered", 'b', 1 },
        // inherited from GNProperty
        { "key", '@', sizeof(void*) },
    };
    GNClassDescription* description = GNRelationship::classDescription();
    EXPECT_EQ(textOf(description->getClassname()), "GNRelationship");
    EXPECT_EQ(textOf(description->getSuperClassname()), "GNProperty");
    for (const Variable& v : kVariables) {
        SCOPED_TRACE(v.key);
        // Also finds variables of the superclass, which is why "key" can be looked up here. The
        // name to the destination has no row of its own because it is that key.
        GNInstanceVariable* variable = description->getInstanceVariableForKey(text(v.key));
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->getTypeCode(), v.typeCode);
        EXPECT_EQ(variable->getSize(), v.size);
    }

    // the cardinality is reached in place, as two 32-bit numbers
    GNRelationship* r = GNRelationship::allocAndInit().detach();
    // Writes to the member's memory past the setter. With the maximum at 9 the relationship must
    // answer to-many at once, so isToMany() has to work from the stored cardinality and not from a
    // result kept aside by the setter.
    auto* cardinality = static_cast<GNCardinality*>(
        description->getInstanceVariableForKey(text("destinationCardinality"))->getAddressInObject(r));
    *cardinality = { 0, 9 };
    EXPECT_TRUE(r->isToMany());
    r->release();
}

// A key-value archive (a class model's file) keeps every member of a
// relationship, in each output form; a binary archive keeps the key, the
// only member of its unkeyed form, and the rest read as constructed.
TEST_F(RelationshipTest, ArchivesKeepTheMembersTheirFormsHold)
{
    GNRelationship* relationship = GNRelationship::createToManyRelationship(text("voices"), text("SVVoice"));
    relationship->setNameToSource(text("chord"));
    relationship->setSourceClassname(text("SVChord"));
    relationship->setSourceCardinality(GNCardinality { 1, 4 });
    relationship->setIsTransient(true);
    for (const Flag& f : kFlags)
        (relationship->*f.set)(!f.initial);
    // What a binary archive does not hold reads as a new relationship has it.
    GNRelationship* keyOnly = GNRelationship::create();
    keyOnly->setNameToDestination(text("voices"));
    // Takes the expected object as an argument because the two kinds of archive keep different
    // amounts. A failed ASSERT leaves only this lambda, so the formats that follow are still
    // tried.
    const auto check = [&](GNObject* decoded, GNRelationship* expected) {
        auto* back = dynamic_cast<GNRelationship*>(decoded);
        ASSERT_NE(back, nullptr);
        // Guards against getting the archived object itself back, which would make the comparisons
        // below pass without any decoding.
        EXPECT_NE(back, relationship);
        // Compares text rather than pointers, since decoding makes new strings. The class names of
        // keyOnly are null, so textOf() has to give equal results for null on both sides.
        for (const StringMember<GNRelationship>& m : kStringMembers)
            EXPECT_EQ(textOf((back->*m.get)()), textOf((expected->*m.get)())) << m.name;
        for (const CardinalityMember& m : kCardinalityMembers)
            EXPECT_TRUE(sameCardinality((back->*m.get)(), (expected->*m.get)())) << m.name;
        for (const Flag& f : kFlags)
            EXPECT_EQ((back->*f.get)(), (expected->*f.get)()) << f.name;
        EXPECT_EQ(back->isTransient(), expected->isTransient());
    };

    for (int32_t format : { GNKeyValueArchiver::FormatXML, GNKeyValueArchiver::FormatText,
             GNKeyValueArchiver::FormatBinary }) {
        SCOPED_TRACE(format);
        // The list names the class that decoding is expected to create.
        check(keyValueUnarchivedGraph(keyValueArchivedGraph(relationship, format), { "GNRelationship" }), relationship);
    }
    // Though the archived relationship is to-many and has its flags flipped, the decoded one must
    // equal keyOnly: key "voices", cardinalities 0..1 and the initial flags.
    check(unarchivedGraph(archivedGraph(relationship), { "GNRelationship" }), keyOnly);
}
