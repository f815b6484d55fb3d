/*
 * Exercises key-value coding on GNObject: values, relationships and key paths are reached by a
 * key's name instead of by a direct call. Small probe classes come first, then their declarations,
 * which tell the class descriptions which methods, members and inverses exist, and last the tests
 * that use them. A read or write by key tries accessor methods found by name and falls back to the
 * declared member, and the probe counter shows which names were tried. Direct edits go on to
 * inverse relationships, undo records and change announcements, so those tests look at an editing
 * context's records as well as at the members. The probe counts and the class descriptions are
 * shared by the whole process, so tests clear the counts and allow for what a description already
 * holds.
 */
#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNDirectAccessKeyValueGetBinding.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNMethodInvocationKeyValueGetBinding.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNSortOrdering.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

// --- Test classes -------------------------------------------------------------------

// Counts every selector its dispatcher is asked for, so tests can tell which
// accessor names key-value coding tried.
class KVCProbeCounter : public GNObject {
    GN_DECLARE_CLASS(KVCProbeCounter)
public:
    // One map serves all subclasses and all tests, so counts pile up until a test clears them.
    // Looking a name up with [] inserts it with 0, so a name that was not asked for reads as 0 and
    // needs no check of its own.
    static std::map<std::string, int>& probes()
    {
        static std::map<std::string, int> counts;
        return counts;
    }

    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override
    {
        // Counts before the base class looks the selector up, so a name that no method answers is
        // counted as well. The tests for failed getter names depend on this.
        ++probes()[selector];
        return GNObject::performSelectorWithArguments(selector, arguments);
    }
};

// Every key reached through methods found by name; no stored member is
// declared, so nothing is reached directly.
class KVCAccessors : public KVCProbeCounter {
    GN_DECLARE_CLASS(KVCAccessors)
public:
    // Hands out the member's own pointer without a new reference, so a caller that keeps the title
    // must retain it.
    GNString* getTitle() { return _title; }
    // The GNRef member takes its own reference, so the caller may release its title straight
    // afterwards, as the binding test does.
    void setTitle(GNString* title) { _title = title; }
    bool isVisible() { return _visible; }
    void setVisible(bool visible) { _visible = visible; }
    float volume() { return _volume; }
    void setVolume(float volume) { _volume = volume; }
    // A method named like a getter that needs an argument: no getter.
    GNObject* getOffset(GNObject* unused) { return unused; }
    // Edits the list and nothing else: no inverse, no undo and no notice, unlike the direct
    // relationship operations.
    void addToItems(GNObject* item) { _items->addObject(item); }
    void removeFromItems(GNObject* item) { _items->removeObject(item); }
    GNList* items() { return _items; }

protected:
    void initObject() override
    {
        // The base part is set up first. The list must exist before a key-value edit arrives,
        // because the adder and the remover use it without a null check.
        KVCProbeCounter::initObject();
        _items = GNList::allocAndInit();
    }
    void releaseObjects() override
    {
        // Own members are let go before the base class runs its part, the reverse of the order in
        // initObject.
        _title.reset();
        _items.reset();
        KVCProbeCounter::releaseObjects();
    }

private:
    GNRef<GNString> _title;
    bool _visible = false;
    float _volume = 0;
    GNRef<GNList> _items;
};

// A member of every type code, reached directly. Direct writes register undo
// with the object's editing context, when it has one.
class KVCStored : public KVCProbeCounter {
    GN_DECLARE_CLASS(KVCStored)
public:
    // Gives out the address of the member, not its value, so the base class can find the context
    // that a test has plugged in at that moment, including none.
    GNEditingContext** getEditingContextReference() override { return &_editingContext; }
    // Together with notifiesChanges this decides who records an edit: a notifying object leaves it
    // to the context, a silent one records its own inverse.
    bool registersUndo() override { return true; }
    // Backed by a member so that one class can be tested in both modes.
    bool notifiesChanges() override { return _notifies; }

    // A plain pointer that holds no reference. Tests set it back to null when they finish with the
    // object, so that it does not point at a context that may be gone.
    GNEditingContext* _editingContext = nullptr;
    bool _notifies = true;
    GNRef<GNObject> _anything;
    GNRef<GNString> _label;
    GNRange _range { 0, 0 };
    GNPoint _point { 0, 0 };
    GNRect _rect { { 0, 0 }, { 0, 0 } };
    GNSize _size { 0, 0 };
    bool _flag = false;
    char _letter = 0;
    double _ratio = 0;
    float _gain = 0;
    int32_t _count = 0;
    int16_t _small = 0;
    // Declared as an instance variable, with its key added by hand under type code 'l'. It
    // therefore has storage and a key, but no conversion.
    int64_t _big = 0;
    // Has storage and a declared address but no attribute, so it is the case of a member that
    // exists and still cannot be read or written by key.
    int32_t _hidden = 0;

protected:
    void releaseObjects() override
    {
        _anything.reset();
        _label.reset();
        KVCProbeCounter::releaseObjects();
    }
};

// One declared key; tests add a key without a member by hand.
class KVCGhost : public GNObject {
    // The declared key beside the hand-made one shows that a broken key does not spoil its
    // neighbours.
    GN_DECLARE_CLASS(KVCGhost)
public:
    int32_t _real = 0;
};

// A class of its own for the binding cache, so nothing else reads its keys first.
class KVCCached : public KVCProbeCounter {
    GN_DECLARE_CLASS(KVCCached)
public:
    // The one declared way to the armed key: _armed itself is not declared, so direct access could
    // not stand in for this method.
    bool isArmed() { return _armed; }

    bool _armed = true;
    // The opposite case to _armed: declared as an attribute with no method, so all getter names
    // fail and the read ends at the member.
    int32_t _level = 3;
};

// Needed because a note points at its track while the track, defined further down, lists notes.
class KVCTrack;

// A note belongs to one track; the track's list owns its notes.
class KVCNote : public GNObject {
    GN_DECLARE_CLASS(KVCNote)
public:
    // The pitch has no default, so the inner create() without arguments cannot resolve to this
    // overload and recurse. The members are set directly, without key-value coding, so building a
    // note leaves no undo record and no announcement even when a context is given.
    static KVCNote* create(int32_t pitch, GNEditingContext* context = nullptr)
    {
        auto* note = create();
        note->_pitch = pitch;
        note->_editingContext = context;
        return note;
    }
    GNEditingContext** getEditingContextReference() override { return &_editingContext; }
    bool registersUndo() override { return true; }

    GNEditingContext* _editingContext = nullptr;
    GNWeak<KVCTrack> _track;  // a back pointer
    int32_t _pitch = 0;
};

// The owning side of the pair: the list retains its notes while each note points back weakly, so
// the two do not keep each other alive in a cycle.
class KVCTrack : public GNObject {
    GN_DECLARE_CLASS(KVCTrack)
public:
    // Fills the members directly, as the note's factory does, so a new track starts with an empty
    // record in its context.
    static KVCTrack* create(const char* name, GNEditingContext* context = nullptr)
    {
        auto* track = create();
        track->_name = GNString::createWithCString(name);
        track->_editingContext = context;
        return track;
    }
    GNEditingContext** getEditingContextReference() override { return &_editingContext; }
    bool registersUndo() override { return true; }
    // Tests turn this off to see what the direct operations record by themselves.
    bool notifiesChanges() override { return _notifies; }

    GNEditingContext* _editingContext = nullptr;
    bool _notifies = true;
    GNRef<GNString> _name;
    GNRef<GNList> _notes;

protected:
    void initObject() override
    {
        // Base first, then the list, so a fresh track has an empty list and tests can read its
        // count before adding anything.
        GNObject::initObject();
        _notes = GNList::allocAndInit();
    }
    void releaseObjects() override
    {
        _name.reset();
        _notes.reset();
        GNObject::releaseObjects();
    }
};

// Holds tracks, for key paths through a to-many relationship.
class KVCSong : public GNObject {
    // Neither of its relationships names an inverse, so adding a track to a song changes only the
    // song.
    GN_DECLARE_CLASS(KVCSong)
public:
    GNRef<GNList> _tracks;
    GNRef<KVCTrack> _solo;

protected:
    void initObject() override
    {
        GNObject::initObject();
        _tracks = GNList::allocAndInit();
    }
    void releaseObjects() override
    {
        _tracks.reset();
        _solo.reset();
        GNObject::releaseObjects();
    }
};

// Declares no keys or methods of its own; its subclasses inherit the counting dispatcher and
// nothing else that matters to key-value coding.
GN_DEFINE_CLASS(KVCProbeCounter, GNObject) { }

GN_DEFINE_CLASS(KVCAccessors, KVCProbeCounter)
{
    // Declares getOffset like the others although it takes an argument. The dispatcher can
    // therefore find the name, and a read of the offset key has to turn it down for its argument
    // and not because it is missing.
    declaration.method("getTitle", &KVCAccessors::getTitle)
        .method("setTitle", &KVCAccessors::setTitle)
        .method("isVisible", &KVCAccessors::isVisible)
        .method("setVisible", &KVCAccessors::setVisible)
        .method("volume", &KVCAccessors::volume)
        .method("setVolume", &KVCAccessors::setVolume)
        .method("getOffset", &KVCAccessors::getOffset)
        .method("addToItems", &KVCAccessors::addToItems)
        .method("removeFromItems", &KVCAccessors::removeFromItems)
        .method("items", &KVCAccessors::items);
}

