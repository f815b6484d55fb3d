/*
 * Exercises an editing context: it records key-value and relationship edits as undo calls,
 * registers objects along owning relationships, validates them, and announces changed objects once
 * in a run-loop pass. Small model classes supply the data, and their declarations tell the context
 * which keys and relationships exist and which of those own their objects. A typical test inserts
 * or registers an object, edits it, inspects the recorded inverse call, closes the current undo
 * frame, and then undoes and redoes. The fixture keeps registered run-loop observers in one global
 * list, which lets a test fire a pass by hand.
 */
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNFoundation/GNValue.h"
#include "GNFoundation/GNWeak.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// ECNote's weak back pointer names this class before its definition.
class ECTrack;

// Keeps an editing-context member of its own: the context writes itself
// there on registration.
class ECNote : public GNObject {
    GN_DECLARE_CLASS(ECNote)
public:
    static ECNote* create(int32_t pitch)
    {
        // The pitch goes straight into the field, so no edit is announced and nothing is recorded
        // for undo.
        auto* note = create();
        note->_pitchOffset = pitch;
        return note;
    }
    // Hands out the address of the field, which lets the context both set it on registration and
    // clear it on unregistration.
    GNEditingContext** getEditingContextReference() override { return &_editingContext; }

    GNEditingContext* _editingContext = nullptr;
    int32_t _pitchOffset = 0;
    short _velocity = 0;
    GNRange _span { 0, 0 };
    GNRef<GNString> _label;
    // Weak because the track's list already holds the note; a strong reference back would form a
    // cycle that keeps both alive.
    GNWeak<ECTrack> _track;  // back pointer; the track owns its notes
};

// Owns its notes; its cue list holds objects it does not own.
class ECTrack : public GNObject {
    GN_DECLARE_CLASS(ECTrack)
public:
    GNEditingContext** getEditingContextReference() override { return &_editingContext; }

    GNEditingContext* _editingContext = nullptr;
    GNRef<GNString> _name;
    GNRef<GNList> _notes;
    GNRef<GNList> _cues;

protected:
    void initObject() override
    {
        GNObject::initObject();
        _notes = GNList::allocAndInit();
        _cues = GNList::allocAndInit();
    }
    // The object's own references go first and the base class finishes, the reverse of the order
    // in initObject.
    void releaseObjects() override
    {
        _name.reset();
        _notes.reset();
        _cues.reset();
        GNObject::releaseObjects();
    }
};

// No editing-context member: it belongs to the context that registered it.
// Its validation answers what the test sets.
class ECPlain : public GNObject {
    GN_DECLARE_CLASS(ECPlain)
public:
    // The dictionary is handed over only if the test set one and the caller passed a place for it.
    // An invalid object without errors therefore returns false and leaves the caller's pointer
    // untouched.
    bool validateWithErrors(GNDictionary** errors) override
    {
        if (_errors && errors)
            *errors = _errors;
        return _valid;
    }

    // Null until a test sets it, so lookups by identifier also meet objects that have none.
    GNObject* getGlobalID() override { return _globalID; }

    int32_t _level = 0;
    GNRef<GNList> _children;
    GNRef<GNString> _globalID;
    bool _valid = true;
    GNRef<GNDictionary> _errors;

protected:
    // The list exists as soon as the object does, so tests can add children directly without a
    // null check.
    void initObject() override
    {
        GNObject::initObject();
        _children = GNList::allocAndInit();
    }
    void releaseObjects() override
    {
        _children.reset();
        _errors.reset();
        _globalID.reset();
        GNObject::releaseObjects();
    }
};

// The root of its own tree, with its own undo manager.
class ECModel : public GNModelObject {
    GN_DECLARE_CLASS(ECModel)
public:
    // Edits to the model are recorded in this manager, even when an editing context has the model
    // registered.
    GNUndoManager* getUndoManager() override { return _undoManager; }
    bool registersUndo() override { return true; }

    int32_t _gain = 0;
    GNRef<GNUndoManager> _undoManager;

protected:
    void initObject() override
    {
        GNModelObject::initObject();
        _undoManager = GNUndoManager::allocAndInit();
    }
    void releaseObjects() override
    {
        _undoManager.reset();
        GNModelObject::releaseObjects();
    }
};

// Makes a new object for every identifier it is asked for.
class ECMakingProvider : public GNObjectProvider {
    GN_DECLARE_CLASS(ECMakingProvider)
public:
    // The counter separates a cached answer from a new object: it rises on a real request to make
    // one and stays put when the provider answers from its cache. The new object carries the
    // requested identifier, which is assumed to be a string.
    GNObject* createObjectForGlobalID(GNObject* globalID, GNObject*, GNObject*) override
    {
        ++_made;
        ECPlain* made = ECPlain::create();
        made->_globalID = static_cast<GNString*>(globalID);
        return made;
    }

    int _made = 0;
};

// Keeps every notification it is handed.
class ECListener : public GNObject {
    GN_DECLARE_CLASS(ECListener)
public:
    // Notifications are appended in order of arrival, so the list's count is the number of
    // announcements delivered.
    void handleNotification(GNNotification* notification) override { _heard->addObject(notification); }

