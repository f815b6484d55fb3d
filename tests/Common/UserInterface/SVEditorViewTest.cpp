// The note editor in a headless window over an arrangement: its vertical
// scale and zoom limits, the semitone bands of its background, the child
// reps it shows per tool, the melodies it shows, deleting and selecting
// notes, and where its blobs land at its scales.
#include "Common/UserInterface/SVEditorView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVEditorMelodyRep.h"
#include "Common/UserInterface/SVEditorNoteRep.h"
#include "Common/UserInterface/SVEditorVertiRulerView.h"

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformSurface.h"

#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

std::vector<int32_t> numbersOf(GNList* types)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; types && i < types->getCount(); ++i)
        numbers.push_back(static_cast<GNNumber*>(types->getObjectAtIndex(i))->getIntValue());
    return numbers;
}

// How many times a note's blob drew itself.
int gDrawnBlobs = 0;

class CountingBlob : public SVEditorNoteRep {
protected:
    void drawInRect(GNRect rect) override
    {
        ++gDrawnBlobs;
        SVEditorNoteRep::drawInRect(rect);
    }
};

class CountingMelodyRep : public SVEditorMelodyRep {
protected:
    GNOwned<RKDisplayRep> createChildRep(GNNumber* type) override
    {
        if (type && type->getIntValue() == SVEditorNoteRep::kRepresentationType)
            return GNAllocAndInit<CountingBlob>();
        return SVEditorMelodyRep::createChildRep(type);
    }
};

// The area of background the editor drew, in square pixels.
double gBackgroundArea = 0;

// A note editor whose blobs count their drawing and which adds up the
// background it draws.
class CountingEditor : public SVEditorView {
public:
    GNOwned<RKDisplayRep> createRootRepForMelody(SVMelody*) override { return GNAllocAndInit<CountingMelodyRep>(); }
    void drawBackground(GNRect rect, GNList* backgroundImages) override
    {
        gBackgroundArea += double(rect.size.width) * double(rect.size.height);
        SVEditorView::drawBackground(rect, backgroundImages);
    }
};

// A note editor of 600 x 400 in a clip view of a window, over an
// arrangement at 120 bpm with two tracks. The first melody has three notes
// of one segment of a wave analysed at 100 frames a second (0 - 0.5 s at
// 5500 cents, 0.5 - 1.25 s at 6030, 1.25 - 2 s at 6400), the second one
// note from 0.5 to 1.5 s at 7000 cents.
class EditorView : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        useTestPreferences();
        for (int32_t number = 1; number <= 27; ++number)
            RKRepresentationTypes::getSharedInstance()->registerType(number);
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        arrangement->createUndoManager();
        first = arrangement->addNewTrack()->getMelody();
        second = arrangement->addNewTrack()->getMelody();
        manager()->openNewUndoFrame();
        fillMelody(first, { { 0.0, 0.5 }, { 0.5, 1.25 }, { 1.25, 2.0 } }, { 5500, 6030, 6400 });
        fillMelody(second, { { 0.5, 1.5 } }, { 7000 });
        manager()->closeCurrentFrame();
        manager()->removeAllActions();

        window = makeTopLevelWindow(600, 400);
        clip = GNClipView::create();
        clip->setEnclosingFrame(rectOf(0, 0, 600, 400));
        window->getRootView()->addSubview(clip);
        view = GNAllocAndInit<SVEditorView>().autorelease();
        view->setFrame(0, 0, 600, 400);
        clip->setDocumentView(view);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }
    void TearDown() override
    {
        view->removeAllReps();
        view = nullptr;
        window->orderOut();
        window->release();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        SVWaveSegment::updateWaitingSegments();
        manager()->removeAllActions();
        first = nullptr;
        second = nullptr;
        arrangement->dismantle();
        arrangement.reset();
        WindowTest::TearDown();
    }

    GNUndoManager* manager() { return arrangement->getUndoManager(); }

    static void fillMelody(SVMelody* melody, const std::vector<std::pair<double, double>>& spans,
        const std::vector<float>& pitches)
    {
        // At least 4 seconds, and past the last note.
        const double duration = std::max(4.0, std::ceil(spans.back().second));
        const auto frames = static_cast<size_t>(duration * 100) + 2;
        SVSourceWave* wave = sourceWaveWithFrames(duration, 100.0);
        std::vector<float> energy(frames, 0.3f);
        wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(energy));
        wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(std::vector<float>(frames, 1.0f)));
        wave->setCurve(SVSourceWave::PitchCentsCurve, floatCurve(std::vector<float>(frames, 6000.0f)));
        // The segment covers its notes.
        const double start = spans.front().first;
        SVWaveSegment* segment = segmentWithNotes(wave, start, spans.back().second - start, spans);
        for (size_t i = 0; i < pitches.size(); ++i)
            noteAt(segment->getNotes(), static_cast<int32_t>(i))->_setOrigPitchCenter(pitches[i]);
        addNotesToMelody(melody, segment->getNotes());
        // The segment reaches the arrangement's undo manager through its melody.
        segment->_setMelody(melody);
        melody->_setAllWaveSegments(GNList::createWithObjects(segment));
        segment->updatePlayData();
    }

    SVMelodyNote* note(SVMelody* melody, int32_t index) { return noteAt(melody->getNotes(), index); }
    RKDisplayRep* blobOf(SVMelody* melody, int32_t index)
    {
        RKDisplayRep* root = view->getRootRepForItem(melody);
        return root ? root->getChildRepForItem(note(melody, index), RKRepresentationTypes::getSharedInstance()->getType(8))
                    : nullptr;
    }
    // Resets both scales the way a vertical zoom ends.
    void setScales(float pixelsPerSecond, float pixelsPerCent)
    {
        view->setPixelsPerSecond(pixelsPerSecond);
        view->setPixelsPerCent(pixelsPerCent);
        view->updateVerticalScale();
    }

    // An arrangement of its own whose one melody holds `count` notes of
    // 80 ms, 0.1 s apart, over five pitches.
    GNRef<SVArrangement> arrangementWithNotes(int count)
    {
        GNRef<SVArrangement> made = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        made->createUndoManager();
        SVMelody* melody = made->addNewTrack()->getMelody();
        std::vector<std::pair<double, double>> spans;
        std::vector<float> pitches;
        for (int i = 0; i < count; ++i) {
            spans.emplace_back(0.1 * i, 0.1 * i + 0.08);
            pitches.push_back(6000.0f + 100.0f * static_cast<float>(i % 5));
        }
        made->getUndoManager()->openNewUndoFrame();
        fillMelody(melody, spans, pitches);
        made->getUndoManager()->closeCurrentFrame();
        made->getUndoManager()->removeAllActions();
        return made;
    }
    // An editor that counts its blobs' drawing in place of the fixture's,
    // on the arrangement at 100 pixels a second, 2 s in view, drawn.
    GNRef<CountingEditor> countingEditorOn(SVArrangement* shown)
    {
        GNRef<CountingEditor> editor = GNAllocAndInit<CountingEditor>().autorelease();
        editor->setFrame(0, 0, 600, 400);
        clip->setDocumentView(editor);
        editor->setArrangement(shown);
        editor->setPixelsPerSecond(100);
        editor->zoom(1, 1, 0);
        editor->scrollToTimeWithMode(1, 2.0);
        window->update();
        return editor;
    }
    // The body run on a counting editor, drawn, over a melody of 50 notes
    // and then over one of 5,000; each editor and arrangement goes after.
    template <typename Body>
    void onShortAndLongMelody(Body body)
    {
        for (int count : { 50, 5000 }) {
            SCOPED_TRACE(count);
            GNRef<SVArrangement> long_ = arrangementWithNotes(count);
            GNRef<CountingEditor> editor = countingEditorOn(long_);
            ASSERT_TRUE(editor->hasDrawn());
            body(long_.get(), long_->getTrackAtIndex(0)->getMelody(), editor.get());
            dropCountingEditor(editor, long_);
        }
    }
    // The fixture's editor back in place; the arrangement goes.
    void dropCountingEditor(CountingEditor* editor, SVArrangement* shown)
    {
        editor->removeAllReps();
        clip->setDocumentView(view);
        shown->getUndoManager()->removeAllActions();
        SVWaveSegment::updateWaitingSegments();
        shown->dismantle();
    }

    GNRef<SVArrangement> arrangement;
    SVMelody* first = nullptr;
    SVMelody* second = nullptr;
    GNWindow* window = nullptr;
    GNClipView* clip = nullptr;
    SVEditorView* view = nullptr;
};

} // namespace