GN_DEFINE_CLASS(KVCStored, KVCProbeCounter)
{
    // A third argument names the class a member accepts: _label takes GNString objects, while
    // _anything names none and takes any object. The call attribute() creates a key as well as an
    // address; instanceVariable() gives the address alone.
    declaration.attribute("_anything", &KVCStored::_anything)
        .attribute("_label", &KVCStored::_label, "GNString")
        .attribute("_range", &KVCStored::_range)
        .attribute("_point", &KVCStored::_point)
        .attribute("_rect", &KVCStored::_rect)
        .attribute("_size", &KVCStored::_size)
        .attribute("_flag", &KVCStored::_flag)
        .attribute("_letter", &KVCStored::_letter)
        .attribute("_ratio", &KVCStored::_ratio)
        .attribute("_gain", &KVCStored::_gain)
        .attribute("_count", &KVCStored::_count)
        .attribute("_small", &KVCStored::_small)
        .instanceVariable("_big", &KVCStored::_big)
        // a stored member that is no key
        .instanceVariable("_hidden", &KVCStored::_hidden);
    // A 64-bit member cannot be declared as an attribute; a class model can
    // still give a key a type outside the conversion table.
    GNOwned<GNAttribute> big = GNAttribute::allocAndInit();
    // The attribute is named without the underscore, as keys are, and so meets the _big member
    // declared above.
    big->setName(GNString::createStaticWithConstCString("big"));
    // Direct access has no conversion for 'l', so reading and writing this key both raise,
    // although member and attribute are present.
    big->setType(GNAttributeType::getTypeForTypeCharacter('l'));
    declaration.getDescription()->addAttribute(big);
}

GN_DEFINE_CLASS(KVCGhost, GNObject)
{
    // The key drops the underscore of the member: _real is reached as "real".
    declaration.attribute("_real", &KVCGhost::_real);
}

GN_DEFINE_CLASS(KVCCached, KVCProbeCounter)
{
    // One method and one attribute with no overlap, so each key has a single way to succeed and
    // the test can tell which kind of binding was made.
    declaration.method("isArmed", &KVCCached::isArmed).attribute("_level", &KVCCached::_level);
}

GN_DEFINE_CLASS(KVCNote, GNObject)
{
    // The name given in nameToSource is the key on the track that lists this note, which makes the
    // two relationships inverses of each other. It must match the "track" named by KVCTrack, or
    // one side would be kept up without the other. The note does not own its track, in line with
    // the weak member.
    declaration.toOneRelationship("_track", &KVCNote::_track, "KVCTrack")
        .nameToSource("notes")
        .sourceOwnsDestination(false)
        .attribute("_pitch", &KVCNote::_pitch);
}

GN_DEFINE_CLASS(KVCTrack, GNObject)
{
    // Names "track" as the key in each note that leads back here, the counterpart of "notes" in
    // KVCNote's declaration.
    declaration.attribute("_name", &KVCTrack::_name, "GNString")
        .toManyRelationship("_notes", &KVCTrack::_notes, "KVCNote")
        .nameToSource("track");
}

GN_DEFINE_CLASS(KVCSong, GNObject)
{
    // No nameToSource here: a track has no key that leads to its song, so there is no inverse to
    // keep.
    declaration.toManyRelationship("_tracks", &KVCSong::_tracks, "KVCTrack")
        .toOneRelationship("_solo", &KVCSong::_solo, "KVCTrack");
}

// Members that direct access would refuse or read with the wrong width are no
// attributes at all: declaring one does not compile.
static_assert(!GNIsAttributeMember<int64_t>::value);
// Being as wide as an int is not enough; the signed type has to match as well.
static_assert(!GNIsAttributeMember<unsigned int>::value);
static_assert(!GNIsAttributeMember<unsigned short>::value);
static_assert(!GNIsAttributeMember<char*>::value);
// Object members must sit in a GNRef: a write through a plain pointer member could not keep the
// reference count right.
static_assert(!GNIsAttributeMember<GNString*>::value);
static_assert(GNIsAttributeMember<GNRef<GNString>>::value && GNIsAttributeMember<int>::value);
// A relationship holds its destination through GNRef or GNWeak, never a plain pointer.
static_assert(!GNRelationshipMember<GNObject*>::valid);
// The retains flag tells the two holders apart, so that a write through a weak member does not add
// a reference.
static_assert(GNRelationshipMember<GNWeak<GNObject>>::valid && !GNRelationshipMember<GNWeak<GNObject>>::retains);

namespace {

using KeyValueCodingTest = PoolTest;

// The creation reference is not the caller's to release; whoever wants to keep the string retains
// it, as a GNRef member does.
GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Calls the factory without arguments, so it suits classes whose members the test fills in
// afterwards.
template <typename T>
T* make()
{
    return T::create();
}

// A read-back value with its kind: "i:42", "C:5,10", "\"text\"", "null".
std::string shown(GNObject* value)
{
    // Must come first: the casts below let a null pass through, and the last line would then call
    // a method on it.
    if (!value)
        return "null";
    if (auto* text = dynamic_cast<GNString*>(value))
        return "\"" + std::string(text->getCString()) + "\"";
    // The type code in front tells apart values that print alike. A bool true gives "b:YES", an
    // int 3 gives "i:3" and a float 3 gives "f:3.000000", so a value boxed as the wrong kind fails
    // the comparison.
    if (auto* number = dynamic_cast<GNNumber*>(value))
        return std::string(1, number->getTypeCode()) + ":" + number->getObjectDescription()->getCString();
    // Geometry and range values print their parts after the code: location 5 and length 10 give
    // "C:5,10".
    if (auto* boxed = dynamic_cast<GNValue*>(value))
        return std::string(1, boxed->getTypeCode()) + ":" + boxed->getStringValue()->getCString();
    return textOf(value->getObjectDescription());
}

// Turns a list of notes into plain numbers, so one comparison covers members, order and
// duplicates.
std::vector<int32_t> pitchesOf(GNList* notes)
{
    std::vector<int32_t> pitches;
    // The null test in the condition makes a missing list give an empty result. The cast is
    // unchecked, so the list must hold notes and nothing else.
    for (int32_t i = 0; notes && i < notes->getCount(); ++i)
        pitches.push_back(static_cast<KVCNote*>(notes->getObjectAtIndex(i))->_pitch);
    return pitches;
}

} // namespace

// --- Names and calls by name ----------------------------------------------------------

TEST_F(KeyValueCodingTest, AccessorNamesFollowTheKey)
{
    struct Case {
        const char* key;
        const char* setter;
        const char* getter;
        const char* isForm;
        const char* adder;
        const char* remover;
    };
    const Case cases[] = {
        { "pitchOffset", "setPitchOffset", "getPitchOffset", "isPitchOffset", "addToPitchOffset",
            "removeFromPitchOffset" },
        { "a", "setA", "getA", "isA", "addToA", "removeFromA" },                        // one letter
        { "URL", "setURL", "getURL", "isURL", "addToURL", "removeFromURL" },            // already upper case
        { "_hidden", "set_hidden", "get_hidden", "is_hidden", "addTo_hidden", "removeFrom_hidden" },  // no letter
        { "zeta", "setZeta", "getZeta", "isZeta", "addToZeta", "removeFromZeta" },      // last letter raised
    };
    // A plain GNObject with no declared keys is enough, because the names are worked out from the
    // key's text and not from what the class has.
    GNObject* object = GNObject::createObject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        GNString* key = str(c.key);
        EXPECT_EQ(textOf(object->getSetterNameForKey(key)), c.setter);
        EXPECT_EQ(textOf(object->getGetterNameForKey(key)), c.getter);
        EXPECT_EQ(textOf(object->getAdderNameForKey(key)), c.adder);
        EXPECT_EQ(textOf(object->getRemoverNameForKey(key)), c.remover);
        // The direct forms are the ordinary names with an underscore in front, for instance
        // "_setPitchOffset" for pitchOffset.
        EXPECT_EQ(textOf(object->getDirectSetterNameForKey(key)), std::string("_") + c.setter);
        EXPECT_EQ(textOf(object->getDirectGetterNameForKey(key)), std::string("_") + c.getter);
        // The order in this list is the order in which a read tries the names: get form, is form,
        // then the bare key.
        GNList* getters = object->getGetterNamesForKey(key);
        // Stops the test here if the count is off, as the lines below index into the list.
        ASSERT_EQ(getters->getCount(), 3);
        EXPECT_EQ(textOf(static_cast<GNString*>(getters->getObjectAtIndex(0))), c.getter);
        EXPECT_EQ(textOf(static_cast<GNString*>(getters->getObjectAtIndex(1))), c.isForm);
        EXPECT_EQ(textOf(static_cast<GNString*>(getters->getObjectAtIndex(2))), c.key);
    }
}