    GNRef<GNList> _heard;

protected:
    void initObject() override
    {
        GNObject::initObject();
        _heard = GNList::allocAndInit();
    }
    void releaseObjects() override
    {
        _heard.reset();
        GNObject::releaseObjects();
    }
};

// Names are declared with the leading underscore, while the tests use keys without it, such as
// "pitchOffset". Naming "notes" as the other side ties the back pointer to the track's list, so
// adding a note to that list also fills in _track. A note does not own its track.
GN_DEFINE_CLASS(ECNote, GNObject)
{
    declaration.attribute("_pitchOffset", &ECNote::_pitchOffset)
        .attribute("_velocity", &ECNote::_velocity)
        .attribute("_span", &ECNote::_span)
        .attribute("_label", &ECNote::_label, "GNString")
        .toOneRelationship("_track", &ECNote::_track, "ECTrack")
        .nameToSource("notes")
        .sourceOwnsDestination(false);
}

// The ownership setting applies to the relationship declared just before it. "_notes" leaves it
// out and behaves as owning, so adding a note registers it; "_cues" turns it off, so adding a cue
// leaves its registration as it was.
GN_DEFINE_CLASS(ECTrack, GNObject)
{
    declaration.attribute("_name", &ECTrack::_name, "GNString")
        .toManyRelationship("_notes", &ECTrack::_notes, "ECNote")
        .nameToSource("track")
        .toManyRelationship("_cues", &ECTrack::_cues, "ECPlain")
        .sourceOwnsDestination(false);
}

// With no ownership setting, "_children" owns its objects, which is what lets registration walk
// down a tree of these. The identifier, validity and errors are plain members outside the
// declaration.
GN_DEFINE_CLASS(ECPlain, GNObject)
{
    declaration.attribute("_level", &ECPlain::_level).toManyRelationship("_children", &ECPlain::_children, "ECPlain");
}

GN_DEFINE_CLASS(ECModel, GNModelObject)
{
    declaration.attribute("_gain", &ECModel::_gain);
}

GN_DEFINE_CLASS(ECListener, GNObject) { }

GN_DEFINE_CLASS(ECMakingProvider, GNObjectProvider) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Reduces a list to its pitches, so one comparison checks both membership and order. A null list
// gives an empty vector, and the cast requires that the list hold notes only.
std::vector<int32_t> pitchesOf(GNList* notes)
{
    std::vector<int32_t> pitches;
    for (int32_t i = 0; notes && i < notes->getCount(); ++i)
        pitches.push_back(static_cast<ECNote*>(notes->getObjectAtIndex(i))->_pitchOffset);
    return pitches;
}

// Keeps the order of the list, so a comparison also checks the order of the recorded calls. A null
// list gives an empty vector.
std::vector<std::string> selectorsOf(GNList* invocations)
{
    std::vector<std::string> selectors;
    for (int32_t i = 0; invocations && i < invocations->getCount(); ++i)
        selectors.push_back(selectorOf(static_cast<GNMethodInvocation*>(invocations->getObjectAtIndex(i))));
    return selectors;
}

// Stands in for the user-interface layer's stage lists: registered observers
// are kept (retained, as the layer does) until they are unregistered.
GNList* gObservers = nullptr;

// The hooks are plain function pointers and carry no state, which is why the list they work on is
// global. It must exist before the hooks are installed, since neither hook checks for null.
void keepObserver(GNRunLoopObserver* observer)
{
    gObservers->addObject(observer);
}

// Removes by identity, so another observer that merely compares equal would stay.
void dropObserver(GNRunLoopObserver* observer)
{
    gObservers->removeObjectIdenticalTo(observer);
}

// With run-loop hooks installed, so that contexts register their observers
// and a test can run a pass.
class EditingContextTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // Detaching hands the reference to the raw pointer; the release in TearDown balances it.
        gObservers = GNList::allocAndInit().detach();
        GNSetRunLoopObserverHooks(&keepObserver, &dropObserver);
    }
    void TearDown() override
    {
        // The base class tears down while the hooks and the list are still in place. A context
        // that goes away during this step can then still unregister its observer through
        // dropObserver, which uses the list.
        PoolTest::TearDown();
        GNSetRunLoopObserverHooks(nullptr, nullptr);
        gObservers->release();
        gObservers = nullptr;
    }

    // The stage before the window update, as the idle pass fires it: last
    // registered first.
    static void runPass()
    {
        // Iterates over a copy, because a firing observer may register or unregister others, and
        // that would shift the indexes of the live list.
        GNList* observers = GNList::createWithList(gObservers);
        for (int32_t i = observers->getCount() - 1; i >= 0; --i) {
            auto* observer = static_cast<GNRunLoopObserver*>(observers->getObjectAtIndex(i));
            // This is an equality test, not a mask test: an observer of 4 alone fires, while one
            // whose activities combine 4 with another bit, such as 6, is skipped.
            if (observer->getObservedActivities() == 4)
                observer->fire(4);
        }
    }

    // An editing context that names its steps.
    static GNEditingContext* titledContext()
    {
        GNEditingContext* context = createEditingContext();
        // Titles are off in a newly created context's manager, so tests that check a frame's title
        // have to turn them on first.
        context->getUndoManager()->setTitlesContextEdits(true);
        return context;
    }

    // The name is set directly, before insertion, and so is not recorded. Inserting adds no undo
    // call either, which the tests that count calls rely on.
    static ECTrack* registeredTrack(GNEditingContext* context)
    {
        ECTrack* track = ECTrack::create();
        track->_name = str("Lead");
        context->insertObject(track);
        return track;
    }
};

