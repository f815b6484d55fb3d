// The arrangement: its by-name setters, its track list operations, its
// queries, the play settings its renderers read, the tone scale's
// announcements and its archive.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNWeak.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ChangeKindRecorder.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UndoTreeHelpers.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Notes the names of the notifications an arrangement posts.
class ArrangementNotices : public GNObject {
    GN_DECLARE_CLASS(ArrangementNotices)
public:
    // Runs when the notification centre delivers its queue, not at the moment the arrangement
    // posts. Names therefore arrive in delivery order, and a notification delivered twice is
    // listed twice. The tests compare whole lists, so a repeated or surplus notification fails
    // them just as a missing one does.
    void handleNotification(GNNotification* notification) override
    {
        // The push makes a std::string of its own from the C text, so the list does not depend on
        // the notification object after this call returns.
        names.push_back(notification->getName()->getCString());
    }
    // Grows with each delivery until posted() empties it. A test that leaves that out sees the
    // names of its earlier steps as well.
    std::vector<std::string> names;
};

GN_DEFINE_CLASS(ArrangementNotices, GNObject) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// One list serves the whole program, because the alert hook is a plain function with no object to
// write to. It outlives the single test, so SetUp clears it and a loop that compares alerts clears
// it again for each case.
std::vector<std::string>& alerts()
{
    static std::vector<std::string> shown;
    return shown;
}

// Installed by SetUp through setAlertFunction and taken out by TearDown. Title and message are
// joined into one string, so a case can check both with one comparison, for example "Insert
// Tracks: 16 Tracks will be inserted."
void recordAlert(GNString* title, GNString* message)
{
    alerts().push_back(std::string(title->getCString()) + ": " + message->getCString());
}

// The names the fixture listens for. Any other notification is not seen by posted(), so a test
// that expects a further one has to add its name here first, or its expected list will never
// match.
const std::vector<const char*> kNotificationNames = { "ArrangementDidChangeNotification",
    "ArrangementPlayTempoDidChangeNotification", "ArrangementTimeRangeDidChangeNotification",
    "ArrangementLoopStateDidChangeNotification", "ArrangementToneScaleDidChangeNotification" };

// Gives each test a new arrangement with its own undo manager and two witnesses: the recorder
// collects the change kinds sent to change observers, and the notices collect notification names
// from the notification centre. The two travel separately, which is why the tests check them
// separately. The arrangement starts without tracks, so a test adds the ones it needs.
class Arrangement : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        center = GNNotificationCenter::getDefaultCenter();
        // The default centre is shared by the tests. What an earlier test left queued is delivered
        // here, before this test's observer exists, so it cannot show up in the first posted().
        center->fireQueuedNotifications();
        arrangement = SVArrangement::allocAndInit();
        manager = arrangement->createUndoManager();
        recorder = GNRef<ChangeKindRecorder>::adopt(ChangeKindRecorder::allocAndInitWithManager(nullptr));
        arrangement->addChangeObserver(recorder);
        notices = ArrangementNotices::allocAndInit();
        for (const char* name : kNotificationNames)
            center->addObserver(notices, str(name), arrangement);
        SVArrangement::setAlertFunction(&recordAlert);
        alerts().clear();
    }
    // Order matters here. The witnesses are detached first, so nothing that dismantling announces
    // reaches them. The arrangement is then dismantled while its reference is still held, and the
    // queue is emptied after the reference is dropped, so no notification that names this
    // arrangement is carried into the next test.
    void TearDown() override
    {
        SVArrangement::setAlertFunction(nullptr);
        center->removeObserver(notices, nullptr, nullptr);
        arrangement->removeChangeObserver(recorder);
        arrangement->dismantle();
        arrangement.reset();
        center->fireQueuedNotifications();
        PoolTest::TearDown();
    }

    // The notifications posted since the last call, delivered now.
    std::vector<std::string> posted()
    {
        // Notifications wait in the centre's queue, so without this call the list would lack those
        // just posted. The names are then copied out before the list is cleared. Called as a bare
        // statement, posted() serves to throw away what the setup steps caused.
        center->fireQueuedNotifications();
        std::vector<std::string> names = notices->names;
        notices->names.clear();
        return names;
    }

    std::vector<std::string> trackNames()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < arrangement->getTrackCount(); ++i)
            names.push_back(arrangement->getTrackAtIndex(i)->getName()->getCString());
        return names;
    }

    GNNotificationCenter* center = nullptr;
    GNRef<SVArrangement> arrangement;
    // A plain pointer: the arrangement holds the manager, so this one must not be used once
    // TearDown has let the arrangement go.
    GNUndoManager* manager = nullptr;
    GNRef<ChangeKindRecorder> recorder;
    GNRef<ArrangementNotices> notices;
};

// Every track of the arrangement is linked to it, and its renderer reads the
// arrangement's play settings.
void expectLinked(SVArrangement* arrangement)
{
    // Walks the whole list rather than the tracks just touched, so after an insertion, removal or
    // undo it also catches a neighbour whose index was not brought up to date.
    for (int32_t i = 0; i < arrangement->getTrackCount(); ++i) {
        SVTrack* track = arrangement->getTrackAtIndex(i);
        EXPECT_EQ(track->getArrangement(), arrangement) << i;
        // Compares addresses, not values. Renderer and arrangement have to share one settings
        // object, since a copy with equal values would pass a value check now and miss the next
        // change.
        EXPECT_EQ(track->getRenderer()->getPlaySettings(), arrangement->getPlaySettings()) << i;
        EXPECT_EQ(track->getIndex(), i);
    }
    // The click renderer belongs to the time track and is not reached by the loop over the tracks,
    // so it gets its own check.
    EXPECT_EQ(arrangement->getTimeTrack()->getClickRenderer()->getPlaySettings(), arrangement->getPlaySettings());
}

// One row describes one setter: the name and argument type letter it is called by, how to read the
// value back, and what the call must announce. Both the single-call test and the repeated-call
// test run over the same rows, so a setter added to the table is covered by both.
struct ValueCase {
    const char* selector;
    char type;
    // Returns a double for every setter, so float, int and bool values go through the same
    // comparison. Widening a float or an int32_t to double is exact and adds no rounding of its
    // own.
    std::function<double(SVArrangement*)> get;
    const char* kind;          // empty: none
    // What the calls leave in the undo history. Plain registers an entry for each call, so three
    // calls in one frame give three. Once registers only the first call of a frame, so three calls
    // give one. For None the tests check no undo at all.
    enum { None, Plain, Once } undo;
    const char* notification;  // empty: none
};

