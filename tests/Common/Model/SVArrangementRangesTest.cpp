// The arrangement's play range (set, snapped, shifted, following the tempo
// map), its sound range's setters, snaps and lock, and the global tempo,
// pitch and formant made part of the notes. The arrangement runs at 120 bpm
// in 4/4 from 0 s: a quarter note is 0.5 s (3072 quanta), a bar 2 s.
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "GNAudio/GNAudioTimeStamp.h"

#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

class ArrangementRanges : public MelodyOnArrangement {
protected:
    void setRange(double start, double end) { arrangement->setPlayRange(false, start, end, 0); }
    void expectRange(double start, double end)
    {
        EXPECT_NEAR(arrangement->getPlayRangeStart(), start, 1e-9);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), end, 1e-9);
        // The quanta follow the seconds (6144 a second).
        EXPECT_EQ(arrangement->getPlayRangeStartQuanta(), static_cast<int32_t>(std::lround(start * 6144.0)));
        EXPECT_EQ(arrangement->getPlayRangeEndQuanta(), static_cast<int32_t>(std::lround(end * 6144.0)));
    }
};

struct EndCase {
    const char* what;
    double start, end;  // before
    bool setsStart;
    double time;
    double wantStart, wantEnd;
};

constexpr EndCase kEndCases[] = {
    { "a start inside the range", 1.0, 3.0, true, 2.0, 2.0, 3.0 },
    { "a start after the end takes the end along", 1.0, 3.0, true, 4.0, 4.0, 4.0 },
    { "an inverted range's end goes to the old start", 3.0, 1.0, true, 4.0, 4.0, 3.0 },
    { "an end inside the range", 1.0, 3.0, false, 2.5, 1.0, 2.5 },
    { "an end before the start takes the start along", 1.0, 3.0, false, 0.5, 0.5, 0.5 },
    { "an inverted range's start goes to the old end", 3.0, 1.0, false, 0.5, 1.0, 0.5 },
};

} // namespace

TEST_F(ArrangementRanges, SettingOneEndKeepsTheRangeInOrder)
{
    for (const EndCase& c : kEndCases) {
        SCOPED_TRACE(c.what);
        setRange(c.start, c.end);
        posted();
        if (c.setsStart)
            arrangement->setPlayRangeStart(c.time);
        else
            arrangement->setPlayRangeEnd(c.time);
        expectRange(c.wantStart, c.wantEnd);
        center->addObserver(notices, SVArrangement::getPlayRangeDidChangeNotificationName(), nullptr);
        center->fireQueuedNotifications();
        EXPECT_EQ(notices->names, std::vector<std::string> { "ArrangementPlayRangeDidChangeNotification" });
        center->removeObserver(notices, SVArrangement::getPlayRangeDidChangeNotificationName(), nullptr);
        notices->names.clear();
    }
}

namespace {

struct SnapCase {
    const char* what;
    int32_t grid;
    double start, end;
    double wantStart, wantEnd;
};

constexpr SnapCase kSnapCases[] = {
    { "no grid keeps the times", 0, 1.234, 2.345, 1.234, 2.345 },
    { "quarter notes", 3072, 1.1, 2.8, 1.0, 3.0 },
    // Both snap to 1.0 s; the end moved farther, so the end grows a step.
    { "1.00 and 1.01 s", 3072, 1.00, 1.01, 1.0, 1.5 },
    // Both snap to 1.0 s by the same distance: the start moves a step earlier.
    { "equal moves", 3072, 0.875, 1.125, 0.5, 1.0 },
    { "bar starts", -1, 2.3, 5.9, 2.0, 6.0 },
    // Both snap to 4 s, the end farther: it grows by the bar.
    { "one bar start", -1, 3.9, 4.2, 4.0, 6.0 },
    { "eighth notes", 1536, 0.3, 0.6, 0.25, 0.5 },
};

} // namespace

TEST_F(ArrangementRanges, SetPlayRangeSnapsToTheGrid)
{
    for (const SnapCase& c : kSnapCases) {
        SCOPED_TRACE(c.what);
        arrangement->setPlayRange(true, c.start, c.end, c.grid);
        expectRange(c.wantStart, c.wantEnd);
    }
}