// --- Key-value edits become undoable steps ---------------------------------------------------

TEST_F(EditingContextTest, AKeyValueEditIsOneStepThatUndoesAndRedoes)
{
    // The values come from functions, so they are created inside the loop at the point of use
    // rather than when the table is built.
    struct Case {
        const char* what;
        const char* key;
        GNObject* (*before)();
        GNObject* (*after)();
    };
    const Case cases[] = {
        { "number attribute", "pitchOffset", [] { return static_cast<GNObject*>(GNNumber::createWithInt(3)); },
            [] { return static_cast<GNObject*>(GNNumber::createWithInt(7)); } },
        { "record attribute", "span", [] { return static_cast<GNObject*>(GNValue::createWithRange(1, 2)); },
            [] { return static_cast<GNObject*>(GNValue::createWithRange(5, 6)); } },
        { "object attribute", "label", [] { return static_cast<GNObject*>(str("before")); },
            [] { return static_cast<GNObject*>(str("after")); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNEditingContext* context = titledContext();
        GNUndoManager* undo = context->getUndoManager();
        ECNote* note = ECNote::create(0);
        // Set before the insertion, while no context is watching the note. The single call
        // expected further down therefore comes from the second edit alone.
        note->setValueForKey(c.before(), str(c.key));
        // Values are boxed, so the test compares their descriptions as text rather than comparing
        // pointers.
        const std::string before = textOf(note->getValueForKey(str(c.key))->getObjectDescription());
        context->insertObject(note);

        note->setValueForKey(c.after(), str(c.key));
        const std::string after = textOf(note->getValueForKey(str(c.key))->getObjectDescription());
        // If both values read the same, the undo and redo checks below would pass without proving
        // anything.
        ASSERT_NE(before, after);
        ASSERT_EQ(undoCount(context), 1);
        GNMethodInvocation* inverse = undoAt(context, 0);
        EXPECT_EQ(selectorOf(inverse), "_setValueForKeyDirectly");
        // The signature explains the argument numbers: after the v for the return type come the
        // old value as 1, the key as 2 and a bool as 3.
        EXPECT_EQ(signatureOf(inverse), "v@@b");
        EXPECT_EQ(inverse->getTarget(), note);
        EXPECT_EQ(textOf(undoArgument<GNString*>(inverse, 2)), c.key);
        EXPECT_FALSE(undoArgument<bool>(inverse, 3));
        // Closing finishes the frame that collected the edit; its count and title are read from
        // the finished frame, for example "Edit Pitch Offset" for the key "pitchOffset".
        undo->closeCurrentFrame();
        EXPECT_EQ(undo->getUndoFrameCount(), 1);
        EXPECT_EQ(textOf(undo->getTopUndoFrame()->getTitle()),
            "Edit " + textOf(note->getClassDescription()->getDisplayNameForKeyPath(str(c.key))));

        undo->undo();
        EXPECT_EQ(textOf(note->getValueForKey(str(c.key))->getObjectDescription()), before);
        EXPECT_EQ(undo->getRedoFrameCount(), 1);
        undo->redo();
        EXPECT_EQ(textOf(note->getValueForKey(str(c.key))->getObjectDescription()), after);
        // A second undo shows that redo recorded its own inverse, so the step can go back and
        // forth.
        undo->undo();
        EXPECT_EQ(textOf(note->getValueForKey(str(c.key))->getObjectDescription()), before);
    }
    // the display name the title uses
    EXPECT_EQ(textOf(ECNote::create(0)->getClassDescription()->getDisplayNameForKeyPath(str("pitchOffset"))),
        "Pitch Offset");
}

// Here the field is written directly, so the context learns of the change only through the
// announcement. That must come before the store, while the old value is still there to be
// recorded. In the int case the pitch goes from 4 to 9, argument 1 of the recorded call reads "4",
// and undo brings 4 back.
TEST_F(EditingContextTest, AScalarChangeAnnouncedByTheObjectIsRecordedWithTheOldValue)
{
    struct Case {
        const char* what;
        const char* key;
        const char* type;
        void (*change)(ECNote* note);
        std::string before;
    };
    const Case cases[] = {
        { "int", "pitchOffset", "i", [](ECNote* n) { n->_pitchOffset = 9; }, "4" },
        // a number, which the direct setter takes back, not a value
        { "short", "velocity", "s", [](ECNote* n) { n->_velocity = 90; }, "-7" },
        { "range", "span", "C", [](ECNote* n) { n->_span = { 8, 9 }; }, "1,2" },
        // the object itself, not its address in a value
        { "object", "label", "@", [](ECNote* n) { n->_label = str("new"); }, "old" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNEditingContext* context = titledContext();
        ECNote* note = ECNote::create(4);
        note->_velocity = -7;
        note->_span = { 1, 2 };
        note->_label = str("old");
        context->insertObject(note);

        // the object tells what it is about to store, then stores it
        note->notifyWillChangeValueForKey(nullptr, c.type, str(c.key));
        c.change(note);
        ASSERT_EQ(undoCount(context), 1);
        GNObject* old = undoArgument<GNObject*>(undoAt(context, 0), 1);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(textOf(old->getObjectDescription()), c.before);

        GNUndoManager* undo = context->getUndoManager();
        undo->closeCurrentFrame();
        undo->undo();
        EXPECT_EQ(textOf(note->getValueForKey(str(c.key))->getObjectDescription()), c.before);
        // The undo itself went through the direct setter, and that recorded the call for redo.
        EXPECT_EQ(undo->getRedoFrameCount(), 1);
    }
}

TEST_F(EditingContextTest, StepsAreNamedOnlyWhenTheManagerAsksAndOnlyOnce)
{
    GNEditingContext* context = createEditingContext();
    GNUndoManager* undo = context->getUndoManager();
    ECNote* note = ECNote::create(1);
    context->insertObject(note);
    note->setValueForKey(GNNumber::createWithInt(2), str("pitchOffset"));
    // The edit was recorded, yet its frame has no title, because titling is still off.
    EXPECT_EQ(undo->getCurrentFrame()->getTitle(), nullptr);

    // The frame with the pitch edit has not been closed, so the following edits join it. The
    // addition gives it its first title, and the later change of name does not replace that.
    undo->setTitlesContextEdits(true);
    ECTrack* track = registeredTrack(context);
    track->addObjectToRelationshipWithKey(ECNote::create(5), str("notes"));
    track->setValueForKey(str("Bass"), str("name"));  // the first title stays
    EXPECT_EQ(textOf(undo->getCurrentFrame()->getTitle()), "Add Note");
    // The removal needs a frame of its own; in the old one, "Add Note" would still stand as the
    // title.
    undo->closeCurrentFrame();
    track->removeObjectFromRelationshipWithKey(track->_notes->getObjectAtIndex(0), str("notes"));
    EXPECT_EQ(textOf(undo->getCurrentFrame()->getTitle()), "Remove Note");
}

// --- Relationships: ownership and undo -------------------------------------------------------

TEST_F(EditingContextTest, AddingToAnOwningRelationshipRegistersTheDestinationAndUndoUnregistersIt)
{
    GNEditingContext* context = titledContext();
    GNUndoManager* undo = context->getUndoManager();
    ECTrack* track = registeredTrack(context);
    ECNote* kept = ECNote::create(1);
    ECNote* added = ECNote::create(2);
    track->addObjectToRelationshipWithKey(kept, str("notes"));
    // Puts the first addition in its own frame, so the undo below reverses the second one only and
    // the kept note stays registered.
    undo->closeCurrentFrame();

    track->addObjectToRelationshipWithKey(added, str("notes"));
    EXPECT_TRUE(context->isObjectRegistered(added));
    EXPECT_EQ(added->_editingContext, context);
    EXPECT_EQ(added->_track.get(), track);
    // the addition once (its insertion is not recorded again), and the
    // back pointer the addition set on the note
    EXPECT_EQ(selectorsOf(undoInvocations(context)),
        (std::vector<std::string> { "_removeObjectFromRelationshipWithKeyDirectly", "_setValueForKeyDirectly" }));
    GNMethodInvocation* inverse = undoAt(context, 0);
    // The last argument is a char here, unlike the bool of the value setter, so it has to be read
    // back as a char.
    EXPECT_EQ(signatureOf(inverse), "v@@c");
    EXPECT_EQ(undoArgument<GNObject*>(inverse, 1), added);
    EXPECT_EQ(undoArgument<char>(inverse, 3), 0);
    undo->closeCurrentFrame();

    // One undo reverses the whole frame: the note leaves the list, its back pointer is cleared and
    // its registration ends.
    undo->undo();
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 1 }));
    EXPECT_EQ(added->_track.get(), nullptr);
    EXPECT_FALSE(context->isObjectRegistered(added));
    EXPECT_EQ(added->_editingContext, nullptr);
    EXPECT_TRUE(context->isObjectRegistered(kept));

    undo->redo();
    EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 1, 2 }));
    EXPECT_EQ(added->_track.get(), track);
    EXPECT_TRUE(context->isObjectRegistered(added));
    // After the redo the frame is on the undo side again, and it has kept its title.
    EXPECT_EQ(textOf(undo->getTopUndoFrame()->getTitle()), "Add Note");
}

