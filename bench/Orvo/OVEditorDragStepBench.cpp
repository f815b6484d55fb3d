// One snapped drag step in the phrase editor on a phrase of 200 notes, as a
// drag applies it: the model edit of the pressed note (a stretch of its end
// by one 1/16 at 120 bpm, 0.125 s, or a transposition by a semitone snapped
// to semitones) with the model's recalculation of the touched segment's
// play data, which the key plays, then the window's update: the editor's
// update pass works out the rectangles of the changed tubes and the window
// repaints them, in the appearance's four passes. The editor is the note
// editor showing the phrase as tubes of the green skin (middle tubes, 100
// pixels a second) in a window of 1200 x 400 of the headless display. The
// peer, in turns with it in the same program: the same model edit with its
// recalculation alone (the other way, so that the note goes back and
// forth), its repaint run outside the timing. A step must stay within one
// display frame (16 ms) and take at most three times the edit alone.
#include "Orvo/OVAppearance.h"
#include "Orvo/OVEditorMelodyRep.h"
#include "Orvo/OVEditorNoteRep.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/SungSegment.h"
#include "bench/support/TubeAppearance.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

// The note editor as the instrument's phrase editor shows a phrase: one
// tube per sounding note (the phrase editor's melody and note reps), drawn
// in as many passes as the instrument's appearance asks, with the tube
// images chosen by the vertical scale.
class TubeEditorView : public SVEditorView {
    GN_DECLARE_CLASS(TubeEditorView)
public:
    GNOwned<RKDisplayRep> createRootRepForMelody(SVMelody*) override { return OVEditorMelodyRep::allocAndInit(); }

    void updateRepresentationTypes() override
    {
        GNNumber* tube = RKRepresentationTypes::getSharedInstance()->getType(OVEditorNoteRep::kRepresentationType);
        for (GNList* types : { getShownRepTypes(), getHitRepTypes() }) {
            types->removeAllObjects();
            types->addObject(tube);
        }
        GNList* roots = getRootReps();
        for (int32_t i = 0; roots && i < roots->getCount(); ++i)
            static_cast<RKDisplayRep*>(roots->getObjectAtIndex(i))
                ->setRepresentationTypes(GNList::createWithList(getShownRepTypes()));
        setNeedsFullUpdate();
    }

    int32_t getDrawingPassCount() override
    {
        auto* appearance = dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance());
        return appearance ? appearance->getStyleVariant() : 1;
    }

    void drawRect(GNRect rect) override
    {
        if (auto* appearance = dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance()))
            appearance->setVerticalScale(getPixelsPerCent());
        SVEditorView::drawRect(rect);
    }
};

GN_DEFINE_CLASS(TubeEditorView, SVEditorView) { }

namespace {

constexpr int kSegments = 10;
constexpr int kNotesPerSegment = 20;
constexpr double kPhraseSeconds = 60.0;
constexpr float kViewWidth = 1200;
constexpr float kViewHeight = 400;
constexpr float kPixelsPerSecond = 100;
constexpr float kPixelsPerCent = 0.1f;
// 768 quanta (a 1/16) at 120 bpm.
constexpr double kSnapSeconds = 0.125;
constexpr float kSemitone = 100;
constexpr int kTurns = 101;

SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// The track's melody filled without undo: 200 sung notes in segments of 20
// with their score positions, with up-to-date play data.
void fillMelody(SVMelody* melody, GNUndoManager* manager)
{
    manager->disableUndoRegistration();
    fillMelodyWithSungSegments(melody, kSegments, kNotesPerSegment, kPhraseSeconds, 41);
    // The notes' places on the score, as a phrase of the instrument has
    // them: the time edits keep them in order.
    melody->findScorePositionsOfNotes(nullptr, 0);
    manager->enableUndoRegistration();
    SVWaveSegment::updateWaitingSegments();
}

// The phrase editor in a window, its phrase shown and drawn once.
struct Editor {
    GNOwned<GNWindow> window;
    TubeEditorView* view = nullptr;
    GNRef<SVArrangement> arrangement;
    SVMelody* melody = nullptr;
    OVAppearance* appearance = nullptr;

    ~Editor()
    {
        if (view)
            view->removeAllReps();
        if (window)
            window->orderOut();
        SVWaveSegment::updateWaitingSegments();
        if (arrangement) {
            arrangement->getUndoManager()->removeAllActions();
            arrangement->dismantle();
        }
    }
};

// The phrase shown in the editor as the instrument's editor shows it.
void openEditor(SkinFolderApplication* application, Editor& editor)
{
    application->registerRepresentationTypes();

    editor.arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
    editor.arrangement->createUndoManager();
    editor.melody = editor.arrangement->addNewTrack()->getMelody();
    fillMelody(editor.melody, editor.arrangement->getUndoManager());

    editor.window = GNWindow::allocAndInit();
    editor.window->setContentSize(GNSize { kViewWidth, kViewHeight });
    editor.window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel);
    GNClipView* clip = GNClipView::create();
    clip->setEnclosingFrame(GNRect { { 0, 0 }, { kViewWidth, kViewHeight } });
    editor.window->getRootView()->addSubview(clip);
    editor.view = TubeEditorView::create();
    editor.view->setFrame(0, 0, kViewWidth, kViewHeight);
    clip->setDocumentView(editor.view);
    editor.window->makeKeyAndOrderFront();
    editor.view->setArrangement(editor.arrangement);
    // The scales of the middle tubes, kept left and middle.
    editor.view->zoom(kPixelsPerSecond / editor.view->getPixelsPerSecond(),
        kPixelsPerCent / editor.view->getPixelsPerCent(), 0);
    editor.window->display();
}