TEST_F(KeyValueCodingTest, AccessorsFoundByNameReadAndWriteEachGetterForm)
{
    struct Case {
        const char* key;
        // A function instead of a ready object, so each value is made in its own round. The casts
        // inside the lambdas are needed: a lambda returning GNString* does not convert to a
        // pointer to a function returning GNObject*.
        GNObject* (*value)();
        const char* readBack;
        const char* getterCalled;  // the name that answered
    };
    const Case cases[] = {
        { "title", [] { return static_cast<GNObject*>(str("Lead")); }, "\"Lead\"", "getTitle" },
        // a bool getter in the "is" form, boxed on the way out
        { "visible", [] { return static_cast<GNObject*>(GNNumber::createWithBool(true)); }, "b:YES", "isVisible" },
        // the key itself names the getter; the number is converted for the float setter
        { "volume", [] { return static_cast<GNObject*>(GNNumber::createWithInt(3)); }, "f:3.000000", "volume" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Clears the shared counts, so the number checked at the end belongs to this key alone.
        KVCProbeCounter::probes().clear();
        auto* object = make<KVCAccessors>();
        // Goes through the set method by name. For volume the int 3 has to become a float before
        // setVolume is called, which is why the value reads back as "f:3.000000".
        object->setValueForKey(c.value(), str(c.key));
        EXPECT_EQ(shown(object->getValueForKey(str(c.key))), c.readBack);
        // One read asks for the answering name once: the trial that finds the getter is also the
        // call that fetches the value.
        EXPECT_EQ(KVCProbeCounter::probes()[c.getterCalled], 1);
    }
}

TEST_F(KeyValueCodingTest, KeysWithoutAccessorOrStoredMemberReadNullAndIgnoreWrites)
{
    auto* object = make<KVCAccessors>();
    // Created before the reads and writes, so that what they log can be checked at the end.
    LogCapture log;
    struct Case {
        const char* what;
        const char* key;
    };
    const Case cases[] = {
        { "no method at all", "tempo" },
        // getOffset takes an argument: it is no getter and is not called
        { "a method of the getter's name with an argument", "offset" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVCProbeCounter::probes().clear();
        EXPECT_EQ(object->getValueForKey(str(c.key)), nullptr);
        // There is no setTempo or setOffset and no stored member either, so the write is dropped
        // without an exception. The second read confirms that nothing was kept.
        object->setValueForKey(str("x"), str(c.key));
        EXPECT_EQ(object->getValueForKey(str(c.key)), nullptr);
    }
    // The counts are cleared in each round, so this looks at the last round, the offset key, which
    // is the one whose getter name exists.
    EXPECT_EQ(KVCProbeCounter::probes()["getOffset"], 0);
    // the class has no stored members, so nothing is tried directly and
    // nothing fails loudly
    EXPECT_FALSE(log.contains("Cannot set value"));
    // Would appear if an exception raised inside the calls had been caught and logged by its own
    // name.
    EXPECT_FALSE(log.contains("Realexception"));
}

TEST_F(KeyValueCodingTest, AddersAndRemoversFoundByNameAreUsed)
{
    auto* object = make<KVCAccessors>();
    GNString* item = str("item");
    // KVCAccessors declares no stored members, so the list can only have grown through addToItems.
    object->addObjectToRelationshipWithKey(item, str("items"));
    ASSERT_EQ(object->items()->getCount(), 1);
    EXPECT_EQ(object->items()->getObjectAtIndex(0), item);
    object->removeObjectFromRelationshipWithKey(item, str("items"));
    EXPECT_EQ(object->items()->getCount(), 0);
}

TEST_F(KeyValueCodingTest, TheDispatcherReachesKeyValueCodingByName)
{
    auto* stored = make<KVCStored>();
    // The signature begins with the return type: 'v' for nothing returned, then one '@' for the
    // value and one for the key.
    GNMethodInvocation* set = GNMethodInvocation::createWithTargetSelectorAndSignature(stored, "setValueForKey",
        "v@@", GNNumber::createWithInt(12), str("count"));
    EXPECT_TRUE(set->invoke());
    EXPECT_EQ(stored->_count, 12);
    // Here the return type is '@', and the null fills the slot kept for the result. The key
    // follows as the first real argument.
    GNMethodInvocation* get
        = GNMethodInvocation::createWithTargetSelectorAndSignature(stored, "getValueForKey", "@@", nullptr, str("count"));
    EXPECT_TRUE(get->invoke());
    // Slot 0 belongs to the return value, so the result is picked up there after the call. Real
    // arguments start at slot 1, which the undo tests rely on too.
    EXPECT_EQ(shown(get->getArguments()->getObjectAtIndex(0)), "i:12");

    struct Case {
        const char* selector;
        bool responds;
    };
    // Answering to a name and being callable by it are two things: setValueForKey and
    // getValueForKey were just invoked by name, yet respondsToSelector denies both.
    const Case cases[] = {
        { "_setValueForKeyDirectly", true },  // the one key-value selector every object owns up to
        { "setValueForKey", false },
        { "getValueForKey", false },
        { "getOwnedObjects", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(stored->respondsToSelector(c.selector), c.responds);
    }
}

// --- Direct access -----------------------------------------------------------------------

TEST_F(KeyValueCodingTest, DirectWritesConvertByTheMembersTypeCode)
{
    struct Case {
        const char* what;
        const char* key;
        GNObject* (*value)();
        const char* readBack;
    };
    // Each row names the member's type code and the kind of value given. Narrow members keep the
    // low bits: 321 is 256 + 65, so the char holds 65; 200 does not fit a signed char and reads
    // back as 200 - 256 = -56; 70000 - 65536 leaves 4464 in the 16-bit member. A double loses its
    // fraction, so 3.9 becomes 3. The char and 16-bit members read back boxed as ints, hence the
    // "i:" in their results.
    const Case cases[] = {
        { "@ takes a number", "anything", [] { return static_cast<GNObject*>(GNNumber::createWithInt(7)); }, "i:7" },
        { "@ takes a text", "anything", [] { return static_cast<GNObject*>(str("x")); }, "\"x\"" },
        { "@ takes null", "anything", [] { return static_cast<GNObject*>(nullptr); }, "null" },
        { "C from text", "range", [] { return static_cast<GNObject*>(str("5,10")); }, "C:5,10" },
        { "C from value", "range", [] { return static_cast<GNObject*>(GNValue::createWithRange(3, 4)); }, "C:3,4" },
        { "P from text", "point", [] { return static_cast<GNObject*>(str("1.5,2")); }, "P:1.500000,2.000000" },
        { "P from a size value", "point",
            [] { return static_cast<GNObject*>(GNValue::createWithSize(3, 4)); }, "P:3.000000,4.000000" },
        { "R from text", "rect", [] { return static_cast<GNObject*>(str("1,2,3,4")); },
            "R:1.000000,2.000000,3.000000,4.000000" },
        { "R from value", "rect", [] { return static_cast<GNObject*>(GNValue::createWithRect(5, 6, 7, 8)); },
            "R:5.000000,6.000000,7.000000,8.000000" },
        { "S from text", "size", [] { return static_cast<GNObject*>(str("3,4")); }, "S:3.000000,4.000000" },
        { "S from value", "size", [] { return static_cast<GNObject*>(GNValue::createWithSize(9, 8)); },
            "S:9.000000,8.000000" },
        { "b from a bool", "flag", [] { return static_cast<GNObject*>(GNNumber::createWithBool(true)); }, "b:YES" },
        { "b from zero", "flag", [] { return static_cast<GNObject*>(GNNumber::createWithInt(0)); }, "b:NO" },
        { "c from a number", "letter", [] { return static_cast<GNObject*>(GNNumber::createWithInt(65)); }, "i:65" },
        { "c keeps the low byte", "letter", [] { return static_cast<GNObject*>(GNNumber::createWithInt(321)); },
            "i:65" },
        { "c reads back sign-extended", "letter",
            [] { return static_cast<GNObject*>(GNNumber::createWithInt(200)); }, "i:-56" },
        { "c from text", "letter", [] { return static_cast<GNObject*>(str("66")); }, "i:66" },
        { "d from a double", "ratio", [] { return static_cast<GNObject*>(GNNumber::createWithDouble(0.125)); },
            "d:0.125000" },
        { "d from an int", "ratio", [] { return static_cast<GNObject*>(GNNumber::createWithInt(3)); }, "d:3.000000" },
        { "d from text", "ratio", [] { return static_cast<GNObject*>(str("2.5")); }, "d:2.500000" },
        { "f from a float", "gain", [] { return static_cast<GNObject*>(GNNumber::createWithFloat(1.5f)); },
            "f:1.500000" },
        { "f from text", "gain", [] { return static_cast<GNObject*>(str("0.25")); }, "f:0.250000" },
        { "i from an int", "count", [] { return static_cast<GNObject*>(GNNumber::createWithInt(42)); }, "i:42" },
        { "i from text", "count", [] { return static_cast<GNObject*>(str("42")); }, "i:42" },
        { "i from a double", "count", [] { return static_cast<GNObject*>(GNNumber::createWithDouble(3.9)); }, "i:3" },
        { "i from negative text", "count", [] { return static_cast<GNObject*>(str("-7")); }, "i:-7" },
        { "s keeps the low 16 bits", "small", [] { return static_cast<GNObject*>(GNNumber::createWithInt(70000)); },
            "i:4464" },
        { "s from text", "small", [] { return static_cast<GNObject*>(str("-2")); }, "i:-2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each row, so a conversion that stored nothing cannot pass on the value
        // of the row before. KVCStored declares no accessor methods, so writes and reads both end
        // at the member.
        auto* object = make<KVCStored>();
        // Made once and kept, because the last check compares the object that comes back with the
        // one that went in.
        GNObject* value = c.value();
        object->setValueForKey(value, str(c.key));
        GNObject* read = object->getValueForKey(str(c.key));
        EXPECT_EQ(shown(read), c.readBack);
        // an object member stores the very object
        if (std::string(c.key) == "anything") {
            // Compares pointers, not contents: a copy or a new box would print the same and still
            // fail here. In the null row both sides are null.
            EXPECT_EQ(read, value);
        }
    }
}

TEST_F(KeyValueCodingTest, BoolMembersTakeOnlyTheYesWordsAsTrue)
{
    struct Case {
        const char* text;
        bool stored;
    };
    // The match is by whole word and by case: "Yes" and "true" count, "TRUE" does not. Other text
    // is stored as false and does not raise.
    const Case cases[] = {
        { "YES", true },
        { "Yes", true },
        { "yes", true },
        { "true", true },
        { "TRUE", false },  // not among the words
        { "1", false },
        { "no", false },
        { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* object = make<KVCStored>();
        // Starts from the opposite value, so a write that left the member alone would fail in the
        // false rows as well as in the true ones.
        object->_flag = !c.stored;
        object->_setValueForKeyDirectly(str(c.text), str("flag"), true);
        EXPECT_EQ(object->_flag, c.stored);
    }
}

TEST_F(KeyValueCodingTest, DirectWritesThatCannotConvertRaiseAndChangeNothing)
{
    struct Case {
        const char* what;
        const char* key;
        GNObject* (*value)();
        const char* reason;
    };
    // The reason quotes the rejected value as text: a range of 1 and 2 prints as "1,2" and a null
    // as "NULL". The last rows fail because of the key and not the value: a code without
    // conversion, a member without an attribute, and a name that is neither.
    const Case cases[] = {
        { "i from a value", "count", [] { return static_cast<GNObject*>(GNValue::createWithRange(1, 2)); },
            "Cannot set value 1,2 for key count directly." },
        { "i from null", "count", [] { return static_cast<GNObject*>(nullptr); },
            "Cannot set value NULL for key count directly." },
        { "b from a value", "flag", [] { return static_cast<GNObject*>(GNValue::createWithPoint(1, 2)); },
            "Cannot set value 1.000000,2.000000 for key flag directly." },
        { "C from a number", "range", [] { return static_cast<GNObject*>(GNNumber::createWithInt(5)); },
            "Cannot set value 5 for key range directly." },
        { "C from a point", "range", [] { return static_cast<GNObject*>(GNValue::createWithPoint(1, 2)); },
            "Cannot set value 1.000000,2.000000 for key range directly." },
        { "R from a point", "rect", [] { return static_cast<GNObject*>(GNValue::createWithPoint(1, 2)); },
            "Cannot set value 1.000000,2.000000 for key rect directly." },
        { "P from null", "point", [] { return static_cast<GNObject*>(nullptr); },
            "Cannot set value NULL for key point directly." },
        { "a member of another class", "label", [] { return static_cast<GNObject*>(GNNumber::createWithInt(5)); },
            "Cannot set value 5 for key label directly." },
        { "a type code outside the table", "big", [] { return static_cast<GNObject*>(GNNumber::createWithInt(5)); },
            "Cannot set value 5 for key big directly." },
        { "a stored member that is no key", "hidden",
            [] { return static_cast<GNObject*>(GNNumber::createWithInt(5)); },
            "Cannot set value 5 for key hidden directly." },
        { "no such key", "nothing", [] { return static_cast<GNObject*>(GNNumber::createWithInt(5)); },
            "Cannot set value 5 for key nothing directly." },
    };
    // One context serves all rounds. That works because each round expects it to stay empty; a
    // failing write that recorded something would show in its own round.
    auto* context = createEditingContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* object = make<KVCStored>();
        object->_editingContext = context;
        // These four members get values other than their defaults, so a failed write that zeroed
        // or cleared one would be noticed.
        object->_count = 9;
        object->_flag = true;
        object->_range = { 1, 1 };
        object->_label = str("kept");
        GNObject* value = c.value();
        // Calls the direct setter, since setValueForKey catches the exception and logs it.
        Raised raised = raisedBy([&] { object->_setValueForKeyDirectly(value, str(c.key), true); });
        EXPECT_EQ(raised.name, "GNKeyValueCodingException");
        EXPECT_EQ(raised.reason, c.reason);
        EXPECT_EQ(object->_count, 9);
        EXPECT_TRUE(object->_flag);
        EXPECT_EQ(object->_range.location, 1);
        EXPECT_EQ(textOf(object->_label), "kept");
        // a write that fails is neither announced nor undoable
        EXPECT_TRUE(context->getChanges().empty());
        EXPECT_EQ(undoCount(context), 0);
        // Cut before the next round, as the object may outlive its use of the context.
        object->_editingContext = nullptr;
    }
}

TEST_F(KeyValueCodingTest, AFailedWriteByKeyIsLoggedInsteadOfRaised)
{
    auto* object = make<KVCStored>();
    LogCapture log;
    // The range cannot become an int, the same failure that raises in the direct setter. Here it
    // goes through the setter by key, which catches it.
    Raised raised = raisedBy([&] { object->setValueForKey(GNValue::createWithRange(1, 2), str("count")); });
    // An empty name means that no exception reached the caller.
    EXPECT_EQ(raised.name, "");
    // The message identifies the object by class and address, so a failed write can be traced to
    // one instance although the caller sees nothing.
    EXPECT_TRUE(log.contains("GNObject::setValueForKey(): Cannot set value for key count of KVCStored (0X"
        + hexAddress(object) + ")"));
    // the exception's own name stays out of the log
    EXPECT_FALSE(log.contains("Realexception"));
}

TEST_F(KeyValueCodingTest, DirectReadsNeedAStoredMemberWithAProperty)
{
    auto* object = make<KVCStored>();
    object->_hidden = 5;
    struct Case {
        const char* key;
        const char* reason;
    };
    // A direct read needs a member, an attribute and a type code with a conversion. Each row lacks
    // something: hidden has no attribute, nothing has neither, and big has both but a code that
    // cannot be boxed.
    const Case cases[] = {
        { "hidden", "Cannot get stored value for key hidden directly" },    // member without property
        { "nothing", "Cannot get stored value for key nothing directly" },  // nothing at all
        { "big", "Cannot get stored value for key big directly" },          // code outside the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The direct getter raises where getValueForKey, checked below with the same key, gives
        // back null.
        Raised raised = raisedBy([&] { object->_getValueForKeyDirectly(str(c.key)); });
        EXPECT_EQ(raised.name, "GNKeyValueCodingException");
        EXPECT_EQ(raised.reason, c.reason);
        // reading by key answers null instead
        EXPECT_EQ(object->getValueForKey(str(c.key)), nullptr);
    }
}

TEST_F(KeyValueCodingTest, AKeyWithAPropertyButNoStoredMemberFailsLikeAnUnknownKey)
{
    // an attribute added by hand, without a member behind it
    GNClassDescription* description = KVCGhost::classDescription();
    // The description belongs to the class and outlives the test body, so the attribute is added
    // only when absent. Running the test again in the same process must not add it twice.
    if (!description->getAttributeForKey(str("ghost")))
        description->addAttribute(
            GNAttribute::createWithNameAndType(str("ghost"), GNAttributeType::getTypeForTypeCharacter('i')));
    auto* object = make<KVCGhost>();
    // The attribute is found and its type 'i' fits the number, so the write fails only when the
    // member's address is looked up.
    Raised raised
        = raisedBy([&] { object->_setValueForKeyDirectly(GNNumber::createWithInt(1), str("ghost"), true); });
    EXPECT_EQ(raised.name, "GNKeyValueCodingException");
    EXPECT_EQ(raised.reason, "Cannot set value 1 for key ghost directly.");
    raised = raisedBy([&] { object->_getValueForKeyDirectly(str("ghost")); });
    EXPECT_EQ(raised.reason, "Cannot get stored value for key ghost directly");
    // the declared key next to it works
    object->setValueForKey(GNNumber::createWithInt(2), str("real"));
    // Read straight from the member, which shows that the write reached storage without trusting
    // the getter.
    EXPECT_EQ(object->_real, 2);
}

TEST_F(KeyValueCodingTest, ScalarsAreWrittenByTypeStringAndMembersReachedByAddress)
{
    auto* object = make<KVCStored>();
    int32_t count = 9;
    // Takes the address of a raw value plus its type code, with no boxing and no conversion. The
    // code must equal that of the member, so the caller has to point at a variable of exactly that
    // type.
    object->setScalarValueForKey(&count, "i", str("count"));
    EXPECT_EQ(object->_count, 9);
    double ratio = 0.5;
    object->setScalarValueForKey(&ratio, "d", str("ratio"));
    EXPECT_EQ(object->_ratio, 0.5);

    // an object member keeps its ownership: the value is retained
    GNString* label = str("label");
    // For '@' the raw value is the object pointer itself, so the call gets the address of a
    // pointer variable. That variable is typed GNObject* to match what is read through the
    // address.
    GNObject* labelPointer = label;
    object->setScalarValueForKey(&labelPointer, "@", str("label"));
    EXPECT_EQ(object->_label.get(), label);
    // One reference comes from the string's creation and one from the member. A raw copy of the
    // pointer would leave the count at 1 and the member without a claim on the string.
    EXPECT_EQ(label->getRetainCount(), 2);

    struct Failure {
        const char* what;
        const char* type;
        const char* key;
    };
    // The type string has to match in full: "ii" begins with the right code and is still refused.
    // Unknown keys and members without an attribute give the same message as a mismatch.
    const Failure failures[] = {
        { "another type code", "f", "count" },
        { "a longer type string", "ii", "count" },
        { "no such key", "i", "nothing" },
        { "a member that is no key", "i", "hidden" },
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        int32_t value = 1;
        Raised raised = raisedBy([&] { object->setScalarValueForKey(&value, f.type, str(f.key)); });
        EXPECT_EQ(raised.name, "GNKeyValueCodingException");
        EXPECT_EQ(raised.reason, "Cannot set scalar for key " + std::string(f.key) + " directly. Type mismatch.");
    }
    // None of the refused calls touched the member, although two of them named its key.
    EXPECT_EQ(object->_count, 9);

    EXPECT_EQ(object->getStoredValueAddressForKey(str("count")), &object->_count);
    // Asking for an address needs a declared member but no attribute, so hidden works here while
    // reads and writes by that key fail.
    EXPECT_EQ(object->getStoredValueAddressForKey(str("hidden")), &object->_hidden);
    // Without a member there is no address to give, and the call raises instead of answering null.
    Raised raised = raisedBy([&] { object->getStoredValueAddressForKey(str("nothing")); });
    EXPECT_EQ(raised.reason, "Cannot get stored value for key nothing directly");
}

TEST_F(KeyValueCodingTest, StoredValueAccessOfTheBaseRaises)
{
    GNObject* object = GNObject::createObject();
    struct Case {
        const char* what;
        void (*call)(GNObject*);
        const char* reason;
    };
    // The base class has no stored-value access of its own, so both calls raise and nothing is
    // logged in place of it. A class that wants these calls has to override them.
    const Case cases[] = {
        { "set", [](GNObject* o) { o->setStoredValueForKey(str("v"), str("tempo")); },
            "Cannot set stored value for key tempo" },
        { "get", [](GNObject* o) { o->getStoredValueForKey(str("tempo")); }, "Cannot get stored value for key tempo" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raised raised = raisedBy([&] { c.call(object); });
        EXPECT_EQ(raised.name, "GNKeyValueCodingException");
        EXPECT_EQ(raised.reason, c.reason);
    }
}

// --- Get bindings -------------------------------------------------------------------------

TEST_F(KeyValueCodingTest, TheFirstObjectOfAClassFixesHowAKeyIsRead)
{
    struct Case {
        const char* key;
        // Lists the names in the order they are tried, up to the one that answers. With no
        // answering method all three forms appear.
        std::vector<const char*> probedOnce;  // names tried for the first object only
        const char* answering;                // called for every object, or null for direct access
        const char* readBack;
    };
    const Case cases[] = {
        { "armed", { "getArmed", "isArmed" }, "isArmed", "b:YES" },
        { "level", { "getLevel", "isLevel", "level" }, nullptr, "i:3" },
    };
    // The binding is kept in the class description, not in the object, which is why a second
    // object of the class profits from the first one's search.
    GNClassDescription* description = KVCCached::classDescription();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        KVCProbeCounter::probes().clear();
        // A precondition for the counts below: if the key had been read before, the search would
        // be over and the failing names would stay at 0.
        EXPECT_EQ(description->getKeyValueGetBindingForKey(str(c.key)), nullptr);
        // A new object each round. For armed, getArmed is asked for once in total while isArmed
        // reaches 1, 2 and 3. For level all three names stay at 1, since from the second round on
        // the member is read without a method call.
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(shown(make<KVCCached>()->getValueForKey(str(c.key))), c.readBack);
            for (const char* name : c.probedOnce)
                EXPECT_EQ(KVCProbeCounter::probes()[name], name == std::string(c.answering ? c.answering : "") ? round : 1)
                    << name;
        }
        // The kind of binding shows what the search settled on: a method call for armed, direct
        // access for level.
        GNKeyValueGetBinding* binding = description->getKeyValueGetBindingForKey(str(c.key));
        if (c.answering)
            EXPECT_NE(dynamic_cast<GNMethodInvocationKeyValueGetBinding*>(binding), nullptr);
        else
            EXPECT_NE(dynamic_cast<GNDirectAccessKeyValueGetBinding*>(binding), nullptr);
    }
}

TEST_F(KeyValueCodingTest, AMethodBindingHoldsNoTargetOrValueBetweenReads)
{
    // Detached, so the test holds the one reference itself and no pool does. The exact counts at
    // the end need this, and so does the release in the last line.
    auto* object = KVCAccessors::allocAndInit().detach();
    GNString* title = GNString::createRetainedWithCString("Kept").detach();
    object->setTitle(title);
    // Gives up the test's own reference; from here on the member is the only lasting owner of the
    // title.
    title->release();
    {
        // An inner pool takes the temporaries of the reads. Without releasing it before the
        // checks, their references would still be in the counts.
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        EXPECT_EQ(textOf(static_cast<GNString*>(object->getValueForKey(str("title")))), "Kept");
        // The second read runs through the binding left by the first, so it also shows that
        // emptying the invocation after a read does not make it unusable.
        EXPECT_EQ(textOf(static_cast<GNString*>(object->getValueForKey(str("title")))), "Kept");
        pool->release();
    }
    auto* binding = dynamic_cast<GNMethodInvocationKeyValueGetBinding*>(
        KVCAccessors::classDescription()->getKeyValueGetBindingForKey(str("title")));
    // Stops here if the binding is of another kind, as the lines below use it.
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->getMethodInvocation()->getTarget(), nullptr);
    // Slot 0 held the title that the getter returned. Left filled, it would keep the title of the
    // last object read for as long as the class exists.
    EXPECT_EQ(binding->getMethodInvocation()->getArguments()->getObjectAtIndex(0), nullptr);
    // the class's binding keeps neither the object nor its title alive
    EXPECT_EQ(object->getRetainCount(), 1);
    // The count of 1 is the member's own reference.
    EXPECT_EQ(object->getTitle()->getRetainCount(), 1);
    object->release();
}

// --- Relationships and their inverses ---------------------------------------------------

TEST_F(KeyValueCodingTest, SettingAToOneRelationshipMovesTheObjectBetweenInverseLists)
{
    struct Case {
        const char* what;
        bool updateInverse;
        std::vector<int32_t> oldTrackPitches;
        std::vector<int32_t> newTrackPitches;
    };
    // The old track starts with pitches 1 and 2, the new one with 3. With the inverse kept, note 1
    // leaves the old list and is appended to the new one, giving 2 and then 3, 1. Without it the
    // note points at the new track while both lists stay as they were.
    const Case cases[] = {
        { "inverse kept", true, { 2 }, { 3, 1 } },
        { "inverse left alone", false, { 1, 2 }, { 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVCTrack* oldTrack = KVCTrack::create("old");
        KVCTrack* newTrack = KVCTrack::create("new");
        KVCNote* moving = KVCNote::create(1);
        KVCNote* staying = KVCNote::create(2);
        KVCNote* resident = KVCNote::create(3);
        oldTrack->addObjectToRelationshipWithKey(moving, str("notes"));
        oldTrack->addObjectToRelationshipWithKey(staying, str("notes"));
        newTrack->addObjectToRelationshipWithKey(resident, str("notes"));
        // The move below needs a starting point that is linked on both sides, so the test stops if
        // it is not.
        ASSERT_EQ(moving->_track.get(), oldTrack);  // adding kept the inverse

        // The last argument decides whether the other side follows; the note's own pointer changes
        // in both cases.
        moving->_setValueForKeyDirectly(newTrack, str("track"), c.updateInverse);
        EXPECT_EQ(moving->_track.get(), newTrack);
        EXPECT_EQ(pitchesOf(oldTrack->_notes), c.oldTrackPitches);
        EXPECT_EQ(pitchesOf(newTrack->_notes), c.newTrackPitches);
    }
}

TEST_F(KeyValueCodingTest, ClearingAToOneRelationshipLeavesTheInverseList)
{
    KVCTrack* track = KVCTrack::create("track");
    KVCNote* note = KVCNote::create(1);
    // temporaries (the calls tried by name) go with an inner pool
    auto drained = [](auto body) {
        // Releasing the pool right after the body drops the temporaries at once, so the counts
        // checked afterwards show lasting references only.
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        body();
        pool->release();
    };
    drained([&] { track->addObjectToRelationshipWithKey(note, str("notes")); });
    // the list holds the only other reference: clearing must not free the note early
    EXPECT_EQ(note->getRetainCount(), 2);
    // The null takes the note out of the old track's list, which drops the list's reference. The
    // creation reference must still be there when that happens, as the next checks read the note.
    drained([&] { note->setValueForKey(nullptr, str("track")); });
    EXPECT_EQ(note->_track.get(), nullptr);
    EXPECT_EQ(track->_notes->getCount(), 0);
    EXPECT_EQ(note->getRetainCount(), 1);
    // setting the same value again changes nothing
    note->setValueForKey(track, str("track"));
    // The second identical write must neither append the note again nor take it out.
    note->setValueForKey(track, str("track"));
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 1 }));
}

TEST_F(KeyValueCodingTest, KeepingAnInverseNeverListsAnObjectTwice)
{
    KVCTrack* track = KVCTrack::create("track");
    KVCNote* note = KVCNote::create(1);
    // listed without its way back
    track->_addObjectToRelationshipWithKeyDirectly(note, str("notes"), false);
    EXPECT_EQ(note->_track.get(), nullptr);
    // The write links the note to its track and would append it to the list, but the list already
    // holds it. Pitch 1 must therefore show up once.
    note->setValueForKey(track, str("track"));
    EXPECT_EQ(note->_track.get(), track);
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 1 }));
    // a new list with the same member: nothing to link or unlink
    track->_setValueForKeyDirectly(GNList::createWithObjects(note), str("notes"), true);
    // The note is in both the old and the new list, so it counts neither as a departure nor as an
    // arrival, and its pointer stays.
    EXPECT_EQ(note->_track.get(), track);
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 1 }));
    // setting the value it has leaves the inverse list in its order
    KVCNote* second = KVCNote::create(2);
    track->addObjectToRelationshipWithKey(second, str("notes"));
    note->setValueForKey(track, str("track"));
    // The order is the point: removing the note and adding it again would give 2, 1 with the same
    // members.
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 1, 2 }));
}