TEST_F(EditingContextTest, RemovingFromAnOwningRelationshipUnregistersAndUndoPutsItBackInPlace)
{
    GNEditingContext* context = createEditingContext();
    GNUndoManager* undo = context->getUndoManager();
    ECTrack* track = registeredTrack(context);
    ECNote* notes[] = { ECNote::create(1), ECNote::create(2), ECNote::create(3) };
    for (ECNote* note : notes)
        track->addObjectToRelationshipWithKey(note, str("notes"));
    // Without this close, the first undo below would take back the three additions together with
    // the removal.
    undo->closeCurrentFrame();

    struct Case {
        const char* what;
        int32_t removed;
        const char* inverse;
    };
    // The two inverses differ because adding appends. Removing the middle note leaves pitches 1
    // and 3; adding it again would give 1, 3, 2, so that inverse has to carry the index. For the
    // last note, appending already restores the order.
    const Case cases[] = {
        // the last one comes back by being added again
        { "last", 2, "_addObjectToRelationshipWithKeyDirectly" },
        // one from the middle goes back where it was
        { "middle", 1, "_insertObjectIntoRelationshipWithKeyAtIndexDirectly" },
    };
    // Both cases end with an undo, so the list is back at 1, 2, 3 and the next case starts from
    // the full list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ECNote* note = notes[c.removed];
        track->_removeObjectFromRelationshipWithKeyDirectly(note, str("notes"), true);
        EXPECT_FALSE(context->isObjectRegistered(note));
        EXPECT_EQ(note->_editingContext, nullptr);
        // The exact number of calls is left open; what matters is that the first one reverses the
        // removal from the list.
        ASSERT_GE(undoCount(context), 1);
        EXPECT_EQ(selectorOf(undoAt(context, 0)), c.inverse);
        undo->closeCurrentFrame();

        undo->undo();
        EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 1, 2, 3 }));
        EXPECT_TRUE(context->isObjectRegistered(note));
        undo->redo();
        EXPECT_FALSE(context->isObjectRegistered(note));
        undo->undo();
        EXPECT_EQ(pitchesOf(track->_notes), std::vector<int32_t>({ 1, 2, 3 }));
        EXPECT_EQ(note->_track.get(), track);
    }
}

// One object starts outside the context and one inside, and neither adding nor removing moves them
// across. A cue has no back pointer, so each edit records a single call, whereas adding a note
// records two.
TEST_F(EditingContextTest, ARelationshipThatDoesNotOwnLeavesTheDestinationsRegistrationAlone)
{
    GNEditingContext* context = createEditingContext();
    ECTrack* track = registeredTrack(context);
    ECPlain* stranger = ECPlain::create();
    ECPlain* member = ECPlain::create();
    context->insertObject(member);

    track->addObjectToRelationshipWithKey(stranger, str("cues"));
    track->addObjectToRelationshipWithKey(member, str("cues"));
    EXPECT_FALSE(context->isObjectRegistered(stranger));
    track->removeObjectFromRelationshipWithKey(member, str("cues"));
    EXPECT_TRUE(context->isObjectRegistered(member));
    // still recorded: two additions and a removal
    EXPECT_EQ(undoCount(context), 3);
}

// The setter compares the old and new lists. With different counts it records one inverse per
// object that arrived or left; with equal counts it records the old list as a whole, since a
// reordering has no arrivals or departures to record.
TEST_F(EditingContextTest, SettingAWholeToManyListRecordsWhatChanged)
{
    struct Case {
        const char* what;
        std::vector<int> before;  // indexes into the notes
        std::vector<int> after;
        std::vector<std::string> recorded;
    };
    // In "replaced and grown", 3 and 4 arrive and 1 leaves. Undo runs the recorded calls
    // backwards: it takes out 4 and 3, leaving 0, 2, then inserts 1 at index 1 to give 0, 1, 2. In
    // "two of three gone" it first inserts 0 in front of 1, then appends 2. Changing the recording
    // order would put objects back in the wrong places.
    const Case cases[] = {
        { "one more", { 0, 1 }, { 0, 1, 2 }, { "_removeObjectFromRelationshipWithKeyDirectly" } },
        { "one fewer", { 0, 1, 2 }, { 0, 1 }, { "_addObjectToRelationshipWithKeyDirectly" } },
        // same count: the old list as a whole
        { "reordered", { 0, 1 }, { 1, 0 }, { "_setValueForKeyDirectly" } },
        // undo takes the arrivals out, then puts the departure back in place
        { "replaced and grown", { 0, 1, 2 }, { 3, 0, 2, 4 },
            { "_insertObjectIntoRelationshipWithKeyAtIndexDirectly", "_removeObjectFromRelationshipWithKeyDirectly",
                "_removeObjectFromRelationshipWithKeyDirectly" } },
        { "two of three gone", { 0, 1, 2 }, { 1 },
            { "_addObjectToRelationshipWithKeyDirectly", "_insertObjectIntoRelationshipWithKeyAtIndexDirectly" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNEditingContext* context = createEditingContext();
        ECTrack* track = registeredTrack(context);
        ECNote* notes[]
            = { ECNote::create(1), ECNote::create(2), ECNote::create(3), ECNote::create(4), ECNote::create(5) };
        auto listOf = [&](const std::vector<int>& indexes) {
            GNList* list = GNList::create();
            for (int i : indexes)
                list->addObject(notes[i]);
            return list;
        };
        track->_setValueForKeyDirectly(listOf(c.before), str("notes"), false);
        GNList* oldList = track->_notes;
        // The pitches are copied now, so the later comparisons hold even if the setter changes
        // this list in place.
        const std::vector<int32_t> beforePitches = pitchesOf(oldList);
        // Setting up the first list was recorded too; clearing that leaves only the calls of the
        // second assignment to compare.
        context->getUndoManager()->removeAllActions();

        // The expected calls contain none for the notes' back pointers, unlike those recorded when
        // a note is added through addObjectToRelationshipWithKey.
        track->_setValueForKeyDirectly(listOf(c.after), str("notes"), false);
        EXPECT_EQ(selectorsOf(undoInvocations(context)), c.recorded);
        if (c.recorded[0] == "_setValueForKeyDirectly") {
            // a copy: the list the track held before is not kept for undo
            auto* saved = undoArgument<GNList*>(undoAt(context, 0), 1);
            EXPECT_NE(saved, oldList);
            EXPECT_EQ(pitchesOf(saved), beforePitches);
        }
        GNUndoManager* undo = context->getUndoManager();
        undo->closeCurrentFrame();
        undo->undo();
        EXPECT_EQ(pitchesOf(track->_notes), beforePitches);
    }
}

// --- Registration --------------------------------------------------------------------------------

TEST_F(EditingContextTest, RegistrationFollowsOwnership)
{
    GNEditingContext* context = createEditingContext();
    ECPlain* root = ECPlain::create();
    ECPlain* child = ECPlain::create();
    ECPlain* grandchild = ECPlain::create();
    // The children go straight into the lists, so nothing registers them until the tree walk
    // reaches them.
    root->_children->addObject(child);
    child->_children->addObject(grandchild);

    context->registerObjectTree(root);
    for (ECPlain* object : { root, child, grandchild })
        EXPECT_TRUE(context->isObjectRegistered(object));
    EXPECT_EQ(GNEditingContext::getEditingContextForObject(grandchild), context);

    // twice fails; only if needed does not
    Raised raised = raisedBy([&] { context->registerObject(child); });
    // The reason contains the text of the failed condition, so rewording that assertion in the
    // context also means changing this string.
    EXPECT_EQ(raised.reason.find("!_objects->containsObjectIdenticalTo(object)") != std::string::npos, true)
        << raised.reason;
    raised = raisedBy([&] { context->registerObjectTreeIfNeeded(child); });
    // An empty name means that nothing was raised.
    EXPECT_EQ(raised.name, "");

    context->unregisterObjectTree(root);
    for (ECPlain* object : { root, child, grandchild }) {
        EXPECT_FALSE(context->isObjectRegistered(object));
        EXPECT_EQ(GNEditingContext::getEditingContextForObject(object), nullptr);
    }
    EXPECT_EQ(GNEditingContext::getEditingContextForObject(nullptr), nullptr);
}

TEST_F(EditingContextTest, ListOperationsNeedAListAndAcceptingNeedsADescription)
{
    struct Case {
        const char* what;
        void (*call)(GNEditingContext* context);
        const char* condition;
    };
    const Case cases[] = {
        { "insertObjects", [](GNEditingContext* c) { c->insertObjects(nullptr); }, "objects" },
        { "handleObjects", [](GNEditingContext* c) { c->handleObjects(nullptr); }, "objects" },
        { "registerObjectTrees", [](GNEditingContext* c) { c->registerObjectTrees(nullptr); }, "objects" },
        { "registerObjectTreesIfNeeded", [](GNEditingContext* c) { c->registerObjectTreesIfNeeded(nullptr); },
            "objects" },
        { "registerObject", [](GNEditingContext* c) { c->registerObject(nullptr); }, "object" },
        { "acceptsObject", [](GNEditingContext* c) { c->acceptsObject(nullptr); }, "value" },
    };
    // One context serves the whole table, so the calls after the loop also show that it still
    // works after the failed ones.
    GNEditingContext* context = createEditingContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raised raised = raisedBy([&] { c.call(context); });
        EXPECT_EQ(raised.name, "GNAssertionException");
        // A reason ends in the failed condition, as in ": objects." for a missing list.
        const std::string ending = std::string(": ") + c.condition + ".";
        // The length is checked first because the subtraction is unsigned: with a reason shorter
        // than the ending it would wrap to a huge position.
        EXPECT_TRUE(raised.reason.size() > ending.size()
            && raised.reason.compare(raised.reason.size() - ending.size(), ending.size(), ending) == 0)
            << raised.reason;
    }
    // lists that may be missing
    context->addPendingObjects(nullptr);
    context->validateObjects(nullptr);
    EXPECT_EQ(context->getPendingObjects()->getCount(), 0);
    EXPECT_TRUE(context->acceptsObject(ECNote::create(0)->getClassDescription()));
}

TEST_F(EditingContextTest, AnObjectsOwnMemberDecidesItsContext)
{
    GNEditingContext* context = createEditingContext();
    ECNote* note = ECNote::create(1);
    context->registerObject(note);
    EXPECT_EQ(note->_editingContext, context);
    EXPECT_EQ(GNEditingContext::getEditingContextForObject(note), context);
    // an emptied member answers null although the context still lists it
    note->_editingContext = nullptr;
    EXPECT_EQ(GNEditingContext::getEditingContextForObject(note), nullptr);
    EXPECT_FALSE(context->isObjectRegistered(note));

    // Puts the pointer back by hand. Left null, it would satisfy the last check whether or not
    // unregistering cleared it.
    note->_editingContext = context;
    context->unregisterAllObjects();
    EXPECT_EQ(note->_editingContext, nullptr);
}

TEST_F(EditingContextTest, ProvidersCacheWhatTheyMake)
{
    ECMakingProvider* provider = ECMakingProvider::create();
    GNObject* first = provider->getObjectForGlobalID(str("a"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(provider->getObjectForGlobalID(str("a")), first);  // an equal identifier finds it
    EXPECT_EQ(provider->_made, 1);
    // Once forgotten, the same identifier leads to a second object, so the counter goes from 1 to
    // 2.
    provider->forgetObjectForGlobalID(str("a"));
    EXPECT_NE(provider->getObjectForGlobalID(str("a")), nullptr);
    EXPECT_EQ(provider->_made, 2);
    // The base provider makes nothing itself and answers null.
    EXPECT_EQ(GNObjectProvider::create()->getObjectForGlobalID(str("a")), nullptr);

    // a context finds its registered objects by identifier, and names the
    // ones another provider changed that it knows too
    GNEditingContext* context = createEditingContext();
    GNEditingContext* other = createEditingContext();
    ECPlain* known = ECPlain::create();
    known->_globalID = str("k");
    ECPlain* twin = ECPlain::create();
    twin->_globalID = str("k");
    ECPlain* anonymous = ECPlain::create();
    // Registered ahead of the known object, so the search has to get past one without an
    // identifier before it finds the match.
    context->registerObject(anonymous);
    context->registerObject(known);
    other->registerObject(twin);
    EXPECT_EQ(context->getObjectWithGlobalID(str("k")), known);
    // The edit marks the twin as changed in the other context; the check below goes through such
    // objects and logs one entry for the identifier both contexts know.
    twin->setValueForKey(GNNumber::createWithInt(1), str("level"));
    LogCapture log;
    context->checkObjectsOfProvider(other);
    EXPECT_EQ(log.count("Hallo"), 1);
}

TEST_F(EditingContextTest, ObjectsAreFoundByGlobalIdentifierAndPendingObjectsCollectedOnce)
{
    GNEditingContext* context = createEditingContext();
    EXPECT_EQ(context->getObjectWithGlobalID(str("x")), nullptr);
    EXPECT_EQ(context->getObjectForGlobalID(str("x")), nullptr);
    context->addPendingObjects(GNList::createWithObjects(str("GNView"), str("GNView"), str("GNWindow")));
    context->addPendingObject(nullptr);
    // Of the three names given, the repeated "GNView" is kept once, and the null adds nothing,
    // which leaves two.
    EXPECT_EQ(context->getPendingObjects()->getCount(), 2);
    Raised raised = raisedBy([&] { context->unimplementedRequest(nullptr); });
    EXPECT_EQ(raised.name, "GNNotImplementedException");
}

// --- Model objects stay with their tree --------------------------------------------------------

TEST_F(EditingContextTest, AModelObjectRecordsInItsTreesManagerEvenWhenAContextListsIt)
{
    GNEditingContext* context = createEditingContext();
    ECModel* model = ECModel::create();
    // Registration puts the model on the context's list but does not redirect its edits: below,
    // the context sees neither an undo call nor an updated object.
    context->registerObject(model);

    model->setValueForKey(GNNumber::createWithInt(6), str("gain"));
    EXPECT_EQ(model->_gain, 6);
    EXPECT_EQ(undoCount(context), 0);
    EXPECT_EQ(context->getUpdatedObjects()->getCount(), 0);
    GNUndoManager* tree = model->getUndoManager();
    ASSERT_EQ(tree->getCurrentFrameInvocationCount(), 1);
    tree->closeCurrentFrame();
    tree->undo();
    EXPECT_EQ(model->_gain, 0);
    tree->redo();
    EXPECT_EQ(model->_gain, 6);
    // The model holds its tree's manager, whose recorded calls hold the
    // model: whoever closes the tree lets go of its history, as here.
    tree->removeAllActions();
}

// --- Validation ----------------------------------------------------------------------------------

TEST_F(EditingContextTest, ValidationStoresAndClearsErrorDictionaries)
{
    GNEditingContext* context = createEditingContext();
    ECPlain* quiet = ECPlain::create();
    ECPlain* telling = ECPlain::create();
    GNDictionary* errors = GNDictionary::createWithObjectsAndKeys(str("too loud"), str("level"));
    telling->_errors = errors;
    quiet->_valid = telling->_valid = false;

    context->validateObjects(GNList::createWithObjects(quiet, telling));
    // Fetched once and read again after later validations, so the test relies on this being the
    // context's live dictionary. Its keys are the failing objects themselves.
    GNDictionary* stored = context->getValidationErrors();
    ASSERT_EQ(stored->getCount(), 2);
    // an empty dictionary when the object gave none
    auto* quietErrors = dynamic_cast<GNDictionary*>(stored->getObjectForKey(quiet));
    ASSERT_NE(quietErrors, nullptr);
    EXPECT_EQ(quietErrors->getCount(), 0);
    // A pointer comparison: the context stores the very dictionary the object gave.
    EXPECT_EQ(stored->getObjectForKey(telling), errors);

    telling->_valid = true;
    // Passing validation removes the object's entry, which leaves the quiet object as the one
    // still listed.
    context->validateObject(telling);
    EXPECT_EQ(stored->getCount(), 1);
    EXPECT_FALSE(stored->containsKey(telling));
    context->validateObject(telling);  // passing again changes nothing
    EXPECT_EQ(stored->getCount(), 1);
}

// --- Announcing changes once per pass ------------------------------------------------------------

TEST_F(EditingContextTest, ChangedObjectsAreAnnouncedOncePerPass)
{
    GNEditingContext* context = createEditingContext();
    ECListener* listener = ECListener::create();
    // Limited to this context as sender, so announcements from other contexts do not reach the
    // listener.
    GNNotificationCenter::getDefaultCenter()->addObserver(listener,
        GNEditingContext::getObjectsChangedNotificationName(), context);
    ECPlain* first = ECPlain::create();
    ECPlain* second = ECPlain::create();
    context->registerObject(first);
    context->registerObject(second);
    first->_valid = false;

    // Three edits touch two objects. The first object is listed once despite its two changes, and
    // the order is that of the first change.
    first->setValueForKey(GNNumber::createWithInt(1), str("level"));
    first->setValueForKey(GNNumber::createWithInt(2), str("level"));
    second->setValueForKey(GNNumber::createWithInt(3), str("level"));
    EXPECT_EQ(listener->_heard->getCount(), 0);  // nothing before the pass

    runPass();
    ASSERT_EQ(listener->_heard->getCount(), 1);
    auto* notification = static_cast<GNNotification*>(listener->_heard->getObjectAtIndex(0));
    EXPECT_EQ(notification->getSender(), context);
    auto* objects = dynamic_cast<GNList*>(notification->getUserInfo()->getObjectForKey(str("objects")));
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->getCount(), 2);
    EXPECT_EQ(objects->getObjectAtIndex(0), first);
    EXPECT_EQ(objects->getObjectAtIndex(1), second);
    // Announcing empties the list of updated objects, which is why the next pass has nothing to
    // say.
    EXPECT_EQ(context->getUpdatedObjects()->getCount(), 0);
    // the announced objects were validated on the way
    EXPECT_TRUE(context->getValidationErrors()->containsKey(first));
    // The notification was delivered within the pass, not left in the queue for later.
    EXPECT_FALSE(GNNotificationCenter::getDefaultCenter()->hasQueuedNotifications());

    // a pass without changes announces nothing
    runPass();
    EXPECT_EQ(listener->_heard->getCount(), 1);

    // once it stops observing, the context announces nothing more
    context->stopObserving();
    EXPECT_EQ(context->getRunLoopObserver(), nullptr);
    first->setValueForKey(GNNumber::createWithInt(4), str("level"));
    runPass();
    EXPECT_EQ(listener->_heard->getCount(), 1);
    // The change is still noted; without an observer there is nothing to announce it and empty the
    // list.
    EXPECT_EQ(context->getUpdatedObjects()->getCount(), 1);
    // The default center is shared between tests, so a listener left there would outlive this one.
    GNNotificationCenter::getDefaultCenter()->removeObserver(listener, nullptr, nullptr);
}

TEST_F(EditingContextTest, TheContextListDoesNotKeepContextsAlive)
{
    // Held by an owner rather than left to the pool, so the test decides exactly when the last
    // reference goes.
    GNOwned<GNEditingContext> owned = GNEditingContext::allocAndInit();
    GNEditingContext* context = owned.get();
    GNWeak<GNEditingContext> weak(context);
    // its observer is registered with the run loop, which keeps the observer
    GNRunLoopObserver* observer = context->getRunLoopObserver();
    ASSERT_NE(observer, nullptr);
    EXPECT_TRUE(observer->isRegistered());
    EXPECT_TRUE(gObservers->containsObjectIdenticalTo(observer));
    EXPECT_TRUE(GNEditingContext::getAllEditingContexts()->containsObjectIdenticalTo(context));
    // neither the list nor the observer holds a reference
    EXPECT_EQ(context->getRetainCount(), 1);

    ECPlain* plain = ECPlain::create();
    context->registerObject(plain);
    EXPECT_EQ(GNEditingContext::getEditingContextForObject(plain), context);

    { GNOwned<GNEditingContext> dropped = std::move(owned); }
    EXPECT_EQ(weak.get(), nullptr);
    // The context is gone by now; its old address serves only for comparison and must not be
    // followed.
    EXPECT_FALSE(GNEditingContext::getAllEditingContexts()->containsObjectIdenticalTo(context));
    EXPECT_EQ(gObservers->getCount(), 0);
    // The object outlives its context, and the lookup answers null rather than a stale pointer.
    EXPECT_EQ(GNEditingContext::getEditingContextForObject(plain), nullptr);
}

TEST_F(EditingContextTest, ChangeHistoryCanBeDiscarded)
{
    GNEditingContext* context = createEditingContext();
    ECPlain* plain = ECPlain::create();
    context->registerObject(plain);
    EXPECT_FALSE(context->hasChanges());
    plain->setValueForKey(GNNumber::createWithInt(1), str("level"));
    EXPECT_TRUE(context->hasChanges());
    // Clears the recorded undo calls and the list of updated objects together.
    context->discardChangeHistory();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(context->getUpdatedObjects()->getCount(), 0);

    // without an undo manager the context still tracks what changed
    context->setUndoManager(nullptr);
    plain->setValueForKey(GNNumber::createWithInt(2), str("level"));
    EXPECT_EQ(plain->_level, 2);
    EXPECT_EQ(context->getUpdatedObjects()->getCount(), 1);
    // Whether there are changes is judged by the undo manager, so without one the answer is false
    // although an updated object is listed.
    EXPECT_FALSE(context->hasChanges());
}

}  // namespace