// The tube whose whole drawn area lies nearest the middle of the visible
// area, or null.
OVEditorNoteRep* tubeInTheMiddle(Editor& editor)
{
    RKDisplayRep* root = editor.view->getRootRepForItem(editor.melody);
    GNNumber* type = RKRepresentationTypes::getSharedInstance()->getType(OVEditorNoteRep::kRepresentationType);
    const GNRect visible = editor.view->getVisibleRect();
    const float middle = visible.origin.x + visible.size.width / 2;
    OVEditorNoteRep* best = nullptr;
    float bestDistance = 0;
    GNList* notes = editor.melody->getNotes();
    for (int32_t i = 0; root && i < notes->getCount(); ++i) {
        auto* tube = dynamic_cast<OVEditorNoteRep*>(root->getChildRepForItem(noteIn(notes, i), type));
        if (!tube)
            continue;
        const GNRect area = tube->getDisplayBounds();
        if (!GNEqualRects(GNIntersectionRect(area, visible), area))
            continue;
        const float distance = std::abs(area.origin.x + area.size.width / 2 - middle);
        if (!best || distance < bestDistance) {
            best = tube;
            bestDistance = distance;
        }
    }
    return best;
}

// The model edit of one step of the pressed note, one way (+1) or back
// (-1); whether it changed something.
using StepEdit = std::function<bool(Editor& editor, SVMelodyNote* pressed, int direction)>;

// Times drag steps (the edit with +1, the recalculation and the window's
// update) and as many edits with their recalculation alone (the way back)
// in turns, each in an undo group of its own as a drag's steps are.
void timeDragSteps(benchmark::State& state, const char* name, const StepEdit& step)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const TubeAppearance started = startTubeAppearance(state);
    if (!started.appearance)
        return;
    {
        Editor editor;
        editor.appearance = started.appearance;
        openEditor(started.application.get(), editor);
        OVEditorNoteRep* pressed = tubeInTheMiddle(editor);
        if (!pressed) {
            failBenchmark(state, "no tube lies wholly in view");
            return;
        }
        editor.view->getCurrentMelodyRep()->selectChildRep(pressed);
        editor.window->update();
        GNUndoManager* manager = editor.arrangement->getUndoManager();
        SVMelodyNote* note = pressed->getNote();
        GNRect before = pressed->getDisplayBounds();

        std::vector<double> ours;
        std::vector<double> alone;
        bool moved = true;
        bool redrawn = true;
        for (auto _ : state) {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            manager->openNewUndoFrame();
            auto start = Clock::now();
            moved = step(editor, note, +1) && moved;
            SVWaveSegment::updateWaitingSegments();
            editor.window->update();
            ours.push_back(seconds(start, Clock::now()));
            manager->closeCurrentFrame();
            // The tube drawn where the step took it.
            redrawn = redrawn && !GNEqualRects(pressed->getDisplayBounds(), before);

            manager->openNewUndoFrame();
            start = Clock::now();
            moved = step(editor, note, -1) && moved;
            SVWaveSegment::updateWaitingSegments();
            alone.push_back(seconds(start, Clock::now()));
            manager->closeCurrentFrame();
            editor.window->update();
            manager->removeAllActions();
            before = pressed->getDisplayBounds();
        }
        if (!moved) {
            failBenchmark(state, "a step changed nothing: the edit was refused");
            return;
        }
        if (!redrawn) {
            failBenchmark(state, "the step's tube was not laid out anew");
            return;
        }
        const double oursMedian = medianOf(ours);
        const double aloneMedian = medianOf(alone);
        state.counters["step_ms"] = oursMedian * 1e3;
        state.counters["edit_ms"] = aloneMedian * 1e3;
        std::fprintf(stderr, "%s on a phrase of %d notes (median of %zu turns): step %.3f ms, edit alone %.3f ms, "
                             "ratio %.2f\n",
            name, kSegments * kNotesPerSegment, ours.size(), oursMedian * 1e3, aloneMedian * 1e3,
            oursMedian / aloneMedian);
        checkTimeLimit(state, oursMedian, 0.016);
        checkRatioLimit(state, oursMedian / aloneMedian, 3.0);
        editor.view->getCurrentMelodyRep()->deselectAllChildReps();
    }
    stopTubeAppearance();
}

// A sideways drag with snap "1/16": the pressed note's end moves by one
// snap length, the notes after it in its segment giving way.
void BM_SnappedStretchStepAgainstTheEditAlone(benchmark::State& state)
{
    timeDragSteps(state, "A snapped stretch step", [](Editor& editor, SVMelodyNote* pressed, int direction) {
        return editor.melody->stretchNoteTimes(GNList::createWithObjects(pressed), false, 0, direction * kSnapSeconds);
    });
}
BENCHMARK(BM_SnappedStretchStepAgainstTheEditAlone)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

// An upward drag with snap "Semitones": the pressed note moves a semitone
// on the editor's scale.
void BM_SnappedPitchStepAgainstTheEditAlone(benchmark::State& state)
{
    timeDragSteps(state, "A snapped pitch step", [](Editor& editor, SVMelodyNote* pressed, int direction) {
        return editor.melody->transposeNotes(GNList::createWithObjects(pressed), direction * kSemitone, 3, false,
            editor.view->getEditorToneScale(), 0);
    });
}
BENCHMARK(BM_SnappedPitchStepAgainstTheEditAlone)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

} // namespace
