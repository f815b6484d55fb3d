/*
 * Checks how SVTimeTrack maps between quanta, seconds, bars and beats from its list of bar
 * definitions. Small builders turn rows of signature, tempo and start time into tracks, and tables
 * of worked values, with 3072 quanta to a quarter note, are then converted in both directions.
 * Later tests edit the list and look at undo records, back pointers to the track, reports to the
 * arrangement, saved copies and archives fed through a scripted coder. The final tests cover
 * conversion without allocation and conversion on one thread while another edits the map.
 */
#include "Common/Model/SVTimeTrack.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTimeMarker.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/EditingContextHelpers.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeTrackHelpers.h"
#include "tests/support/UndoTreeHelpers.h"
#include "tests/support/ValueCoder.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Adds nothing to PoolTest; the name only sets the suite these tests are listed and filtered
// under.
class TimeTrack : public PoolTest { };

struct Entry {
    int32_t numerator, denominator;
    // Tempo counts quarter notes per minute even in 6/8, and start is in seconds: an eighth at 60
    // lasts 0.5 s, not 1 s.
    double tempo, start;
};

// A track holding the given definitions, in order.
template <typename Track = SVTimeTrack>
void fill(Track* track, std::initializer_list<Entry> entries)
{
    GNList* list = GNList::create();
    for (const Entry& e : entries)
        list->addObject(definitionWith(e.numerator, e.denominator, e.tempo, e.start));
    // Swaps in the whole list at once, so the default definition that a new track starts with does
    // not survive next to the given entries.
    track->_setBarPositions(list);
}

SVTimeTrack* trackWith(std::initializer_list<Entry> entries)
{
    SVTimeTrack* track = SVTimeTrack::create();
    fill(track, entries);
    return track;
}

// 4/4 at 120 from 0 s (4 bars), 3/4 at 90 from 8 s (3 bars of 2 s), 6/8 at
// 60 from 14 s (bars of 3 s, eighths of 0.5 s).
SVTimeTrack* mixedTrack()
{
    return trackWith({ { 4, 4, 120.0, 0.0 }, { 3, 4, 90.0, 8.0 }, { 6, 8, 60.0, 14.0 } });
}

// An owner that notes the change kinds its time track reports.
class KindRecorder : public SVArrangement {
public:
    // Notes the kind first, then passes the call on to the base class so that the arrangement
    // still reacts as usual.
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override
    {
        kinds.push_back(kind);
        SVArrangement::modelObjectDidChange(object, kind);
    }
    // Holds the kinds in order of arrival. Comparing two such vectors compares pointers, so a
    // match means the very same kind object and the same number of reports.
    std::vector<GNModelObjectChangeKind*> kinds;
};

// A suite name of its own lets the threaded test be selected by filter, apart from the
// single-threaded ones.
class TimeMapThreads : public PoolTest { };

// One value of an archive as the value coder hands it out.
ValueCoder::Value value(char kind, int32_t number = 0, GNObject* object = nullptr)
{
    ValueCoder::Value v;
    v.kind = kind;
    v.number = number;
    v.object = object;
    return v;
}

} // namespace

TEST_F(TimeTrack, ANewTrackHoldsOneDefaultDefinition)
{
    SVTimeTrack* track = SVTimeTrack::create();
    ASSERT_EQ(track->getBarPositions()->getCount(), 1);
    SVBarTimeDefinition* first = track->getFirstBarTimeDefinition();
    EXPECT_EQ(first->getTempo(), 120.0);
    EXPECT_EQ(first->getSignatureNum(), 4);
    EXPECT_TRUE(first->isNewDefinitionSequenceStart());
    EXPECT_EQ(first->getTimeTrack(), track);
    EXPECT_EQ(track->getDetectionState(), SVTimeTrack::DetectionStateDefault);
    EXPECT_EQ(track->getClickPlaySegment()->getPlayStart(), -10000.0);
    EXPECT_EQ(track->getClickPlaySegment()->getPlayEnd(), 10000.0);
    // The renderer must refer to the track's own segment, not to an equal one, hence the pointer
    // comparison.
    EXPECT_EQ(track->getClickRenderer()->getPlaySegment(), track->getClickPlaySegment());
    // Two calls must return the same object: the default track is shared, not built per call.
    EXPECT_EQ(SVTimeTrack::getDefaultTimeTrack(), SVTimeTrack::getDefaultTimeTrack());
    EXPECT_EQ(SVTimeTrack::getDefaultTimeTrack()->getTimeForQuanta(12288), 2.0);
}