TEST_F(KeyValueCodingTest, UnlinkingLeavesAWayBackThatLeadsElsewhere)
{
    KVCTrack* first = KVCTrack::create("first");
    KVCTrack* second = KVCTrack::create("second");
    KVCNote* note = KVCNote::create(1);
    first->addObjectToRelationshipWithKey(note, str("notes"));
    // moved without its inverse: the first track still lists it
    note->_setValueForKeyDirectly(second, str("track"), false);
    // An empty list makes the note a departure. Unlinking clears a note's pointer only while that
    // pointer still names this track; here it names the second one.
    first->_setValueForKeyDirectly(GNList::createWithObjects(), str("notes"), true);
    EXPECT_EQ(note->_track.get(), second);
}

TEST_F(KeyValueCodingTest, RemovingAnObjectThatIsNotThereTellsAndRegistersNothing)
{
    // Watches for records: the removal below passes the flag that asks for an undo record, so an
    // empty context shows that the missing object was noticed first.
    auto* context = createEditingContext();
    KVCTrack* track = KVCTrack::create("track", context);
    KVCTrack* other = KVCTrack::create("other");
    KVCNote* stranger = KVCNote::create(9);
    // Gives the stranger a track of its own. If the removal cleared the pointer without checking
    // the list, the stranger would lose a link that has nothing to do with this track.
    other->addObjectToRelationshipWithKey(stranger, str("notes"));
    track->_removeObjectFromRelationshipWithKeyDirectly(stranger, str("notes"), true);
    EXPECT_TRUE(context->getChanges().empty());
    EXPECT_EQ(undoCount(context), 0);
    EXPECT_EQ(stranger->_track.get(), other);
    EXPECT_EQ(pitchesOf(other->_notes), std::vector<int32_t>({ 9 }));
}