std::vector<ValueCase> valueCases()
{
    using S = SVArrangement;
    using P = SVArrangementPlaySettings;
    // The portamento, pitch and formant rows read the entry in the play settings, which is the
    // object the renderers read, so they prove that the by-name setter reaches the renderers'
    // values. The rows marked None cover the play position, the play range with its quanta, and
    // the loop mode.
    return {
        { "_setArrCurrentPos", 'd', [](S* a) { return a->getCurrentPosition(); }, "currentPositionDidChangeKind",
            ValueCase::None, "" },
        { "_setArrPlayTempo", 'd', [](S* a) { return a->getPlayTempo(); }, "arrTempoDidChangeKind", ValueCase::Once,
            "ArrangementPlayTempoDidChangeNotification" },
        { "_setArrPortamentoTime", 'f',
            [](S* a) { return static_cast<double>(a->getPlaySettings()->getValue(P::kPortamentoTime)); },
            "arrPitchDidChangeKind", ValueCase::Plain, "" },
        { "_setArrPitch", 'f', [](S* a) { return static_cast<double>(a->getPlaySettings()->getValue(P::kGlobalPitch)); },
            "arrPitchDidChangeKind", ValueCase::Once, "" },
        { "_setArrFormant", 'f',
            [](S* a) { return static_cast<double>(a->getPlaySettings()->getValue(P::kGlobalFormant)); },
            "arrFormantDidChangeKind", ValueCase::Once, "" },
        { "_setArrPlayRangeStartPos", 'd', [](S* a) { return a->getPlayRangeStart(); }, "playRangeDidChangeKind",
            ValueCase::None, "" },
        { "_setArrPlayRangeEndPos", 'd', [](S* a) { return a->getPlayRangeEnd(); }, "playRangeDidChangeKind",
            ValueCase::None, "" },
        { "_setArrLoopMode", 'c', [](S* a) { return a->getLoopMode() ? 1.0 : 0.0; }, "loopStateDidChangeKind",
            ValueCase::None, "" },
        { "_setArrPlayRangeStartQuanta", 'i', [](S* a) { return a->getPlayRangeStartQuanta(); },
            "playRangeDidChangeKind", ValueCase::None, "" },
        { "_setArrPlayRangeEndQuanta", 'i', [](S* a) { return a->getPlayRangeEndQuanta(); }, "playRangeDidChangeKind",
            ValueCase::None, "" },
        { "_setSoundStartTime", 'd', [](S* a) { return a->getSoundStartTime(); }, "", ValueCase::Plain,
            "ArrangementTimeRangeDidChangeNotification" },
        { "_setSoundEndTime", 'd', [](S* a) { return a->getSoundEndTime(); }, "", ValueCase::Plain,
            "ArrangementTimeRangeDidChangeNotification" },
    };
}

// Gives a value that surely differs from the current one and that the setter's type can hold
// exactly. A flag is flipped, a whole number goes up by 1, and floats and doubles go up by 0.5.
double anotherValue(char type, double current)
{
    if (type == 'c')
        return current != 0.0 ? 0.0 : 1.0;
    // The sum is rounded to float before it is returned. A portamento time of 0.03f plus 0.5 has
    // more digits as a double than a float can keep, so without the cast the value read back would
    // differ from the value asked for.
    if (type == 'f')
        return static_cast<float>(current + 0.5);
    // An int setter needs a whole step: 0.5 + 0.5 adds 1, so 0 becomes 1. With 0.5 alone the
    // fraction would not survive the conversion to an integer.
    return current + 0.5 + (type == 'i' ? 0.5 : 0.0);
}

// Pins the state a new arrangement starts from. Other tests rely on it: the tests of
// hasPitchChange() and its siblings measure from values of 1, and the older archives fall back to
// the portamento default of 0.03.
TEST_F(Arrangement, ANewArrangementHoldsItsDefaults)
{
    const SVArrangementPlaySettings* settings = arrangement->getPlaySettings();
    EXPECT_FLOAT_EQ(settings->getValue(SVArrangementPlaySettings::kPortamentoTime), 0.03f);
    for (int32_t i = 1; i < SVArrangementPlaySettings::kCount; ++i)
        EXPECT_EQ(settings->getValue(i), 1.0f) << i;
    // kCount is one past the last entry. Reading there has to give 0 and not whatever lies behind
    // the values.
    EXPECT_EQ(settings->getValue(SVArrangementPlaySettings::kCount), 0.0f);
    EXPECT_EQ(arrangement->getToneScale()->getNotesPerOctave(), 12);
    EXPECT_EQ(arrangement->getToneScale()->getSuperobject(), arrangement.get());
    EXPECT_EQ(arrangement->getTimeTrack()->getArrangement(), arrangement.get());
    EXPECT_TRUE(arrangement->getLoopMode());
    EXPECT_EQ(arrangement->getPlayTempo(), 1.0);
    expectLinked(arrangement);
}

// Takes each setter through one full life: call by name in a frame of its own, read back, check
// kind and notification, then undo and redo. The rows share one arrangement, and a row leaves its
// new value in place for those that follow.
TEST_F(Arrangement, EveryValueSetterRunsByNamePostsItsKindAndUndoes)
{
    for (const ValueCase& c : valueCases()) {
        SCOPED_TRACE(c.selector);
        // Read from the arrangement and not written into the table, so a row does not depend on
        // the defaults or on what earlier rows left behind.
        const double initial = c.get(arrangement);
        const double value = anotherValue(c.type, initial);
        // The previous row's undo and redo may have announced changes too. Both witnesses are
        // emptied before the call, so the lists below hold only what this one call caused.
        recorder->kinds.clear();
        posted();
        // The frame is opened around the call and closed before undo(), so the step to be undone
        // is complete and contains nothing but this setter.
        manager->openNewUndoFrame();
        ASSERT_TRUE(performByName(arrangement, c.selector, c.type, value));
        manager->closeCurrentFrame();
        EXPECT_DOUBLE_EQ(c.get(arrangement), value);
        EXPECT_EQ(recorder->kinds, *c.kind ? std::vector<std::string> { c.kind } : std::vector<std::string> {});
        EXPECT_EQ(posted(), *c.notification ? std::vector<std::string> { c.notification } : std::vector<std::string> {});
        // Rows without undo stop here. There is no step for undo() to take back, so the value
        // would not return to the initial one.
        if (c.undo == ValueCase::None)
            continue;
        manager->undo();
        EXPECT_DOUBLE_EQ(c.get(arrangement), initial);
        manager->redo();
        EXPECT_DOUBLE_EQ(c.get(arrangement), value);
    }
}