TEST_F(TimeTrack, QuantaToSecondsAtTheDefaultTempo)
{
    SVTimeTrack* track = SVTimeTrack::create();
    struct Case {
        int32_t quanta;
        double seconds;
    };
    // At 120 a quarter of 3072 quanta lasts 0.5 s, so a 4/4 bar is 12288 quanta and 2 s. The
    // 32-quanta row is 1/96 of a quarter: 0.5 / 96 = 1/192 s. Negative positions go on at the same
    // rate before zero.
    const Case cases[] = {
        { 0, 0.0 }, { 12288, 2.0 }, { 3072, 0.5 }, { 768, 0.125 }, { 32, 1.0 / 192.0 }, { -12288, -2.0 },
        { 6144, 1.0 }, { 122880, 20.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quanta);
        EXPECT_DOUBLE_EQ(track->getTimeForQuanta(c.quanta), c.seconds);
        // No row expects -1.0 s, so the comparison below fails if the call leaves the out
        // parameter untouched.
        double time = -1.0;
        EXPECT_EQ(track->getQuantaForTime(c.seconds, 1, &time), c.quanta);
        EXPECT_DOUBLE_EQ(time, c.seconds);
    }
    EXPECT_EQ(track->getBarNumberAtTime(2.0), 1);
    // Bar numbers here count from 0 and round down, not towards zero: -0.5 s lies in bar -1, while
    // 1.99 s is still in bar 0.
    EXPECT_EQ(track->getBarNumberAtTime(-0.5), -1);
    EXPECT_EQ(track->getBarNumberAtTime(1.99), 0);
}