TEST_F(ArrangementRanges, SnapsMoveEachEndOrBoth)
{
    struct Case {
        const char* what;
        double start, end;
        int which;  // 0 start, 1 end, 2 both
        int32_t grid;
        double wantStart, wantEnd;
    };
    const Case cases[] = {
        { "the start to its bar", 2.7, 7.0, 0, -1, 2.0, 7.0 },
        { "the end to its quarter", 2.7, 7.1, 1, 3072, 2.7, 7.0 },
        { "both to quarters", 2.7, 7.1, 2, 3072, 2.5, 7.0 },
        { "no grid changes nothing", 2.7, 7.1, 2, 0, 2.7, 7.1 },
        // An empty range first opens its other end by 0.0001 s and snaps it:
        // 5.00005 s is nearer the bar at 6 s, 4.99995 s the bar at 4 s.
        { "an empty range's start", 4.99995, 4.99995, 0, -1, 4.0, 6.0 },
        { "an empty range's end", 5.00005, 5.00005, 1, -1, 4.0, 6.0 },
        { "an empty range is not snapped whole", 3.1, 3.1, 2, 3072, 3.1, 3.1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setRange(c.start, c.end);
        if (c.which == 0)
            arrangement->snapPlayRangeStart(c.grid);
        else if (c.which == 1)
            arrangement->snapPlayRangeEnd(c.grid);
        else
            arrangement->snapPlayRange(c.grid);
        expectRange(c.wantStart, c.wantEnd);
    }
}

TEST_F(ArrangementRanges, ShiftingMovesTheRangeByItsLengthInQuanta)
{
    struct Case {
        const char* what;
        int32_t direction;
        double wantStart, wantEnd;
    };
    // From the start of bar 2 to the start of bar 4 (2 s to 6 s).
    const Case cases[] = {
        { "forward: bars 4 to 6", 1, 6.0, 10.0 },
        { "backward: the two bars before", 0, -2.0, 2.0 },
        { "any direction below 1 is backward", -5, -2.0, 2.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setRange(2.0, 6.0);
        arrangement->shiftPlayRangeByItsLength(c.direction);
        expectRange(c.wantStart, c.wantEnd);
    }
    // Across a tempo change the length counts in quanta, not seconds: the
    // next two bars at 60 bpm last 8 s.
    SVBarTimeDefinition* slower = SVBarTimeDefinition::create();
    slower->setSignatureTempoAndTime(4, 4, 60.0, 6.0);
    timeTrack()->_addBarPosition(slower);
    setRange(2.0, 6.0);
    arrangement->shiftPlayRangeByItsLength(1);
    EXPECT_NEAR(arrangement->getPlayRangeStart(), 6.0, 1e-9);
    EXPECT_NEAR(arrangement->getPlayRangeEnd(), 14.0, 1e-9);
}

TEST_F(ArrangementRanges, ThePlayRangeTakesTheNotes)
{
    addPlacedSegment({ { 1.25, 1.5 }, { 1.5, 2.2 } });
    addPlacedSegment({ { 3.0, 3.75 } });
    arrangement->setPlayRangeToNotes();
    expectRange(1.25, 3.75);
}

TEST_F(ArrangementRanges, TheRangeKeepsItsBarsWhenTheTempoChanges)
{
    struct Case {
        const char* what;
        bool follows;
        bool tempo;
        double wantStart, wantEnd;
        const char* notification;
    };
    // Bars 2 and 3 at 120 bpm; the whole map goes to 60 bpm.
    const Case cases[] = {
        { "following the tempo", true, true, 4.0, 12.0, "ArrangementTimeScaleDidTempChangeNotification" },
        { "kept in seconds", false, false, 2.0, 6.0, "ArrangementTimeScaleDidChangeNotification" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        center->addObserver(notices, GNString::createWithCString(c.notification), nullptr);
        arrangement->setPlayRangeFollowsTempo(c.follows);
        arrangement->setPlayRange(false, 2.0, 6.0, -1);
        timeTrack()->setTempoOfBarTimeDefinition(timeTrack()->getFirstBarTimeDefinition(), 60.0, true);
        arrangement->postTimeScaleDidChange(c.tempo);
        EXPECT_NEAR(arrangement->getPlayRangeStart(), c.wantStart, 1e-9);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), c.wantEnd, 1e-9);
        EXPECT_EQ(posted(), std::vector<std::string> { c.notification });
    }
}

TEST_F(ArrangementRanges, UndoingATempoChangeTakesTheRangeBack)
{
    arrangement->setPlayRange(false, 2.0, 6.0, -1);
    inUndoStep([&] {
        timeTrack()->setTempoOfBarTimeDefinition(timeTrack()->getFirstBarTimeDefinition(), 60.0, true);
        arrangement->postTimeScaleDidChange(true);
    });
    ASSERT_NEAR(arrangement->getPlayRangeEnd(), 12.0, 1e-9);
    manager->undo();
    EXPECT_NEAR(arrangement->getPlayRangeStart(), 2.0, 1e-9);
    EXPECT_NEAR(arrangement->getPlayRangeEnd(), 6.0, 1e-9);
    manager->redo();
    EXPECT_NEAR(arrangement->getPlayRangeEnd(), 12.0, 1e-9);
}

TEST_F(ArrangementRanges, SoundRangeEndsAndSnaps)
{
    struct Case {
        const char* what;
        double start, end;
        int which;  // 0 set start, 1 set end, 2 snap start, 3 snap end
        double value;  // the time, or the grid
        double wantStart, wantEnd;
    };
    const Case cases[] = {
        { "a start inside", 1.0, 4.0, 0, 2.0, 2.0, 4.0 },
        { "a start after the end", 1.0, 4.0, 0, 5.0, 5.0, 5.0 },
        { "an end before the start", 1.0, 4.0, 1, 0.5, 0.5, 0.5 },
        { "the start to its bar", 1.2, 4.0, 2, -1, 2.0, 4.0 },
        { "the end to its quarter", 1.2, 4.3, 3, 3072, 1.2, 4.5 },
        { "a start snapped past the end takes it along", 1.2, 1.4, 2, -1, 2.0, 2.0 },
        { "an end snapped before the start takes it along", 4.3, 4.5, 3, -1, 4.0, 4.0 },
        { "an empty range opens its end first", 4.99995, 4.99995, 2, -1, 4.0, 6.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrangement->setSoundRange(c.start, c.end);
        switch (c.which) {
        case 0: arrangement->setSoundStart(c.value); break;
        case 1: arrangement->setSoundEnd(c.value); break;
        case 2: arrangement->snapSoundStart(static_cast<int32_t>(c.value)); break;
        default: arrangement->snapSoundEnd(static_cast<int32_t>(c.value)); break;
        }
        EXPECT_NEAR(arrangement->getSoundStartTime(), c.wantStart, 1e-9);
        EXPECT_NEAR(arrangement->getSoundEndTime(), c.wantEnd, 1e-9);
    }
}

TEST_F(ArrangementRanges, TheLockKeepsTheSoundRangeWhenNotesMovePastIt)
{
    struct Case {
        const char* what;
        bool lock;
        double wantEnd;
        const char* notification;
    };
    const Case cases[] = {
        { "locked", true, 3.0, "SVArrangementSoundRangeLockAppliedNotification" },
        { "free", false, 3.5, "SVArrangementSoundRangeWasUpdatedNotification" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        addPlacedSegment({ { 1.0, 1.5 }, { 1.5, 2.5 } });
        arrangement->setSoundRange(0.5, 3.0);
        arrangement->setSoundRangeLock(c.lock);
        posted();
        ASSERT_TRUE(melody->moveNotesInTime(allNotes(), 0, 1.0));
        EXPECT_NEAR(arrangement->getSoundStartTime(), 0.5, 1e-9);
        EXPECT_NEAR(arrangement->getSoundEndTime(), c.wantEnd, 1e-6);
        const std::vector<std::string> names = posted();
        EXPECT_NE(std::find(names.begin(), names.end(), c.notification), names.end());
    }
}

TEST_F(ArrangementRanges, GlobalTempoPitchAndFormantBecomePartOfTheNotes)
{
    struct Case {
        const char* what;
        bool inPlayRange;
        double rangeEnd;
        bool applied;
    };
    const Case cases[] = {
        { "the whole arrangement", false, 0.0, true },
        { "within the play range", true, 6.0, true },
        { "a play range of 0.05 s changes nothing", true, 0.05, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        // Melodic material: the formants follow.
        addPlacedSegment({ { 1.0, 1.5 }, { 1.5, 2.0 } })->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
        addPlacedSegment({ { 3.0, 3.5 } })->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
        SVWaveSegment::updateWaitingSegments();
        arrangement->setPlayRange(false, 0.0, c.rangeEnd, 0);
        arrangement->_setArrPlayTempo(2.0);
        arrangement->_setArrPitch(1.5f);    // 701.955 cents
        arrangement->_setArrFormant(0.75f); // -498.045 cents
        std::vector<double> starts;
        std::vector<float> pitches;
        std::vector<float> formants;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i) {
            starts.push_back(start(i));
            pitches.push_back(note(i)->getPitch());
            formants.push_back(note(i)->getFormant());
        }
        manager->removeAllActions();
        inUndoStep([&] { arrangement->applyGlobalChangesToNotes(c.inPlayRange); });
        if (!c.applied) {
            EXPECT_EQ(arrangement->getPlayTempo(), 2.0);
            EXPECT_EQ(arrangement->getPitch(), 1.5f);
            EXPECT_EQ(timeTrack()->getFirstBarTimeDefinition()->getTempo(), 120.0);
            EXPECT_EQ(start(2), starts[2]);
            continue;
        }
        EXPECT_EQ(arrangement->getPlayTempo(), 1.0);
        EXPECT_EQ(arrangement->getPitch(), 1.0f);
        EXPECT_EQ(arrangement->getFormant(), 1.0f);
        // The tempo map runs twice as fast and the notes keep their bars.
        EXPECT_NEAR(timeTrack()->getTempoAtTime(0.5), 240.0, 1e-6);
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(start(i), starts[static_cast<size_t>(i)] / 2.0, 1e-4);
            EXPECT_NEAR(note(i)->getPitch() - pitches[static_cast<size_t>(i)], 701.955f, 0.01f);
            EXPECT_NEAR(note(i)->getFormant() / formants[static_cast<size_t>(i)], 0.75f, 1e-4f);
        }
        // The range keeps its bars: 6 s at 120 bpm is 3 s at 240 bpm.
        if (c.inPlayRange)
            EXPECT_NEAR(arrangement->getPlayRangeEnd(), c.rangeEnd / 2.0, 1e-9);
    }
}

namespace {

struct RangeEdit {
    const char* what;
    std::function<void(SVArrangement*)> edit;
    double wantStart, wantEnd;
};

} // namespace

// Every way of setting the play range is one undo step that gives back the
// times and their quanta together; the range is set 3.25 s .. 6.75 s first.
TEST_F(ArrangementRanges, EveryPlayRangeChangeUndoesAsOneStep)
{
    const RangeEdit edits[] = {
        { "start", [](SVArrangement* a) { a->setPlayRangeStart(4.0); }, 4.0, 6.75 },
        { "start after the end", [](SVArrangement* a) { a->setPlayRangeStart(9.0); }, 9.0, 9.0 },
        { "end before the start", [](SVArrangement* a) { a->setPlayRangeEnd(1.0); }, 1.0, 1.0 },
        { "both, on bars", [](SVArrangement* a) { a->setPlayRange(true, 0.9, 5.1, -1); }, 0.0, 6.0 },
        { "both, unsnapped", [](SVArrangement* a) { a->setPlayRangeUnsnapped(0.25, 1.75, false); }, 0.25, 1.75 },
        { "snapped", [](SVArrangement* a) { a->snapPlayRange(-1); }, 4.0, 6.0 },
        { "start snapped", [](SVArrangement* a) { a->snapPlayRangeStart(6144); }, 3.0, 6.75 },
        { "shifted", [](SVArrangement* a) { a->shiftPlayRangeByItsLength(1); }, 6.75, 10.25 },
        { "a locator drag", [](SVArrangement* a) {
             for (double t = 3.5; t < 4.6; t += 0.25)
                 a->setPlayRangeStart(t);
         }, 4.5, 6.75 },
        { "to the notes", [](SVArrangement* a) { a->setPlayRangeToNotes(); }, -1.0, -1.0 },
    };
    addPlacedSegment({ { 0.5, 0.9 }, { 1.0, 1.6 } });
    for (const RangeEdit& c : edits) {
        SCOPED_TRACE(c.what);
        setRange(3.25, 6.75);
        manager->removeAllActions();
        inUndoStep([&] { c.edit(arrangement); });
        if (c.wantStart >= 0.0)
            expectRange(c.wantStart, c.wantEnd);
        EXPECT_EQ(manager->getUndoFrameCount(), 1);
        manager->undo();
        expectRange(3.25, 6.75);
        manager->redo();
        if (c.wantStart >= 0.0)
            expectRange(c.wantStart, c.wantEnd);
    }
    // Setting the range it has already leaves no step.
    setRange(3.0, 7.0);
    manager->removeAllActions();
    inUndoStep([&] { arrangement->setPlayRangeStart(3.0); });
    EXPECT_EQ(manager->getUndoFrameCount(), 0);
    // Nor does a change while registration is off.
    manager->disableUndoRegistration();
    arrangement->setPlayRangeEnd(5.0);
    manager->enableUndoRegistration();
    manager->closeCurrentFrame();
    EXPECT_EQ(manager->getUndoFrameCount(), 0);
    expectRange(3.0, 5.0);
}

namespace {

// An arrangement of its own with the same three-definition map and melody:
// the operation is called on its time track directly, for comparison.
struct TempoMapCase {
    int32_t operation;
    const char* what;
};

constexpr TempoMapCase kTempoMapCases[] = {
    { 0, "tempo constant from the definition" },
    { 1, "its signature from the definition" },
    { 2, "the definition straightened" },
    { 3, "straightened from the definition" },
    { 4, "the map smoothed" },
};

} // namespace

TEST_F(ArrangementRanges, TempoMapChangesActAsTheTimeTracksOperations)
{
    auto shape = [this] {
        GNList* list = GNList::create();
        list->addObject(definitionWith(4, 4, 120.0, 0.0));
        list->addObject(definitionWith(3, 4, 90.0, 4.0));
        list->addObject(definitionWith(4, 4, 100.0, 8.0));
        timeTrack()->_setBarPositions(list);
        addPlacedSegment({ { 0.5, 0.9 }, { 4.5, 5.0 }, { 9.0, 9.8 } });
        manager->removeAllActions();
    };
    auto mapOf = [this] {
        std::vector<double> values;
        for (int32_t i = 0; i < timeTrack()->getBarPositions()->getCount(); ++i) {
            SVBarTimeDefinition* d = at(timeTrack(), i);
            values.insert(values.end(), { d->getExternalTime(), d->getTempo(), double(d->getSignatureNum()) });
        }
        return values;
    };
    auto notesOf = [this] {
        std::vector<double> values;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            values.insert(values.end(), { note(i)->getStartTime(), double(note(i)->getScorePositionForTimeBase(false)) });
        return values;
    };
    for (const TempoMapCase& c : kTempoMapCases) {
        for (int32_t mode : { 0, 1, 2 }) {
            SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode));
            // The operation by hand, then the step the mode names.
            startAfresh();
            shape();
            SVBarTimeDefinition* second = at(timeTrack(), 1);
            switch (c.operation) {
            case 0: timeTrack()->makeTempoConstantFromBarTimeDefinition(second); break;
            case 1: timeTrack()->applySignatureFromBarTimeDefinition(second); break;
            case 2: timeTrack()->straightenBarTimeDefinition(second); break;
            case 3: timeTrack()->straightenFromBarTimeDefinition(second); break;
            default: timeTrack()->smoothTempoMap(); break;
            }
            if (mode == 1)
                melody->retimeNotesFromQuanta(nullptr);
            else if (mode == 0)
                melody->findScorePositionsOfNotes(melody->getNotesAffectedByRetiming(nullptr), 0);
            const std::vector<double> wantMap = mapOf();
            const std::vector<double> wantNotes = notesOf();

            startAfresh();
            shape();
            const std::vector<double> map = mapOf();
            const std::vector<double> notes = notesOf();
            GNList* chosen = GNList::createWithObjects(at(timeTrack(), 1));
            inUndoStep([&] { arrangement->changeTempoMap(mode, 3.0, 5.0, chosen, c.operation); });
            EXPECT_EQ(mapOf(), wantMap);
            EXPECT_EQ(notesOf(), wantNotes);
            if (mode == 2)
                EXPECT_EQ(notesOf(), notes) << "the notes stay where they are";
            manager->undo();
            EXPECT_EQ(mapOf(), map);
            EXPECT_EQ(notesOf(), notes);
        }
    }
    // Definitions outside the times and unknown codes change nothing.
    startAfresh();
    shape();
    const std::vector<double> map = mapOf();
    arrangement->changeTempoMap(1, 5.0, 7.0, nullptr, 0);
    EXPECT_EQ(mapOf(), map);
    arrangement->changeTempoMap(1, 0.0, 0.0, nullptr, 5);
    arrangement->changeTempoMap(1, 0.0, 0.0, nullptr, -1);
    EXPECT_EQ(mapOf(), map);
    // With no times given every listed definition counts.
    arrangement->changeTempoMap(2, 0.0, 0.0, GNList::createWithObjects(at(timeTrack(), 1)), 0);
    EXPECT_NE(mapOf(), map);
}