// Imitates a slider drag: several calls inside one frame. Starting from a tempo of 1.0 the calls
// set 1.25, 1.5 and 1.75, and a single undo must lead back to 1.0, not to 1.5.
TEST_F(Arrangement, SliderValuesRegisterTheirUndoOnceAFrame)
{
    for (const ValueCase& c : valueCases()) {
        if (c.undo == ValueCase::None)
            continue;
        SCOPED_TRACE(c.selector);
        const double initial = c.get(arrangement);
        manager->openNewUndoFrame();
        for (int32_t step = 1; step <= 3; ++step)
            ASSERT_TRUE(performByName(arrangement, c.selector, c.type, initial + 0.25 * step));
        // Counted while the frame is still open. Setters marked Once keep only the value from
        // before the first call, which is all the undo needs. The others register three entries,
        // and undoing them in reverse order ends at the same initial value.
        EXPECT_EQ(undoCount(manager), c.undo == ValueCase::Once ? 1 : 3);
        manager->closeCurrentFrame();
        manager->undo();
        EXPECT_DOUBLE_EQ(c.get(arrangement), initial);
    }
}

TEST_F(Arrangement, TheRenderersReadTheGlobalValuesAsTheyAreSet)
{
    SVTrack* track = arrangement->addNewTrack();
    // Both settings pointers are taken before any value is set. That the new values appear through
    // them shows that the setters write into the shared object and do not replace it.
    const SVArrangementPlaySettings* read = track->getRenderer()->getPlaySettings();
    const SVArrangementPlaySettings* click = arrangement->getTimeTrack()->getClickRenderer()->getPlaySettings();
    arrangement->_setArrPitch(1.5f);
    arrangement->_setArrFormant(0.75f);
    arrangement->_setArrPortamentoTime(0.2f);
    // Index 19 is the last of the twenty entries. The loop below reads it as kCount - 1, so this
    // value also checks that by-index access and the renderers' view agree on where the array
    // ends.
    arrangement->setArrangementValueAtIndex(7.0f, 19);
    for (const SVArrangementPlaySettings* settings : { read, click }) {
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->getValue(SVArrangementPlaySettings::kGlobalPitch), 1.5f);
        EXPECT_EQ(settings->getValue(SVArrangementPlaySettings::kGlobalFormant), 0.75f);
        EXPECT_EQ(settings->getValue(SVArrangementPlaySettings::kPortamentoTime), 0.2f);
        EXPECT_EQ(settings->getValue(SVArrangementPlaySettings::kCount - 1), 7.0f);
    }
    EXPECT_EQ(arrangement->getArrangementValueAtIndex(19), 7.0f);
    // Indexes outside the twenty reach no other entry.
    arrangement->setArrangementValueAtIndex(9.0f, 20);
    arrangement->setArrangementValueAtIndex(9.0f, -1);
    EXPECT_EQ(arrangement->getArrangementValueAtIndex(20), 0.0f);
    // Reads a known entry again after the two writes outside the range. It must still hold 0.75
    // and not 9.
    EXPECT_EQ(read->getValue(SVArrangementPlaySettings::kGlobalFormant), 0.75f);
}