TEST_F(KeyValueCodingTest, SettingAToManyRelationshipLinksArrivalsAndUnlinksDepartures)
{
    struct Case {
        const char* what;
        bool updateInverse;
        bool leavingStillLinked;
        bool arrivingLinked;
    };
    // In both rows note 1 leaves, note 2 stays and note 3 arrives. Without the inverse the list
    // changes but the pointers do not: note 1 still names the track and note 3 names none.
    const Case cases[] = {
        { "inverse kept", true, false, true },
        { "inverse left alone", false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVCTrack* track = KVCTrack::create("track");
        KVCNote* leaving = KVCNote::create(1);
        KVCNote* staying = KVCNote::create(2);
        KVCNote* arriving = KVCNote::create(3);
        track->addObjectToRelationshipWithKey(leaving, str("notes"));
        track->addObjectToRelationshipWithKey(staying, str("notes"));

        GNList* notes = GNList::createWithObjects(staying, arriving);
        track->_setValueForKeyDirectly(notes, str("notes"), c.updateInverse);
        // The relationship now holds the very list passed in, not a copy of its members.
        EXPECT_EQ(track->_notes.get(), notes);
        EXPECT_EQ(leaving->_track.get() == track, c.leavingStillLinked);
        // Holds in both rows, since a note present in both lists is left alone.
        EXPECT_EQ(staying->_track.get(), track);
        EXPECT_EQ(arriving->_track.get() == track, c.arrivingLinked);
    }

    // a to-many key takes lists only
    KVCTrack* track = KVCTrack::create("track");
    Raised raised = raisedBy([&] { track->_setValueForKeyDirectly(str("x"), str("notes"), true); });
    EXPECT_EQ(raised.reason, "Cannot set value x for key notes directly.");
    // whose members are of its destination's class: a list holding anything
    // else (here a track among notes) is refused whole and changes nothing
    KVCNote* kept = KVCNote::create(4);
    track->addObjectToRelationshipWithKey(kept, str("notes"));
    // Remembered so that the check after the refusal can tell the same list from an equal one.
    GNList* keptNotes = track->_notes.get();
    // The valid note stands before the stray track, so checking and linking members one at a time
    // would have changed something before the bad one was reached.
    GNList* mixed = GNList::createWithObjects(KVCNote::create(5), KVCTrack::create("stray"));
    raised = raisedBy([&] { track->_setValueForKeyDirectly(mixed, str("notes"), true); });
    EXPECT_EQ(raised.name, "GNKeyValueCodingException");
    EXPECT_EQ(track->_notes.get(), keptNotes);
    EXPECT_EQ(track->_notes->getCount(), 1);
    EXPECT_EQ(kept->_track.get(), track);
    // and a to-one key only objects of its destination's class
    KVCNote* note = KVCNote::create(1);
    raised = raisedBy([&] { note->_setValueForKeyDirectly(KVCNote::create(2), str("track"), true); });
    EXPECT_EQ(raised.name, "GNKeyValueCodingException");
    // The refused note was not stored, not even for a moment that left a trace here.
    EXPECT_EQ(note->_track.get(), nullptr);
}

TEST_F(KeyValueCodingTest, AddingAndInsertingKeepTheInverseAndRemovingWithoutARemoverDoesNot)
{
    auto* context = createEditingContext();
    KVCTrack* track = KVCTrack::create("track", context);
    // what the direct operations record themselves, without the context
    // hearing of the edits
    track->_notifies = false;
    KVCNote* first = KVCNote::create(1);
    KVCNote* second = KVCNote::create(2);
    track->addObjectToRelationshipWithKey(first, str("notes"));
    // Index 0 puts the second note in front, so the pitches read 2, 1.
    track->insertObjectIntoRelationshipWithKeyAtIndex(second, str("notes"), 0);
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 2, 1 }));
    EXPECT_EQ(first->_track.get(), track);
    EXPECT_EQ(second->_track.get(), track);
    const int32_t undoBefore = undoCount(context);
    // The two notes have no context, so the writes to their back pointers add nothing, and the
    // count is that of the track's own edits.
    EXPECT_EQ(undoBefore, 2);  // one per addition

    // no remover method: the removal passes no flag, so neither the inverse
    // nor the undo record changes
    track->removeObjectFromRelationshipWithKey(first, str("notes"));
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 2 }));
    // After this removal the two sides disagree: the list has dropped the note, yet the note still
    // names the track. Code that needs both sides in step has to use the direct removal with its
    // flag set.
    EXPECT_EQ(first->_track.get(), track);
    EXPECT_EQ(undoCount(context), undoBefore);

    // removing what is not there does nothing
    LogCapture log;
    // The unlisted note is no error: the list stays as it is and no failure is logged.
    track->removeObjectFromRelationshipWithKey(KVCNote::create(9), str("notes"));
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 2 }));
    EXPECT_FALSE(log.contains("Cannot remove object"));
}