TEST_F(TimeTrack, MixedSignatureAndTempoMaps)
{
    SVTimeTrack* track = mixedTrack();
    // A definition's bar count follows from the gap to the next start: 8 s of 2 s bars give 4, and
    // the 6 s from 8 to 14 give 3 bars of 3/4 at 90.
    EXPECT_EQ(at(track, 0)->getBarCount(), 4);
    EXPECT_EQ(at(track, 1)->getBarCount(), 3);
    EXPECT_EQ(at(track, 1)->getStartQuanta(), 49152);
    // A 3/4 bar is 3 * 3072 = 9216 quanta, so the third definition starts at 49152 + 27648 =
    // 76800, after 4 + 3 = 7 bars.
    EXPECT_EQ(at(track, 2)->getStartQuanta(), 49152 + 3 * 9216);
    EXPECT_EQ(at(track, 2)->getStartBar(), 7);
    struct Case {
        const char* name;
        int32_t quanta;
        double seconds;
        int32_t barNumber;
        double tempo;
    };
    // A start belongs to the definition that begins there, so 8.0 s already reports tempo 90. A
    // 6/8 bar also has 9216 quanta (6 * 1536) but takes 3 s at 60. Before zero the first
    // definition is extended backwards, which gives -6144 quanta at -1.0 s and tempo 120.
    const Case cases[] = {
        { "first bar", 0, 0.0, 0, 120.0 },
        { "second definition's start", 49152, 8.0, 4, 90.0 },
        { "one 3/4 bar later", 49152 + 9216, 10.0, 5, 90.0 },
        { "third definition's start", 76800, 14.0, 7, 60.0 },
        { "one 6/8 bar later", 76800 + 9216, 17.0, 8, 60.0 },
        { "a beat of 6/8 into it", 76800 + 1536, 14.5, 7, 60.0 },
        { "before everything", -6144, -1.0, -1, 120.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(track->getTimeForQuanta(c.quanta), c.seconds);
        EXPECT_EQ(track->getQuantaForTime(c.seconds, 1), c.quanta);
        EXPECT_EQ(track->getBarNumberAtTime(c.seconds), c.barNumber);
        EXPECT_DOUBLE_EQ(track->getTempoAtTime(c.seconds), c.tempo);
        EXPECT_DOUBLE_EQ(track->getTempoAtQuanta(c.quanta), c.tempo);
    }
    int32_t numerator = 0, denominator = 0;
    // Starts as true because false is expected, so the check proves that the call wrote the flag.
    bool triplets = true;
    double tempo = 0.0;
    track->getSignatureAndTempoAtQuanta(76800 + 10, &numerator, &denominator, &triplets, &tempo);
    EXPECT_EQ(numerator, 6);
    EXPECT_EQ(denominator, 8);
    EXPECT_FALSE(triplets);
    EXPECT_EQ(tempo, 60.0);
    // 9.0 s falls in the 3/4 part, where three beats of 60 / 90 s make 2 s. The next check, at
    // 15.0 s, falls in the 6/8 part.
    EXPECT_DOUBLE_EQ(track->getSecondsPerBarAtTime(9.0), 2.0);
    EXPECT_EQ(track->getQuantaPerBarAtTime(15.0), 9216);
    // The average is taken over definitions, not weighted by how long each one lasts. The last 0.5
    // is the eighth note of 6/8 at 60, since the beat follows the signature's denominator.
    EXPECT_DOUBLE_EQ(track->getAverageBeatDuration(), (0.5 + 60.0 / 90.0 + 0.5) / 3);
    EXPECT_DOUBLE_EQ(track->getLongestBeatDuration(), 60.0 / 90.0);
    // The published example: 3/4 at 60 from 8 s after 4/4 at 120.
    SVTimeTrack* example = trackWith({ { 4, 4, 120.0, 0.0 }, { 3, 4, 60.0, 8.0 } });
    EXPECT_DOUBLE_EQ(example->getTimeForQuanta(4 * 12288), 8.0);
    EXPECT_DOUBLE_EQ(example->getTimeForQuanta(4 * 12288 + 9216), 11.0);
    // Four bars of 4/4 end at 8 s and one 3/4 bar at 60 takes 3 s, so 11.0 s is the start of
    // zero-based bar 5.
    EXPECT_EQ(example->getBarNumberAtTime(11.0), 5);
}

TEST_F(TimeTrack, TheDefinitionInForce)
{
    SVTimeTrack* track = mixedTrack();
    struct Case {
        const char* name;
        double seconds;
        double quarters;
        int32_t bar;
        int32_t index;
    };
    // The three positions of a row are separate lookups and need not be the same moment: -3.0 s
    // would be -6 quarters, not -2. They only have to select the same definition. The starts lie
    // at 0, 16 and 25 quarters and at bars 0, 4 and 7, and a start is inclusive, so 1e-9 below it
    // still gives the previous definition.
    const Case cases[] = {
        { "on the second start", 8.0, 16.0, 4, 1 },
        { "a hair before", 8.0 - 1e-9, 16.0 - 1e-9, 3, 0 },
        { "before everything", -3.0, -2.0, -1, 0 },
        { "after the last start", 100.0, 40.0, 20, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(track->getBarTimeDefinitionAtTime(c.seconds), at(track, c.index));
        EXPECT_EQ(track->getBarTimeDefinitionAtQuarters(c.quarters), at(track, c.index));
        EXPECT_EQ(track->getBarTimeDefinitionAtBar(c.bar), at(track, c.index));
    }
}

TEST_F(TimeTrack, BarBeatTickPositions)
{
    SVTimeTrack* track = SVTimeTrack::create();
    SVTimeTrack* mixed = mixedTrack();
    struct Case {
        const char* name;
        SVTimeTrack* track;
        double seconds;
        int32_t bar, beat, sixteenth, tick;
    };
    // Bars, beats and sixteenths count from 1 and ticks from 0, unlike the zero-based bar numbers
    // elsewhere. Bar -1 comes directly before bar 1, yet beats inside it still run forwards: -0.5
    // s is its fourth beat. In the mixed map 10 s begins bar 6, and 2/3 s more is one beat at 90.
    const Case cases[] = {
        { "the start", track, 0.0, 1, 1, 1, 0 },
        { "the second beat", track, 0.5, 1, 2, 1, 0 },
        { "half a beat before zero: no bar 0", track, -0.5, -1, 4, 1, 0 },
        { "two bars before zero", track, -4.0, -2, 1, 1, 0 },
        { "a tick and a sixteenth", track, 0.125 + 1.0 / 192.0, 1, 1, 2, 1 },
        { "second definition", mixed, 10.0 + 2.0 / 3.0, 6, 2, 1, 0 },
        { "6/8, third eighth", mixed, 15.0, 8, 3, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t bar = 0, beat = 0, sixteenth = 0, tick = 0;
        c.track->getBarBeatTickForTime(c.seconds, &bar, &beat, &sixteenth, &tick);
        EXPECT_EQ(bar, c.bar);
        EXPECT_EQ(beat, c.beat);
        EXPECT_EQ(sixteenth, c.sixteenth);
        EXPECT_EQ(tick, c.tick);
        // Takes the same four numbers back to seconds. The tolerance is there because thirds and
        // 1/192 s have no exact binary value.
        EXPECT_NEAR(c.track->getTimeForBarBeatTick(c.bar, c.beat, c.sixteenth, c.tick), c.seconds, 1e-9);
    }
    // Zeros mean the first bar, beat and sixteenth.
    EXPECT_EQ(track->getTimeForBarBeatTick(0, 0, 0, 0), 0.0);
    EXPECT_EQ(track->getTimeForBarBeatTick(-1, 1, 1, 0), -2.0);
}

TEST_F(TimeTrack, BarLinesAroundQuanta)
{
    SVTimeTrack* track = SVTimeTrack::create();
    struct Case {
        const char* name;
        int32_t quanta;
        int32_t start;
        double startTime;
        int32_t end;
        double endTime;
    };
    // A position on a bar line is both its own start and its own end. At the top of the range,
    // 174762 whole bars of 12288 give 2147475456 quanta and 349524 s; the next line would be past
    // INT32_MAX, so its quanta are held there while its time still reads 349526 s.
    const Case cases[] = {
        { "just before zero", -1, -12288, -2.0, 0, 0.0 },
        { "just after zero", 1, 0, 0.0, 12288, 2.0 },
        { "on a bar line", 24576, 24576, 4.0, 24576, 4.0 },
        { "on a bar line before zero", -12288, -12288, -2.0, -12288, -2.0 },
        // The bar lines beyond the 32-bit range keep their times; the quanta
        // stop at the range's ends.
        { "the last quantum", INT32_MAX, 2147475456, 349524.0, INT32_MAX, 349526.0 },
        { "the first quantum", INT32_MIN, INT32_MIN, -349526.0, -2147475456, -349524.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t quanta = c.quanta;
        EXPECT_EQ(track->getBarStartForQuanta(&quanta), c.startTime);
        EXPECT_EQ(quanta, c.start);
        // The argument is read and then overwritten with the bar line, so it has to be reset
        // before the second call.
        quanta = c.quanta;
        EXPECT_EQ(track->getBarEndForQuanta(&quanta), c.endTime);
        EXPECT_EQ(quanta, c.end);
    }
    double time = 0.0;
    // A grid of 5000 does not divide a 4/4 bar: one beat instead.
    EXPECT_EQ(track->getQuantaForTimeFittingGrid(&time, true, 1.0, 5000), 6144);
    EXPECT_EQ(time, 1.0);
    // With the flag off the grid of 5000 is used as it is: 1.0 s is 6144 quanta, and the nearest
    // multiple is 5000.
    EXPECT_EQ(track->getQuantaForTimeFittingGrid(&time, false, 1.0, 5000), 5000);
    // 6144 divides a bar of 12288 exactly, so this grid is kept even with the flag on.
    EXPECT_EQ(track->getQuantaForTimeFittingGrid(&time, true, 1.0, 6144), 6144);
    // Beats are 0.5 s apart, so the choice turns at 0.75 s; for the 2 s bars below it turns at 3.0
    // s.
    EXPECT_EQ(track->getNearestBeatTime(0.74), 0.5);
    EXPECT_EQ(track->getNearestBeatTime(0.76), 1.0);
    EXPECT_EQ(track->getNearestBarStartTime(2.9), 2.0);
    EXPECT_EQ(track->getNearestBarStartTime(3.1), 4.0);
}

TEST_F(TimeTrack, ARebuildThatLeavesNoDefinitionKeepsTheDefault)
{
    GNUndoManager* undoManager = GNUndoManager::create();
    GNRef<InUndoTree<SVTimeTrack>> track
        = GNRef<InUndoTree<SVTimeTrack>>::adopt(InUndoTree<SVTimeTrack>::allocAndInitInTree(undoManager));
    // Starts at 5 s rather than 0 so that a kept start time can be told from a fresh default's.
    fill(track.get(), { { 3, 4, 90.0, 5.0 }, { 6, 8, 60.0, 9.0 } });
    SVBarTimeDefinition* oldFirst = at(track.get(), 0);
    struct Case {
        const char* name;
        GNList* list;
    };
    // Each row ends with an undo that brings the two definitions back, so the next one begins from
    // the same list.
    const Case cases[] = {
        { "null", nullptr },
        { "empty", GNList::create() },
        { "nothing but other objects", GNList::createWithObjects(GNString::createWithCString("x")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undoManager->openNewUndoFrame();
        track->_setBarPositions(c.list);
        undoManager->closeCurrentFrame();
        ASSERT_EQ(track->getBarPositions()->getCount(), 1);
        SVBarTimeDefinition* kept = track->getFirstBarTimeDefinition();
        EXPECT_EQ(kept->getTempo(), 120.0);
        EXPECT_EQ(kept->getSignatureNum(), 4);
        EXPECT_EQ(kept->getSignatureDenom(), 4);
        // The replacement has the default tempo and signature but takes over the old first start,
        // so the music does not jump to 0 s.
        EXPECT_EQ(kept->getExternalTime(), 5.0);
        EXPECT_EQ(kept->getTimeTrack(), track.get());
        // A definition that leaves the list must lose its pointer to the track; the undo below has
        // to set it again.
        EXPECT_EQ(oldFirst->getTimeTrack(), nullptr);
        // 5 s plus one default bar of 2 s.
        EXPECT_EQ(track->getTimeForQuanta(12288), 7.0);
        undoManager->undo();
        ASSERT_EQ(track->getBarPositions()->getCount(), 2);
        // Undo puts back the same object, not an equal copy, so pointers held elsewhere remain
        // meaningful.
        EXPECT_EQ(at(track.get(), 0), oldFirst);
        EXPECT_EQ(oldFirst->getTimeTrack(), track.get());
        // Also 7 s, but from the restored map: one 3/4 bar at 90 is 9216 quanta and 2 s. This
        // shows that the conversion map was rebuilt along with the list.
        EXPECT_DOUBLE_EQ(track->getTimeForQuanta(9216), 7.0);
    }
    // Removing the only definition leaves it in place.
    fill(track.get(), { { 4, 4, 120.0, 0.0 } });
    LogCapture log;
    track->_removeBarPosition(track->getFirstBarTimeDefinition());
    EXPECT_EQ(track->getBarPositions()->getCount(), 1);
}

TEST_F(TimeTrack, ListSettersAreUndoneStepByStep)
{
    GNUndoManager* undoManager = GNUndoManager::create();
    GNRef<InUndoTree<SVTimeTrack>> track
        = GNRef<InUndoTree<SVTimeTrack>>::adopt(InUndoTree<SVTimeTrack>::allocAndInitInTree(undoManager));
    SVBarTimeDefinition* first = track->getFirstBarTimeDefinition();
    SVBarTimeDefinition* second = definitionWith(3, 4, 60.0, 8.0);
    SVBarTimeDefinition* third = definitionWith(4, 4, 120.0, 20.0);
    struct Case {
        const char* name;
        const char* selector;
        const char* signature;
        std::function<void()> edit;
        std::vector<SVBarTimeDefinition*> after;
        std::vector<SVBarTimeDefinition*> before;
    };
    // The rows form a chain: each ends with a redo, so its after list is the next row's before
    // list, and reordering rows breaks the expectations. Selector and signature describe the
    // inverse that the edit records; removing, for instance, records an insert with an object and
    // an index. The insert row puts the 20 s definition ahead of the 8 s one, so position comes
    // from the index and not from the start time.
    const Case cases[] = {
        { "add", "_removeBarPosition", "v@", [&] { track->_addBarPosition(second); }, { first, second }, { first } },
        { "insert", "_removeBarPosition", "v@", [&] { track->_insertBarPositionAtIndex(third, 1); },
            { first, third, second }, { first, second } },
        { "resort", "_resortBarPositionToIndex", "v@i", [&] { track->_resortBarPositionToIndex(third, 2); },
            { first, second, third }, { first, third, second } },
        { "remove", "_insertBarPositionAtIndex", "v@i", [&] { track->_removeBarPosition(second); },
            { first, third }, { first, second, third } },
        { "set", "_setBarPositions", "v@",
            [&] { track->_setBarPositions(GNList::createWithObjects(second)); }, { second }, { first, third } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undoManager->openNewUndoFrame();
        c.edit();
        // One edit must record exactly one step. A setter that called another recording setter
        // inside would leave two here.
        ASSERT_EQ(undoCount(undoManager), 1);
        GNMethodInvocation* undo = undoAt(undoManager, 0);
        EXPECT_EQ(selectorOf(undo), c.selector);
        EXPECT_EQ(signatureOf(undo), c.signature);
        undoManager->closeCurrentFrame();
        auto order = [&] {
            std::vector<SVBarTimeDefinition*> list;
            for (int32_t i = 0; i < track->getBarPositions()->getCount(); ++i)
                list.push_back(at(track.get(), i));
            return list;
        };
        EXPECT_EQ(order(), c.after);
        undoManager->undo();
        EXPECT_EQ(order(), c.before);
        // Definitions that return through undo must point at the track again, not merely be
        // listed.
        for (SVBarTimeDefinition* definition : c.before)
            EXPECT_EQ(definition->getTimeTrack(), track.get());
        // Redo must give the same order as the first edit, and it leaves the list as the next row
        // needs it.
        undoManager->redo();
        EXPECT_EQ(order(), c.after);
    }
    undoManager->openNewUndoFrame();
    // The detection state is undoable as well, though it is not part of the list.
    track->_setDetectionState(SVTimeTrack::DetectionStateEdited);
    undoManager->closeCurrentFrame();
    undoManager->undo();
    EXPECT_EQ(track->getDetectionState(), SVTimeTrack::DetectionStateDefault);
}

TEST_F(TimeTrack, ChangesOfDefinitionsReachTheTrackAndItsMap)
{
    SVTimeTrack* track = mixedTrack();
    GNOwned<KindRecorder> arrangement = GNAllocAndInit<KindRecorder>();
    track->_setArrangement(arrangement.get());
    // A new start of the second definition changes the first one's bar count.
    at(track, 1)->_setExternalTime(10.0);
    // The first definition now fills 10 s with 2 s bars, so it has 5 instead of 4.
    EXPECT_EQ(at(track, 0)->getBarCount(), 5);
    EXPECT_DOUBLE_EQ(track->getTimeForQuanta(5 * 12288), 10.0);
    // One edit gives one report, even though the neighbour's bar count changed with it. Attaching
    // the arrangement adds none.
    EXPECT_EQ(arrangement->kinds, std::vector<GNModelObjectChangeKind*> { SVTimeTrack::getTimeTrackDidChangeKind() });
    // Detaches the track while the arrangement still exists, since the local owner ends with this
    // scope.
    track->_setArrangement(nullptr);
}

TEST_F(TimeTrack, CopiesTakeTheDefinitionsAndTheDetectionState)
{
    SVTimeTrack* source = mixedTrack();
    source->_setDetectionState(SVTimeTrack::DetectionStateDetected);
    source->makeSavedCopy();
    SVTimeTrack* copy = source->getSavedCopy();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getBarPositions()->getCount(), 3);
    // The copy has definitions of its own. Sharing them could not work, because a definition
    // points back to a single track.
    EXPECT_NE(at(copy, 1), at(source, 1));
    EXPECT_EQ(at(copy, 1)->getTimeTrack(), copy);
    EXPECT_TRUE(at(copy, 0)->isNewDefinitionSequenceStart());
    EXPECT_EQ(copy->getDetectionState(), SVTimeTrack::DetectionStateDetected);
    // 80000 quanta lie inside the third definition, so equal times there depend on all three
    // having been copied.
    EXPECT_EQ(copy->getTimeForQuanta(80000), source->getTimeForQuanta(80000));
}

TEST_F(TimeTrack, ArchivesRoundTripThroughTheArchiver)
{
    SVTimeTrack* track = mixedTrack();
    // Steps of 0.25 up to 3.0, which is the length in seconds of one 6/8 bar at 60.
    const double beats[] = { 0.0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0 };
    at(track, 2)->_setIndividualBeats(SVBarTimeDefinition::createIndividualBeats(beats, 13));
    track->_setDetectionState(SVTimeTrack::DetectionStateEdited);
    GNData* data = GNArchiver::create()->getDataForRootObject(track);
    ASSERT_NE(data, nullptr);
    GNUnarchiver* reader = GNUnarchiver::create();
    // Class names have to be allowed before the root object is decoded.
    reader->allowClassname("SVTimeTrack");
    reader->allowClassname("SVBarTimeDefinition");
    // The cast yields null both for a failed read and for a root of another type, so one assertion
    // covers the two.
    auto* read = dynamic_cast<SVTimeTrack*>(reader->getRootObjectForData(data));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getBarPositions()->getCount(), 3);
    EXPECT_EQ(read->getDetectionState(), SVTimeTrack::DetectionStateEdited);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(at(read, i)->getTimeTrack(), read);
    ASSERT_NE(at(read, 2)->getIndividualBeats(), nullptr);
    // Covers a position before the start, all three definitions, both later starts, and a point
    // past the third definition's first bar, which ends at 86016. Times are compared exactly
    // because an archive must not round them.
    for (int32_t quanta : { -5000, 0, 49152, 60000, 76800, 80000, 100000 }) {
        SCOPED_TRACE(quanta);
        EXPECT_EQ(read->getTimeForQuanta(quanta), track->getTimeForQuanta(quanta));
    }
}

TEST_F(TimeTrack, OlderArchivesAndDamagedLists)
{
    SVBarTimeDefinition* definition = definitionWith(3, 4, 60.0, 2.0);
    struct Case {
        const char* name;
        int32_t version;
        std::vector<ValueCoder::Value> values;
        int32_t detectionState;
        double timeOfFirstBarLine;
    };
    // The layout depends on the version: the list alone, then with a flag after it, then with a
    // leading reference, a state and an object. The version 7 row has no flag and ends with two
    // objects. Its list has no usable definition, so the default at 0 s steps in, yet the state 1
    // that follows is still read.
    const Case cases[] = {
        { "version 1: the list only", 1, { value('@', 0, GNList::createWithObjects(definition)) }, 0, 2.0 },
        { "version 3: a flag follows", 3, { value('@', 0, GNList::createWithObjects(definition)), value('b') }, 0,
            2.0 },
        { "version 5: arrangement, state, mixer track", 5,
            { value('r'), value('@', 0, GNList::createWithObjects(definition)), value('b'), value('i', 2),
                value('@') },
            2, 2.0 },
        { "a list of strings: the default", 7,
            { value('r'), value('@', 0, GNList::createWithObjects(GNString::createWithCString("x"))), value('i', 1),
                value('@'), value('@') },
            1, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        coder->values = c.values;
        coder->versions["SVTimeTrack"] = c.version;
        // The new track already holds its default definition, so reading has to replace that one
        // rather than add to it.
        SVTimeTrack* read = SVTimeTrack::create();
        read->initWithCoder(coder.get());
        read->awakeFromCoder(coder.get());
        // All scripted values must be used up; a layout that skips one would shift the meaning of
        // those after it.
        EXPECT_EQ(coder->position, c.values.size());
        EXPECT_EQ(read->getDetectionState(), c.detectionState);
        ASSERT_EQ(read->getBarPositions()->getCount(), 1);
        EXPECT_EQ(read->getFirstBarTimeDefinition()->getTimeTrack(), read);
        EXPECT_EQ(read->getTimeForQuanta(0), c.timeOfFirstBarLine);
    }
}

// A damaged archive's marker list that holds the track itself would keep the
// track alive through its own markers; only markers are read.
TEST_F(TimeTrack, ArchivedMarkersKeepOnlyMarkers)
{
    SVTimeTrack* read = SVTimeTrack::create();
    SVTimeMarker* marker = SVTimeMarker::createWithTitleAndStartTime(GNString::createWithCString("verse"), 1.0);
    GNList* markers = GNList::createWithObjects(read, marker, GNString::createWithCString("x"));
    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    // Same version 7 layout as above, with the markers as the fifth and last value.
    coder->values = { value('r'), value('@', 0, GNList::createWithObjects(definitionWith(3, 4, 60.0, 2.0))),
        value('i', 1), value('@'), value('@', 0, markers) };
    coder->versions["SVTimeTrack"] = 7;
    read->initWithCoder(coder.get());
    read->awakeFromCoder(coder.get());
    EXPECT_EQ(coder->position, coder->values.size());
    ASSERT_NE(read->getTimeMarkers(), nullptr);
    EXPECT_FALSE(read->getTimeMarkers()->containsObjectIdenticalTo(read));
    ASSERT_EQ(read->getTimeMarkers()->getCount(), 1);
    // The marker itself is kept, not a copy, and the track and the string around it are dropped.
    EXPECT_EQ(read->getTimeMarkers()->getObjectAtIndex(0), marker);
}

TEST_F(TimeTrack, TheArrangementGivesTheClickItsPlaySettings)
{
    SVTimeTrack* track = SVTimeTrack::create();
    SVArrangement* arrangement = SVArrangement::create();
    track->_setArrangement(arrangement);
    EXPECT_EQ(track->getSuperobject(), arrangement);
    EXPECT_EQ(track->getClickRenderer()->getPlaySettings(), arrangement->getPlaySettings());
    track->_setArrangement(nullptr);
    // Detaching must also clear the renderer's settings, or it would go on using those of an
    // arrangement it no longer belongs to.
    EXPECT_EQ(track->getClickRenderer()->getPlaySettings(), nullptr);
}

TEST_F(TimeTrack, ConversionsAllocateNothing)
{
    SVTimeTrack* track = mixedTrack();
    const double beats[] = { 0.0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0 };
    // Done before the scope below opens, because building the beats and the map needs memory.
    at(track, 2)->_setIndividualBeats(SVBarTimeDefinition::createIndividualBeats(beats, 13));
    // Adding up the results keeps them in use and lets one check at the end catch any NaN or
    // infinity.
    double sum = 0.0;
    {
        GNNoAllocationScope tripwire;
        // Runs from before the first start, through all three definitions, to well past the bar
        // with individual beats, so the different lookup paths are exercised.
        for (double t = -5.0; t < 30.0; t += 0.37) {
            int32_t bar = 0, beat = 0, sixteenth = 0, tick = 0, numerator = 0, denominator = 0;
            bool triplets = false;
            double tempo = 0.0;
            const int32_t quanta = track->getQuantaForTime(t, 1);
            sum += track->getTimeForQuanta(quanta) + track->getQuartersForTime(t) + track->getTimeForQuarters(t)
                + track->getTempoAtTime(t) + track->getTempoAtQuanta(quanta) + track->getBarNumberAtTime(t)
                + track->getNearestBeatTime(t) + track->getNearestBarStartTime(t) + track->getSecondsPerBarAtTime(t)
                + track->getQuantaPerBarAtTime(t) + track->getAverageBeatDuration() + track->getLongestBeatDuration();
            track->getBarBeatTickForTime(t, &bar, &beat, &sixteenth, &tick);
            sum += track->getTimeForBarBeatTick(bar, beat, sixteenth, tick);
            track->getSignatureAndTempoAtQuanta(quanta, &numerator, &denominator, &triplets, &tempo);
            int32_t moved = quanta;
            sum += track->getBarStartForQuanta(&moved) + track->getBarEndForQuanta(&moved);
            // Passes null for the time, which this call has to accept, and a grid of 5000, which
            // does not divide the bars.
            sum += track->getQuantaForTimeFittingGrid(nullptr, true, t, 5000);
        }
    }
    EXPECT_TRUE(std::isfinite(sum));
}

// The audio thread converts while the user interface edits the map: every
// answer comes from one whole map, never from a list in the middle of an edit,
// and no map is freed under a reader. Run under ThreadSanitizer too.
TEST_F(TimeMapThreads, ReadersSeeWholeMapsWhileTheMapIsEdited)
{
    SVTimeTrack* track = SVTimeTrack::create();
    // Two maps: 120 bpm throughout, or 60 bpm from 0 s with a second
    // definition at 120 bpm from 8 s. Bar 2 starts at 2 s or at 4 s.
    GNList* fast = GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0));
    // In this map bar 0 lasts 4 s, so 3.0 s is in bar 0; in the fast map it is in bar 1.
    GNList* slow = GNList::createWithObjects(definitionWith(4, 4, 60.0, 0.0), definitionWith(4, 4, 120.0, 8.0));
    std::atomic<bool> started { false };
    // The reader counts errors instead of asserting, since a failing assertion would build its
    // message inside the no-allocation scope.
    std::atomic<int32_t> wrongAnswers { 0 };
    constexpr int kReads = 20000;
    std::thread reader([&] {
        GNNoAllocationScope tripwire;
        started.store(true, std::memory_order_release);
        for (int i = 0; i < kReads; ++i) {
            const double time = track->getTimeForQuanta(12288);
            const int32_t bar = track->getBarNumberAtTime(3.0);
            // Each value is checked by itself. An edit may fall between the two reads, so a time
            // from one map and a bar from the other is a legal pair.
            if ((time != 2.0 && time != 4.0) || (bar != 0 && bar != 1))
                wrongAnswers.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Waits until the reader runs; otherwise the edits could be over before the first read.
    while (!started.load(std::memory_order_acquire))
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
        track->_setBarPositions(i % 2 ? fast : slow);
        SVBarTimeDefinition* first = track->getFirstBarTimeDefinition();
        // The tempo is flipped and flipped back, so the definition, which is reused in later
        // rounds, ends as it began. The state in between also gives 2.0 or 4.0 s and bar 0 or 1,
        // so the reader's check holds there too.
        first->_setTempo(first->getTempo() == 60.0 ? 120.0 : 60.0);
        first->_setTempo(first->getTempo() == 60.0 ? 120.0 : 60.0);
    }
    // Joining makes the relaxed increments visible to the check that follows, and ends the reader
    // before the track can go away.
    reader.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
}
