// The melody's by-name setters: reached by name, each posts its change kind,
// undoes and redoes; the slider values register their undo once a frame. The
// melody marks note-list changes as structure changes and collects what its
// notes announce while the undo manager undoes or redoes.
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVRhythmNote.h"

#include "GNAudio/GNAudioMixerTrack.h"

#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"

#include "tests/support/ChangeKindRecorder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UndoTreeHelpers.h"
#include "tests/support/WaveSegmentFixtures.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises a melody's setters inside undo frames and compares its values, links and announced
// kinds before and after undo and redo. The tests share one undo manager, one melody registered
// with it and one recorder of change kinds. A setter runs between opening and closing a frame, and
// an undo then reverses that whole frame, so what belongs to the preparation needs a frame of its
// own. The recorder keeps collecting across calls and is emptied right before the call whose kinds
// are compared. A derived fixture adds a segment with notes, to watch play data being invalidated.
class Melody : public PoolTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so what is made here lives entirely
        // within it.
        PoolTest::SetUp();
        manager = GNUndoManager::create();
        melody = GNRef<RecordingMelody>::adopt(RecordingMelody::allocAndInitWithManager(manager));
        // Told every kind the melody announces of itself.
        observer = GNRef<ChangeKindRecorder>::adopt(ChangeKindRecorder::allocAndInitWithManager(nullptr));
        melody->addChangeObserver(observer);
    }
    void TearDown() override
    {
        // Taken off the melody while both still exist; after the reset below there would be no
        // observer left to name.
        melody->removeChangeObserver(observer);
        observer.reset();
        // As closing the tree does: the recorded calls retain the melody.
        manager->removeAllActions();
        melody.reset();
        PoolTest::TearDown();
    }

    GNUndoManager* manager = nullptr;
    GNRef<RecordingMelody> melody;
    GNRef<ChangeKindRecorder> observer;
};

// One row of the melody's value list. Each value passes through double, so that one loop can
// handle flags, integers and floats alike.
struct ValueCase {
    const char* selector;
    // Taken from position 1 of the signature, because position 0 holds the return type.
    char type;           // the signature's argument code
    double initial;
    std::function<double(SVMelody*)> get;
    const char* kind;    // empty: none posted
    // True where repeated calls in one frame register a single undo, false where each call
    // registers its own.
    bool once;
};

// Turns the kind token of the value list into the name the recorder sees. A token other than the
// two known here gives the empty string, and the tests then expect that nothing is posted: a new
// kind in the list must be added here as well.
const char* kindName(const char* kind)
{
    // Compared as a std::string, because == on two C strings would compare their addresses.
    if (std::string(kind) == "Melody")
        return "xxxxDidChangeKind";
    if (std::string(kind) == "MidiOut")
        return "melodyMidiOutDidChangeKind";
    return "";
}