// Checks where new tracks go and what they are called. Tracks that land at the end are numbered by
// their place, so two added to three are "Track 4" and "Track 5". Tracks put before an existing
// one are "New Track 1", "New Track 2" and so on, counted within the one call.
TEST_F(Arrangement, InsertedTracksAreNamedByWhereTheyGo)
{
    struct Case {
        const char* why;
        int32_t existing;
        int32_t position;
        int32_t reference;  // index, -1: none
        int32_t count;
        int32_t firstIndex;
        // Holds the expected names in order. Its length is also the expected number of new tracks,
        // which is how the case asking for twenty demands exactly sixteen.
        std::vector<std::string> names;
        int32_t alerts;
    };
    std::vector<std::string> sixteen;
    // One track exists already, so the sixteen that are allowed take places 2 to 17 and are named
    // accordingly.
    for (int32_t i = 2; i <= 17; ++i)
        sixteen.push_back("Track " + std::to_string(i));
    const Case cases[] = {
        { "two before the first", 1, SVArrangement::InsertBeforeReference, 0, 2, 0, { "New Track 1", "New Track 2" },
            0 },
        { "two appended to three", 3, SVArrangement::InsertAtEnd, -1, 2, 3, { "Track 4", "Track 5" }, 0 },
        { "after the last track is appended", 3, SVArrangement::InsertAfterReference, 2, 1, 3, { "Track 4" }, 0 },
        { "after the first of three", 3, SVArrangement::InsertAfterReference, 0, 1, 1, { "New Track 1" }, 0 },
        { "after no reference goes to the end", 2, SVArrangement::InsertAfterReference, -1, 1, 2, { "Track 3" }, 0 },
        { "an unknown position goes to the front", 2, 7, -1, 1, 0, { "New Track 1" }, 0 },
        { "twenty asked for give sixteen", 1, SVArrangement::InsertAtEnd, -1, 20, 1, sixteen, 1 },
        { "none asked for", 2, SVArrangement::InsertAtEnd, -1, 0, 2, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets its own arrangement, because both the names and the expected indexes
        // depend on how many tracks exist before the call.
        GNRef<SVArrangement> fresh = SVArrangement::allocAndInit();
        for (int32_t i = 0; i < c.existing; ++i)
            fresh->addNewTrack();
        alerts().clear();
        fresh->insertTracks(c.position, c.reference >= 0 ? fresh->getTrackAtIndex(c.reference) : nullptr, c.count);
        // Builds a list of c.alerts copies of the text: an empty list for 0, one entry for 1. A
        // request within the limit must therefore stay silent.
        EXPECT_EQ(alerts(), std::vector<std::string>(c.alerts, "Insert Tracks: 16 Tracks will be inserted."));
        // An assertion that ends the test, since the loop below indexes the new tracks and would
        // get a null track if fewer had been inserted.
        ASSERT_EQ(fresh->getTrackCount(), c.existing + static_cast<int32_t>(c.names.size()));
        for (size_t i = 0; i < c.names.size(); ++i) {
            SVTrack* track = fresh->getTrackAtIndex(c.firstIndex + static_cast<int32_t>(i));
            EXPECT_EQ(textOf(track->getName()), c.names[i]);
            EXPECT_TRUE(track->getMelody()->isMelodyNameInital());
            // The name is kept in two places, the track and the title of its mixer track, and both
            // must agree from the start. The mixer must also list that very mixer track, not one
            // with the same title.
            EXPECT_EQ(textOf(track->getMixerTrackIfAny()->getTitle()), c.names[i]);
            EXPECT_TRUE(fresh->getMixer()->getTracks()->containsObjectIdenticalTo(track->getMixerTrackIfAny()));
        }
        expectLinked(fresh);
        fresh->dismantle();
    }
}

// The middle one of three tracks is removed, so the undo has to put it back between two
// neighbours. A track that was merely appended again would fail. The same object must return,
// which the pointer comparison after the undo shows.
TEST_F(Arrangement, UndoingARemovalRestoresTheTracksPlaceAndLinks)
{
    for (int32_t i = 0; i < 3; ++i)
        arrangement->addNewTrack();
    SVTrack* middle = arrangement->getTrackAtIndex(1);
    // Makes the track to be removed the current one, so the removal also has to clear the current
    // track and not leave a pointer to a detached one.
    arrangement->setCurrentTrack(middle);
    posted();
    recorder->kinds.clear();
    manager->openNewUndoFrame();
    arrangement->removeTrack(middle);
    manager->closeCurrentFrame();
    EXPECT_EQ(arrangement->getTrackCount(), 2);
    EXPECT_EQ(middle->getArrangement(), nullptr);
    // A detached track must not go on reading the settings of an arrangement it no longer belongs
    // to. Its index of -1 likewise says that it has no place in any list.
    EXPECT_EQ(middle->getRenderer()->getPlaySettings(), nullptr);
    EXPECT_EQ(middle->getIndex(), -1);
    EXPECT_EQ(arrangement->getCurrentTrack(), nullptr);
    EXPECT_FALSE(arrangement->getMixer()->getTracks()->containsObjectIdenticalTo(middle->getMixerTrackIfAny()));
    EXPECT_EQ(recorder->kinds, std::vector<std::string> { "tracksDidChangeKind" });
    EXPECT_EQ(posted(), std::vector<std::string> { "ArrangementDidChangeNotification" });
    manager->undo();
    EXPECT_EQ(arrangement->getTrackAtIndex(1), middle);
    // Also covers the third track, which moved to index 1 with the removal and must be back at 2
    // after the undo.
    expectLinked(arrangement);
    manager->redo();
    EXPECT_EQ(arrangement->getTrackCount(), 2);
    EXPECT_EQ(middle->getArrangement(), nullptr);
}

// Closing an arrangement clears its history: the recorded calls retain the
// arrangement and the tracks they restore, and the manager may be held
// elsewhere too (a window makes it the shared one while it is active).
TEST_F(Arrangement, ADismantledArrangementIsFreedWhoeverElseHoldsItsUndoManager)
{
    const struct {
        const char* what;
        bool shared;
    } cases[] = {
        { "a manager held by the arrangement alone", false },
        { "a manager that is the shared one too", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Weak references hold nothing alive and turn null when their object is freed, so the
        // checks after the block can tell what was freed without keeping it or touching freed
        // memory.
        GNWeak<SVArrangement> closed;
        GNWeak<SVTrack> removed;
        GNWeak<GNUndoManager> history;
        {
            // An inner pool, so that autoreleased references to the arrangement are dropped when
            // the block ends and do not wait for the test's own pool. Without it the weak
            // references could still be set when they are checked.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNRef<SVArrangement> other = SVArrangement::allocAndInit();
            GNUndoManager* undo = other->createUndoManager();
            other->addNewTrack();
            removed = other->addNewTrack();
            undo->openNewUndoFrame();
            // The step holds two kinds of records: the setter's, which retains the arrangement
            // itself, and the removal's, which retains the removed track. The first would close a
            // circle from arrangement to manager to record and back, which dismantle() has to
            // break.
            other->_setSoundStartTime(1.5);
            other->removeTrack(removed.get());
            undo->closeCurrentFrame();
            // Makes sure there is a history to clear. With an empty one the test would pass
            // without having shown anything.
            ASSERT_TRUE(undo->canUndo());
            if (c.shared)
                GNUndoManager::setSharedUndoManager(undo);
            history = undo;
            closed = other.get();
            other->dismantle();
            other.reset();
            // The notifications still queued name the arrangement.
            center->fireQueuedNotifications();
        }
        EXPECT_EQ(closed.get(), nullptr);
        EXPECT_EQ(removed.get(), nullptr);
        // As the shared manager it outlives the arrangement, so it is the history that has to be
        // gone and not the manager. In the other case nothing else holds the manager, and it is
        // freed along with the arrangement.
        if (c.shared) {
            ASSERT_NE(history.get(), nullptr);
            EXPECT_FALSE(history->canUndo());
        } else {
            EXPECT_EQ(history.get(), nullptr);
        }
        // Lets go of the shared manager, so it is not carried over to the next case or the next
        // test.
        GNUndoManager::setSharedUndoManager(nullptr);
    }
}

TEST_F(Arrangement, TheLastTrackAndForeignTracksAreNeverRemoved)
{
    SVTrack* only = arrangement->addNewTrack();
    GNRef<SVArrangement> other = SVArrangement::allocAndInit();
    other->addNewTrack();
    SVTrack* foreign = other->addNewTrack();
    arrangement->removeTrack(only);
    // With a second track present, the rule about the last track no longer applies. The next
    // removal must be refused because the track is foreign, which its unchanged arrangement
    // pointer confirms.
    arrangement->addNewTrack();
    arrangement->removeTrack(foreign);
    EXPECT_EQ(arrangement->getTrackCount(), 2);
    EXPECT_EQ(arrangement->getTrackAtIndex(0), only);
    EXPECT_EQ(foreign->getArrangement(), other.get());
    // Two tracks and two removals: the first goes through, and the second meets the last remaining
    // track and does nothing, so the count stops at 1.
    arrangement->removeTrack(only);
    arrangement->removeTrack(arrangement->getTrackAtIndex(0));
    EXPECT_EQ(arrangement->getTrackCount(), 1);
    other->dismantle();
}

TEST_F(Arrangement, TracksAreFoundAndMovedByTheirPlaces)
{
    for (int32_t i = 0; i < 3; ++i)
        arrangement->addNewTrack();
    SVTrack* first = arrangement->getTrackAtIndex(0);
    SVTrack* last = arrangement->getTrackAtIndex(2);
    EXPECT_EQ(arrangement->getTrackAtIndex(3), nullptr);
    EXPECT_EQ(arrangement->getTrackForMixerTrack(last->getMixerTrackIfAny()), last);
    EXPECT_EQ(arrangement->getTrackForMixerTrack(nullptr), nullptr);
    manager->openNewUndoFrame();
    // The index is the place the track has after the move. With three tracks, moving the first to
    // 2 puts it last and shifts the other two forward. The names travel with their tracks and are
    // not given anew by place, as the expected order shows.
    arrangement->moveTrackToIndex(first, 2);
    manager->closeCurrentFrame();
    EXPECT_EQ(arrangement->getTrackAtIndex(2), first);
    EXPECT_EQ(trackNames(), (std::vector<std::string> { "Track 2", "Track 3", "Track 1" }));
    manager->undo();
    EXPECT_EQ(arrangement->getTrackAtIndex(0), first);
    // A track with notes: a new one goes right after it.
    addNotesToMelody(arrangement->getTrackAtIndex(1)->getMelody(),
        segmentWithNotes(sourceWaveWithFrames(4.0, 100.0), 0.0, 4.0, { { 1.0, 2.0 } })->getNotes());
    // Created outside any arrangement, so the insertion itself has to give it its index, its
    // settings link and its entry in the mixer.
    GNRef<SVTrack> added = SVTrack::allocAndInit();
    arrangement->insertTrackAfterLastNonEmptyTrack(added);
    // Only the track at index 1 has notes, so the new one goes to 2 and the empty track that stood
    // there moves to 3. Appending it would have given 3.
    EXPECT_EQ(added->getIndex(), 2);
    EXPECT_TRUE(arrangement->getMixer()->getTracks()->containsObjectIdenticalTo(added->getMixerTrackIfAny()));
    expectLinked(arrangement);
}

// Checks the summaries over all melodies. Without any notes the times fall back to 0 and 1, so a
// caller gets a span that is not empty. With notes on two tracks the span runs from the earliest
// start to the latest end across both: 0.25 from the first and 2.5 from the second.
TEST_F(Arrangement, NoteTimesAndCountsOverTheMelodies)
{
    struct Case {
        const char* why;
        std::vector<std::vector<std::pair<double, double>>> notesPerTrack;
        double earliest;
        double latest;
        int32_t withNotes;
        int32_t firstEmpty;  // -1: none
    };
    const Case cases[] = {
        { "no notes anywhere", { {}, {} }, 0.0, 1.0, 0, 0 },
        { "one melody", { {}, { { 1.0, 1.5 }, { 2.0, 3.5 } } }, 1.0, 3.5, 1, 0 },
        { "two melodies", { { { 0.25, 0.75 } }, { { 1.0, 2.5 } } }, 0.25, 2.5, 2, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNRef<SVArrangement> fresh = SVArrangement::allocAndInit();
        SVSourceWave* wave = sourceWaveWithFrames(4.0, 100.0);
        for (const auto& spans : c.notesPerTrack) {
            SVTrack* track = fresh->addNewTrack();
            // A track without spans keeps its empty melody. It still counts in getMelodies(), but
            // not in getMelodiesWithNotes() or getTrackCountWithNotes().
            if (!spans.empty())
                addNotesToMelody(track->getMelody(), segmentWithNotes(wave, 0.0, 4.0, spans)->getNotes());
        }
        EXPECT_NEAR(fresh->getEarliestNoteStartTime(), c.earliest, 1e-6);
        EXPECT_NEAR(fresh->getLatestNoteEndTime(), c.latest, 1e-6);
        EXPECT_EQ(fresh->getTrackCountWithNotes(), c.withNotes);
        EXPECT_EQ(fresh->hasNoNotes(), c.withNotes == 0);
        EXPECT_EQ(fresh->getMelodiesWithNotes()->getCount(), c.withNotes);
        EXPECT_EQ(fresh->getMelodies()->getCount(), static_cast<int32_t>(c.notesPerTrack.size()));
        EXPECT_EQ(fresh->getFirstEmptyTrack(), c.firstEmpty >= 0 ? fresh->getTrackAtIndex(c.firstEmpty) : nullptr);
        fresh->dismantle();
    }
}

// A factor counts as changed once it is more than about 0.0001 away from 1, in either direction.
// 1.00005 is only 0.00005 away and is ignored, while 1.0002 and 0.9998 are 0.0002 away and count.
TEST_F(Arrangement, ChangesCountFromOneTenThousandthOn)
{
    struct Case {
        const char* selector;
        char type;
        double value;
        bool pitch, formant, tempo;
    };
    const Case cases[] = {
        { "_setArrPitch", 'f', 1.00005, false, false, false },
        { "_setArrPitch", 'f', 1.0002, true, false, false },
        { "_setArrPitch", 'f', 0.9998, true, false, false },
        { "_setArrFormant", 'f', 1.00005, false, false, false },
        { "_setArrFormant", 'f', 0.9998, false, true, false },
        { "_setArrPlayTempo", 'd', 1.00005, false, false, false },
        { "_setArrPlayTempo", 'd', 1.0002, false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + std::to_string(c.value));
        // A new arrangement for each case, so the two values not under test stay at exactly 1. All
        // three queries are then asked, which shows that changing one value does not set off
        // another.
        GNRef<SVArrangement> fresh = SVArrangement::allocAndInit();
        ASSERT_TRUE(performByName(fresh, c.selector, c.type, c.value));
        EXPECT_EQ(fresh->hasPitchChange(), c.pitch);
        EXPECT_EQ(fresh->hasFormantChange(), c.formant);
        EXPECT_EQ(fresh->hasTempoChange(), c.tempo);
    }
}

TEST_F(Arrangement, AToneScaleEditIsAnnouncedForItsOwnScaleOnly)
{
    RKToneScale* scale = arrangement->getToneScale();
    // A recorder of its own on the scale, because the change kind comes from the scale while the
    // notification comes from the arrangement. The test follows one edit through both.
    GNRef<ChangeKindRecorder> scaleKinds =
        GNRef<ChangeKindRecorder>::adopt(ChangeKindRecorder::allocAndInitWithManager(nullptr));
    scale->addChangeObserver(scaleKinds);
    // A scale that has the same number of steps but belongs to no arrangement. Its edit must not
    // be announced in this arrangement's name.
    RKToneScale* other = RKToneScale::create();
    other->initWithStepCount(12);
    struct Case {
        std::function<void()> edit;
        std::vector<std::string> kinds;
        std::vector<std::string> notifications;
        const char* why;
    };
    const std::vector<std::string> kind = { "toneScaleDidChangeKind" };
    const std::vector<std::string> notice = { "ArrangementToneScaleDidChangeNotification" };
    // The order of the rows matters: the fourth sets the tuning that the second has already set,
    // and it expects silence because the value is then unchanged.
    const Case cases[] = {
        { [&] { scale->_setKeyBaseNote(2); }, kind, notice, "the key" },
        { [&] { scale->_setTuningOffset(3.0f); }, kind, notice, "the tuning" },
        { [&] { scale->_setScaleName(str("Mine")); }, kind, notice, "the name" },
        { [&] { scale->_setTuningOffset(3.0f); }, {}, {}, "an unchanged value" },
        { [&] { other->_setKeyBaseNote(4); }, {}, {}, "another scale" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        posted();
        scaleKinds->kinds.clear();
        c.edit();
        EXPECT_EQ(scaleKinds->kinds, c.kinds);
        EXPECT_EQ(posted(), c.notifications);
    }
    scale->removeChangeObserver(scaleKinds);
}

TEST_F(Arrangement, TakingAScaleCopiesItsUsedNotesWhenTheStepsMatch)
{
    RKToneScale* minor = RKToneScale::create();
    minor->initWithStepCount(12);
    // Marks steps 0, 2, 4, 6, 8 and 10 as used and the others as unused. Every step is set
    // explicitly, so the final comparison does not depend on what a new scale starts with.
    for (int32_t i = 0; i < 12; ++i)
        minor->_setScaleUsedNotesAtIndex(i % 2 == 0 ? 1 : 0, i);
    RKToneScale* wider = RKToneScale::create();
    wider->initWithStepCount(24);
    // A scale of 24 steps has no one-to-one match for the arrangement's 12, so its used notes are
    // not taken over. It is tried first, so that the later copy starts from the arrangement's own
    // scale.
    arrangement->takeScaleFromToneScale(wider);
    EXPECT_EQ(arrangement->getToneScale()->getScaleUsedNotesAtIndex(1), 0);
    arrangement->takeScaleFromToneScale(minor);
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(arrangement->getToneScale()->getScaleUsedNotesAtIndex(i), i % 2 == 0 ? 1 : 0) << i;
}

// --- Archive -------------------------------------------------------------------------------------

const std::initializer_list<const char*> kArrangementClasses = { "SVArrangement", "SVTrack", "SVMelody",
    "SVTimeTrack", "SVBarTimeDefinition", "RKToneScale", "GNAudioMixer", "GNAudioMixerTrack", "GNAudioMixerAux",
    "GNAudioMixerInsert", "GNAudioMixerEqualizer", "SVTimeMarker" };

// Returns null when the read fails or when the root object is of another class. The text in error
// is set only if the reader has a message, so callers can print it with a failed expectation. The
// reader is told each class it may create, so a class newly stored with arrangements has to join
// the list above.
SVArrangement* readArrangement(GNData* data, std::string* error = nullptr)
{
    GNUnarchiver* reader = GNUnarchiver::create();
    for (const char* name : kArrangementClasses)
        reader->allowClassname(name);
    auto* read = dynamic_cast<SVArrangement*>(reader->getRootObjectForData(data));
    if (error && reader->getErrorMessage())
        *error = reader->getErrorMessage()->getCString();
    return read;
}

// Checks for null and compares lengths before the bytes, because memcmp with the longer length
// would read past the end of the shorter block.
bool sameBytes(GNData* a, GNData* b)
{
    return a && b && a->getLength() == b->getLength()
        && std::memcmp(a->bytes(), b->bytes(), static_cast<size_t>(a->getLength())) == 0;
}

// Writes an arrangement, reads it, writes the result again and compares the two byte for byte.
// That also covers stored values no getter below looks at. The values set here differ from the
// defaults, so a field that was skipped while reading cannot pass by chance.
TEST_F(Arrangement, TheArchiveRoundTripsBitForBitAndRelinksTheRenderers)
{
    arrangement->addNewTrack();
    SVTrack* second = arrangement->addNewTrack();
    second->rename(str("Bass"));
    arrangement->setCurrentTrack(second);
    arrangement->_setArrPlayTempo(1.25);
    arrangement->_setArrPitch(1.5f);
    arrangement->_setArrFormant(0.75f);
    arrangement->_setArrPortamentoTime(0.1f);
    arrangement->_setArrCurrentPos(2.0);
    arrangement->_setArrPlayRangeStartPos(1.0);
    arrangement->_setArrPlayRangeEndPos(3.0);
    arrangement->_setArrLoopMode(false);
    arrangement->getUserInfo()->setObjectForKey(str("up"), str("OVArrangementUserInfoTransposeOffset"));

    GNData* written = archivedGraph(arrangement);
    SVArrangement* read = readArrangement(written);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(sameBytes(archivedGraph(read), written));
    EXPECT_EQ(read->getTrackCount(), 2);
    // The current track has to be the same object as the entry in the track list, not a second
    // copy of it.
    EXPECT_EQ(read->getCurrentTrack(), read->getTrackAtIndex(1));
    EXPECT_EQ(textOf(read->getTrackAtIndex(1)->getName()), "Bass");
    // The renamed track has lost the mark of an initial name and the other still has it, so the
    // flag itself is archived and not worked out from the text.
    EXPECT_FALSE(read->getTrackAtIndex(1)->getMelody()->isMelodyNameInital());
    EXPECT_TRUE(read->getTrackAtIndex(0)->getMelody()->isMelodyNameInital());
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(read->getTrackAtIndex(i)->getMelody()->getTrack(), read->getTrackAtIndex(i));
    EXPECT_EQ(textOf(read->getTrackAtIndex(0)->getName()), "Track 1");
    EXPECT_EQ(read->getPlayTempo(), 1.25);
    EXPECT_EQ(read->getPitch(), 1.5f);
    EXPECT_EQ(read->getFormant(), 0.75f);
    EXPECT_EQ(read->getPortamentoTime(), 0.1f);
    EXPECT_EQ(read->getCurrentPosition(), 2.0);
    EXPECT_EQ(read->getPlayRangeStart(), 1.0);
    EXPECT_EQ(read->getPlayRangeEnd(), 3.0);
    // 120 beats a minute: 6144 quanta a second.
    EXPECT_EQ(read->getPlayRangeStartQuanta(), 6144);
    EXPECT_EQ(read->getPlayRangeEndQuanta(), 3 * 6144);
    EXPECT_FALSE(read->getLoopMode());
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(
                  read->getUserInfo()->getObjectForKey(str("OVArrangementUserInfoTransposeOffset")))),
        "up");
    EXPECT_EQ(read->getToneScale()->getSuperobject(), read);
    ASSERT_NE(read->getMixer(), nullptr);
    expectLinked(read);
    read->dismantle();
}

TEST_F(Arrangement, AVersionOneArchiveStartsThePlayRangeAtTheCurrentPosition)
{
    // A version-1 track: its arrangement, a list of melodies (empty here) and
    // an int since dropped.
    ForgedObject* forged = ForgedObject::createAs("SVArrangement", 1);
    // Track and arrangement refer to each other. The forged arrangement is therefore created
    // empty, the track points back to it by reference, and the arrangement gets its fields
    // afterwards with the track in its list. The fields must be added in exactly the order the
    // reader takes them.
    ForgedObject* track = ForgedObject::createAs("SVTrack", 1)
                              ->addObjectReference(forged)
                              ->addObject(GNList::create())
                              ->addInt(0);
    RKToneScale* scale = RKToneScale::create();
    scale->initWithStepCount(12);
    forged->addObject(GNList::createWithObjects(track))
        ->addObject(scale)
        ->addObject(SVTimeTrack::create())
        ->addFloat(1.5f)   // play tempo
        ->addFloat(9.0f)   // dropped
        ->addFloat(2.0f)   // global pitch
        ->addFloat(0.5f)   // global formant
        ->addFloat(4.0f)   // current position
        ->addFloat(8.0f)   // play range end
        ->addBool(false);  // loop
    std::string error;
    SVArrangement* read = readArrangement(archiveForgedGraph(forged), &error);
    ASSERT_NE(read, nullptr) << error;
    EXPECT_EQ(read->getPlayTempo(), 1.5);
    // The pitch is stored right after the dropped float of 9. Getting 2 here shows that the reader
    // steps over that value and does not use it as the pitch.
    EXPECT_EQ(read->getPitch(), 2.0f);
    EXPECT_EQ(read->getFormant(), 0.5f);
    // This layout holds no portamento time, so the reader has to leave the default in place.
    EXPECT_EQ(read->getPortamentoTime(), 0.03f);
    EXPECT_EQ(read->getCurrentPosition(), 4.0);
    // The layout has an end for the play range but no start. The stored current position of 4
    // serves for both, which gives a range from 4 to 8.
    EXPECT_EQ(read->getPlayRangeStart(), 4.0);
    EXPECT_EQ(read->getPlayRangeEnd(), 8.0);
    EXPECT_FALSE(read->getLoopMode());
    EXPECT_EQ(read->getMixerIfAny(), nullptr);
    ASSERT_NE(read->getUserInfo(), nullptr);
    ASSERT_EQ(read->getTrackCount(), 1);
    // The track's empty melody list gives a new melody named after its place.
    SVTrack* readTrack = read->getTrackAtIndex(0);
    ASSERT_NE(readTrack->getMelody(), nullptr);
    EXPECT_EQ(textOf(readTrack->getName()), "Track 1");
    EXPECT_TRUE(readTrack->getMelody()->isMelodyNameInital());
    EXPECT_EQ(readTrack->getMelody()->getTrack(), readTrack);
    expectLinked(read);
    read->dismantle();
}

// The play tempo the forged arrangements store: read back, it shows that
// everything before it was read as written.
constexpr double kForgedTempo = 1.75;

// An arrangement archive laid out as version 10 writes it, with the given
// track list and scale.
ForgedObject* forgedArrangement(int32_t version, GNList* tracks, GNObject* scale)
{
    // The field order and the width of each number form the layout, so a float added where the
    // reader takes a double would shift everything after it. The version is only a label here: the
    // same fields are written whatever it says, which lets a test change the number alone.
    return ForgedObject::createAs("SVArrangement", version)
        ->addObject(nullptr)
        ->addObject(tracks)
        ->addObject(scale)
        ->addObject(SVTimeTrack::create())
        ->addDouble(kForgedTempo)
        ->addFloat(1.0f)
        ->addFloat(1.0f)
        ->addFloat(0.03f)
        ->addDouble(0.0)
        ->addDouble(0.0)
        ->addDouble(0.0)
        ->addBool(true)
        ->addObject(nullptr)
        ->addObject(nullptr)
        ->addObject(nullptr);
}

RKToneScale* twelveSteps()
{
    RKToneScale* scale = RKToneScale::create();
    scale->initWithStepCount(12);
    return scale;
}

TEST_F(Arrangement, NewerArchivesAreRefusedWithAClearError)
{
    struct Case {
        // Both refusals are built from the current kArchiveVersion constants, but the messages
        // spell the numbers out. Raising a version therefore means changing these texts too.
        const char* why;
        GNObject* root;
        const char* message;
    };
    const Case cases[] = {
        { "a newer arrangement", forgedArrangement(SVArrangement::kArchiveVersion + 1, GNList::create(), twelveSteps()),
            "SVArrangement: the archive is of version 11; this program reads versions 0 to 10." },
        { "a newer track",
            forgedArrangement(SVArrangement::kArchiveVersion,
                GNList::createWithObjects(ForgedObject::createAs("SVTrack", SVTrack::kArchiveVersion + 1)
                                              ->addObject(nullptr)
                                              ->addObject(nullptr)
                                              ->addObject(nullptr)),
                twelveSteps()),
            "SVTrack: the archive is of version 5; this program reads versions 0 to 4." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        EXPECT_EQ(readArrangement(archiveForgedGraph(c.root), &error), nullptr);
        // Looks for the message as part of the error, so the reader may put other text around it.
        // In the second case the refusal comes from a track inside the list and must still fail
        // the whole read.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The same archive of the versions known is read.
    std::string error;
    // The counter-check: the same layout with a known version is read, so the refusal of the newer
    // arrangement comes from its version number and not from a mistake in the forged fields.
    SVArrangement* read = readArrangement(
        archiveForgedGraph(forgedArrangement(SVArrangement::kArchiveVersion, GNList::create(), twelveSteps())), &error);
    EXPECT_NE(read, nullptr) << error;
}

TEST_F(Arrangement, OlderTrackArchivesAreReadAsTheyWereWritten)
{
    // Each row says which fields a track of that version holds. Version 1 keeps the melody in a
    // list, versions 1 and 2 carry an int that is read and dropped, and version 4 adds the mixer
    // track. Versions 1 and 3 also appear without a melody, once as an empty list and once as a
    // null object.
    struct Case {
        int32_t version;
        bool melodyList;     // the melody stored in a list
        bool withMelody;
        bool droppedInt;
        bool mixerTrack;
        bool defaultMelody;  // a new melody with the initial name
    };
    const Case cases[] = {
        { 1, true, false, true, false, true },
        { 1, true, true, true, false, false },
        { 2, false, true, true, false, false },
        { 3, false, true, false, false, false },
        { 3, false, false, false, false, true },
        { 4, false, true, false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.withMelody ? " with a melody" : " without"));
        // Created before the arrangement because the track list needs it. Its own fields follow
        // once the arrangement exists, since the first of them points back to it.
        ForgedObject* track = ForgedObject::createAs("SVTrack", c.version);
        GNList* tracks = GNList::createWithObjects(track);
        ForgedObject* forged = forgedArrangement(SVArrangement::kArchiveVersion, tracks, twelveSteps());
        track->addObjectReference(forged);
        SVMelody* melody = c.withMelody ? SVMelody::create() : nullptr;
        if (c.melodyList)
            track->addObject(melody ? GNList::createWithObjects(melody) : GNList::create());
        else
            track->addObject(melody);
        if (c.droppedInt)
            track->addInt(7);
        GNAudioMixerTrack* mixerTrack = nullptr;
        if (c.mixerTrack) {
            mixerTrack = GNAudioMixerTrack::create();
            mixerTrack->setTitle(str("Stored"));
            track->addObject(mixerTrack);
        }
        std::string error;
        SVArrangement* read = readArrangement(archiveForgedGraph(forged), &error);
        ASSERT_NE(read, nullptr) << error;
        EXPECT_EQ(read->getPlayTempo(), kForgedTempo);
        ASSERT_EQ(read->getTrackCount(), 1);
        SVTrack* readTrack = read->getTrackAtIndex(0);
        ASSERT_NE(readTrack->getMelody(), nullptr);
        EXPECT_EQ(readTrack->getMelody()->isMelodyNameInital(), c.defaultMelody);
        EXPECT_EQ(readTrack->getMelody()->getTrack(), readTrack);
        EXPECT_EQ(textOf(readTrack->getName()), "Track 1");
        // Reading an older track must not create a mixer track on the way, so its absence is
        // checked as strictly as its presence.
        ASSERT_EQ(readTrack->getMixerTrackIfAny() != nullptr, c.mixerTrack);
        if (c.mixerTrack) {
            // The stored title gives way to the track's name; a later one
            // renames the melody.
            EXPECT_EQ(textOf(readTrack->getMixerTrackIfAny()->getTitle()), "Track 1");
            // It plays what the track renders.
            EXPECT_EQ(readTrack->getMixerTrackIfAny()->getSourceProcessor(), readTrack->getRenderer());
            readTrack->getMixerTrackIfAny()->setTitle(str("Renamed"));
            EXPECT_EQ(textOf(readTrack->getName()), "Renamed");
        }
        expectLinked(read);
        read->dismantle();
    }
}

TEST_F(Arrangement, ADamagedToneScaleFailsTheReadWithItsMessage)
{
    // A scale of 13 steps whose arrays hold 12.
    GNData* cents = GNData::createWithLength(48);
    GNData* used = GNData::createWithLength(12);
    ForgedObject* broken = ForgedObject::createAs("RKToneScale", 3);
    broken->addObject(cents)->addObject(cents)->addObject(used)->addObject(used)->addObject(str("Broken"));
    broken->addInt(13)->addInt(0)->addInt(0)->addFloat(0.0f)->addBool(false)->addBool(true)->addInt(0);
    broken->addObject(nullptr);
    std::string error;
    // The damage lies in an object inside the arrangement. It has to make the whole read return
    // null with the scale's own message, and not give an arrangement with an unusable scale.
    EXPECT_EQ(readArrangement(archiveForgedGraph(forgedArrangement(10, GNList::create(), broken)), &error), nullptr);
    EXPECT_NE(error.find("RKToneScale: the archived scale of 13 steps is damaged."), std::string::npos) << error;
}

} // namespace