TEST_F(KeyValueCodingTest, FailedRelationshipEditsByKeyAreLogged)
{
    struct Case {
        const char* what;
        void (*edit)(GNObject* object);
        const char* logged;
    };
    // The add row uses pitch, which is a key but an attribute and no relationship; the other two
    // use a name that is no key. Both kinds of misuse end in the log and not in an exception.
    const Case cases[] = {
        { "add", [](GNObject* o) { o->addObjectToRelationshipWithKey(str("x"), str("pitch")); },
            "Cannot add object to relationship with key pitch" },
        { "insert", [](GNObject* o) { o->insertObjectIntoRelationshipWithKeyAtIndex(str("x"), str("nothing"), 3); },
            "Cannot insert object to relationship with key nothing at index:3" },
        { "remove", [](GNObject* o) { o->removeObjectFromRelationshipWithKey(str("x"), str("nothing")); },
            "Cannot remove object from relationship with key nothing" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each row, so a message from one edit cannot satisfy the check of the
        // next.
        LogCapture log;
        c.edit(KVCNote::create(1));
        EXPECT_TRUE(log.contains(c.logged));
    }
}

// --- Undo and the editing context ----------------------------------------------------------

TEST_F(KeyValueCodingTest, UndoableDirectSettersRegisterTheirInverse)
{
    struct Case {
        const char* key;
        GNObject* (*first)();
        GNObject* (*second)();
        // Says whether a silent object records its own inverse for this key. It has no effect on
        // rounds in which the context is told.
        bool registers;
    };
    const Case cases[] = {
        { "anything", [] { return static_cast<GNObject*>(str("first")); },
            [] { return static_cast<GNObject*>(str("second")); }, true },
        { "flag", [] { return static_cast<GNObject*>(GNNumber::createWithBool(true)); },
            [] { return static_cast<GNObject*>(GNNumber::createWithBool(false)); }, true },
        { "letter", [] { return static_cast<GNObject*>(GNNumber::createWithInt(-3)); },
            [] { return static_cast<GNObject*>(GNNumber::createWithInt(4)); }, true },
        { "ratio", [] { return static_cast<GNObject*>(GNNumber::createWithDouble(0.25)); },
            [] { return static_cast<GNObject*>(GNNumber::createWithDouble(8)); }, true },
        { "gain", [] { return static_cast<GNObject*>(GNNumber::createWithFloat(1.5f)); },
            [] { return static_cast<GNObject*>(GNNumber::createWithFloat(-2)); }, true },
        { "count", [] { return static_cast<GNObject*>(GNNumber::createWithInt(11)); },
            [] { return static_cast<GNObject*>(GNNumber::createWithInt(12)); }, true },
        { "small", [] { return static_cast<GNObject*>(GNNumber::createWithInt(-300)); },
            [] { return static_cast<GNObject*>(GNNumber::createWithInt(300)); }, true },
        // records are set without undo
        { "range", [] { return static_cast<GNObject*>(GNValue::createWithRange(1, 2)); },
            [] { return static_cast<GNObject*>(GNValue::createWithRange(3, 4)); }, false },
        { "point", [] { return static_cast<GNObject*>(GNValue::createWithPoint(1, 2)); },
            [] { return static_cast<GNObject*>(GNValue::createWithPoint(3, 4)); }, false },
        { "rect", [] { return static_cast<GNObject*>(GNValue::createWithRect(1, 2, 3, 4)); },
            [] { return static_cast<GNObject*>(GNValue::createWithRect(5, 6, 7, 8)); }, false },
        { "size", [] { return static_cast<GNObject*>(GNValue::createWithSize(1, 2)); },
            [] { return static_cast<GNObject*>(GNValue::createWithSize(3, 4)); }, false },
    };
    // The object's change notification reaches its editing context, which
    // records every key (records included) with the flag off; an object that
    // does not notify records its own inverse, with the flag it was given,
    // and only for the keys that register undo. Either way one call per edit.
    for (bool notifies : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.key) + (notifies ? " told to the context" : " recorded by itself"));
            // A new context for each combination, so its undo count starts at 0.
            auto* context = createEditingContext();
            auto* object = make<KVCStored>();
            object->_notifies = notifies;
            // The first value goes in before the object has a context, so it is not recorded and
            // the undo count covers the second write alone.
            object->_setValueForKeyDirectly(c.first(), str(c.key), true);
            const std::string firstShown = shown(object->getValueForKey(str(c.key)));
            object->_editingContext = context;

            object->_setValueForKeyDirectly(c.second(), str(c.key), true);
            // Guards the test itself: if both values printed alike, the later check that undo
            // restores the first would prove nothing.
            EXPECT_NE(shown(object->getValueForKey(str(c.key))), firstShown);
            // The one combination without a record: range, point, rect and size on an object that
            // tells the context nothing. There is no undo call to look at, so the round ends here.
            if (!c.registers && !notifies) {
                EXPECT_EQ(undoCount(context), 0);
                object->_editingContext = nullptr;
                continue;
            }
            // Exactly one record: an object that notifies must not add its own inverse to the one
            // made by the context.
            ASSERT_EQ(undoCount(context), 1);
            GNMethodInvocation* undo = undoAt(context, 0);
            EXPECT_EQ(selectorOf(undo), "_setValueForKeyDirectly");
            // Nothing returned, then the old value, the key and the bool flag, in slots 1, 2 and
            // 3.
            EXPECT_EQ(signatureOf(undo), "v@@b");
            EXPECT_EQ(undo->getTarget(), object);
            EXPECT_EQ(textOf(undoArgument<GNString*>(undo, 2)), c.key);
            // The two recorders differ in this argument: the context passes false, the object
            // passes on the true it was called with.
            EXPECT_EQ(undoArgument<bool>(undo, 3), !notifies);

            // undoing restores the old value and registers the redo
            EXPECT_TRUE(undo->invoke());
            EXPECT_EQ(shown(object->getValueForKey(str(c.key))), firstShown);
            // The undo call is an ordinary direct write, so it records its own inverse, and that
            // second record is the redo.
            EXPECT_EQ(undoCount(context), 2);
            object->_editingContext = nullptr;
        }
    }
}