// A MIDI clock of 100 bpm recorded while a 120 bpm arrangement played: the
// map it gives puts a quarter every 0.6 s. Mode 1 keeps each note on its
// beat (the audio stretches with the map), mode 0 keeps it at its time on
// a new beat, any other mode moves only the map; no stamps change nothing.
TEST_F(ArrangementRanges, RecordedTimeStampsGiveTheMapAndTheModeMovesTheNotes)
{
    const auto recordedClock = [](int32_t quarters) {
        GNList* stamps = GNList::create();
        for (int32_t j = 0; j <= quarters * 24; ++j) {
            GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
            stamp->setSystemTime(1000.0 + j * 0.6 / 24.0);
            stamp->setBeat(j / 24.0);
            stamps->addObject(stamp);
        }
        return stamps;
    };
    const struct {
        int32_t mode;
        int32_t quarters;    // of recorded clock; 0: no stamps
        double wantTime;     // of the note that started at 1.5 s (quarter 3 at 120 bpm)
        double wantQuarter;
        double wantQuarterSeconds;  // the map's seconds for quarter 8
    } cases[] = {
        { 1, 16, 1.8, 3.0, 4.8 },
        { 0, 16, 1.5, 2.5, 4.8 },
        { 2, 16, 1.5, 3.0, 4.8 },
        { 1, 0, 1.5, 3.0, 4.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.quarters << " quarters");
        startAfresh();
        addPlacedSegment({ { 1.0, 1.4 }, { 1.5, 1.9 }, { 2.0, 2.4 } });
        inUndoStep([&] {
            arrangement->applyRecordedTimeStamps(c.mode, 1.0, 1.0, c.quarters ? recordedClock(c.quarters) : GNList::create(), 0);
        });
        EXPECT_NEAR(timeTrack()->getTimeForQuarters(8.0), c.wantQuarterSeconds, 0.005);
        EXPECT_NEAR(note(1)->getStartTime(), c.wantTime, 0.005);
        EXPECT_NEAR(note(1)->getScorePositionForTimeBase(false) / 3072.0, c.wantQuarter, 0.01);
    }
}
