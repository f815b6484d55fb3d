// The note editor's mouse editing, scripted: a melody of four notes on an
// arrangement (100 bpm as well as 120), shown at 100 pixels a second and 0.1
// pixels a cent. Each gesture is one undo step with its own name, and Undo
// gives every value of every note back exactly; the hit zones of a blob, the
// snapping a press chooses and the edge cases of each tool's drag.
#include "tests/Common/UserInterface/EditorMouseFixture.h"
#include "tests/Common/UserInterface/TransportFixture.h"

#include "Common/UserInterface/SVEditorNoteAmpTransRep.h"
#include "Common/UserInterface/SVEditorNoteBackHandleRep.h"
#include "Common/UserInterface/SVEditorNoteFormantRep.h"
#include "Common/UserInterface/SVEditorNoteQuantRep.h"
#include "Common/UserInterface/SVEditorNoteRep.h"
#include "Common/UserInterface/SVEditorNoteSeparatorRep.h"
#include "Common/UserInterface/SVEditorNoteTimeHandleRep.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNToolBox.h"
#include "GNUserInterface/GNToolBoxTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// --- Hit zones ----------------------------------------------------------------------------

TEST_F(EditorMouse, ABlobsZonesFollowItsEdgesBandsAndWidth)
{
    // Note 0 is 100 pixels wide: its edges are 20 pixels, its inner band
    // leaves 11 pixels above and below.
    const GNRect r = bounds(0);
    // The cases below give x in pixels from the left edge and assume a blob one second wide at 100
    // pixels a second. At another width x = 85 or 90 would no longer lie in the right band, so the
    // test stops here if the width is off by more than 1.5 pixels.
    ASSERT_NEAR(r.size.width, 100, 1.5);
    const float middle = r.origin.y + r.size.height / 2;
    // A zone shares its number with a tool: the plain bodies give 6 for tool 6, 10 for tool 10, 3
    // for tool 3 and 16 for tool 16. Tool 0 picks its zone from the place alone, the other tools
    // mostly from their own number and the right band.
    struct Case {
        const char* what;
        int32_t tool;
        float x;  // pixels from the left edge
        float y;  // pixels from the top edge
        int32_t flags;
        int32_t zone;
    };
    // With edges of 20 pixels on a width of 100, x = 10 lies in the left edge, 90 in the right one
    // (from 80 on), and 21 is just inside the middle. A y of 3 pixels from the top or bottom lies
    // in the 11 pixel bands, where Alt turns zone 3 into zone 4.
    const Case cases[] = {
        { "left edge moves", 0, 10, r.size.height / 2, 0, 10 },
        { "right edge stretches", 0, 90, r.size.height / 2, 0, 11 },
        { "the middle edits pitch", 0, 50, r.size.height / 2, 0, 6 },
        { "20 px in is still the middle", 0, 21, r.size.height / 2, 0, 6 },
        { "the band above separates", 0, 50, 3, 0, 3 },
        { "the band below separates", 0, 50, r.size.height - 3, 0, 3 },
        { "with Alt it separates segments", 0, 50, 3, kAlt, 4 },
        { "pitch tool body", 6, 50, r.size.height / 2, 0, 6 },
        { "pitch tool right band: transition", 6, 90, r.size.height / 2, 0, 31 },
        { "time tool body moves", 10, 50, r.size.height / 2, 0, 10 },
        { "time tool right band stretches", 10, 85, r.size.height / 2, 0, 11 },
        { "separation tool", 3, 50, r.size.height / 2, 0, 3 },
        { "separation tool with Alt", 3, 50, r.size.height / 2, kAlt, 4 },
        { "amplitude tool without a change to the next note", 16, 90, r.size.height / 2, 0, 16 },
    };
    (void)middle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float x = r.origin.x + c.x;
        const float y = r.origin.y + c.y;
        // The cursor index is asked for a rep and a point together, so the blob itself must be
        // what the hit search finds there. Another rep lying above it would make the zone
        // meaningless, and the assertion ends the test before that.
        RKDisplayRep* hit = view->getCurrentMelodyRep()->findRepAtPoint(view->getHitRepTypes(), x, y);
        ASSERT_EQ(hit, blob(0));
        EXPECT_EQ(view->getCursorIndexForTool(c.tool, hit, x, y, c.flags), c.zone);
    }
}

// Below 16 pixels there is no room for edges beside a middle that can still be pressed, so tool 0
// must give the pitch zone 6 over the whole width instead of 10 or 11.
TEST_F(EditorMouse, ANarrowBlobHasNoEdgeZones)
{
    // At 12 pixels a second note 1 (0.5 s) is 6 pixels wide: under 16.
    build(120, 12);
    RKDisplayRep* narrow = blob(1);
    const GNRect r = narrow->getHitBounds();
    ASSERT_LT(r.size.width, 16);
    // Where a wider note would have its edges (a quarter of it) too.
    for (float fraction : { 0.2f, 0.5f, 0.8f }) {
        // On a blob 6 pixels wide these points lie about 1.2, 3 and 4.8 pixels in. The first and
        // the last fall into the outer quarters, where a wider note would answer with a move or a
        // stretch.
        const float x = r.origin.x + r.size.width * fraction;
        const float y = r.origin.y + r.size.height / 2;
        ASSERT_EQ(narrow->findRepAtPointInTree(x, y), narrow);
        EXPECT_EQ(view->getCursorIndexForTool(0, narrow, x, y, 0), 6) << fraction;
    }
}

// --- Gestures: one named undo step each, undone exactly -----------------------------------

TEST_F(EditorMouse, EachGestureIsOneNamedUndoStepThatUndoesExactly)
{
    // The distance dx, dy is the whole way of the drag, in pixels, split over the number of moves.
    // Since y grows downwards, a negative dy goes up. The check looks at the notes after the
    // release and before the undo.
    struct Case {
        const char* what;
        int32_t tool;
        int32_t pitchSnap;
        int32_t noteIndex;
        float fraction;
        float dx;
        float dy;
        int32_t moves;
        int32_t flags;
        const char* undoName;
        std::function<void(GNList*)> check;
    };
    // At 0.1 pixels a cent, 20 pixels up are 200 cents, taking note 1 from 6200 to 6400, and 5
    // pixels down are 50 cents, taking note 2 from 6400 to 6350. At 100 pixels a second, 25 pixels
    // move note 2 from 2.0 s to 2.25 s. The amplitude starts at 1, so 10 pixels give 2 upwards and
    // 1/2 downwards.
    const Case cases[] = {
        { "pitch, semitone snap: 20 px up is two semitones", 6, 3, 1, 0.3f, 0, -20, 10, 0, "Changing Note Pitch",
            [](GNList* n) {
                EXPECT_NEAR(noteAt(n, 1)->getPitch(), 6400, 0.5);
                EXPECT_NEAR(noteAt(n, 0)->getPitch(), 6000, 0.01);
                EXPECT_NEAR(noteAt(n, 2)->getPitch(), 6400, 0.01);
            } },
        { "pitch, Alt drops the snap: 3.7 px is 37 cents", 6, 3, 1, 0.3f, 0, -3.7f, 1, kAlt,
            "Changing Note Pitch", [](GNList* n) { EXPECT_NEAR(noteAt(n, 1)->getPitch(), 6237, 0.5); } },
        { "pitch without snap follows the pointer", 6, 0, 2, 0.3f, 0, 5, 5, 0, "Changing Note Pitch",
            [](GNList* n) { EXPECT_NEAR(noteAt(n, 2)->getPitch(), 6350, 0.5); } },
        { "amplitude: 10 px up multiplies by 1 + 1", 16, 3, 2, 0.3f, 0, -10, 4, 0, "Changing Note Amplitude",
            [](GNList* n) {
                EXPECT_NEAR(noteAt(n, 2)->getAmplitude(), 2.0f, 1e-5);
                EXPECT_FLOAT_EQ(noteAt(n, 1)->getAmplitude(), 1.0f);
            } },
        { "amplitude: 10 px down divides by 1 + 1", 16, 3, 2, 0.3f, 0, 10, 3, 0, "Changing Note Amplitude",
            [](GNList* n) { EXPECT_NEAR(noteAt(n, 2)->getAmplitude(), 0.5f, 1e-5); } },
        { "time, Alt drops the snap: 25 px later is 0.25 s", 10, 3, 2, 0.3f, 25, 0, 5, kAlt, "Moving Note Time",
            [](GNList* n) { EXPECT_NEAR(noteAt(n, 2)->getStartTime(), 2.25, 0.002); } },
        { "pitch modulation: 20 px up is 200 cents x 0.005", 8, 3, 0, 0.3f, 0, -20, 2, 0,
            "Changing Pitch Modulation",
            [](GNList* n) { EXPECT_NEAR(noteAt(n, 0)->getNoteCurveAlignRate(), 1.0, 1.01); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Building anew for each case gives the same notes and an empty undo history, so that the
        // count of 1 after the gesture is this gesture's alone.
        build(120);
        view->setPitchSnapMode(c.pitchSnap);
        view->setCurrentTool(c.tool);
        const NoteValues before = values();
        gesture(pointIn(c.noteIndex, c.fraction), c.dx, c.dy, c.moves, c.flags);
        c.check(melody->getNotes());
        EXPECT_EQ(manager->getUndoFrameCount(), 1);
        EXPECT_EQ(undoName(), std::string("Undo ") + c.undoName);
        // The values must differ from the start before the undo runs. Without this check a gesture
        // that did nothing would pass the comparison after the undo as well.
        EXPECT_NE(values(), before);
        manager->undo();
        EXPECT_EQ(values(), before);
    }
}

// Whether a note's formant can be changed depends on its segment's play algorithm, not on the note
// alone. The drag has to ask for that first: where it refuses, neither the value nor the undo
// history may change.
TEST_F(EditorMouse, AFormantDragNeedsAPlayAlgorithmThatChangesFormants)
{
    struct Case {
        const char* what;
        int32_t playbackMode;
        double formant;
        int32_t undoSteps;
    };
    // Ten pixels up at 0.1 pixels a cent are 100 cents, and the formant is stored as a ratio: 2 to
    // the power 100/1200, about 1.0595. A refused drag leaves the ratio 1.
    const Case cases[] = {
        { "processed playback: 10 px up is 100 cents", SVPlayAlgorithmParams::PlaybackProcessed,
            std::pow(2.0, 100.0 / 1200), 1 },
        { "plain playback refuses, changing nothing", SVPlayAlgorithmParams::PlaybackPlain, 1.0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(120);
        SVPlayAlgorithmParams* params = note(0)->getWaveSegment()->getPlayAlgorithm();
        params->setPlaybackMode(c.playbackMode);
        params->setAudioMaterial(SVPlayAlgorithmParams::MaterialMelodic);
        // This checks the setup before the drag: the note must report formant adaption just where
        // the case expects an undo step. If mode and material did not lead to that, the results
        // below would say nothing about the drag.
        ASSERT_EQ(note(0)->wantsFormantAdaption(), c.undoSteps == 1);
        view->setCurrentTool(14);
        gesture(pointIn(0, 0.3f), 0, -10, 2, 0);
        EXPECT_NEAR(note(0)->getFormant(), c.formant, 0.001);
        EXPECT_EQ(manager->getUndoFrameCount(), c.undoSteps);
        if (c.undoSteps)
            EXPECT_EQ(undoName(), "Undo Changing Note Formant");
    }
}

// The amplitude must depend on the distance from the press and not build up rounding errors move
// by move. The way up and the way back are therefore cut at different places, and the result is
// compared with 1 exactly, not within a tolerance.
TEST_F(EditorMouse, AnAmplitudeDragUpAndBackGivesFactorOneExactly)
{
    for (float pixels : { 7.0f, 13.3f, 40.0f }) {
        SCOPED_TRACE(pixels);
        build(120);
        view->setCurrentTool(16);
        const GNPoint at = pointIn(2, 0.3f);
        // The mouse methods are called directly here, because the drag turns round halfway. The
        // test then has to open the undo frame before the press and close it after the release
        // itself.
        manager->openNewUndoFrame();
        view->mouseDown(at.x, at.y, 0, 1);
        // Up by A in uneven steps, then back by A in others.
        float y = at.y;
        for (float step : { pixels * 0.3f, pixels * 0.7f }) {
            // The new point comes first and the previous one after it. That is why y is updated
            // only after the call; updating it before would hand the view a move of the wrong
            // length.
            view->mouseDragged(at.x, y - step, at.x, y, 0);
            y -= step;
        }
        // At the turning point the amplitude must have risen. Otherwise a drag without effect
        // would also end at exactly 1.
        EXPECT_GT(note(2)->getAmplitude(), 1.0f);
        for (float step : { pixels * 0.55f, pixels * 0.45f }) {
            view->mouseDragged(at.x, y + step, at.x, y, 0);
            y += step;
        }
        view->mouseUp(at.x, y, 0);
        manager->closeCurrentFrame();
        EXPECT_EQ(note(2)->getAmplitude(), 1.0f);
        // The factors for the same distance up and down have to be exact reciprocals. If their
        // product were only close to 1, a drag up and a drag down again could leave a trace in the
        // note.
        EXPECT_EQ(SVEditorView::getAmplitudeDragFactor(0.5f) * SVEditorView::getAmplitudeDragFactor(-0.5f), 1.0f);
    }
}

// A snapped drag moves by whole steps of the grid, and the length of a step in seconds depends on
// the tempo. Both tempos run so that a step taken in seconds or pixels instead of quanta would
// show.
TEST_F(EditorMouse, ASnappedTimeDragMovesInWholeStepsAtEitherTempo)
{
    for (double tempo : { 120.0, 100.0 }) {
        SCOPED_TRACE(tempo);
        build(tempo);
        view->setSnapQuanta(768);  // "1/16"
        view->setCurrentTool(10);
        // The step is read from the view and not assumed to be the 768 set above, since the view
        // picks it for the current zoom. It must be above 0, or the distances below would all be
        // 0.
        const int32_t step = view->getSnapStepForZoom(0);
        ASSERT_GT(step, 0);
        // A quarter note has 3072 quanta and lasts 60 / tempo seconds. A step of 768, for example,
        // would be 0.125 s at 120 bpm and 0.15 s at 100 bpm, which are 12.5 and 15 pixels at 100
        // pixels a second.
        const double stepSeconds = step / 3072.0 * 60.0 / tempo;
        const double startBefore = note(3)->getStartTime();
        // Less than a step: nothing moves, and nothing is recorded.
        const float pixels = float(stepSeconds * 100);
        // Rounding to the nearest step would turn 0.8 of a step into a whole one. The drag counts
        // completed steps only, so the start stays equal and the gesture leaves no undo step; the
        // second drag can therefore still be measured from the same start.
        gesture(pointIn(3, 0.3f), pixels * 0.8f, 0, 4, 0);
        EXPECT_DOUBLE_EQ(note(3)->getStartTime(), startBefore);
        EXPECT_EQ(manager->getUndoFrameCount(), 0);
        // Two and a half steps: two steps.
        gesture(pointIn(3, 0.3f), pixels * 2.5f, 0, 10, 0);
        EXPECT_NEAR(note(3)->getStartTime() - startBefore, 2 * stepSeconds, 0.002);
        EXPECT_EQ(undoName(), "Undo Moving Note Time");
    }
}

// Assigned pitches change with a hysteresis: the pointer has to pass 60 cents from an anchor
// before the assignment steps, and a step moves the anchor beyond the pointer. A hand resting near
// the threshold thus doesn't make the assignment jump to and fro.
TEST_F(EditorMouse, APitchAssignmentStepsAt61CentsAndBackAfter21)
{
    view->setCurrentTool(18);
    ASSERT_TRUE(view->getCurrentMelodyRep());
    // The assignment rows are hit where the note's assigned semitone lies.
    const GNRect r = bounds(1);
    // The y comes from the pitch 6200 and not from the blob's bounds, because the rep to press is
    // the assignment row of that semitone. The assertion after the press makes sure that it was
    // caught.
    const GNPoint at { r.origin.x + 10, view->getYForPitch(6200) };
    const float pxPerCent = view->getPixelsPerCent();
    manager->openNewUndoFrame();
    view->mouseDown(at.x, at.y, 0, 1);
    ASSERT_TRUE(view->getPress().hitRep) << "no assignment rep under the pointer";
    auto step = [this] { return note(1)->getScaleStepIndex(0, note(1)->getToneScale()); };
    const int32_t before = step();
    // Steps of at least half a pixel count: 55 cents, then 60, no step.
    view->mouseDragged(at.x, at.y - 55 * pxPerCent, at.x, at.y, 0);
    view->mouseDragged(at.x, at.y - 60 * pxPerCent, at.x, at.y - 55 * pxPerCent, 0);
    EXPECT_EQ(step(), before);
    // 61 cents (after 55): one step up.
    view->mouseDragged(at.x, at.y - 55 * pxPerCent, at.x, at.y - 60 * pxPerCent, 0);
    // Going straight from 60 to 61 cents would be a move of 0.1 pixels at 0.1 pixels a cent, which
    // is below the half pixel that counts. So the pointer first goes back to 55 and then covers 6
    // cents, 0.6 pixels, in one move.
    view->mouseDragged(at.x, at.y - 61 * pxPerCent, at.x, at.y - 55 * pxPerCent, 0);
    EXPECT_EQ(step(), before + 1);
    // Back by 15 cents, then 20: the anchor lies 40 cents beyond the
    // pointer, so nothing yet; back by 21 one step down.
    view->mouseDragged(at.x, at.y - 46 * pxPerCent, at.x, at.y - 61 * pxPerCent, 0);
    // After the step at 61 the anchor lies at 61 + 40 = 101 cents. The pointer is 55 cents from it
    // at 46 and 60 cents at 41, which does not pass the threshold yet.
    view->mouseDragged(at.x, at.y - 41 * pxPerCent, at.x, at.y - 46 * pxPerCent, 0);
    EXPECT_EQ(step(), before + 1);
    // As on the way up, a detour makes the last move long enough: from 41 to 40 would be a tenth
    // of a pixel, from 46 to 40 it is 0.6. At 40 the pointer is 61 cents from the anchor, and the
    // assignment steps down.
    view->mouseDragged(at.x, at.y - 46 * pxPerCent, at.x, at.y - 41 * pxPerCent, 0);
    view->mouseDragged(at.x, at.y - 40 * pxPerCent, at.x, at.y - 46 * pxPerCent, 0);
    EXPECT_EQ(step(), before);
    view->mouseUp(at.x, at.y - 40 * pxPerCent, 0);
    manager->closeCurrentFrame();
    EXPECT_EQ(undoName(), "Undo Assigning Note Pitch");
}

TEST_F(EditorMouse, ABeatAssignmentNeverMovesLessThan96Quanta)
{
    // A zoom where the snap step is narrow: the grid is at least 96 quanta.
    view->setSnapQuanta(48);
    view->setCurrentTool(12);
    // The assigned beat is read as a score position in quanta, an integer, so the undo can be
    // compared exactly and the distance tested for whole multiples.
    const int32_t before = note(2)->getCurrentScorePositionQuanta();
    // 200 pixels right, one pixel at a time.
    gesture(pointIn(2, 0.5f), 200, 0, 200, kAlt);
    // At 120 bpm one pixel is 0.01 s or about 61 quanta, less than the 96 of the coarsest allowed
    // minimum but more than the 48 that were set. A grid of 48 would soon leave an odd multiple of
    // it. The distance must also be above 0, since 0 would pass the modulo check too.
    const int32_t moved = note(2)->getCurrentScorePositionQuanta() - before;
    EXPECT_GT(moved, 0);
    EXPECT_EQ(moved % 96, 0) << moved;
    EXPECT_EQ(undoName(), "Undo Assigning Note Beat");
    manager->undo();
    EXPECT_EQ(note(2)->getCurrentScorePositionQuanta(), before);
}

TEST_F(EditorMouse, AFlickAfterACorrectionSetsAnOctaveASlowDragOnlyRedetects)
{
    struct Case {
        const char* what;
        std::vector<float> steps;  // vertical moves, pixels
        float correction;          // what the release leaves
    };
    // Down is positive: { -3, 6, 6 } goes 3 pixels up and then 12 down, past the 10 pixels of a
    // flick, and the second case mirrors it. The slow drag goes 5 pixels up in single pixels and
    // never reaches that distance.
    const Case cases[] = {
        { "a flick down past 10 px", { -3, 6, 6 }, 0.0f },
        { "a flick up past 10 px", { 3, -6, -6 }, 0.0f },
        { "a slow drag", { -1, -1, -1, -1, -1 }, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(120);
        view->setCurrentTool(7);
        const GNPoint at = pointIn(1, 0.5f);
        manager->openNewUndoFrame();
        view->mouseDown(at.x, at.y, 0, 1);
        float y = at.y;
        for (float step : c.steps) {
            view->mouseDragged(at.x, y + step, at.x, y, 0);
            y += step;
        }
        // The correction has to be seen while the button is still down, because after the release
        // it is 0 in every case. Without this check a drag that never set one would pass.
        EXPECT_GT(std::fabs(note(1)->getPitchDetectCorrection()), 1.0f);
        view->mouseUp(at.x, y, 0);
        manager->closeCurrentFrame();
        // The redetection that follows takes every correction back to 0.
        EXPECT_EQ(note(1)->getPitchDetectCorrection(), c.correction);
    }
}

TEST_F(EditorMouse, ADoubleClickWithTheSeparationToolSplitsAndAnotherCombines)
{
    view->setCurrentTool(3);
    const NoteValues before = values();
    // Split note 2 (2 - 3 s) in its middle.
    const GNPoint at = pointIn(2, 0.5f);
    // Note 2 runs from 2 to 3 s, so its middle is 2.5 s. The later half is inserted behind it and
    // becomes note 3, and the old note 3 moves to index 4.
    doubleClick(at);
    ASSERT_EQ(melody->getNotes()->getCount(), 5);
    EXPECT_NEAR(note(3)->getStartTime(), 2.5, 0.05);
    EXPECT_EQ(undoName(), "Undo Splitting Note");
    // Both halves selected and double-clicked: they combine again.
    RKDisplayRep* root = view->getCurrentMelodyRep();
    // The selection is set up from nothing, so that just the two halves are combined, whatever the
    // split left selected. The gesture that follows has no moves and a click count of 2.
    root->deselectAllChildReps();
    root->selectChildRep(blob(2));
    root->selectChildRep(blob(3));
    gesture(pointIn(2, 0.5f), 0, 0, 0, 0, 2);
    EXPECT_EQ(melody->getNotes()->getCount(), 4);
    EXPECT_EQ(undoName(), "Undo Combining Notes");
    // The steps come back in reverse order: the first undo parts the halves again, giving five
    // notes, and the second takes back the split, after which the values equal those from before
    // both.
    manager->undo();
    EXPECT_EQ(melody->getNotes()->getCount(), 5);
    manager->undo();
    EXPECT_EQ(values(), before);
}

// After a double click has split a note, a pitch drag with the pitch tool
// moves the half it presses on and leaves the other half where it was: the
// split leaves no selection that carries both halves along.
TEST_F(EditorMouse, AfterASplitAPitchDragMovesOnlyTheHalfPressedOn)
{
    struct Case {
        const char* what;
        double tempo;
        float fraction; // where in the split note the pitch drag presses
        int32_t moved; // the half that moves (2 first, 3 second)
        float dy;
        int32_t snapMode; // 0 free, 3 to notes
    };
    // Twenty pixels are 200 cents and ten are 100 at 0.1 pixels a cent. The snapped cases move by
    // exactly one semitone, so the same expected distance holds with and without snap.
    const Case cases[] = {
        { "second half up at 120 bpm", 120, 0.8f, 3, -20, 0 },
        { "first half up at 120 bpm", 120, 0.2f, 2, -20, 0 },
        { "second half down at 100 bpm", 100, 0.75f, 3, 10, 0 },
        { "second half a semitone up snapped to notes at 120 bpm", 120, 0.8f, 3, -10, 3 },
        { "first half a semitone down snapped to notes at 100 bpm", 100, 0.2f, 2, 10, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.tempo);
        view->setCurrentTool(3);
        doubleClick(pointIn(2, 0.5f));
        ASSERT_EQ(melody->getNotes()->getCount(), 5);
        // The pitches are taken after the split and not before it, so whatever pitch the split
        // gave each half is the base for the comparison.
        std::vector<float> before;
        for (int32_t i = 0; i < 5; ++i)
            before.push_back(note(i)->getPitch());
        view->setCurrentTool(6);
        view->setPitchSnapMode(c.snapMode);
        // The split note spans notes 2 and 3 now: the press lies at the
        // fraction of the whole.
        const GNRect first = bounds(2);
        const GNRect second = bounds(3);
        const float left = first.origin.x;
        const float right = second.origin.x + second.size.width;
        // The x is a fraction of the two halves together, the y the middle of the half that should
        // move. With the cut in the middle of 100 pixels, 0.8 presses 30 pixels into the second
        // half and 0.2 presses 20 pixels into the first.
        const GNPoint at { left + (right - left) * c.fraction, bounds(c.moved).origin.y + bounds(c.moved).size.height / 2 };
        gesture(at, 0, c.dy, 4, 0);
        EXPECT_EQ(undoName(), "Undo Changing Note Pitch");
        for (int32_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // Only the pressed half gets the distance: -20 pixels give +200 cents, since up is
            // negative in y but higher in pitch. The four other notes, the second half of the
            // split among them, must stay within half a cent.
            const float expected = before[size_t(i)] + (i == c.moved ? -c.dy / view->getPixelsPerCent() : 0.0f);
            EXPECT_NEAR(note(i)->getPitch(), expected, 0.5f);
        }
    }
}

TEST_F(EditorMouse, ARefusedSplitNamesNoStep)
{
    // At 750 pixels a second, 6 pixels into note 1 lies past its separator
    // but only 8 ms after its start: too close to split.
    build(120, 750);
    view->setCurrentTool(3);
    const GNRect r = blob(1)->getHitBounds();
    // The press has to miss the separator, because a double click there would join the notes
    // instead of asking for a split, and the refusal would not be tested.
    doubleClick(GNPoint { r.origin.x + 6, r.origin.y + r.size.height / 2 });
    EXPECT_EQ(melody->getNotes()->getCount(), 4);
    // A refused split must leave nothing to undo; otherwise the menu would offer a step that
    // changes nothing.
    EXPECT_FALSE(manager->canUndo());
}

TEST_F(EditorMouse, ADoubleClickOnASeparatorJoinsTheNoteWithTheOneBefore)
{
    view->setCurrentTool(3);
    const GNRect r = bounds(2);
    // The end is read before the double click: after the join, index 2 belongs to the following
    // note, and the end of the joined note is found at index 1.
    const double joinedEnd = note(2)->getEndTime();
    doubleClick(GNPoint { r.origin.x, r.origin.y + r.size.height / 2 });
    ASSERT_EQ(melody->getNotes()->getCount(), 3);
    EXPECT_NEAR(note(1)->getEndTime(), joinedEnd, 0.002);
    EXPECT_EQ(undoName(), "Undo Combining Notes");
}

// Gestures without moves are plain clicks. The first selects note 0, Shift adds note 2, and Shift
// on note 0 again takes it away, which leaves note 2 alone.
TEST_F(EditorMouse, ShiftTogglesAndAnEmptyPressDeselects)
{
    view->setCurrentTool(0);
    gesture(pointIn(0, 0.5f), 0, 0, 0, 0);
    gesture(pointIn(2, 0.5f), 0, 0, 0, kShift);
    EXPECT_EQ(view->getSelectedNotes()->getCount(), 2);
    gesture(pointIn(0, 0.5f), 0, 0, 0, kShift);
    ASSERT_EQ(view->getSelectedNotes()->getCount(), 1);
    EXPECT_EQ(view->getSelectedNotes()->getObjectAtIndex(0), note(2));
    // Far below every note: nothing is hit, everything deselected.
    gesture(GNPoint { pointIn(0, 0.5f).x, 790 }, 0, 0, 0, 0);
    EXPECT_EQ(view->getSelectedNotes()->getCount(), 0);
}

} // namespace

// --- Handle, separator and assignment reps -------------------------------------------------

namespace {

TEST(EditorBackHandle, TheArmsAngleIsNeverNaN)
{
    constexpr double kPi = 3.14159265358979323846;
    struct Case {
        const char* what;
        double dy;
        double dx;
        double compensation;
        double angle;
    };
    // The angle is the arctangent of dy / (dx * compensation): 1 / (1 * 2) gives atan(0.5). Where
    // the divisor is 0 the sign of dy decides between plus and minus a quarter turn, and 0 / 0,
    // which as a plain division would be NaN, counts as upwards.
    const Case cases[] = {
        { "the diagonal", 1, 1, 1, kPi / 4 },
        { "compensation flattens the arm", 1, 1, 2, std::atan(0.5) },
        { "falling", -1, 2, 1, std::atan(-0.5) },
        { "a vertical arm up", 1, 0, 1, kPi / 2 },
        { "a vertical arm down", -1, 0, 1, -kPi / 2 },
        { "no compensation", 1, 1, 0, kPi / 2 },
        { "no compensation, falling", -1, 1, 0, -kPi / 2 },
        { "no arm at all", 0, 0, 0, kPi / 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double angle = SVEditorNoteBackHandleRep::getArmAngle(c.dy, c.dx, c.compensation);
        EXPECT_FALSE(std::isnan(angle));
        EXPECT_NEAR(angle, c.angle, 1e-12);
    }
}

} // namespace

TEST_F(EditorMouse, HandleTipsAreHitWithinFourPixelsAndNoFurther)
{
    view->setCurrentTool(13);
    // The tool is set first and the bounds computed after it, before a tip is read: the handle
    // reps belong to this tool, and their tips are only meaningful once they are laid out.
    view->computeRepBounds();
    GNNumber* handleType = RKRepresentationTypes::getSharedInstance()->getType(19);
    GNNumber* backType = RKRepresentationTypes::getSharedInstance()->getType(20);
    auto* handle = dynamic_cast<SVEditorNoteTimeHandleRep*>(
        view->getCurrentMelodyRep()->getChildRepForItem(note(1), handleType));
    auto* back = dynamic_cast<SVEditorNoteBackHandleRep*>(
        view->getCurrentMelodyRep()->getChildRepForItem(note(3), backType));
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(back, nullptr);
    // The segment's first note has no backward arm to hit.
    auto* first = dynamic_cast<SVEditorNoteTimeHandleRep*>(
        view->getCurrentMelodyRep()->getChildRepForItem(note(0), handleType));
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->hitsBackwardTip(first->getBackwardTip().x, first->getBackwardTip().y));
    struct Case {
        const char* what;
        float offset;
        bool hits;
    };
    // The zone is a square and not a circle: 4 pixels off on both axes are about 5.7 pixels from
    // the tip and still hit. The limit itself is included, and a hundredth of a pixel more is
    // outside.
    const Case cases[] = { { "on the tip", 0, true }, { "4 px off on both axes", 4, true },
        { "-4 px off on both axes", -4, true }, { "4.01 px off", 4.01f, false }, { "-4.01 px off", -4.01f, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(handle->hitsForwardTip(handle->getForwardTip().x + c.offset, handle->getForwardTip().y + c.offset),
            c.hits);
        // The signs of the offsets differ between the three tips, so that together with the
        // negative cases the corners of the square are tried along both diagonals.
        EXPECT_EQ(handle->hitsBackwardTip(handle->getBackwardTip().x + c.offset, handle->getBackwardTip().y - c.offset),
            c.hits);
        EXPECT_EQ(back->hitsTip(back->getTipPoint().x - c.offset, back->getTipPoint().y + c.offset), c.hits);
    }
}

TEST_F(EditorMouse, DraggingAHandleTipChangesTheAttackAsOneStep)
{
    view->setCurrentTool(13);
    view->computeRepBounds();
    auto* handle = dynamic_cast<SVEditorNoteTimeHandleRep*>(view->getCurrentMelodyRep()->getChildRepForItem(
        note(2), RKRepresentationTypes::getSharedInstance()->getType(19)));
    ASSERT_NE(handle, nullptr);
    const NoteValues before = values();
    // The attack is seen in the handle's points, so these are recorded besides the note values.
    // The undo has to bring back both.
    const std::vector<double> handleBefore = handlePoints(2);
    gesture(handle->getForwardTip(), 6, -3, 3, 0);
    EXPECT_NE(handlePoints(2), handleBefore);
    EXPECT_EQ(manager->getUndoFrameCount(), 1);
    EXPECT_EQ(undoName(), "Undo Changing Note Attack");
    manager->undo();
    EXPECT_EQ(handlePoints(2), handleBefore);
    EXPECT_EQ(values(), before);
}

TEST_F(EditorMouse, ASeparatorReaches200CentsBeyondBothNotesAndIs7PixelsWide)
{
    struct Case {
        const char* what;
        float pixelsPerCent;
        float interval;  // cents from the note before
        float height;    // pixels
    };
    // The height is the interval between the notes plus 200 cents beyond each of them: 1000 + 400
    // cents are 140 pixels at 0.1 pixels a cent and 280 at 0.2. A unison keeps the 400 cents, so
    // the separator can still be seen and pressed.
    const Case cases[] = {
        { "1000 cents apart: 1400 cents high", 0.1f, 1000, 140 },
        { "a unison: 400 cents high", 0.1f, 0, 40 },
        { "at 0.2 pixels a cent: 280 pixels", 0.2f, 1000, 280 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(120);
        // Note 2 is placed relative to the displayed pitch of note 1, as the separator spans the
        // distance between the two.
        note(2)->_setOrigPitchCenter(note(1)->getDisplayPitch() + c.interval);
        view->setPixelsPerCent(c.pixelsPerCent);
        view->setCurrentTool(3);
        view->zoom(1, 1, 0);
        view->computeRepBounds();
        RKDisplayRep* separator = view->getCurrentMelodyRep()->getChildRepForItem(note(2),
            RKRepresentationTypes::getSharedInstance()->getType(SVEditorNoteSeparatorRep::kRepresentationType));
        ASSERT_NE(separator, nullptr);
        const GNRect frame = separator->getFrame();
        const float pixelsPerCent = view->getPixelsPerCent();
        EXPECT_EQ(frame.size.width, 7);
        EXPECT_NEAR(frame.size.height,
            std::max(1.0f, std::fabs(std::trunc(c.interval * pixelsPerCent)) + std::trunc(400 * pixelsPerCent)), 1.0f);
        // The formula above uses the scale the view reports, the table assumes the one that was
        // set. Zooming could have changed it, so both must be the same before the table's height
        // is compared.
        ASSERT_EQ(pixelsPerCent, c.pixelsPerCent);
        EXPECT_NEAR(frame.size.height, c.height, 1.0f);
        // Its line lies 3 pixels right of its left edge, on the note's start.
        EXPECT_NEAR(frame.origin.x + 3, bounds(2).origin.x, 1.0f);
    }
}

// --- Tool box ------------------------------------------------------------------------------

TEST_F(EditorMouse, TheToolBoxHoldsTheToolsWithTheirAlternatesAndFollowsTheTool)
{
    GNToolBox* box = view->getToolBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getTargetView(), view.get());
    struct Row {
        const char* action;
        std::vector<const char*> alternates;
    };
    const Row rows[] = {
        { "SVSetSelectToolAction", {} },
        { "SVSetEditPitchToolAction", { "SVSetPitchAlignToolAction", "SVSetPitchWideAlignToolAction" } },
        { "SVSetEditFormantToolAction", {} },
        { "SVSetEditAmplitudeToolAction", {} },
        { "SVSetEditTimeToolAction", { "SVSetEditTimeHandleToolAction" } },
        { "SVSetNoteSeparationToolAction", { "SVSetSegmentSeparationToolAction" } },
    };
    ASSERT_EQ(box->getTools()->getCount(), int32_t(std::size(rows)));
    for (int32_t i = 0; i < int32_t(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].action);
        GNToolBoxTool* tool = box->getToolAtIndex(i);
        ASSERT_NE(tool->getAction(), nullptr);
        EXPECT_STREQ(tool->getAction()->getName()->getCString(), rows[i].action);
        // The counts are asserted before the indexed access, here and for the tools themselves,
        // because the loops use the same index for the box and for the table.
        ASSERT_EQ(tool->getSubtoolCount(), int32_t(rows[i].alternates.size()));
        for (int32_t j = 0; j < tool->getSubtoolCount(); ++j)
            EXPECT_STREQ(tool->getSubtoolAtIndex(j)->getAction()->getName()->getCString(), rows[i].alternates[j]);
    }
    // A tool chosen by its action (a key, a menu) is chosen in the box too.
    view->performAction(GNAction::createWithName(GNString::createWithCString("SVSetEditAmplitudeToolAction")));
    // Tool 16 is the amplitude tool, and its action stands in the fourth row, index 3 counted from
    // 0. The action goes to the view and not to the box, so the selection shows that the box
    // follows.
    EXPECT_EQ(view->getTool(), 16);
    EXPECT_EQ(box->getSelectedToolIndex(), 3);
}

// --- Tool reps ---------------------------------------------------------------------------------

TEST_F(EditorMouse, AFormantBarSitsAtTheShiftedPitchOnlyWhereTheFormantFollows)
{
    struct Case {
        const char* what;
        int32_t playbackMode;
        float formant;
        float shiftCents;
    };
    // A ratio of 2 is 1200 cents, 120 pixels above the note at 0.1 pixels a cent. Without adaption
    // the same ratio has no effect on playback, and the bar stays at the note.
    const Case cases[] = {
        { "ratio 2 with adaption: an octave up", SVPlayAlgorithmParams::PlaybackProcessed, 2.0f, 1200 },
        { "ratio 2 without adaption: at the note", SVPlayAlgorithmParams::PlaybackPlain, 2.0f, 0 },
        { "ratio 1: at the note", SVPlayAlgorithmParams::PlaybackProcessed, 1.0f, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(120);
        SVPlayAlgorithmParams* params = note(1)->getWaveSegment()->getPlayAlgorithm();
        params->setPlaybackMode(c.playbackMode);
        params->setAudioMaterial(SVPlayAlgorithmParams::MaterialMelodic);
        // The ratio is set on the note directly, not by a drag: with plain playback a drag is
        // refused, and the second case needs a ratio that is stored but not followed.
        note(1)->_setFormant(c.formant);
        view->setCurrentTool(14);
        view->computeRepBounds();
        RKDisplayRep* bar = view->getCurrentMelodyRep()->getChildRepForItem(note(1),
            RKRepresentationTypes::getSharedInstance()->getType(SVEditorNoteFormantRep::kRepresentationType));
        ASSERT_NE(bar, nullptr);
        const GNRect frame = bar->getFrame();
        EXPECT_EQ(frame.size.height, 8);
        // The bar is 8 pixels high, so its centre lies 4 below its top. The hit area adds 4 pixels
        // on either side, which gives the 16 checked below.
        EXPECT_NEAR(frame.origin.y + 4, view->getYForPitch(note(1)->getDisplayPitch() + c.shiftCents), 1.0f);
        // Hit 4 pixels beyond the bar above and below.
        EXPECT_EQ(bar->getHitRect().size.height, 16);
    }
}

TEST_F(EditorMouse, ATransitionToASilentNoteShrinksToItsMarker)
{
    struct Case {
        const char* what;
        int32_t nextType;
        float nextAmplitude;
        bool marker;
    };
    // The amplitude of the next note is 0.5 in both cases, a real change from 1, so a transition
    // is there to draw. Only the type of the next note differs and decides between ramp and
    // marker.
    const Case cases[] = {
        { "a change to a sounding note: the ramp's frame", SVMelodyNote::TypeTonal, 0.5f, false },
        { "a change to a silent note: the marker", SVMelodyNote::TypeSilence, 0.5f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(120);
        note(2)->_setNoteType(c.nextType);
        note(2)->_setAmplitude(c.nextAmplitude);
        view->setCurrentTool(16);
        view->computeRepBounds();
        // The transition belongs to the note before the change: it is looked up for note 1
        // although note 2 was altered.
        RKDisplayRep* transition = view->getCurrentMelodyRep()->getChildRepForItem(note(1),
            RKRepresentationTypes::getSharedInstance()->getType(SVEditorNoteAmpTransRep::kRepresentationType));
        ASSERT_NE(transition, nullptr);
        const GNRect frame = transition->getFrame();
        if (c.marker) {
            EXPECT_EQ(frame.size.height, 10);
            EXPECT_LE(frame.size.width, 10);
        } else {
            // 200 cents at least, and wider than the marker.
            EXPECT_GE(frame.size.height, 20);
            EXPECT_GT(frame.size.width, 10);
        }
    }
}

// Alt+Shift with the pitch tool asks for a copy on the neighbour track once
// past 2 pixels; where none can be made (the notes cannot be read back from
// the pasteboard here), the press ends: the source notes never move.
TEST_F(EditorMouse, AnAltShiftPitchDragThatCannotCopyLeavesTheSourceNotes)
{
    SVMelody* neighbour = arrangement->addNewTrack()->getMelody();
    // The neighbour's one note lies at 10 to 11 s, far behind the notes of the melody. A copy that
    // arrived after all would show as a second note there.
    placeOnTheScore(neighbour, segmentWithNotes(wave, 10.0, 1.0, { { 10.0, 11.0 } }));
    // The arrangement is set again so that the view takes in the new track; the current melody is
    // chosen after it, since the gesture below has to press on the source's notes.
    view->setArrangement(arrangement);
    view->setCurrentMelody(melody);
    view->computeRepBounds();
    view->setCurrentTool(6);
    view->setPitchSnapMode(3);
    const NoteValues before = values();
    const GNPoint at = pointIn(1, 0.3f);
    manager->openNewUndoFrame();
    view->mouseDown(at.x, at.y, kAlt | kShift, 1);
    // Exactly 2 pixels are not past the limit, so the request is made only by the next move, at 3
    // pixels.
    view->mouseDragged(at.x, at.y + 2, at.x, at.y, kAlt | kShift);
    EXPECT_FALSE(view->getPress().movedToNeighbourTrack);
    view->mouseDragged(at.x, at.y + 3, at.x, at.y + 2, kAlt | kShift);
    EXPECT_TRUE(view->getPress().movedToNeighbourTrack);
    // Thirty pixels would be 300 cents in an ordinary pitch drag. With the press ended, this move
    // and the release must not reach the source notes.
    view->mouseDragged(at.x, at.y + 30, at.x, at.y + 3, kAlt | kShift);
    view->mouseUp(at.x, at.y + 30, kAlt | kShift);
    manager->closeCurrentFrame();
    EXPECT_EQ(values(), before);
    EXPECT_EQ(neighbour->getNotes()->getCount(), 1);
}

TEST_F(EditorMouse, ASeparatorDraggedMovesTheBoundaryBetweenItsNotesAtTheRelease)
{
    struct Case {
        const char* what;
        float pixels;
        double boundary;  // where note 2 starts after the release
        bool named;
    };
    // The boundary starts at 2.0 s and 100 pixels are a second: 20 pixels give 2.2 s and -15 give
    // 1.85 s. At 120 pixels it would lie at 3.2 s, behind the end of note 2 at 3 s, leaving that
    // note a negative length, so the drag is refused.
    const Case cases[] = {
        { "20 px later", 20, 2.2, true },
        { "15 px earlier", -15, 1.85, true },
        { "0.05 px: nothing", 0.05f, 2.0, false },
        { "past the next note's end: refused", 120, 2.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(120);
        view->setCurrentTool(3);
        const GNRect r = bounds(2);
        const NoteValues before = values();
        gesture(GNPoint { r.origin.x, r.origin.y + r.size.height / 2 }, c.pixels, 0, 4, 0);
        // The boundary is the end of one note and the start of the next, and both have to move
        // together, or a gap or an overlap would be left between them.
        EXPECT_NEAR(note(2)->getStartTime(), c.boundary, 0.02);
        EXPECT_NEAR(note(1)->getEndTime(), c.boundary, 0.02);
        EXPECT_EQ(melody->getNotes()->getCount(), 4);
        if (c.named) {
            EXPECT_EQ(undoName(), "Undo Moving Note Separation");
            manager->undo();
        } else {
            EXPECT_FALSE(manager->canUndo());
        }
        // This holds on both paths: after the undo of a real move, and where nothing was recorded.
        // For the 0.05 pixel case it is the check that counts, as half a millisecond would be lost
        // in the tolerance above.
        EXPECT_EQ(values(), before);
    }
}

TEST_F(EditorMouse, QuantizeRepsAreASemitoneHighAtLeastAndTheLastEndsByItsHandle)
{
    for (float pixelsPerCent : { 0.1f, 0.2f }) {
        SCOPED_TRACE(pixelsPerCent);
        build(120);
        view->setPixelsPerCent(pixelsPerCent);
        view->setCurrentTool(10);
        view->zoom(1, 1, 0);
        view->computeRepBounds();
        GNNumber* type = RKRepresentationTypes::getSharedInstance()->getType(SVEditorNoteQuantRep::kRepresentationType);
        for (int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            RKDisplayRep* rep = view->getCurrentMelodyRep()->getChildRepForItem(note(i), type);
            ASSERT_NE(rep, nullptr);
            // A semitone is 100 cents, so the least height is 10 pixels at the first scale and 20
            // at the second.
            EXPECT_GE(rep->getFrame().size.height, std::trunc(100 * view->getPixelsPerCent()));
        }
        // The last note of the segment: its quantised time plus its handle's
        // length.
        RKDisplayRep* last = view->getCurrentMelodyRep()->getChildRepForItem(note(3), type);
        // Start and end are rounded to pixels separately and the width counts both end pixels,
        // hence the added 1. Rounding the length alone could come out a pixel different, depending
        // on where the start falls.
        const float s = view->getPixelsPerSecond();
        const float start = view->getRepOrigin().x + s * float(note(3)->getQuantizedTime());
        const float end = start + s * float(note(3)->getTimeHandleDuration());
        EXPECT_NEAR(last->getFrame().origin.x, std::round(start), 1.0f);
        EXPECT_NEAR(last->getFrame().size.width, std::round(end) - std::round(start) + 1, 1.0f);
    }
}

// "Monitor Note Pitch on Editing": a pitch drag with the transport stopped
// scrubs along, starting a scrubbing playback at its first step with the
// running song time at the pointer's and following it; the release stops
// that playback. Off, or with a playback running already, the drag leaves
// the transport as it was.
TEST_F(EditorMouse, APitchDragScrubsAlongThePointerWhileMonitoringPitch)
{
    GNOwned<SVSonavireApplication> application = SVSonavireApplication::allocAndInit();
    // The running song time is read from this object below, so it must be the application that the
    // rest of the program gets too.
    ASSERT_EQ(GNApplication::getApplication(), application.get());
    TransportFixture transport;
    transport.setUp(application.get());
    GNAudioTimeManager* timeManager = transport.manager;
    const struct {
        bool monitoring;
        bool playingBefore;
        // The second case shows that the preference is needed, the third that a playback already
        // running is neither taken over nor stopped.
        bool scrubs;
    } cases[] = { { true, false, true }, { false, false, false }, { true, true, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "monitoring " << c.monitoring << ", playing before " << c.playingBefore);
        GNPreferences::getSharedPreferences()->setObjectForKey(GNNumber::createWithBool(c.monitoring),
            GNString::createWithCString("SVShouldPlayNotesOnPitchChanges"));
        if (c.playingBefore)
            timeManager->startPlayback();
        // A song time of -1 cannot come from the pointer, which is at about 2.3 s, so an untouched
        // value is recognised. It is set after the playback has been started, right before the
        // gesture.
        application->setRunningSongTime(-1.0);
        view->setCurrentTool(6);
        const GNPoint from = pointIn(2, 0.3f);
        manager->openNewUndoFrame();
        view->mouseDown(from.x, from.y, 0, 1);
        GNPoint at = from;
        // Playback has to run from the first step on and the time to follow at once: from about
        // 2.3 s the four steps lead to 2.35, 2.40, 2.45 and 2.50 s.
        for (int32_t step = 1; step <= 4; ++step) {
            // Up and to the right: the pointer's time grows by 0.05 s a step.
            const GNPoint next { at.x + 5.0f, at.y - 2.0f };
            view->mouseDragged(next.x, next.y, at.x, at.y, 0);
            at = next;
            EXPECT_EQ(timeManager->isPlaying(), c.scrubs || c.playingBefore) << "step " << step;
            if (c.scrubs) {
                EXPECT_EQ(timeManager->getPlayMode(), GNAudioTimeManager::PlayModeScrubbing);
                EXPECT_NEAR(application->getRunningSongTime(), (at.x - view->getRepOrigin().x) / 100.0, 1e-6);
            } else {
                EXPECT_DOUBLE_EQ(application->getRunningSongTime(), -1.0);
            }
        }
        view->mouseUp(at.x, at.y, 0);
        manager->closeCurrentFrame();
        // The release ends only the playback that the drag began; the one that ran before goes on.
        EXPECT_EQ(timeManager->isPlaying(), c.playingBefore) << "after the release";
        if (timeManager->isPlaying())
            timeManager->stopPlaying();
        // The melody is not built anew in this loop. The undo takes note 2 back to its pitch, so
        // the next case presses on the same notes.
        manager->undo();
    }
    // The last case leaves the preference switched on. Setting it to null takes that value away
    // again, so that pitch drags in later tests do not start a playback.
    GNPreferences::getSharedPreferences()->setObjectForKey(nullptr,
        GNString::createWithCString("SVShouldPlayNotesOnPitchChanges"));
    // The transport was set up with the application, so it is taken down while the application
    // still exists.
    transport.tearDown();
}