TEST_F(KeyValueCodingTest, ToManyEditsRegisterTheirInverseWhenTheFlagIsSet)
{
    auto* context = createEditingContext();
    KVCTrack* track = KVCTrack::create("track", context);
    // the context does not hear of the edits: the direct operations record
    // their own inverse
    track->_notifies = false;
    KVCNote* first = KVCNote::create(1);
    KVCNote* second = KVCNote::create(2);
    track->_addObjectToRelationshipWithKeyDirectly(first, str("notes"), true);
    track->_addObjectToRelationshipWithKeyDirectly(second, str("notes"), true);
    ASSERT_EQ(undoCount(context), 2);
    GNMethodInvocation* undoAdd = undoAt(context, 1);
    EXPECT_EQ(selectorOf(undoAdd), "_removeObjectFromRelationshipWithKeyDirectly");
    // The flag travels as 'c' here, whereas the record for setting a value uses 'b'. The signature
    // has to fit the operation that is called.
    EXPECT_EQ(signatureOf(undoAdd), "v@@c");
    EXPECT_EQ(undoArgument<GNObject*>(undoAdd, 1), second);

    // The list holds 1, 2 at this point, so the note comes out of position 0, and that index is
    // needed to put it back.
    track->_removeObjectFromRelationshipWithKeyDirectly(first, str("notes"), true);
    EXPECT_EQ(first->_track.get(), nullptr);
    ASSERT_EQ(undoCount(context), 3);
    GNMethodInvocation* undoRemove = undoAt(context, 2);
    EXPECT_EQ(selectorOf(undoRemove), "_insertObjectIntoRelationshipWithKeyAtIndexDirectly");
    EXPECT_EQ(signatureOf(undoRemove), "v@@ic");
    // Slot 3 comes after the note and the key. An inverse that merely added the note would bring
    // it back at the end, as 2, 1.
    EXPECT_EQ(undoArgument<int32_t>(undoRemove, 3), 0);  // where it was

    // undoing the removal puts the note back in its place, inverse included
    EXPECT_TRUE(undoRemove->invoke());
    // Inserting at the recorded index 0 gives the original order again, and the flag in the record
    // sees to the note's pointer.
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 1, 2 }));
    EXPECT_EQ(first->_track.get(), track);
    // undoing the second addition takes it out again
    EXPECT_TRUE(undoAdd->invoke());
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 1 }));
    // The recorded removal also clears the back pointer of the second note, which is on neither
    // side of the relationship afterwards.
    EXPECT_EQ(second->_track.get(), nullptr);

    // the flag off registers nothing
    const int32_t registered = undoCount(context);
    // Measured against the count taken just before, so it does not matter how many records the two
    // undo calls above have left.
    track->_addObjectToRelationshipWithKeyDirectly(second, str("notes"), false);
    track->_removeObjectFromRelationshipWithKeyDirectly(second, str("notes"), false);
    EXPECT_EQ(undoCount(context), registered);
}

TEST_F(KeyValueCodingTest, ChangesAreAnnouncedToTheEditingContextBeforeTheyHappen)
{
    using Kind = RecordingEditingContext::ChangeKind;
    auto* context = createEditingContext();
    KVCTrack* track = KVCTrack::create("track", context);
    KVCNote* note = KVCNote::create(1);
    // The flag is off and the edit is announced all the same: the flag governs inverse and undo,
    // while announcing depends on whether the object notifies.
    track->_addObjectToRelationshipWithKeyDirectly(note, str("notes"), false);
    track->_setValueForKeyDirectly(str("renamed"), str("name"), true);
    track->_removeObjectFromRelationshipWithKeyDirectly(note, str("notes"), false);

    struct Expected {
        Kind kind;
        const char* key;
        GNObject* value;
        // Stays at -1 for the kinds of change that have no position.
        int32_t index;
    };
    // Three edits give four announcements, because an addition is told twice: once as an addition
    // and once as an insertion at the place it goes to, here index 0 of an empty list.
    const Expected expected[] = {
        { Kind::AddObjectToRelationship, "notes", note, -1 },
        { Kind::InsertObjectIntoRelationship, "notes", note, 0 },
        // direct writes announce every key as a relationship value
        { Kind::SetRelationshipValue, "name", nullptr, -1 },
        { Kind::RemoveObjectFromRelationship, "notes", note, -1 },
    };
    const auto& changes = context->getChanges();
    // Checked with an assertion because the loop below uses the same index in both arrays.
    ASSERT_EQ(changes.size(), std::size(expected));
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].kind, expected[i].kind);
        EXPECT_EQ(changes[i].object, track);
        EXPECT_EQ(textOf(changes[i].key), expected[i].key);
        // A null in the table means that the value is compared by its text, as the new name was
        // created inside the call and has no variable to compare with.
        if (expected[i].value)
            EXPECT_EQ(changes[i].value, expected[i].value);
        else
            EXPECT_EQ(shown(changes[i].value), "\"renamed\"");
        EXPECT_EQ(changes[i].index, expected[i].index);
    }
    // The track was edited three times and is still listed once among the updated objects.
    ASSERT_EQ(context->getUpdatedObjects()->getCount(), 1);
    EXPECT_EQ(context->getUpdatedObjects()->getObjectAtIndex(0), track);

    // an object that does not notify tells nothing
    auto* quiet = make<KVCStored>();
    quiet->_notifies = false;
    quiet->_editingContext = context;
    quiet->setValueForKey(GNNumber::createWithInt(3), str("count"));
    EXPECT_EQ(quiet->_count, 3);
    // The count is unchanged since the loop, although the write itself succeeded.
    EXPECT_EQ(context->getChanges().size(), std::size(expected));
    quiet->_editingContext = nullptr;
}

