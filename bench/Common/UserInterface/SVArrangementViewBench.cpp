// The arrangement view's drawing and gestures, each held to a frame of 60 Hz
// or less, at 1100 x 640 with 8 rows of 250 notes each:
// - a full repaint of the rows (every note's glow layers and outline, the
//   beat grid under them) against Cairo replaying the recording of that
//   very repaint: at most 2x, in 16 ms;
// - one step of a melody dragged with snap "Bar" (the melody moved a bar,
//   then the window's paint pass over what the step changed: the dragged
//   row) against SVMelody::moveByQuanta moving it as far plus Cairo
//   replaying that pass: at most 2x, in 16 ms;
// - one step of a zoom drag (Ctrl and Alt) with the repaint after it, in
//   16 ms.
// Compared in turns by the median of the turns' ratios on the processor
// clock, which leaves out the time slices other programs take on a busy
// machine, and so is the frame.
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVArrangementMelodyRep.h"
#include "Common/UserInterface/SVArrangementView.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/RecordedRepaint.h"
#include "bench/support/SwellingMelody.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int32_t kWidth = 1100;
constexpr int32_t kHeight = 640;
constexpr int32_t kRows = 8;
constexpr int32_t kNotesPerRow = 250;
// 250 notes a tenth of a second apart fill 1,000 pixels.
constexpr float kPixelsPerSecond = 40.0f;

// Every note's score positions where it lies in its source and where it
// plays, so that snapped drags move it by bars.
void placeOnTheScore(SVMelody* melody)
{
    SVTimeTrack* track = melody->getTimeTrack();
    GNList* notes = melody->getNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        note->setOrigScorePosition(track, track->getQuantaForTime(note->getTimeAnchorInSourceWave(), 1), false);
        note->setCurrentScorePosition(track->getQuantaForTime(note->getTimeAnchor(), 1), true);
    }
}

// The arrangement view in a headless window over 8 tracks of 250 notes.
class ArrangementScene {
public:
    ArrangementScene()
    {
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        for (int32_t i = 0; i < kRows; ++i) {
            SVMelody* melody = arrangement->addNewTrack()->getMelody();
            fillMelody(melody, kNotesPerRow);
            placeOnTheScore(melody);
        }
        window = GNWindow::allocAndInit().detach();
        window->setContentSize(GNSize { float(kWidth), float(kHeight) });
        window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
        clip = GNClipView::create();
        clip->setEnclosingFrame(GNRect { { 0, 0 }, { float(kWidth), float(kHeight) } });
        window->getRootView()->addSubview(clip);
        view = GNAllocAndInit<SVArrangementView>().autorelease();
        view->setPixelsPerSecond(kPixelsPerSecond);
        clip->setDocumentView(view);
        window->makeKeyAndOrderFront();
        view->setArrangement(arrangement);
        view->scrollRectToVisible(GNRect { { view->getTimeOriginX(), 0 }, { float(kWidth), float(kHeight) } });
        view->displayIfNeeded();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }
    ~ArrangementScene()
    {
        view->setArrangement(nullptr);
        view->setDisplayedMelodies(nullptr);
        window->orderOut();
        window->release();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        SVWaveSegment::updateWaitingSegments();
        arrangement->dismantle();
    }
    ArrangementScene(const ArrangementScene&) = delete;
    ArrangementScene& operator=(const ArrangementScene&) = delete;

    // The note reps of the rows that meet the visible area.
    int32_t notesInView()
    {
        const GNRect visible = view->getVisibleRect();
        int32_t meeting = 0;
        for (int32_t row = 0; row < view->getRowCount(); ++row) {
            RKDisplayRep* rep = view->getRowRep(row);
            GNList* notes = rep ? rep->getChildReps() : nullptr;
            for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
                auto* note = static_cast<RKDisplayRep*>(notes->getObjectAtIndex(i));
                note->getDisplayBounds();
                meeting += GNIntersectsRect(note->getFrame(), visible) ? 1 : 0;
            }
        }
        return meeting;
    }
    void repaint(GNGraphicsContext* context) { repaintVisibleArea(view, context); }
    // The paint pass the window makes after an event: the rectangles the
    // view marked (the old and new places of the reps that changed), with
    // the window's background and the views over them, through the context.
    void paintPendingArea(GNGraphicsContext* context)
    {
        GNRootView* root = window->getRootView();
        GNRef<GNGraphicsContext> windowContext(root->getGraphicsContext());
        root->setGraphicsContext(context);
        view->displayIfNeeded();
        root->setGraphicsContext(windowContext.get());
    }

    GNRef<SVArrangement> arrangement;
    GNWindow* window = nullptr;
    GNClipView* clip = nullptr;
    SVArrangementView* view = nullptr;
};