// The cases come from the list the setters are made of.
std::vector<ValueCase> valueCases()
{
    std::vector<ValueCase> cases;
// Makes one row out of one entry of the list: the setter's name is turned into text for the call
// by name, while the getter is compiled into a lambda. A setter added to the list is therefore
// tested without a change here.
#define SV_MELODY_CASE(type, member, setter, getter, initial, signature, kind, once)                            \
    cases.push_back({ #setter, signature[1], static_cast<double>(initial),                                     \
        [](SVMelody* m) { return static_cast<double>(m->getter()); }, kindName(#kind), once });
    SV_MELODY_VALUES(SV_MELODY_CASE)
#undef SV_MELODY_CASE
    return cases;
}

// Another value than the current one, of the argument's type.
double anotherValue(char type, double current)
{
    // A flag is flipped between 0 and 1, since adding 3 would give a value that no flag reads back
    // as. A float goes through float before it is compared: 0.1 + 3 kept as a double would differ
    // from what a float member returns.
    if (type == 'c')
        return current != 0.0 ? 0.0 : 1.0;
    // As the float member holds it.
    return type == 'f' ? static_cast<double>(static_cast<float>(current + 3.0)) : current + 3.0;
}

TEST_F(Melody, EveryValueSetterRunsByNamePostsItsKindAndUndoesAndRedoes)
{
    for (const ValueCase& c : valueCases()) {
        SCOPED_TRACE(c.selector);
        // Checks the list as well: the initial value it states must be the one a new melody has.
        EXPECT_EQ(c.get(melody), c.initial);
        const double value = anotherValue(c.type, c.initial);
        // Empties what earlier cases left, undo and redo included, so that the comparison below
        // sees only this setter's posts.
        observer->kinds.clear();
        manager->openNewUndoFrame();
        ASSERT_TRUE(performByName(melody, c.selector, c.type, value));
        manager->closeCurrentFrame();
        EXPECT_EQ(c.get(melody), value);
        // Looks at the first character: an empty name means a silent setter. Otherwise the
        // recorded list must hold exactly one entry, so a kind posted twice fails too.
        if (*c.kind)
            EXPECT_EQ(observer->kinds, std::vector<std::string> { c.kind });
        else
            EXPECT_TRUE(observer->kinds.empty());
        manager->undo();
        EXPECT_EQ(c.get(melody), c.initial);
        manager->redo();
        EXPECT_EQ(c.get(melody), value);
        // Leaves the melody at its initial value, so a setter that disturbs another member does
        // not carry over into the next case.
        manager->undo();
    }
}

TEST_F(Melody, SliderValuesRegisterTheirUndoOnceAFrame)
{
    for (const ValueCase& c : valueCases()) {
        // Flags are left out: they have only two values, so three rising steps make no sense for
        // them.
        if (c.type == 'c')
            continue;
        SCOPED_TRACE(c.selector);
        manager->openNewUndoFrame();
        // Many moves of a slider within one frame.
        for (int32_t step = 1; step <= 3; ++step)
            ASSERT_TRUE(performByName(melody, c.selector, c.type, c.initial + step));
        // Counted while the frame is still open. With an initial value of 0 the steps set 1, 2 and
        // 3; a setter that registers once records only the old value 0, the others record 0, 1 and
        // 2.
        EXPECT_EQ(undoCount(manager), c.once ? 1 : 3);
        manager->closeCurrentFrame();
        // Either way one undo must end at the initial value, not at an intermediate step.
        // Registering once works only if the first call of the frame is the one recorded.
        manager->undo();
        EXPECT_EQ(c.get(melody), c.initial);
    }
}

TEST_F(Melody, ThePlayValuesFollowTheSetters)
{
    // Fetched once, before the setters run: the melody must update this object in place, since a
    // replaced one would leave the old pointer showing old values.
    const SVMelodyPlayValues* values = melody->getPlayValues();
    manager->openNewUndoFrame();
    melody->_setPitchRatio(1.25f);
    melody->_setFormantRatio(0.8f);
    melody->_setTakesGlobalOffsets(false);
    manager->closeCurrentFrame();
    EXPECT_EQ(values->pitchRatio.load(), 1.25f);
    EXPECT_EQ(values->formantRatio.load(), 0.8f);
    EXPECT_FALSE(values->takesGlobalOffsets.load());
    // Undo reaches the play values too: the engine never plays a value the
    // melody no longer has.
    manager->undo();
    // These are the values the melody had before the frame, which sets all three in one go and is
    // undone in one go.
    EXPECT_EQ(values->pitchRatio.load(), 1.0f);
    EXPECT_EQ(values->formantRatio.load(), 1.0f);
    EXPECT_TRUE(values->takesGlobalOffsets.load());
}

TEST_F(Melody, TheWaveSegmentListUndoesToACopyOfTheOldList)
{
    SVWaveSegment* first = SVWaveSegment::create();
    SVWaveSegment* second = SVWaveSegment::create();
    manager->openNewUndoFrame();
    melody->_setAllWaveSegments(GNList::createWithObjects(first));
    manager->closeCurrentFrame();
    manager->openNewUndoFrame();
    // The list is changed in place after it was set: the undo must not see it.
    GNList* segments = GNList::createWithObjects(second);
    melody->_setAllWaveSegments(segments);
    manager->closeCurrentFrame();
    // An edit of the list itself, outside any frame. The list now holds second and first, while
    // the undo must still give the single entry first.
    segments->addObject(first);
    manager->undo();
    ASSERT_EQ(melody->getAllWaveSegments()->getCount(), 1);
    EXPECT_EQ(melody->getAllWaveSegments()->getObjectAtIndex(0), first);
    EXPECT_EQ(observer->kinds.back(), "waveSegmentListDidChangeKind");
}

// The objects of a list, for comparing.
std::vector<GNObject*> objectsOf(GNList* list)
{
    std::vector<GNObject*> objects;
    for (int32_t i = 0; list && i < list->getCount(); ++i)
        objects.push_back(list->getObjectAtIndex(i));
    return objects;
}

TEST_F(Melody, ListSettersRunByNameKeepTheLinksAndUndoAndRedo)
{
    // These objects are shared by the cases below, so a case can find them linked by the one
    // before; the loop therefore clears the lists first.
    SVMelodyNote* first = SVMelodyNote::create();
    SVMelodyNote* second = SVMelodyNote::create();
    SVRhythmNote* rhythm = SVRhythmNote::create();
    SVRhythmNote* otherRhythm = SVRhythmNote::create();
    SVWaveSegment* segment = SVWaveSegment::create();
    SVWaveSegment* otherSegment = SVWaveSegment::create();
    struct Case {
        const char* name;
        // Sets up the state the call starts from (registered in a frame of
        // its own, not undone).
        std::function<void()> before;
        // Builds the invocation only when it is called, within the case's undo frame. Its
        // arguments, lists included, are already made when the table is filled.
        std::function<GNMethodInvocation*()> call;
        const char* kind;
        std::function<std::vector<GNObject*>()> list;
        std::vector<GNObject*> expectedBefore;
        std::vector<GNObject*> expectedAfter;
        // Whether the objects point at the melody afterwards (the ones that
        // left it must not).
        std::function<bool()> linksHold;
    };
    // Asks the melody for its list on each call, because a setter may put another list object in
    // place of the old one.
    auto notes = [&] { return objectsOf(melody->getNotes()); };
    auto rhythms = [&] { return objectsOf(melody->getRhythmNotes()); };
    auto segments = [&] { return objectsOf(melody->getAllWaveSegments()); };
    auto call = [&](const char* selector, const char* signature, auto... values) {
        // Captures by copy: the selector, signature and values are parameters of the outer lambda
        // and are gone once it has returned, long before the case runs.
        return [=, this] {
            return GNMethodInvocation::createWithTargetSelectorAndSignature(melody.get(), selector, signature,
                values...);
        };
    };
    // The note and segment rows expect their own list kinds, the rhythm note rows the general
    // kind. The segment rows check no link to the melody, so their last entry simply returns true.
    const std::vector<Case> cases = {
        { "add a note to an empty melody", [] {}, call("_addMelodyNote", "v@", first), "noteListDidChangeKind", notes,
            {}, { first }, [&] { return first->getMelody() == melody.get(); } },
        { "insert a note in front", [&] { melody->_addMelodyNote(first); },
            call("_insertMelodyNoteAtIndex", "v@i", second, 0), "noteListDidChangeKind", notes, { first },
            { second, first }, [&] { return second->getMelody() == melody.get(); } },
        { "remove a note", [&] { melody->_setMelodyNotes(GNList::createWithObjects(first, second)); },
            call("_removeMelodyNote", "v@", first), "noteListDidChangeKind", notes, { first, second }, { second },
            [&] { return !first->getMelody() && second->getMelody() == melody.get(); } },
        { "replace the notes", [&] { melody->_setMelodyNotes(GNList::createWithObjects(first)); },
            call("_setMelodyNotes", "v@", GNList::createWithObjects(second)), "noteListDidChangeKind", notes,
            { first }, { second }, [&] { return !first->getMelody() && second->getMelody() == melody.get(); } },
        { "add a rhythm note", [] {}, call("_addRhythmNote", "v@", rhythm), "xxxxDidChangeKind", rhythms, {},
            { rhythm }, [&] { return rhythm->getMelody() == melody.get(); } },
        { "replace the rhythm notes", [&] { melody->_addRhythmNote(rhythm); },
            call("_setRhythmNotes", "v@", GNList::createWithObjects(otherRhythm)), "xxxxDidChangeKind", rhythms,
            { rhythm }, { otherRhythm },
            [&] { return !rhythm->getMelody() && otherRhythm->getMelody() == melody.get(); } },
        { "insert a segment", [&] { melody->_setAllWaveSegments(GNList::createWithObjects(segment)); },
            call("_insertWaveSegmentToAllWaveSegmentsAtIndex", "v@i", otherSegment, 0),
            "waveSegmentListDidChangeKind", segments, { segment }, { otherSegment, segment }, [] { return true; } },
        { "remove a segment", [&] { melody->_setAllWaveSegments(GNList::createWithObjects(segment, otherSegment)); },
            call("_removeWaveSegmentFromAllWaveSegments", "v@", segment), "waveSegmentListDidChangeKind", segments,
            { segment, otherSegment }, { otherSegment }, [] { return true; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing and preparing share a frame of their own. The undo further down then stops at
        // the prepared state; in a common frame it would go back past it and miss expectedBefore.
        manager->openNewUndoFrame();
        // Cleared through the setters rather than by making a new melody, so that notes left from
        // the previous case lose their link to this one.
        melody->_setMelodyNotes(nullptr);
        melody->_setRhythmNotes(nullptr);
        melody->_setAllWaveSegments(nullptr);
        c.before();
        manager->closeCurrentFrame();
        // Stops here if the preparation went wrong, since the comparisons after it would mean
        // nothing.
        ASSERT_EQ(c.list(), c.expectedBefore);
        // Drops the kinds posted by the clearing and the preparation; exactly one is expected from
        // the call itself.
        observer->kinds.clear();
        manager->openNewUndoFrame();
        ASSERT_TRUE(c.call()->invoke());
        manager->closeCurrentFrame();
        EXPECT_EQ(c.list(), c.expectedAfter);
        EXPECT_TRUE(c.linksHold());
        EXPECT_EQ(observer->kinds, std::vector<std::string> { c.kind });
        manager->undo();
        EXPECT_EQ(c.list(), c.expectedBefore);
        manager->redo();
        EXPECT_EQ(c.list(), c.expectedAfter);
        // The links are checked again because redo has to renew them along with the list: a
        // removed note must be without a melody once more.
        EXPECT_TRUE(c.linksHold());
    }
}

TEST_F(Melody, TheMidiDestinationsRunByNameAndUndo)
{
    // One string serves both identifier cases; each case undoes its call, so the two do not meet.
    GNString* port = GNString::createWithCString("Port A");
    GNAudioMixerTrack* track = GNAudioMixerTrack::create();
    struct Case {
        const char* selector;
        GNObject* value;
        std::function<GNObject*()> get;
    };
    const Case cases[] = {
        { "_setMidiSendPortIdentifier", port, [&] { return melody->getMidiSendPortIdentifier(); } },
        { "_setMidiSendReWireIdentifier", port, [&] { return melody->getMidiSendReWireIdentifier(); } },
        { "_setMidiSendInstrumentTrack", track, [&] { return melody->getMidiSendInstrumentTrack(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        observer->kinds.clear();
        manager->openNewUndoFrame();
        ASSERT_TRUE(GNMethodInvocation::createWithTargetSelectorAndSignature(melody.get(), c.selector, "v@", c.value)
                ->invoke());
        manager->closeCurrentFrame();
        // Compares addresses, not text: the getter must return the very object that was passed in.
        EXPECT_EQ(c.get(), c.value);
        EXPECT_EQ(observer->kinds, std::vector<std::string> { "melodyMidiOutDidChangeKind" });
        manager->undo();
        EXPECT_EQ(c.get(), nullptr);
    }
}

// Counts the notifications of one name.
class NameNotificationCounter : public GNObject {
    GN_DECLARE_CLASS(NameNotificationCounter)
public:
    // Keeps the sender instead of a bare count, so the test can tell who posted as well as how
    // often.
    void handleNotification(GNNotification* notification) override { senders.push_back(notification->getSender()); }
    std::vector<GNObject*> senders;
};

GN_DEFINE_CLASS(NameNotificationCounter, GNObject) { }

TEST_F(Melody, RenamingTellsTheArrangementOnlyWhenThereIsOne)
{
    GNRef<NameNotificationCounter> counter = GNRef<NameNotificationCounter>::adopt(
        NameNotificationCounter::allocAndInit().detach());
    // Registered without naming a sender, so the test does not itself limit postings to the
    // expected arrangement.
    GNNotificationCenter::getDefaultCenter()->addObserver(counter, SVMelody::getNameDidChangeNotificationName(),
        nullptr);
    SVArrangement* arrangement = SVArrangement::create();
    // The cast gives both entries one type; a bare nullptr beside a pointer would leave the list's
    // element type undeducible.
    for (SVArrangement* owner : { static_cast<SVArrangement*>(nullptr), arrangement }) {
        SCOPED_TRACE(owner ? "in an arrangement" : "alone");
        counter->senders.clear();
        // Done before the recorder is emptied, so that whatever the new owner makes the melody
        // announce is not taken for a result of renaming.
        melody->setArrangement(owner);
        observer->kinds.clear();
        manager->openNewUndoFrame();
        melody->_setMelodyName(GNString::createWithCString("Lead"));
        manager->closeCurrentFrame();
        EXPECT_EQ(textOf(melody->getName()), "Lead");
        EXPECT_EQ(observer->kinds, std::vector<std::string> { "xxxxDidChangeKind" });
        // Alone, the melody posts its change kind but no notification; with an owner, exactly one
        // goes out, and its sender is the arrangement, not the melody.
        EXPECT_EQ(counter->senders, owner ? std::vector<GNObject*> { owner } : std::vector<GNObject*> {});
        manager->undo();
        // Also the start for the second pass, which again renames from no name to "Lead".
        EXPECT_EQ(melody->getName(), nullptr);
    }
    melody->setArrangement(nullptr);
    // The default center outlives this test, so the counter is taken off before its reference goes
    // out of scope.
    GNNotificationCenter::getDefaultCenter()->removeObserver(counter, nullptr, nullptr);
}

TEST_F(Melody, AnInitialNameIsMarkedUntilTheUserRenames)
{
    manager->openNewUndoFrame();
    // Besides setting the name, this marks it as initial and fixes the pitch range. The later
    // setName removes the mark, which is how a name given by the user is told from an automatic
    // one.
    melody->setInitialName(GNString::createWithCString("Track 3"));
    EXPECT_TRUE(melody->isMelodyNameInital());
    EXPECT_TRUE(melody->isPitchRangeFixed());
    melody->setName(GNString::createWithCString("Bass"));
    manager->closeCurrentFrame();
    EXPECT_FALSE(melody->isMelodyNameInital());
    EXPECT_EQ(textOf(melody->getName()), "Bass");
    // One undo brings back the empty, automatic state.
    manager->undo();
    // False for another reason than after the rename: both names were given in one frame, so the
    // undo goes back to before either, where there was no name to mark.
    EXPECT_FALSE(melody->isMelodyNameInital());
    EXPECT_EQ(melody->getName(), nullptr);
}

TEST_F(Melody, OnlyNoteAndSegmentListChangesAreStructureChanges)
{
    struct Case {
        // Passed straight to didChange, so the test covers the sorting of kinds without needing an
        // edit that causes each one.
        GNModelObjectChangeKind* kind;
        bool structure;
    };
    const Case cases[] = {
        { SVMelody::getNoteListDidChangeKind(), true },
        { SVMelody::getWaveSegmentListDidChangeKind(), true },
        { SVMelody::getMelodyDidChangeKind(), false },
        { SVMelody::getMidiOutDidChangeKind(), false },
        { SVMelodyNote::getChangeKind(SVMelodyNote::ChangeKind::Pitch), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->getName()->getCString());
        // An undo that changes nothing clears the flag at its start and end.
        manager->openNewUndoFrame();
        // A value change, chosen just to have something to undo. Without this round the flag set
        // by the first two cases would still be true when the later ones expect false.
        melody->_setPlayTempoAdaption(2.0);
        manager->closeCurrentFrame();
        manager->undo();
        ASSERT_FALSE(melody->didStructureChange());
        melody->didChange(c.kind);
        EXPECT_EQ(melody->didStructureChange(), c.structure);
        // Announced as every model object announces it.
        EXPECT_EQ(observer->kinds.back(), c.kind->getName()->getCString());
    }
}

// A melody of one segment with four notes whose play data are up to date.
class CollectingMelody : public Melody {
protected:
    void SetUp() override
    {
        Melody::SetUp();
        SVSourceWave* wave = sourceWaveWithFrames(4.0, 441.0);
        // The four notes fill the segment from 1.0 to 2.0 without gaps, a quarter each. Being
        // adjacent matters: the tests expect an edit to reach into the note before it.
        segment = segmentWithNotes(wave, 1.0, 1.0, { { 1.0, 1.25 }, { 1.25, 1.5 }, { 1.5, 1.75 }, { 1.75, 2.0 } });
        manager->openNewUndoFrame();
        addNotesToMelody(melody, segment->getNotes());
        melody->_setAllWaveSegments(GNList::createWithObjects(segment));
        manager->closeCurrentFrame();
        // Starts the tests with no invalid frames, so any range found later comes from the edit or
        // its undo.
        segment->updatePlayData();
    }
    void TearDown() override
    {
        // Works off the segments still waiting for an update while the melody exists; the base
        // TearDown lets go of it.
        SVWaveSegment::updateWaitingSegments();
        Melody::TearDown();
    }
    // Indexes the melody's current list, so after a reordering the same index can mean another
    // note.
    SVMelodyNote* note(int32_t index) { return noteAt(melody->getNotes(), index); }
    SVWaveSegment* segment = nullptr;
};

TEST_F(CollectingMelody, UndoingNoteEditsInvalidatesThePlayDataOnceAtTheEnd)
{
    struct Case {
        const char* name;
        std::function<void()> edit;
        // The edited note and its predecessor: editing index 2 gives 1 and 2. Editing 0 and 3
        // gives 0, which has no predecessor, and 2 and 3; as one range is kept, it spans note 1 as
        // well.
        std::vector<int32_t> notes;  // whose frames the undo leaves invalid
        SVWaveSegment::PlayData array;
    };
    const Case cases[] = {
        { "pitch of the third note", [&] { note(2)->_setPitchOffset(50.0f); }, { 1, 2 }, SVWaveSegment::PitchCurve },
        { "pitch of the first and last", [&] {
             note(0)->_setPitchOffset(50.0f);
             note(3)->_setPitchOffset(-50.0f);
         },
            { 0, 1, 2, 3 }, SVWaveSegment::PitchCurve },
        { "amplitude of the second", [&] { note(1)->_setAmplitude(0.5f); }, { 0, 1 }, SVWaveSegment::AmplitudeCurve },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->openNewUndoFrame();
        c.edit();
        manager->closeCurrentFrame();
        // Clears what the edit itself invalidated, so that the range measured below comes from the
        // undo alone. A location of -1 means that nothing is invalid.
        segment->updatePlayData();
        ASSERT_EQ(segment->getPlayData(c.array)->getInvalidRange().location, -1);
        manager->undo();
        // Collecting must have ended by the time undo returns; the changes gathered meanwhile are
        // turned into the invalid range at that end.
        EXPECT_FALSE(melody->isCollectingChanges());
        GNList* expected = GNList::create();
        for (int32_t index : c.notes)
            expected->addObject(note(index));
        // The expected frames are asked of the segment rather than written as numbers, so the test
        // does not depend on the frame rate of the wave.
        const GNRange frames = segment->getFrameRangeOfNotes(expected);
        const GNRange invalid = segment->getPlayData(c.array)->getInvalidRange();
        // Start and length must match exactly: a range too wide fails just as one too narrow does.
        EXPECT_EQ(invalid.location, frames.location);
        EXPECT_EQ(invalid.length, frames.length);
        // Made valid again, so the range found after the redo cannot be a leftover of the undo.
        segment->updatePlayData();
        manager->redo();
        EXPECT_EQ(segment->getPlayData(c.array)->getInvalidRange().location, frames.location);
        // The redo leaves the edit in place for the following cases. They still change something
        // because each edits other notes; a new case should not set a value that an earlier one
        // has already set.
        segment->updatePlayData();
    }
}

TEST_F(CollectingMelody, AnUndoThatPutsANoteBeforeItsPredecessorIsLogged)
{
    // The starts now run 1.0, 1.5, 1.25, 1.75. Only index 2 begins before its predecessor, which
    // is why a single inconsistency is expected, reported at 2.
    GNList* reordered = GNList::createWithObjects(note(0), note(2), note(1), note(3));
    manager->openNewUndoFrame();
    melody->_setMelodyNotes(reordered);
    manager->closeCurrentFrame();
    manager->undo();
    // Begins after the undo, so only the lines of the redo are captured.
    LogCapture log;
    // Redo puts the third note before the second again.
    manager->redo();
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(log.count("Note sequence inconsistency at note  2"), 1);
    EXPECT_EQ(log.count("Note sequence inconsistency"), 1);
    // Then one line per note, starting with its index.
    int32_t noteLines = 0;
    // The notes start between 1.0 and 1.75, so a note's line is recognised by a time beginning
    // with 1 after two spaces.
    for (const std::string& line : lines)
        noteLines += line.find("  1.") != std::string::npos ? 1 : 0;
    EXPECT_EQ(noteLines, 4);
    // The order in sequence: an undo logs nothing.
    log.clear();
    manager->undo();
    EXPECT_EQ(log.count("inconsistency"), 0);
}

TEST_F(CollectingMelody, StartingToCollectTwiceIsAnAssertion)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Posts as the undo manager would, with the manager as sender and delivered at once, so
    // collecting can be started and ended without a real undo.
    auto post = [&](GNString* name) { center->postNotification(name, manager, nullptr, GNPostNow, 0); };
    post(GNUndoManager::getWillPerformNotificationName());
    EXPECT_TRUE(melody->isCollectingChanges());
    const Raised raised = raisedBy([&] { post(GNUndoManager::getWillPerformNotificationName()); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    // The reason must contain the failed condition, which tells this assertion from another one of
    // the same exception name.
    EXPECT_NE(raised.reason.find("_changedNotes == 0"), std::string::npos) << raised.reason;
    // One finish is enough although two starts were posted, because the second was refused. It
    // also leaves the melody no longer collecting when TearDown runs.
    post(GNUndoManager::getWillFinishPerformingNotificationName());
    EXPECT_FALSE(melody->isCollectingChanges());
}

} // namespace