TEST_F(KeyValueCodingTest, ChangeNotificationsWithoutAContextGoNowhere)
{
    auto* context = createEditingContext();
    KVCNote* alone = KVCNote::create(1);
    KVCNote* inContext = KVCNote::create(2, context);
    GNString* key = str("pitch");
    int32_t value = 5;
    // Both notes get the same calls, so the difference in what arrives comes from the context
    // alone.
    for (KVCNote* note : { alone, inContext }) {
        // Passes the new value by address with its type code, in the same form as
        // setScalarValueForKey.
        note->notifyWillChangeValueForKey(&value, "i", key);
        note->notifyWillSetRelationshipForKey(nullptr, key);
        note->notifyWillAddObjectToRelationshipForKey(alone, key);
        note->notifyWillInsertObjectIntoRelationshipForKey(alone, key, 4);
        note->notifyWillRemoveObjectFromRelationshipForKey(alone, key);
        note->notifyObjectChanged();
    }
    const auto& changes = context->getChanges();
    // Six calls for each note, but five entries: notifyObjectChanged does not add one, and the
    // note without a context adds none at all.
    ASSERT_EQ(changes.size(), 5u);
    for (const auto& change : changes)
        EXPECT_EQ(change.object, inContext);
    EXPECT_EQ(changes[0].kind, RecordingEditingContext::ChangeKind::SetValue);
    EXPECT_EQ(changes[0].type, 'i');
    // The insertion is the fourth call, and its index arrives as given; nothing checks it against
    // a list here.
    EXPECT_EQ(changes[3].index, 4);
    EXPECT_EQ(alone->getEditingContext(), nullptr);
    // The base class has no place to keep a context, so even the address is null. Code that
    // follows this reference has to test it before reading the context through it.
    EXPECT_EQ(GNObject::createObject()->getEditingContextReference(), nullptr);
}

// --- Key paths and several keys ----------------------------------------------------------

TEST_F(KeyValueCodingTest, KeyPathsWalkThroughToOneAndToManyRelationships)
{
    auto* song = make<KVCSong>();
    KVCTrack* lead = KVCTrack::create("Lead");
    KVCTrack* bass = KVCTrack::create("Bass");
    // A second track with an equal name but a separate string object, so that dropping duplicates
    // has to go by content and not by pointer.
    KVCTrack* bass2 = KVCTrack::create("Bass");
    for (KVCTrack* track : { lead, bass, bass2 })
        song->addObjectToRelationshipWithKey(track, str("tracks"));
    song->setValueForKey(lead, str("solo"));
    lead->addObjectToRelationshipWithKey(KVCNote::create(60), str("notes"));
    lead->addObjectToRelationshipWithKey(KVCNote::create(64), str("notes"));
    bass->addObjectToRelationshipWithKey(KVCNote::create(40), str("notes"));
    // Repeats pitch 64 from another track, to test duplicates across lists.
    bass2->addObjectToRelationshipWithKey(KVCNote::create(64), str("notes"));

    struct Case {
        const char* path;
        const char* expected;
    };
    // A step that meets a list asks each member for the next key and gathers the answers, while
    // count is answered by the list itself. For tracks.notes.pitch the lists hold 60 and 64, then
    // 40, then 64 again, which flattens to 60, 64, 40. A last step that finds nothing in any
    // member gives null and not an empty list.
    const Case cases[] = {
        { "solo.name", "\"Lead\"" },
        { "tracks.count", "i:3" },
        { "solo.notes.count", "i:2" },
        { "tracks.name", "(Lead, Bass)" },          // no duplicates
        { "tracks.notes.pitch", "(60, 64, 40)" },   // lists contribute their members
        { "tracks.notes.track.name", "(Lead, Bass)" },
        { "solo.nothing", "null" },
        { "tracks.nothing", "null" },               // nothing collected
        { "nothing.name", "null" },                 // a null ends the walk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        GNObject* value = song->getValueForKeyPath(str(c.path));
        std::string text;
        // A path through a to-many relationship answers with a list, printed here in parentheses
        // with its strings unquoted; other answers go through shown().
        if (auto* list = dynamic_cast<GNList*>(value)) {
            text = "(";
            for (int32_t i = 0; i < list->getCount(); ++i) {
                GNObject* item = list->getObjectAtIndex(i);
                auto* string = dynamic_cast<GNString*>(item);
                text += (i ? ", " : "") + (string ? std::string(string->getCString()) : textOf(item->getObjectDescription()));
            }
            text += ")";
        } else {
            text = shown(value);
        }
        EXPECT_EQ(text, c.expected);
    }
    EXPECT_EQ(shown(song->_getValueForKeyPathDirectly(str("solo.name"))), "\"Lead\"");
    // A path with a single key is a plain read and gives back the stored object itself.
    EXPECT_EQ(song->_getValueForKeyPathDirectly(str("solo")), lead);

    // All keys but the last are read to find the object, and the last one is written on it.
    song->setValueForKeyPath(str("Melody"), str("solo.name"));
    EXPECT_EQ(textOf(lead->_name), "Melody");
    // through a null the write goes nowhere
    song->setValueForKey(nullptr, str("solo"));
    song->setValueForKeyPath(str("Lost"), str("solo.name"));
    EXPECT_EQ(textOf(lead->_name), "Melody");
}

TEST_F(KeyValueCodingTest, SeveralKeysAreReadIntoAndWrittenFromADictionary)
{
    auto* object = make<KVCStored>();
    object->_count = 4;
    object->_label = str("label");
    // Four keys are asked for and two come back: anything holds null and nothing is no key. A
    // missing entry therefore does not tell an empty member from an unknown key.
    GNDictionary* values
        = object->getValuesForKeys(GNList::createWithObjects(str("count"), str("label"), str("anything"), str("nothing")));
    // null values are left out
    EXPECT_EQ(values->getCount(), 2);
    EXPECT_EQ(shown(values->getObjectForKey(str("count"))), "i:4");
    EXPECT_EQ(shown(values->getObjectForKey(str("label"))), "\"label\"");

    auto* other = make<KVCStored>();
    // Writes only the keys found in the dictionary, so members whose value was left out as null on
    // reading are not cleared on the target.
    other->setValuesForKeysWithDictionary(values);
    EXPECT_EQ(other->_count, 4);
    EXPECT_EQ(textOf(other->_label), "label");

    // A null list is a caller's mistake and raises an assertion, unlike an unknown key inside the
    // list, which is skipped. The reason is checked for the name of the argument at fault.
    Raised raised = raisedBy([&] { object->getValuesForKeys(nullptr); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("keys"), std::string::npos);
    raised = raisedBy([&] { object->setValuesForKeysWithDictionary(nullptr); });
    EXPECT_NE(raised.reason.find("values"), std::string::npos);
}

TEST_F(KeyValueCodingTest, SortOrderingsReadTheirValuesByKeyPath)
{
    KVCTrack* track = KVCTrack::create("track");
    // Added out of order, with the middle pitch first, so neither the order of adding nor its
    // reverse would pass as sorted.
    for (int32_t pitch : { 64, 60, 67 })
        track->addObjectToRelationshipWithKey(KVCNote::create(pitch), str("notes"));
    GNSortOrdering* byPitch = GNSortOrdering::createWithKeyAndDirection(str("pitch"), GNSortOrdering::Descending);
    // The comparison function gets the ordering passed along as its context, so one function
    // serves all keys and directions.
    track->_notes->sortUsingFunction(&GNCompareObjectsBySortOrderings, byPitch);
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 67, 64, 60 }));
    // The path leads from each note back to its track, which works because adding the notes has
    // set their track pointers.
    GNSortOrdering* byTrackName = GNSortOrdering::createWithKeyAndDirection(str("track.name"), GNSortOrdering::Ascending);
    // Both notes belong to the same track, so the names are equal and the result is 0, whatever
    // the direction.
    EXPECT_EQ(GNCompareObjectsBySortOrderings(track->_notes->getObjectAtIndex(0), track->_notes->getObjectAtIndex(1),
                  byTrackName),
        0);
}