TEST_F(EditorView, AnOctaveIsAWholeNumberOfPixelsAndAtLeast36)
{
    struct Case {
        const char* what;
        float pixelsPerCent;
        int32_t octave;
        float gridOffset;  // half a semitone, in whole pixels
    } const cases[] = {
        { "the default", 0.1f, 120, 5 },
        { "120.48 pixels round down", 0.1004f, 120, 5 },
        { "120.6 pixels round up", 0.1005f, 121, 5 },
        { "24 pixels are raised to 36", 0.02f, 36, 2 },
        { "nothing at all is raised to 36", 0.0f, 36, 2 },
        { "the largest scale", 1.5f, 1800, 75 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setScales(100, c.pixelsPerCent);
        EXPECT_EQ(view->getPixelsPerOctave(), c.octave);
        EXPECT_FLOAT_EQ(view->getPixelsPerCent() * 1200, static_cast<float>(c.octave));
        EXPECT_FLOAT_EQ(view->getOctaveHeight(), static_cast<float>(c.octave));
        EXPECT_FLOAT_EQ(view->getContentOffset().y, c.gridOffset);
    }
}

TEST_F(EditorView, ZoomStopsAtItsLimitsAndKeepsWholeOctaves)
{
    view->setArrangement(arrangement);
    struct Case {
        const char* what;
        float xFactor;
        float yFactor;
        float pixelsPerSecond;
        int32_t octave;
    } const cases[] = {
        { "both doubled", 2, 2, 200, 240 },
        { "in past 750 pixels a second", 100, 1, 750, 120 },
        { "out below 10 pixels a second", 0.001f, 1, 10, 120 },
        { "up past 1.5 pixels a cent", 1, 100, 100, 1800 },
        { "down below 0.07 pixels a cent", 1, 0.01f, 100, 84 },
        { "a factor that leaves a fraction of a pixel", 1, 1.004f, 100, 120 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setScales(100, 0.1f);
        view->zoom(c.xFactor, c.yFactor, 0);
        EXPECT_FLOAT_EQ(view->getPixelsPerSecond(), c.pixelsPerSecond);
        EXPECT_EQ(view->getPixelsPerOctave(), c.octave);
        EXPECT_FLOAT_EQ(view->getPixelsPerCent() * 1200, static_cast<float>(c.octave));
        // Zooming back restores the scales before the zoom.
        view->zoomBack();
        EXPECT_FLOAT_EQ(view->getPixelsPerSecond(), 100);
        EXPECT_EQ(view->getPixelsPerOctave(), 120);
    }
}

TEST_F(EditorView, BandsFollowTheToneScalesCents)
{
    view->setArrangement(arrangement);
    struct Case {
        const char* what;
        int32_t steps;
        float tuningOffset;
        std::vector<float> offsets;  // the octave's height, then each band's bottom
    } const cases[] = {
        { "12 equal steps: ten pixels a band", 12, 0, { 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0 } },
        { "a tuning offset moves every band alike", 12, 20, { 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0 } },
        // 1200 / 7 cents a step: the seven bands fill the octave, the rest
        // lie above it.
        { "7 equal steps", 7, 0, { 120, 103, 86, 69, 51, 34, 17, 0, -17, -34, -51, -69, -86 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RKToneScale* scale = RKToneScale::create()->initWithStepCount(c.steps);
        scale->_setTuningOffset(c.tuningOffset);
        arrangement->setToneScale(scale);
        view->toneScaleDidChange();
        setScales(100, 0.1f);
        view->setLayoutValid();
        ASSERT_EQ(view->getEditorToneScale()->getNotesPerOctave(), c.steps);
        const auto& offsets = view->getPitchLineOffsets();
        EXPECT_EQ(std::vector<float>(offsets.begin(), offsets.end()), c.offsets);
        // Half a step below pitch class 0, less the tuning offset, lies the
        // octave's bottom.
        EXPECT_FLOAT_EQ(view->getContentOffset().y, std::trunc((50 - c.tuningOffset) * 0.1f + 0.5f));
        // The four tiles: white and black bands, each highlighted and plain.
        EXPECT_EQ(view->getBackgroundImages()->getCount(), 4);
    }
    // The black keys are shaded.
    std::vector<int32_t> shaded;
    for (int32_t pitchClass = 0; pitchClass < 12; ++pitchClass)
        if (view->isShadedPitchClass(pitchClass))
            shaded.push_back(pitchClass);
    EXPECT_EQ(shaded, (std::vector<int32_t> { 1, 3, 6, 8, 10 }));
}

TEST_F(EditorView, EachToolShowsItsRepresentationTypes)
{
    view->setArrangement(arrangement);
    view->setCurrentMelody(first);
    struct Case {
        const char* what;
        int32_t tool;
        std::vector<int32_t> shown;  // in drawing order
        std::vector<int32_t> hit;
        bool overlay;
    } const cases[] = {
        { "select: blobs and separators", 0, { 8, 13, 21, 22 }, { 8, 13, 21, 22 }, true },
        { "edit pitch: transitions under the blobs", 6, { 14, 8 }, { 14, 8 }, true },
        { "move notes: the quantize grid under them", 10, { 9, 8 }, { 8 }, true },
        { "time handles: handles on top", 13, { 8, 20, 19 }, { 8, 19, 20 }, true },
        { "formant: formants on top, transitions under", 14, { 15, 8, 12 }, { 15, 8, 12 }, true },
        { "amplitude: transitions under the blobs", 16, { 16, 8 }, { 16, 8 }, true },
        { "rhythm note separation hits rhythm notes", 5, { 8, 17 }, { 11 }, true },
        { "pitch assignment hits the assignments", 18, { 8 }, { 18 }, true },
        { "an unknown tool shows blobs only", 99, { 8 }, { 8 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->getCurrentMelodyRep()->selectChildRep(blobOf(first, 1));
        view->setCurrentTool(c.tool);
        EXPECT_EQ(numbersOf(view->getCurrentMelodyRep()->getRepresentationTypes()), c.shown);
        // The selected note stays selected where the tool hits blobs.
        const bool hitsBlobs = std::find(c.hit.begin(), c.hit.end(), 8) != c.hit.end();
        EXPECT_EQ(view->getSelectedNotes()->getCount(), hitsBlobs ? 1 : 0);
        EXPECT_EQ(numbersOf(view->getHitRepTypes()), c.hit);
        // The other melody shows its blobs only.
        EXPECT_EQ(numbersOf(view->getRootRepForItem(second)->getRepresentationTypes()), std::vector<int32_t> { 8 });
        // Two melodies shown: overlays either way.
        EXPECT_EQ(view->hasOverlayReps(), c.overlay);
    }
    // One melody alone: blobs and separators are no overlays, transitions are.
    view->removeMelodies(GNList::createWithObjects(second));
    view->setCurrentTool(0);
    EXPECT_FALSE(view->hasOverlayReps());
    view->setCurrentTool(6);
    EXPECT_TRUE(view->hasOverlayReps());
}

TEST_F(EditorView, EachToolHasItsInspectorType)
{
    struct Case {
        int32_t tool;
        int32_t type;
        const char* inspector;
    } const cases[] = {
        { 0, 1, "SVInspectorEditSelect" },
        { 3, 10, "SVInspectorEditSeparation" },
        { 4, 10, "SVInspectorEditSeparation" },
        { 6, 2, "SVInspectorEditPitch" },
        { 7, 16, "SVInspectorDefRedetect" },
        { 8, 3, "SVInspectorEditPitchAlign" },
        { 9, 3, "SVInspectorEditPitchAlign" },
        { 10, 7, "SVInspectorEditTime" },
        { 11, 7, "SVInspectorEditTime" },
        { 12, 9, "SVInspectorEditQuant" },
        { 13, 8, "SVInspectorEditTimeHandle" },
        { 14, 5, "SVInspectorEditFormant" },
        { 32, 5, "SVInspectorEditFormant" },
        { 16, 6, "SVInspectorEditAmp" },
        { 17, 6, "SVInspectorEditAmp" },
        { 33, 6, "SVInspectorEditAmp" },
        { 31, 4, "SVInspectorEditPitchTrans" },
        { 43, 15, "SVInspectorDefSelect" },
        { 35, 25, "SVInspectorEditSelect" },  // a type without an inspector of its own
        { 99, 1, "SVInspectorEditSelect" },   // an unknown tool
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(SVEditorView::getInspectorTypeForTool(c.tool), c.type);
        EXPECT_STREQ(SVEditorView::getInspectorClassName(c.type), c.inspector);
    }
}

TEST_F(EditorView, ShownMelodiesKeepTheirRepsInStep)
{
    view->setArrangement(arrangement);
    ASSERT_EQ(view->getRootReps()->getCount(), 2);
    EXPECT_EQ(view->getDisplayedMelodies()->getObjectAtIndex(0), first);
    EXPECT_EQ(view->getDisplayedMelodies()->getObjectAtIndex(1), second);
    // The last one added is current.
    EXPECT_EQ(view->getCurrentMelody(), second);
    EXPECT_TRUE(view->isDisplayingItem(first));

    // The same arrangement again keeps the reps and the selection.
    RKDisplayRep* firstRep = view->getRootRepForItem(first);
    view->getCurrentMelodyRep()->selectAllChildReps();
    view->setArrangement(arrangement);
    EXPECT_EQ(view->getRootRepForItem(first), firstRep);
    EXPECT_EQ(view->getSelectedNotes()->getCount(), 1);

    // Removing the current one makes the first remaining one current.
    view->removeMelodies(GNList::createWithObjects(second));
    EXPECT_EQ(view->getRootReps()->getCount(), 1);
    EXPECT_EQ(view->getCurrentMelody(), first);
    EXPECT_FALSE(view->isDisplayingItem(second));
    EXPECT_EQ(second->getCurrentDisplayRep(), nullptr);

    view->addMelodies(GNList::createWithObjects(second));
    EXPECT_EQ(view->getRootReps()->getCount(), 2);
    EXPECT_EQ(view->getCurrentMelody(), second);

    view->removeAllReps();
    EXPECT_EQ(view->getRootReps()->getCount(), 0);
    EXPECT_EQ(view->getCurrentMelody(), nullptr);
    EXPECT_EQ(first->getCurrentDisplayRep(), nullptr);

    // An arrangement whose melodies have no notes shows its first melody.
    GNRef<SVArrangement> empty = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
    SVMelody* lone = empty->addNewTrack()->getMelody();
    empty->addNewTrack();
    view->setArrangement(empty);
    ASSERT_EQ(view->getRootReps()->getCount(), 1);
    EXPECT_EQ(view->getCurrentMelody(), lone);
    view->setArrangement(nullptr);
    EXPECT_EQ(view->getRootReps()->getCount(), 0);
    empty->dismantle();
}

TEST_F(EditorView, DeletesTheSelectedNotesOfTheCurrentMelodyUndoably)
{
    // Without a current melody nothing happens.
    view->deleteSelectedNotes();
    EXPECT_FALSE(manager()->canUndo());

    view->setArrangement(arrangement);
    view->setCurrentMelody(first);
    SVMelodyNote* kept = note(first, 1);
    SVMelodyNote* gone = note(first, 0);
    RKDisplayRep* root = view->getCurrentMelodyRep();
    root->selectChildRep(blobOf(first, 0));
    root->selectChildRep(blobOf(first, 2));
    ASSERT_EQ(view->getSelectedNotes()->getCount(), 2);
    std::vector<double> startTimes;
    for (int32_t i = 0; i < 3; ++i)
        startTimes.push_back(note(first, i)->getStartTime());

    manager()->openNewUndoFrame();
    view->deleteSelectedNotes();
    manager()->closeCurrentFrame();
    ASSERT_EQ(first->getNotes()->getCount(), 1);
    EXPECT_EQ(note(first, 0), kept);
    // The other melody is untouched and the blobs follow the melody.
    EXPECT_EQ(second->getNotes()->getCount(), 1);
    int32_t blobs = 0;
    for (int32_t i = 0; i < root->getChildReps()->getCount(); ++i)
        blobs += static_cast<RKDisplayRep*>(root->getChildReps()->getObjectAtIndex(i))->getRepresentationType()
                ->getIntValue() == SVEditorNoteRep::kRepresentationType;
    EXPECT_EQ(blobs, 1);

    ASSERT_TRUE(manager()->canUndo());
    manager()->undo();
    ASSERT_EQ(first->getNotes()->getCount(), 3);
    EXPECT_EQ(note(first, 0), gone);
    EXPECT_EQ(note(first, 1), kept);
    EXPECT_NE(blobOf(first, 0), nullptr);
    // Each note is back at its own time, in order.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(note(first, i)->getStartTime(), startTimes[i]) << "note " << i;
    EXPECT_EQ(first->checkNoteSequence(), 0);

    // Nothing selected: nothing deleted.
    root->deselectAllChildReps();
    view->deleteSelectedNotes();
    EXPECT_EQ(first->getNotes()->getCount(), 3);
}

TEST_F(EditorView, SelectAllSelectsEveryNoteOfTheCurrentMelodyOnly)
{
    // No melody shown: nothing to select.
    view->selectAllNotes();
    EXPECT_EQ(view->getSelectedNotes()->getCount(), 0);

    view->setArrangement(arrangement);
    view->setCurrentMelody(first);
    view->selectAllNotes();
    GNList* selected = view->getSelectedNotes();
    ASSERT_EQ(selected->getCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(selected->getObjectAtIndex(i), note(first, i));
    EXPECT_EQ(view->getRootRepForItem(second)->getSelectedChildReps() ?
            view->getRootRepForItem(second)->getSelectedChildReps()->getCount() : 0,
        0);
}

TEST_F(EditorView, BlobsLandWhereTheViewsScalesPlaceTheirNotes)
{
    view->setArrangement(arrangement);
    struct Case {
        const char* what;
        float xFactor;
        float yFactor;
    } const cases[] = {
        { "as fitted", 1, 1 },
        { "zoomed in on both axes", 2, 2 },
        { "zoomed out", 0.5f, 0.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->zoom(c.xFactor, c.yFactor, 0);
        const SVMelodyViewScales scales = view->getMelodyViewScales();
        EXPECT_FLOAT_EQ(scales.pixelsPerSecond, view->getPixelsPerSecond());
        EXPECT_FLOAT_EQ(scales.pixelsPerCent, view->getPixelsPerCent());
        for (SVMelody* melody : { first, second })
            for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i) {
                SCOPED_TRACE(std::string(melody == first ? "first " : "second ") + std::to_string(i));
                RKDisplayRep* blob = blobOf(melody, i);
                ASSERT_NE(blob, nullptr);
                blob->getDisplayBounds();
                const GNRect frame = blob->getFrame();
                SVMelodyNote* shown = note(melody, i);
                // The note's start at x (its segment fades in over 2 ms,
                // less than a pixel and a half here), its pitch in the
                // blob's vertical middle.
                EXPECT_NEAR(frame.origin.x, view->getXForTime(shown->getStartInSourceWave()), 1.5f);
                EXPECT_NEAR(frame.origin.y + frame.size.height / 2, view->getYForPitch(shown->getDisplayPitch()), 1.0f);
                // The pitch axis reads the same pitch back at that y.
                EXPECT_NEAR(view->getPitchForY(view->getYForPitch(shown->getDisplayPitch())),
                    shown->getDisplayPitch(), 0.01f);
            }
    }
    // Higher notes lie higher.
    EXPECT_LT(blobOf(first, 2)->getFrame().origin.y, blobOf(first, 0)->getFrame().origin.y);
}

TEST_F(EditorView, TheBackgroundShadesTheBlackKeysBands)
{
    view->setArrangement(arrangement);
    window->display();
    std::shared_ptr<PlatformSurface> pixels = pixelsOfWindow(window->getWindowHandle());
    pixels->writePNG("SVEditorViewBackground.actual.png");
    const GNRect visible = view->getVisibleRect();
    // Between two beats after the last note, where only the background is.
    const int32_t x = static_cast<int32_t>(view->getXForTime(2.25) - visible.origin.x);
    auto pixelOfPitch = [&](float cents) {
        const int32_t y = static_cast<int32_t>(view->getYForPitch(cents) - visible.origin.y);
        EXPECT_TRUE(x >= 0 && x < 600 && y >= 0 && y < 400) << x << ", " << y;
        return pixels->getPixel(std::clamp(x, 0, 599), std::clamp(y, 0, 399));
    };
    struct Case {
        const char* what;
        float cents;
        float other;
        bool same;
    } const cases[] = {
        { "C and C#: white and black", 6000, 6100, false },
        { "E and F: both white", 6400, 6500, true },
        { "F# and G#: both black", 6600, 6800, true },
        { "A# and B: black and white", 7000, 7100, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pixelOfPitch(c.cents) == pixelOfPitch(c.other), c.same);
    }
}

TEST_F(EditorView, AmplitudeOutlinesFollowTheShownLoudness)
{
    view->setArrangement(arrangement);
    // Each row starts from the scale the row before left.
    struct Case {
        const char* what;
        std::vector<float> firstEnergies;  // the first melody's notes
        float secondEnergy;                // the second melody's note
        float scale;
    } const cases[] = {
        // The melodies' means 0.2 and 0.3: 100 / 0.25.
        { "quiet melodies", { 0.2f, 0.2f, 0.2f }, 0.3f, 400 },
        // Means 0.7333 and 0.1: 100 / 0.41667 = 240, but a peak of 2 would
        // reach 480 pixels: capped at 240 / 2.
        { "a loud peak caps the scale", { 0.1f, 0.1f, 2.0f }, 0.1f, 120 },
        // 240 / 2.1 = 114.3 lies within 10 % of 120, which stays.
        { "a small change keeps the scale", { 0.1f, 0.1f, 2.1f }, 0.1f, 120 },
        // Means below 0.0001: 200.
        { "silence", { 0.00001f, 0.00001f, 0.00001f }, 0.00009f, 200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t i = 0; i < 3; ++i)
            note(first, i)->_setMaximumEnergy(c.firstEnergies[static_cast<size_t>(i)]);
        note(second, 0)->_setMaximumEnergy(c.secondEnergy);
        view->updateAmplitudeScale();
        EXPECT_NEAR(view->getAmplitudeScale(), c.scale, 0.01f);
        EXPECT_FLOAT_EQ(view->getMelodyViewScales().amplitudeScale, view->getAmplitudeScale());
    }
}

TEST_F(EditorView, AKeyChosenOnThePitchRulerMovesTheSelectedNotesOnly)
{
    view->setArrangement(arrangement);
    view->setCurrentMelody(first);
    // The ruler's click asks the pitch axis for a pitch class.
    SVPitchAxis* axis = view;
    EXPECT_NEAR(axis->getPitchForY(view->getYForPitch(6100)), 6100, 0.01f);
    EXPECT_FLOAT_EQ(axis->getPitchOriginY(), view->getRepOrigin().y + view->getContentOffset().y);

    // Without pitch snapping the key changes and no note moves.
    view->setPitchSnapMode(0);
    view->getCurrentMelodyRep()->selectChildRep(blobOf(first, 1));
    axis->changeToneScaleKey(2, false);
    EXPECT_EQ(view->getEditorToneScale()->getKeyBaseNote(), 2);
    EXPECT_FLOAT_EQ(note(first, 1)->getDisplayPitch(), 6030);
    EXPECT_FALSE(manager()->canUndo());

    // Snapping to the scale: C + 30 cents, a step of C major, is not one of
    // D major; it moves, the unselected notes stay, and one undo step named
    // for the pitch change brings it back.
    view->getEditorToneScale()->transposeKeyToBaseNote(0);
    view->setPitchSnapMode(4);
    manager()->openNewUndoFrame();
    axis->changeToneScaleKey(2, false);
    manager()->closeCurrentFrame();
    EXPECT_NE(note(first, 1)->getDisplayPitch(), 6030);
    EXPECT_FLOAT_EQ(note(first, 0)->getDisplayPitch(), 5500);
    EXPECT_FLOAT_EQ(note(first, 2)->getDisplayPitch(), 6400);
    ASSERT_TRUE(manager()->canUndo());
    EXPECT_STREQ(manager()->getUndoMenuItemTitle()->getCString(), "Undo Changing Note Pitch");
    manager()->undo();
    EXPECT_FLOAT_EQ(note(first, 1)->getDisplayPitch(), 6030);
}

TEST_F(EditorView, ZoomKeepsItsAnchorInPlace)
{
    view->setArrangement(arrangement);
    struct Case {
        const char* what;
        double position;  // the play cursor's time
        int32_t flags;
        double anchorTime;  // < 0: the visible rect's edge or centre, as the flags say
    } const cases[] = {
        { "the play cursor in view stays where it is", 0.5, 0, 0.5 },
        { "a centre zoom keeps the centre's time", 50, 4, -1 },
        { "a plain zoom keeps the left edge's time", 50, 0, -1 },
        { "the right edge's time", 50, 0x20, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrangement->_setArrCurrentPos(c.position);
        for (float factor : { 2.0f, 0.5f }) {
            SCOPED_TRACE(factor);
            const GNRect before = view->getVisibleRect();
            float screenX = 0;
            if (c.flags & 0x20)
                screenX = before.size.width;
            else if (c.flags & 4)
                screenX = before.size.width / 2;
            const double time = c.anchorTime >= 0 ? c.anchorTime
                                                  : (before.origin.x + screenX - view->getRepOrigin().x) / view->getPixelsPerSecond();
            if (c.anchorTime >= 0)
                screenX = view->getXForTime(time) - before.origin.x;
            const float middlePitch = view->getPitchForY(before.origin.y + before.size.height / 2);
            view->zoom(factor, factor, c.flags);
            const GNRect after = view->getVisibleRect();
            EXPECT_NEAR(view->getXForTime(time) - after.origin.x, screenX, 1.0f);
            // The pitch in the middle stays there (the scale's first step
            // lies at 0 cents).
            EXPECT_NEAR(view->getYForPitch(middlePitch) - after.origin.y, after.size.height / 2, 1.0f);
        }
    }
}

TEST_F(EditorView, TracksChosenAndPlayedFollowTheShownMelodies)
{
    SVMelody* third = arrangement->addNewTrack()->getMelody();  // no notes
    view->setArrangement(arrangement);
    ASSERT_EQ(view->getRootReps()->getCount(), 2);
    for (int32_t i = 0; i < 3; ++i)
        arrangement->getTrackAtIndex(i)->getMixerTrack();

    // Next and previous wrap at the ends of the shown melodies.
    view->setCurrentMelody(second);
    view->selectNextMelody();
    EXPECT_EQ(view->getCurrentMelody(), first);
    view->selectPreviousMelody();
    EXPECT_EQ(view->getCurrentMelody(), second);

    // A track index outside the tracks changes nothing; the empty third
    // melody is shown when chosen and goes when another is chosen.
    view->showTrackMelody(3);
    view->showTrackMelody(-1);
    EXPECT_EQ(view->getCurrentMelody(), second);
    view->showTrackMelody(2);
    EXPECT_EQ(view->getCurrentMelody(), third);
    EXPECT_EQ(view->getRootReps()->getCount(), 3);
    view->showTrackMelody(0);
    EXPECT_EQ(view->getCurrentMelody(), first);
    EXPECT_FALSE(view->isDisplayingItem(third));

    struct Case {
        const char* what;
        int32_t mode;
        std::vector<bool> muted;  // per track
    } const cases[] = {
        { "the current melody's track", 0, { false, true, true } },
        { "the shown melodies' tracks", 1, { false, false, true } },
        { "every track", 2, { false, false, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setPlayedTracksMode(c.mode);
        std::vector<bool> muted;
        for (int32_t i = 0; i < 3; ++i)
            muted.push_back(arrangement->getTrackAtIndex(i)->getMixerTrack()->isApplicationMuted());
        EXPECT_EQ(muted, c.muted);
    }
    // With the current melody's track playing, choosing another follows.
    view->setPlayedTracksMode(0);
    view->setCurrentMelody(second);
    EXPECT_TRUE(arrangement->getTrackAtIndex(0)->getMixerTrack()->isApplicationMuted());
    EXPECT_FALSE(arrangement->getTrackAtIndex(1)->getMixerTrack()->isApplicationMuted());
}

TEST_F(EditorView, EachBandReadsBackAsItsPitchClassOnThePitchRuler)
{
    view->setArrangement(arrangement);
    struct Case {
        const char* what;
        float pixelsPerCent;
        float tuningOffset;
    } const cases[] = {
        { "ten pixels a semitone", 0.1f, 0 },
        { "a finer scale", 0.37f, 0 },
        { "tuned 30 cents up", 0.1f, 30 },
        { "tuned 40 cents down", 0.25f, -40 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrangement->getToneScale()->_setTuningOffset(c.tuningOffset);
        setScales(100, c.pixelsPerCent);
        view->setLayoutValid();
        const auto& offsets = view->getPitchLineOffsets();
        // Three octaves up from the one whose lowest band starts at the
        // ruler's pitch origin.
        for (int32_t octave = 0; octave < 3; ++octave) {
            const float top = view->getPitchOriginY() - static_cast<float>(octave + 1) * view->getOctaveHeight();
            for (int32_t pitchClass = 0; pitchClass < 12; ++pitchClass) {
                SCOPED_TRACE(pitchClass);
                const float middle = top + (offsets[pitchClass] + offsets[pitchClass + 1]) / 2;
                const float pitch = view->getPitchForY(middle);
                EXPECT_EQ(SVEditorVertiRulerView::getPitchClassForPitch(pitch), pitchClass);
                // The band's middle lies on the class's pitch (the axis
                // reads pitches from the tuned first step) within a pixel.
                EXPECT_NEAR(std::remainder(pitch, 100.0f), 0, 1 / c.pixelsPerCent);
            }
        }
    }
}

TEST_F(EditorView, TheFrameReachesPastTheNotesAndFillsTheVisibleArea)
{
    view->setArrangement(arrangement);
    struct Case {
        const char* what;
        float pixelsPerSecond;  // 0: as the first fit left it
    } const cases[] = {
        { "as fitted", 0 },
        { "zoomed out fully: still as wide as the clip view", 10 },
        { "zoomed in fully", 750 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pixelsPerSecond > 0)
            view->zoom(c.pixelsPerSecond / view->getPixelsPerSecond(), 1, 0);
        view->updateFrameToContent();
        const GNRect frame = view->getFrame();
        const GNRect visible = view->getVisibleRect();
        EXPECT_GE(frame.size.width, visible.size.width);
        EXPECT_GE(frame.size.height, visible.size.height);
        // The cursor's 60 seconds, or 10 past the latest note.
        const double end = std::max<double>(view->getPlayCursorTimeLimit(), arrangement->getLatestNoteEndTime() + 10);
        EXPECT_GE(frame.size.width + 1, end * view->getPixelsPerSecond() + view->getRepOrigin().x);
        // Every blob lies inside the frame, 500 pixels clear above and below.
        view->computeRepBounds();
        const GNRect reps = view->getRepBounds();
        EXPECT_GE(reps.origin.y, 500 - 1);
        EXPECT_LE(reps.origin.y + reps.size.height, frame.size.height - 500 + 1);
        EXPECT_GE(reps.origin.x, 0);
    }
}

// A rect zoom fits the rect into the visible width (and height while it
// zooms vertically), within the same limits as any zoom: a long item may not
// take the view below 10 pixels a second, nor a short one above 750.
TEST_F(EditorView, ZoomToARectKeepsTheLimitsBothWays)
{
    view->setArrangement(arrangement);
    struct Case {
        const char* what;
        double seconds;  // the rect's width in time
        float cents;     // its height in pitch; 0: no vertical zoom
        float pixelsPerSecond;
        float pixelsPerCent;  // before the octave's rounding; 0: unchanged
    } const cases[] = {
        { "two seconds fill the width", 2.0, 0, 300, 0 },
        { "an item of 100 s stops at 10 px/s", 100.0, 0, 10, 0 },
        { "a tenth of a millisecond stops at 750 px/s", 0.0001, 0, 750, 0 },
        { "a vertical zoom to two octaves", 2.0, 2400, 300, 400.0f / 2400 },
        { "an octave of ten thousand cents stops at 0.07 px/cent", 2.0, 10000, 300, 0.07f },
        { "a cent stops at 1.5 px/cent", 2.0, 1, 300, 1.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setScales(100, 0.1f);
        const float pixelsPerCent = view->getPixelsPerCent();
        const GNRect visible = view->getVisibleRect();
        const float x = view->getXForTime(0.5);
        const float y = view->getYForPitch(6000);
        view->setZoomsVertically(c.cents > 0);
        // Without a vertical zoom the pitch in the middle stays there.
        const float middlePitch = c.cents > 0 ? 6000 : view->getPitchForY(visible.origin.y + visible.size.height / 2);
        const float height = c.cents > 0 ? c.cents * pixelsPerCent : visible.size.height;
        view->zoomToRect(rectOf(x, y - height / 2, static_cast<float>(c.seconds * 100), height), true);
        EXPECT_NEAR(view->getPixelsPerSecond(), c.pixelsPerSecond, c.pixelsPerSecond * 1e-4f);
        // An octave is a whole number of pixels: the scale moves by less
        // than one pixel an octave.
        const float expectedCents = c.pixelsPerCent > 0 ? c.pixelsPerCent : pixelsPerCent;
        EXPECT_NEAR(view->getPixelsPerCent(), expectedCents, 1.0f / 1200);
        EXPECT_GE(view->getPixelsPerCent(), SVEditorView::kLeastPixelsPerCent - 1.0f / 1200);
        // The rect's centre (or the middle pitch) lands in the middle of the
        // visible rect.
        const GNRect after = view->getVisibleRect();
        const double centreTime = 0.5 + c.seconds / 2;
        if (c.pixelsPerSecond > 10)
            EXPECT_NEAR(view->getXForTime(centreTime) - after.origin.x, after.size.width / 2, 1.0f);
        EXPECT_NEAR(view->getYForPitch(middlePitch) - after.origin.y, after.size.height / 2, 1.0f);
    }
    view->setZoomsVertically(false);
}

// The pitch curves show with the separation, pitch, time-handle, formant and
// pitch-transition tools and while the definition is corrected; switching
// between a tool with curves and one without lays the notes out again, so
// the current melody's blobs take their curves' bounds.
TEST_F(EditorView, PitchCurvesShowWithTheToolsThatEditPitchOrSeparations)
{
    view->setArrangement(arrangement);
    view->setCurrentMelody(first);
    struct Case {
        int32_t tool;
        bool details;
        bool pitchCenter;
    } const cases[] = {
        { 0, false, false }, { 3, true, false }, { 4, true, false }, { 5, true, false }, { 6, true, false },
        { 7, true, false }, { 8, true, false }, { 9, true, false }, { 10, false, false }, { 12, false, false },
        { 13, true, false }, { 14, true, false }, { 16, false, false }, { 19, false, true }, { 31, true, false },
        { 43, true, true }, { 0, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        view->setCurrentTool(c.tool);
        EXPECT_EQ(view->showsNoteDetails(), c.details);
        EXPECT_EQ(view->isCorrectingPitchCenter(), c.pitchCenter);
        EXPECT_EQ(view->isInDefinitionMode(), c.tool == 43);
        view->computeRepBounds();
        RKDisplayRep* blob = blobOf(first, 2);
        ASSERT_NE(blob, nullptr);
        // While curves show, the blob's display rect holds its curve and 3
        // pixels more above and below; otherwise it is the blob.
        const GNRect frame = blob->getFrame();
        const GNRect shown = blob->getDisplayRect();
        EXPECT_EQ(shown.origin.y + shown.size.height >= frame.origin.y + frame.size.height + 3, c.details)
            << "display rect bottom " << shown.origin.y + shown.size.height << ", blob bottom "
            << frame.origin.y + frame.size.height;
    }
}

// The first fit puts the notes 50 pixels right of the left edge and in the
// vertical middle; the octave fits the notes and 800 cents into the height,
// 65 pixels less with the score strip; an empty melody counts as 200 pixels
// of notes.
TEST_F(EditorView, TheFirstFitPlacesTheNotesAtTheLeftInTheMiddle)
{
    struct Case {
        const char* what;
        bool empty;
        bool score;
        int32_t octave;  // 0: not checked
    } const cases[] = {
        { "notes", false, false, 0 },
        { "an empty melody: 400 / (80 + 200) x 0.1 px/cent", true, false, 171 },
        { "an empty melody with the score strip: 335 / 280 x 0.1", true, true, 144 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNPreferences::getSharedPreferences()->setObjectForKey(GNNumber::createWithBool(c.score), GNString::createWithCString("SVDazuViewShowsScoreNotes"));
        GNRef<SVArrangement> emptyArrangement;
        SVArrangement* shown = arrangement;
        if (c.empty) {
            emptyArrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
            emptyArrangement->addNewTrack();
            shown = emptyArrangement;
        }
        GNRef<SVEditorView> fresh = GNAllocAndInit<SVEditorView>().autorelease();
        fresh->setFrame(0, 0, 600, 400);
        clip->setDocumentView(fresh);
        fresh->setArrangement(shown);
        const GNRect visible = fresh->getVisibleRect();
        if (c.octave > 0) {
            EXPECT_EQ(fresh->getPixelsPerOctave(), c.octave);
        } else {
            fresh->computeRepBounds();
            const GNRect reps = fresh->getRepBounds();
            EXPECT_NEAR(reps.origin.x - visible.origin.x, 50, 1);
            EXPECT_NEAR(reps.origin.y + reps.size.height / 2 - visible.origin.y, visible.size.height / 2, 1);
        }
        fresh->removeAllReps();
        if (emptyArrangement)
            emptyArrangement->dismantle();
    }
    GNPreferences::getSharedPreferences()->setObjectForKey(nullptr, GNString::createWithCString("SVDazuViewShowsScoreNotes"));
    clip->setDocumentView(view);
}

// Notes added to a shown melody come into view unless they are in view;
// a time marker or a note asked for is scrolled to or zoomed onto.
TEST_F(EditorView, AddedNotesAndItemsAskedForComeIntoView)
{
    view->setArrangement(arrangement);
    auto blobInView = [&](int32_t index) {
        view->computeRepBounds();
        return GNContainsRect(view->getVisibleRect(), blobOf(first, index)->getFrame());
    };
    auto scrollAway = [&] {
        GNRect far = view->getVisibleRect();
        far.origin.x = view->getFrame().size.width - far.size.width;
        view->scrollRectToVisible(far);
    };
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNString* name = GNString::createWithCString("SVNotesWereAddedToMelodyNotification");
    GNString* notesKey = GNString::createWithCString("notes");

    scrollAway();
    ASSERT_FALSE(blobInView(1));
    // Another sender, or no notes: nothing moves.
    const float farX = view->getVisibleRect().origin.x;
    center->postNotificationWithUserInfo(name, arrangement.get(),
        GNDictionary::createWithObjectsAndKeys(GNList::createWithObjects(note(first, 1)), notesKey));
    center->postNotificationWithUserInfo(name, first, GNDictionary::createWithObjectsAndKeys(GNList::create(), notesKey));
    center->fireQueuedNotifications();
    EXPECT_EQ(view->getVisibleRect().origin.x, farX);
    center->postNotificationWithUserInfo(name, first,
        GNDictionary::createWithObjectsAndKeys(GNList::createWithObjects(note(first, 1)), notesKey));
    center->fireQueuedNotifications();
    EXPECT_TRUE(blobInView(1));
    EXPECT_NEAR(view->getVisibleRect().origin.x, blobOf(first, 1)->getFrame().origin.x, 1);

    scrollAway();
    view->scrollToItem(note(first, 2));
    EXPECT_NEAR(view->getXForTime(note(first, 2)->getStartTime()) - view->getVisibleRect().origin.x, 36, 1);
    const float inViewX = view->getVisibleRect().origin.x;
    view->scrollToItem(note(first, 2));
    EXPECT_EQ(view->getVisibleRect().origin.x, inViewX) << "in view already";

    // A note of 0.75 s and a tenth on each side fill the visible width.
    view->zoomToItem(note(first, 1));
    EXPECT_NEAR(view->getPixelsPerSecond(), view->getVisibleRect().size.width / 0.9f, 1);
    EXPECT_NEAR(view->getXForTime(note(first, 1)->getStartTime()) - view->getVisibleRect().origin.x,
        0.075 * view->getPixelsPerSecond(), 1);
}

// Centring on a note puts its blob's centre in the middle of the visible
// rect, in either melody shown; a note no shown melody holds moves nothing.
// Around a change of the clip view's height the remembered bottom edge
// stays in place, once.
TEST_F(EditorView, CentringOnANoteAndKeepingTheVisibleBottomEdge)
{
    view->setArrangement(arrangement);
    view->computeRepBounds();
    ASSERT_GT(view->getFrame().size.width, 2 * view->getVisibleRect().size.width);
    const auto middleOf = [](GNRect rect) {
        return GNPoint { rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2 };
    };
    for (auto [melody, index] : { std::pair { first, 2 }, std::pair { second, 0 }, std::pair { first, 0 } }) {
        SCOPED_TRACE(index);
        view->centerOnItem(note(melody, index));
        RKDisplayRep* blob = blobOf(melody, index);
        ASSERT_NE(blob, nullptr);
        const GNRect visible = view->getVisibleRect();
        const GNPoint centre = middleOf(blob->getFrame());
        // The first note lies too near the left edge of the view to be centred.
        if (visible.origin.x > 0)
            EXPECT_NEAR(middleOf(visible).x, centre.x, 1);
        if (visible.origin.y > 0)
            EXPECT_NEAR(middleOf(visible).y, centre.y, 1);
        const GNRect frame = blob->getFrame();
        EXPECT_TRUE(GNContainsRect(visible, frame));
    }
    view->centerOnItem(note(first, 2));
    const GNRect centred = view->getVisibleRect();
    view->centerOnItem(arrangement.get());
    view->centerOnItem(nullptr);
    EXPECT_TRUE(GNEqualRects(view->getVisibleRect(), centred));

    // The clip view loses 80 pixels at its top, as under a tool bar shown.
    view->rememberVisibleRect();
    clip->setEnclosingFrame(rectOf(0, 80, 600, 320));
    view->restoreVisibleRectBottom();
    GNRect visible = view->getVisibleRect();
    EXPECT_EQ(visible.size.height, 320);
    EXPECT_EQ(visible.origin.y + visible.size.height, centred.origin.y + centred.size.height);
    EXPECT_EQ(visible.origin.x, centred.origin.x);
    EXPECT_TRUE(GNIsEmptyRect(view->getRememberedVisibleRect()));
    // Without a remembered rect nothing scrolls.
    clip->setEnclosingFrame(rectOf(0, 0, 600, 400));
    const GNRect grown = view->getVisibleRect();
    view->restoreVisibleRectBottom();
    EXPECT_TRUE(GNEqualRects(view->getVisibleRect(), grown));
}

// One note's pitch edited in a melody of 50 notes and in one of 5,000: the
// update pass draws that note and its two neighbours, as many blobs either
// way.
TEST_F(EditorView, AOneNoteEditRepaintsThatNoteAndItsNeighboursWhateverTheMelodysLength)
{
    std::vector<int> drawn;
    onShortAndLongMelody([&](SVArrangement* long_, SVMelody* melody, CountingEditor*) {
        SVMelodyNote* edited = noteAt(melody->getNotes(), 30);
        long_->getUndoManager()->openNewUndoFrame();
        edited->setPitchTo(edited->getPitch() + 50, false, nullptr);
        // As the editing code does after changing a note.
        edited->invalidateRepresentations(RKDisplayRep::InvalidGeometry);
        long_->getUndoManager()->closeCurrentFrame();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        gDrawnBlobs = 0;
        window->update();
        drawn.push_back(gDrawnBlobs);
        EXPECT_GE(gDrawnBlobs, 1);
        EXPECT_LE(gDrawnBlobs, 3);
    });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], drawn[1]);
}

// A pitch-tool drag step on three selected notes, in a melody of 50 notes
// and in one of 5,000: the step repaints the dragged notes' old and new
// places and their neighbours, as many blobs either way, and the background
// behind them, never the whole visible area, and leave the picture a whole
// repaint draws.
TEST_F(EditorView, APitchDragStepRepaintsTheDraggedNotesWhateverTheMelodysLength)
{
    std::vector<int> drawn;
    onShortAndLongMelody([&](SVArrangement* long_, SVMelody* melody, CountingEditor* editor) {
        editor->setPitchSnapMode(0);
        editor->setCurrentTool(6);
        window->update();
        RKDisplayRep* root = editor->getCurrentMelodyRep();
        ASSERT_NE(root, nullptr);
        const auto blob = [&](int32_t index) {
            return root->getChildRepForItem(
                noteAt(melody->getNotes(), index), RKRepresentationTypes::getSharedInstance()->getType(8));
        };
        root->deselectAllChildReps();
        for (int32_t i = 30; i <= 32; ++i)
            root->selectChildRep(blob(i));
        window->update();
        const GNRect visible = editor->getVisibleRect();
        ASSERT_TRUE(GNContainsRect(visible, blob(31)->getFrame()));
        const float before = noteAt(melody->getNotes(), 31)->getPitch();
        const GNRect pressed = blob(31)->getFrame();
        GNPoint at { pressed.origin.x + pressed.size.width * 0.3f, pressed.origin.y + pressed.size.height / 2 };
        long_->getUndoManager()->openNewUndoFrame();
        editor->mouseDown(at.x, at.y, 0, 1);
        window->update();
        std::shared_ptr<PlatformSurface> pressedPicture = pixelsOfWindow(window->getWindowHandle());
        for (float dy : { -5.0f, 5.0f, -7.0f }) {
            SCOPED_TRACE(dy);
            gDrawnBlobs = 0;
            gBackgroundArea = 0;
            editor->mouseDragged(at.x, at.y + dy, at.x, at.y, 0);
            at.y += dy;
            window->update();
            drawn.push_back(gDrawnBlobs);
            // The three dragged notes, the one before them (its transition
            // into them changes) and the blobs whose glow reaches into the
            // repainted area beside them: a few, where the whole view has
            // over 30.
            EXPECT_GE(gDrawnBlobs, 3);
            EXPECT_LE(gDrawnBlobs, 7);
            EXPECT_GT(gBackgroundArea, 0);
            EXPECT_LT(gBackgroundArea, 0.25 * double(visible.size.width) * double(visible.size.height));
        }
        EXPECT_NEAR(noteAt(melody->getNotes(), 31)->getPitch(), before + 7 / editor->getPixelsPerCent(), 0.5);
        // What the steps left on screen is what a whole repaint draws: no
        // trace of the notes' earlier places, nothing missing at the new.
        std::shared_ptr<PlatformSurface> stepped = pixelsOfWindow(window->getWindowHandle());
        editor->setNeedsDisplay();
        window->update();
        std::shared_ptr<PlatformSurface> whole = pixelsOfWindow(window->getWindowHandle());
        EXPECT_GT(differingPixels(*pressedPicture, *stepped), 0);
        EXPECT_EQ(differingPixels(*stepped, *whole), 0);
        editor->mouseUp(at.x, at.y, 0);
        long_->getUndoManager()->closeCurrentFrame();
    });
    ASSERT_EQ(drawn.size(), 6u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(drawn[i], drawn[i + 3]) << "step " << i;
}

// A repaint of part of the view copies the background from a picture of the
// visible area: what it leaves on screen is what a whole repaint draws, at
// the picture's first use and at later ones, after the snap grid, the zoom
// or the scroll position changed in between.
TEST_F(EditorView, APartialRepaintDrawsTheBackgroundAWholeRepaintDraws)
{
    view->setArrangement(arrangement);
    view->setCurrentTool(6);
    window->update();
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "none", [] {} },
        { "a sixteenth snap", [&] { view->setSnapQuanta(24); } },
        { "no snap", [&] { view->setSnapQuanta(0); } },
        { "scrolled 37 pixels", [&] {
             GNRect visible = view->getVisibleRect();
             visible.origin.x += 37;
             view->scrollRectToVisible(visible);
         } },
        { "zoomed in", [&] { view->zoom(1.25f, 1.0f, 0); } },
        { "none after the zoom", [] {} },
    };
    // Two partial repaints of a quarter of the view each, which draw the
    // picture when it is due and use it.
    const auto repaintPartly = [&] {
        const GNRect visible = view->getVisibleRect();
        for (float x : { 0.5f, 0.25f }) {
            view->setNeedsDisplayInRect(GNRect { { visible.origin.x + visible.size.width * x, visible.origin.y + 50 },
                { visible.size.width / 2, visible.size.height / 2 } });
            window->update();
        }
    };
    repaintPartly();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        repaintPartly();
        std::shared_ptr<PlatformSurface> partly = pixelsOfWindow(window->getWindowHandle());
        view->setNeedsDisplay();
        window->update();
        std::shared_ptr<PlatformSurface> whole = pixelsOfWindow(window->getWindowHandle());
        EXPECT_EQ(differingPixels(*partly, *whole), 0);
        // The next change meets a picture drawn before it.
        repaintPartly();
    }
}

// A note changed out of view costs the update pass nothing after it has been
// looked at once: it leaves the melody's list of changed reps, nothing is
// drawn, and scrolling it into view draws it where it lies now.
TEST_F(EditorView, ANoteChangedOutOfViewIsDrawnWhenScrolledIntoView)
{
    GNRef<SVArrangement> long_ = arrangementWithNotes(200);
    SVMelody* melody = long_->getTrackAtIndex(0)->getMelody();
    GNRef<CountingEditor> editor = countingEditorOn(long_);
    RKDisplayRep* root = editor->getRootRepForItem(melody);
    ASSERT_NE(root, nullptr);
    // A pass of the changes: only the reps in view were drawn, the others
    // were looked at and are up to date.
    noteAt(melody->getNotes(), 30)->invalidateRepresentations(RKDisplayRep::InvalidGeometry);
    window->update();
    EXPECT_EQ(root->getChangedChildReps()->getCount(), 0);

    SVMelodyNote* far = noteAt(melody->getNotes(), 150);
    RKDisplayRep* blob = root->getChildRepForItem(far, RKRepresentationTypes::getSharedInstance()->getType(8));
    ASSERT_NE(blob, nullptr);
    ASSERT_FALSE(GNIntersectsRect(editor->getVisibleRect(), blob->getDisplayBounds()));
    long_->getUndoManager()->openNewUndoFrame();
    far->setPitchTo(far->getPitch() + 300, false, nullptr);
    far->invalidateRepresentations(RKDisplayRep::InvalidGeometry);
    long_->getUndoManager()->closeCurrentFrame();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    gDrawnBlobs = 0;
    window->update();
    EXPECT_EQ(gDrawnBlobs, 0);
    EXPECT_EQ(root->getChangedChildReps()->getCount(), 0);

    editor->scrollToTimeWithMode(1, far->getStartTime());
    GNRect visible = editor->getVisibleRect();
    const GNRect shown = blob->getDisplayBounds();
    visible.origin.y = std::trunc(shown.origin.y + shown.size.height / 2 - visible.size.height / 2);
    editor->scrollRectToVisible(visible);
    ASSERT_TRUE(GNContainsRect(editor->getVisibleRect(), shown));
    gDrawnBlobs = 0;
    window->update();
    EXPECT_GE(gDrawnBlobs, 1);
    EXPECT_TRUE(GNEqualRects(blob->getDrawnRect(), blob->getDisplayRect()));

    dropCountingEditor(editor, long_);
}