bool showsEveryNote(benchmark::State& state, ArrangementScene& scene)
{
    const int32_t notes = scene.notesInView();
    state.counters["notes_in_view"] = notes;
    if (notes != kRows * kNotesPerRow) {
        failBenchmark(state, "the arrangement view does not show the 8 rows of 250 notes");
        return false;
    }
    return true;
}

void BM_ArrangementRepaintOf8RowsOf250Notes_View_vs_CairoPaths(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    ArrangementScene scene;
    if (showsEveryNote(state, scene))
        compareRepaintWithReplay(state, scene.view, kWidth, kHeight, 2.0, "arrangement repaint of 8 x 250 notes");
}
BENCHMARK(BM_ArrangementRepaintOf8RowsOf250Notes_View_vs_CairoPaths)->Unit(benchmark::kMillisecond)->Iterations(40);

// One drag event of the time tool with snap "Bar" that moves the current
// row's melody a bar (right, then back left), and the repaint after it;
// against moveByQuanta moving it as far and the replay of the repaint.
void BM_SnappedMelodyDragStep_View_vs_MoveByQuantaAndCairo(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    ArrangementScene scene;
    if (!showsEveryNote(state, scene))
        return;
    SVArrangementView* view = scene.view;
    view->setCurrentTool(10);
    view->setBeatSnapActive(true);
    view->setSnapQuanta(-1);
    const double bar = 2.0;  // 4/4 at 120 bpm
    // The melody takes a step once the mouse covered more than a bar. The
    // first move goes 2 pixels beyond one, which it keeps; each later move
    // goes 4 pixels beyond a bar the other way, so that every step moves the
    // melody: 2 pixels further than a bar from where the last step left it.
    const float barPixels = float(bar) * kPixelsPerSecond + 4;
    bool firstMove = true;
    // The press takes the note nearest to 10 s in the first row, in its
    // middle: the time tool drags a melody by one of its notes.
    RKDisplayRep* row = view->getRowRep(0);
    GNList* notes = row ? row->getChildReps() : nullptr;
    RKDisplayRep* pressed = nullptr;
    const float tenSeconds = view->getTimeOriginX() + 10 * kPixelsPerSecond;
    for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
        auto* note = static_cast<RKDisplayRep*>(notes->getObjectAtIndex(i));
        if (!pressed || std::fabs(note->getFrame().origin.x - tenSeconds) < std::fabs(pressed->getFrame().origin.x - tenSeconds))
            pressed = note;
    }
    if (!pressed) {
        failBenchmark(state, "the first row has no notes to press");
        return;
    }
    const GNRect frame = pressed->getFrame();
    const float y = frame.origin.y + frame.size.height / 2;
    float x = frame.origin.x + frame.size.width / 2;
    view->mouseDown(x, y, 0, 1);
    if (!view->getHitNoteRep()) {
        failBenchmark(state, "the press hit no note");
        return;
    }
    // The pressed note's row is now the current one: its melody is dragged.
    SVMelody* melody = view->getCurrentMelody();
    const double firstStart = static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(0))->getStartTime();
    bool right = true;
    // What the press marked is painted before the steps.
    RecordableSurface ours(false, kWidth, kHeight);
    scene.paintPendingArea(ours.context);
    const auto dragStepOnto = [&](GNGraphicsContext* context) {
        const float reach = firstMove ? barPixels - 2 : barPixels;
        firstMove = false;
        const float next = right ? x + reach : x - reach;
        view->mouseDragged(next, y, x, y, 0);
        scene.paintPendingArea(context);
        x = next;
        right = !right;
    };
    const auto dragStep = [&] { dragStepOnto(ours.context); };
    dragStep();
    const double moved = static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(0))->getStartTime() - firstStart;
    dragStep();
    const double back = static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(0))->getStartTime() - firstStart;
    if (moved < bar - 0.01 || moved > bar + 0.01 || std::fabs(back) > 0.01) {
        failBenchmark(state, "a drag step did not move the melody one bar");
        view->mouseUp(x, y, GNKeyFlagCommand);
        return;
    }
    // The pass of a step to the right, written down.
    RecordableSurface recording(true, kWidth, kHeight);
    dragStepOnto(recording.context);
    dragStep();
    auto* recorded = static_cast<cairo_surface_t*>(recording.surface->getNativeSurface());
    // The pass paints at least the dragged row along the melody's notes.
    double inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;
    cairo_recording_surface_ink_extents(recorded, &inkX, &inkY, &inkWidth, &inkHeight);
    state.counters["painted_width"] = inkWidth;
    state.counters["painted_height"] = inkHeight;
    const GNRect rowRect = row->getDisplayBounds();
    if (inkWidth < double(kNotesPerRow) * kNoteSpacing * kPixelsPerSecond || inkHeight < rowRect.size.height / 2) {
        failBenchmark(state, "the paint pass after a drag step did not paint the dragged row");
        view->mouseUp(x, y, GNKeyFlagCommand);
        return;
    }
    cairo_surface_t* peerSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* peer = cairo_create(peerSurface);
    bool peerRight = true;
    const auto peerStep = [&] {
        // One bar later, then one earlier, as the drag's steps move it.
        melody->moveByQuanta(peerRight ? -1 : 1);
        peerRight = !peerRight;
        paintSurfaceOnto(peer, recorded);
    };
    compareCallsInTurns(state, dragStep, peerStep, 2, 2.0, TurnClock::Processor);
    const double oursNanoseconds = state.counters["ours_ns_per_buffer"];
    state.counters["drag_step_ms"] = oursNanoseconds / 1e6;
    state.counters["peer_ms"] = state.counters["peer_ns_per_buffer"] / 1e6;
    std::fprintf(stderr,
        "snapped melody drag step with its paint pass over %.0f x %.0f pixels (processor time): ours %.3f ms, "
        "moveByQuanta and Cairo's replay %.3f ms\n",
        inkWidth, inkHeight, oursNanoseconds / 1e6, state.counters["peer_ns_per_buffer"] / 1e6);
    // Held to the frame unless this comparison failed already.
    if (!state.error_occurred())
        checkTimeLimit(state, oursNanoseconds / 1e9, 0.016);
    view->mouseUp(x, y, GNKeyFlagCommand);
    cairo_destroy(peer);
    cairo_surface_destroy(peerSurface);
}
BENCHMARK(BM_SnappedMelodyDragStep_View_vs_MoveByQuantaAndCairo)->Unit(benchmark::kMillisecond)->Iterations(40);

// One event of a Ctrl-Alt zoom drag, 5 pixels in and out by turns, and the
// repaint after it: in 16 ms.
void BM_ZoomDragStep(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    ArrangementScene scene;
    SVArrangementView* view = scene.view;
    const int32_t flags = GNKeyFlagCommand | GNKeyFlagAlt;
    float x = 500;
    view->mouseDown(x, 40, flags, 1);
    RecordableSurface ours(false, kWidth, kHeight);
    bool in = true;
    std::vector<double> steps;
    for (auto _ : state) {
        const double start = processorMilliseconds();
        const float next = in ? x + 5 : x - 5;
        view->mouseDragged(next, 40, x, 40, flags);
        scene.repaint(ours.context);
        x = next;
        in = !in;
        steps.push_back((processorMilliseconds() - start) / 1e3);
    }
    view->mouseUp(x, 40, flags);
    const double median = medianOf(steps);
    state.counters["zoom_step_ms"] = median * 1e3;
    std::fprintf(stderr, "zoom drag step with repaint (processor time): %.3f ms\n", median * 1e3);
    checkTimeLimit(state, median, 0.016);
}
BENCHMARK(BM_ZoomDragStep)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace
