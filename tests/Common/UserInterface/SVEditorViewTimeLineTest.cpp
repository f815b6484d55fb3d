// The note editor's edits of the time line: tempo points grabbed on empty
// space and dragged with the tempo tools, tempo changes set by a double
// click, tempo and signature set by value, and what the notes do afterwards
// (follow their musical positions or keep their times). Also the pitch snap
// mode's switch, the isolation of the current melody for correcting its
// definition (and the melody window's toggle of it), the separation-data
// check and quantizing by grid. The four notes of the fixture at 120 bpm and
// at 100 bpm.
#include "tests/Common/UserInterface/EditorMouseFixture.h"

#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNNumber.h"
#include "GNUserInterface/GNAction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMoveTempoTool = 34;
constexpr int32_t kDefineTempoTool = 35;

class EditorTimeLine : public EditorMouse {
protected:
    // The x of a time in the view.
    float xForTime(double seconds) { return float(seconds) * view->getPixelsPerSecond() + view->getRepOrigin().x; }
    // A y on empty space, far above every note.
    float emptyY() { return view->getYForPitch(9000); }
    std::vector<double> startTimes()
    {
        std::vector<double> starts;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            starts.push_back(note(i)->getStartTime());
        return starts;
    }
    std::vector<double> beatTimes(int32_t count)
    {
        std::vector<double> times;
        for (int32_t beat = 0; beat < count; ++beat)
            times.push_back(timeTrack()->getTimeForQuanta(beat * 3072));
        return times;
    }
};

TEST_F(EditorTimeLine, ADraggedTempoPointMovesItsBeatAndTheNotesFollowOrKeepTheirTimes)
{
    struct Case {
        const char* what;
        double tempo;
        int32_t tool;
        int32_t beat;        // the beat grabbed
        float offsetPixels;  // the press's distance from its line
        bool notesFollow;
        bool variableTempoEditing = false;
    };
    const Case cases[] = {
        { "defining tempo at 120 bpm: the notes keep their times", 120, kDefineTempoTool, 4, 2, false },
        { "defining tempo at 100 bpm, 3.9 px off the line", 100, kDefineTempoTool, 3, 3.9f, false },
        { "moving tempo at 120 bpm: the notes follow the beats", 120, kMoveTempoTool, 4, -2, true },
        { "moving tempo at 100 bpm", 100, kMoveTempoTool, 3, 1, true },
        // Variable tempo editing: the select tool near a beat line defines
        // tempo.
        { "the select tool with variable tempo editing", 120, 0, 4, 1, false, true },
        { "the same at 100 bpm", 100, 0, 3, -1, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.tempo);
        view->setTool(c.tool, nullptr);
        view->setVariableTempoEditing(c.variableTempoEditing);
        const std::vector<double> beatsBefore = beatTimes(8);
        const std::vector<double> startsBefore = startTimes();
        const NoteValues before = values();
        const double beatTime = beatsBefore[size_t(c.beat)];
        gesture(GNPoint { xForTime(beatTime) + c.offsetPixels, emptyY() }, 30, 0, 6, 0);

        // The beat went 30 pixels (0.3 s) later, wherever the press took it.
        EXPECT_NEAR(timeTrack()->getTimeForQuanta(c.beat * 3072), beatTime + 0.3, 0.02);
        EXPECT_EQ(undoName(), "Undo Changing Tempo");
        EXPECT_TRUE(view->getPendingTimeItems() == nullptr || view->getPendingTimeItems()->getCount() == 0);
        const std::vector<double> starts = startTimes();
        bool anyMoved = false;
        for (size_t i = 0; i < starts.size(); ++i) {
            if (!c.notesFollow)
                EXPECT_NEAR(starts[i], startsBefore[i], 1e-6) << i;
            anyMoved = anyMoved || std::fabs(starts[i] - startsBefore[i]) > 0.01;
        }
        EXPECT_EQ(anyMoved, c.notesFollow);
        if (c.notesFollow) {
            // A note that started on the moved beat starts there still.
            for (size_t i = 0; i < starts.size(); ++i)
                if (std::fabs(startsBefore[i] - beatTime) < 1e-6)
                    EXPECT_NEAR(starts[i], beatTime + 0.3, 0.02) << i;
        }

        manager->undo();
        EXPECT_EQ(beatTimes(8), beatsBefore);
        EXPECT_EQ(values(), before);
    }
}

TEST_F(EditorTimeLine, APressAwayFromABeatLineGrabsNoTempoPoint)
{
    struct Case {
        const char* what;
        int32_t tool;
        double time;   // of the press
        bool onNote;
    };
    const Case cases[] = {
        // Beats lie 0.5 s (50 px) apart at 120 bpm: 0.05 s is 5 px off.
        { "5 px off a beat line", kDefineTempoTool, 1.55, false },
        { "4.5 px off with the moving tool", kMoveTempoTool, 2.045, false },
        // The moving tool never moves the map's first beat.
        { "the first beat with the moving tool", kMoveTempoTool, 0.0, false },
        { "the select tool near a beat", 0, 2.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(120);
        view->setTool(c.tool, nullptr);
        const std::vector<double> beatsBefore = beatTimes(8);
        const NoteValues before = values();
        gesture(GNPoint { xForTime(c.time), emptyY() }, 30, 0, 6, 0);
        EXPECT_EQ(beatTimes(8), beatsBefore);
        EXPECT_EQ(values(), before);
        EXPECT_EQ(undoName(), "Undo");
    }
}

TEST_F(EditorTimeLine, ADoubleClickOnEmptySpaceSetsATempoChangeAndUndoTakesItBack)
{
    for (double tempo : { 120.0, 100.0 }) {
        for (int32_t tool : { kDefineTempoTool, kMoveTempoTool }) {
            SCOPED_TRACE(std::to_string(tempo) + " bpm, tool " + std::to_string(tool));
            build(tempo);
            view->setTool(tool, nullptr);
            const int32_t definitions = timeTrack()->getBarPositions()->getCount();
            const NoteValues before = values();
            // Near the start of the second bar.
            const double bar = timeTrack()->getTimeForQuanta(4 * 3072);
            doubleClick(GNPoint { xForTime(bar), emptyY() });
            EXPECT_EQ(timeTrack()->getBarPositions()->getCount(), definitions + 1);
            EXPECT_EQ(undoName(), "Undo Setting Tempo Change");
            manager->undo();
            EXPECT_EQ(timeTrack()->getBarPositions()->getCount(), definitions);
            EXPECT_EQ(values(), before);
        }
    }
}

TEST_F(EditorTimeLine, SettingTheTempoKeepsTheNoteTimesWithoutNoteAdaption)
{
    struct Case {
        const char* what;
        double start;
        double tempo;
        bool changes;
    };
    const Case cases[] = {
        { "120 to 90 bpm", 120, 90, true },
        { "100 to 133 bpm", 100, 133, true },
        { "15 bpm is the least taken", 120, 15, true },
        { "14.9 bpm is ignored", 100, 14.9, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.start);
        const std::vector<double> starts = startTimes();
        const NoteValues before = values();
        manager->openNewUndoFrame();
        view->setTempoAtPosition(c.tempo, nullptr, false, true);
        manager->closeCurrentFrame();
        EXPECT_DOUBLE_EQ(at(timeTrack(), 0)->getTempo(), c.changes ? c.tempo : c.start);
        EXPECT_EQ(startTimes(), starts);
        if (!c.changes) {
            EXPECT_EQ(undoName(), "Undo");
            continue;
        }
        EXPECT_EQ(undoName(), "Undo Changing Tempo");
        // The notes found new musical positions at their old times (on a
        // grid of their own length, so near them): the old positions would
        // lie a quarter of a second or more away under the new tempo.
        for (int32_t i : { 1, 2, 3 })
            EXPECT_NEAR(timeTrack()->getTimeForQuanta(note(i)->getCurrentScorePositionQuanta()),
                note(i)->getTimeAnchor(), 0.1)
                << i;
        manager->undo();
        EXPECT_DOUBLE_EQ(at(timeTrack(), 0)->getTempo(), c.start);
        EXPECT_EQ(values(), before);
    }
}

TEST_F(EditorTimeLine, SettingTheSignatureIsOneNamedStep)
{
    struct Case {
        const char* what;
        bool numerator;
        int32_t value;
        int32_t expectedNumerator;
        int32_t expectedDenominator;
    };
    const Case cases[] = {
        { "3/4", true, 3, 3, 4 },
        { "7/4", true, 7, 7, 4 },
        { "4/8", false, 8, 4, 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(100);
        const std::vector<double> starts = startTimes();
        manager->openNewUndoFrame();
        if (c.numerator)
            view->setSignatureNumerator(nullptr, c.value);
        else
            view->setSignatureDenominator(nullptr, c.value);
        manager->closeCurrentFrame();
        EXPECT_EQ(at(timeTrack(), 0)->getSignatureNum(), c.expectedNumerator);
        EXPECT_EQ(at(timeTrack(), 0)->getSignatureDenom(), c.expectedDenominator);
        EXPECT_EQ(startTimes(), starts);
        EXPECT_EQ(undoName(), "Undo Changing Signature");
        manager->undo();
        EXPECT_EQ(at(timeTrack(), 0)->getSignatureNum(), 4);
        EXPECT_EQ(at(timeTrack(), 0)->getSignatureDenom(), 4);
    }
}

TEST_F(EditorTimeLine, ReSeparationNeedsTheWavesSeparationData)
{
    auto* editor = static_cast<AssigningEditor*>(view.get());
    SVSourceWave* source = note(0)->getSourceWave();
    ASSERT_NE(source, nullptr);
    source->setSeparations(0, GNList::create());
    EXPECT_FALSE(view->checkReSeparationData(source));
    EXPECT_FALSE(view->checkReSeparationData(nullptr));
    ASSERT_EQ(editor->alerts.size(), 2u);
    EXPECT_EQ(editor->alerts[0],
        "No Data for Re-Separation available! This Audio File has probably been Detected by an older Sonavire "
        "Version.");
}

TEST_F(EditorTimeLine, ThePitchSnapModeChangesWhatThePitchToolShows)
{
    view->setTool(6, nullptr);
    struct Case {
        int32_t mode;
        bool scale;
    };
    const Case cases[] = { { 0, false }, { 4, true }, { 3, false }, { 2, true }, { 0, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        view->setPitchSnapMode(c.mode);
        EXPECT_EQ(view->getPitchSnapMode(), c.mode);
        EXPECT_EQ(view->isPitchSnapToScale(), c.scale);
        EXPECT_EQ(view->isPitchSnapping(), c.mode != 0);
        // The tool stays, and the blobs are still what the mouse hits.
        EXPECT_EQ(view->getTool(), 6);
        EXPECT_TRUE(view->getHitRepTypes()->containsObject(static_cast<GNObject*>(
            RKRepresentationTypes::getSharedInstance()->getType(SVEditorNoteRep::kRepresentationType))));
    }
}

TEST_F(EditorTimeLine, IsolatingTheCurrentMelodyHidesTheOthersUntilTheCorrectionToolIsLeft)
{
    // A second melody on its own track, shown too.
    SVMelody* other = arrangement->addNewTrack()->getMelody();
    placeOnTheScore(other, segmentWithNotes(wave, 4.0, 1.0, { { 4.0, 4.5 }, { 4.5, 5.0 } }));
    view->showMelodiesOfArrangement(arrangement, nullptr);
    view->setCurrentMelody(melody);
    ASSERT_EQ(view->getDisplayedMelodies()->getCount(), 2);

    view->isolateCurrentMelody();
    EXPECT_EQ(view->getTool(), 43);
    ASSERT_EQ(view->getDisplayedMelodies()->getCount(), 1);
    EXPECT_EQ(view->getCurrentMelody(), melody.get());
    ASSERT_NE(view->getHiddenMelodies(), nullptr);
    EXPECT_TRUE(view->getHiddenMelodies()->containsObjectIdenticalTo(other));
    EXPECT_FALSE(view->forcesMusicalGrid());

    view->setTool(0, GNString::createWithCString("SVSetSelectToolAction"));
    EXPECT_EQ(view->getDisplayedMelodies()->getCount(), 2);
    EXPECT_EQ(view->getCurrentMelody(), melody.get());
    EXPECT_TRUE(view->getHiddenMelodies() == nullptr || view->getHiddenMelodies()->getCount() == 0);
}

TEST_F(EditorTimeLine, IsolationNeedsACurrentMelodyWithNotes)
{
    SVMelody* empty = arrangement->addNewTrack()->getMelody();
    view->addMelodyRep(empty);
    view->setCurrentMelody(empty);
    view->setTool(6, nullptr);
    view->isolateCurrentMelody();
    EXPECT_EQ(view->getTool(), 6);
    EXPECT_EQ(view->getDisplayedMelodies()->getCount(), 2);
}

TEST_F(EditorTimeLine, QuantizingSelectedNotesMovesThemToTheGrid)
{
    for (double tempo : { 120.0, 100.0 }) {
        SCOPED_TRACE(tempo);
        build(tempo);
        // Note 1 a little off its grid point.
        const double grid = timeTrack()->getTimeForQuanta(768) - timeTrack()->getTimeForQuanta(0);
        manager->openNewUndoFrame();
        melody->moveNotesByQuanta(notes({ 1 }), 100, 0);
        manager->closeCurrentFrame();
        const double start = note(1)->getStartTime();
        const int32_t nearest = timeTrack()->getQuantaForTime(start, 768);
        view->quantizeSelectedNotes(notes({ 1 }), 1.0f, 16);
        EXPECT_NEAR(note(1)->getStartTime(), timeTrack()->getTimeForQuanta(nearest), grid * 0.01);
        EXPECT_NE(note(1)->getStartTime(), start);
    }
}

TEST_F(EditorTimeLine, TempoMapActionsKeepTheNoteTimesOrStretchThem)
{
    struct Case {
        const char* action;
        double tempo;           // the map's tempo before
        double expectedTempo;   // its first definition's after
        double timeFactor;      // note times after / before; 1 where kept
        const char* undoName;
    };
    const Case cases[] = {
        { "SVArrTakeDoubleTempoAction", 120, 240, 1, "Undo Changing Tempo" },
        { "SVArrTakeDoubleTempoAndStretchAction", 100, 200, 0.5, "Undo Changing Tempo" },
        { "SVArrTakeHalfTempoAction", 100, 50, 1, "Undo Changing Tempo" },
        { "SVArrTakeHalfTempoAndStretchAction", 120, 60, 2, "Undo Changing Tempo" },
        // One definition has one tempo already: nothing changes, nothing
        // is left to undo.
        { "SVArrTakeEqualTempoAndStretchAction", 100, 100, 1, "Undo" },
        // The map is rewritten with the tempo it had.
        { "SVSetFollowingBarsToSameTempoAndStretchAction", 120, 120, 1, "Undo Changing Tempo" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " from " + std::to_string(c.tempo));
        build(c.tempo);
        const std::vector<double> starts = startTimes();
        const NoteValues before = values();
        const double mapStart = at(timeTrack(), 0)->getExternalTime();
        GNString* name = GNString::createWithCString(c.action);
        ASSERT_TRUE(view->validateAction(name));
        manager->openNewUndoFrame();
        view->performAction(GNAction::createWithName(name));
        manager->closeCurrentFrame();
        EXPECT_NEAR(at(timeTrack(), 0)->getTempo(), c.expectedTempo, 1e-9);
        EXPECT_EQ(undoName(), c.undoName);
        const std::vector<double> after = startTimes();
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(after[i] - mapStart, (starts[i] - mapStart) * c.timeFactor, 0.01) << i;
        manager->undo();
        EXPECT_DOUBLE_EQ(at(timeTrack(), 0)->getTempo(), c.tempo);
        EXPECT_EQ(values(), before);
    }
}

TEST_F(EditorTimeLine, TempoMapActionsNeedWhatTheyWorkOn)
{
    const auto valid = [&](const char* action) {
        return view->validateAction(GNString::createWithCString(action));
    };
    view->getCurrentMelodyRep()->deselectAllChildReps();
    EXPECT_FALSE(valid("SVDefineBarDurationFromSelectionAction")) << "nothing selected";
    EXPECT_TRUE(valid("SVDeriveTempoFromFileDurationAction"));
    view->getCurrentMelodyRep()->selectChildRep(blob(1));
    EXPECT_TRUE(valid("SVDefineBarDurationFromSelectionAction"));
    view->setCurrentMelody(nullptr);
    EXPECT_FALSE(valid("SVSetStartToSoundZeroAction")) << "no current melody";
    EXPECT_FALSE(valid("SVTakeTimeFromMelodyDefinitionAction")) << "no current melody";
    EXPECT_TRUE(valid("SVSetSmoothTempoChangesAction")) << "the map alone";
}

TEST_F(EditorTimeLine, ABarDefinedByTheSelectionSetsTheTempo)
{
    for (double tempo : { 120.0, 100.0 }) {
        SCOPED_TRACE(tempo);
        build(tempo);
        // Note 1 runs 1.5 - 2 s and note 2 follows it: one 4/4 bar of 0.5 s
        // is 480 bpm.
        view->getCurrentMelodyRep()->selectChildRep(blob(1));
        const std::vector<double> starts = startTimes();
        manager->openNewUndoFrame();
        view->performAction(GNAction::createWithName(GNString::createWithCString("SVDefineBarDurationFromSelectionAction")));
        manager->closeCurrentFrame();
        EXPECT_NEAR(at(timeTrack(), 0)->getTempo(), 480, 0.5);
        EXPECT_EQ(startTimes(), starts);
        EXPECT_EQ(undoName(), "Undo Changing Tempo");
    }
}

TEST_F(EditorTimeLine, TheQuantizeSourceIsTheTrackThePopUpChose)
{
    // Three tracks: the fixture's and two more.
    SVTrack* second = arrangement->addNewTrack();
    SVTrack* third = arrangement->addNewTrack();
    struct Case {
        const char* what;
        float value;  // the pop-up's index plus a half
        SVMelody* master;
    };
    const Case cases[] = {
        { "the second item: the first track", 1.5f, melody.get() },
        { "the third item", 2.5f, second->getMelody() },
        { "the fourth item", 3.5f, third->getMelody() },
        { "the first item: none", 0.5f, nullptr },
        { "an item past the tracks: none", 7.5f, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->performTakeValueAction(
            GNAction::createWithName(GNString::createWithCString("SVTakeQuantizeSourceAction")), c.value, nullptr);
        EXPECT_EQ(view->getQuantizeMasterMelody(), c.master);
    }
    // A track that leaves the arrangement is no source any more.
    view->performTakeValueAction(
        GNAction::createWithName(GNString::createWithCString("SVTakeQuantizeSourceAction")), 3.5f, nullptr);
    ASSERT_EQ(view->getQuantizeMasterMelody(), third->getMelody());
    arrangement->removeTrack(third);
    EXPECT_EQ(view->getQuantizeMasterMelody(), nullptr);
}

} // namespace

namespace {

// A melody window around the fixture's note editor, as the note editor's
// window holds it.
class EditorWindowHost : public SVDazuViewController {
public:
    using SVDazuViewController::setDazuView;
};

} // namespace

TEST_F(EditorTimeLine, TheCorrectDetectionToggleEntersAndLeavesTheCorrectionOfTheCurrentMelody)
{
    GNOwned<EditorWindowHost> controller = GNAllocAndInit<EditorWindowHost>();
    controller->setDazuView(view);
    GNAction* toggle = GNAction::createWithName(GNString::createWithCString("SVToggleCorrectDefinitionToolAction"));
    view->setTool(6, nullptr);
    controller->performAction(toggle);
    EXPECT_EQ(view->getTool(), 43);
    EXPECT_TRUE(view->isCorrectingDefinition());
    // Toggled again: back to the select tool.
    controller->performAction(toggle);
    EXPECT_EQ(view->getTool(), 0);
    EXPECT_FALSE(view->isCorrectingDefinition());

    // A current melody without notes has nothing to correct.
    SVMelody* empty = arrangement->addNewTrack()->getMelody();
    view->addMelodyRep(empty);
    view->setCurrentMelody(empty);
    controller->performAction(toggle);
    EXPECT_EQ(view->getTool(), 0);
    controller->setDazuView(nullptr);
}

TEST_F(EditorTimeLine, TheMelodysSourceWavesAreListedOnceInTheOrderOfItsSegments)
{
    EXPECT_EQ(melody->getSourceWaves()->getCount(), 1);
    EXPECT_EQ(melody->getSourceWaves()->getObjectAtIndex(0), static_cast<GNObject*>(wave));
    // A second segment of the same wave adds no second entry.
    addSegment(4.0, { { 4.0, 4.5, 0, 6000 } });
    EXPECT_EQ(melody->getSourceWaves()->getCount(), 1);
    EXPECT_EQ(arrangement->addNewTrack()->getMelody()->getSourceWaves()->getCount(), 0);
}
