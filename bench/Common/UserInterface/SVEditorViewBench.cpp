// The note editor's drawing, each held to a frame of 60 Hz or less and to
// Cairo doing the same work:
// - a full repaint of the visible area at 1024 x 640 showing a melody of 200
//   notes (at most 1.5x the peer), and at 1200 x 700 showing 300 of 5,000
//   notes with their pitch curves (the pitch tool; at most 2x): the semitone
//   bands of the background in every grid column, the beat lines, the note
//   blobs (glow layers and outline) and the curves, in 16 ms;
// - the update pass after one note's pitch changed, in melodies of 50 and of
//   5,000 notes: 2 ms at most, and the long melody at most 1.2x the short;
// - one tick of the play cursor over its saved strip, in 1 ms and at most
//   3x Cairo putting the same two strips back and stroking the line;
// - the score strip under the notes, a full repaint of 1200 x 65 showing 200
//   notes, in 16 ms and at most 2x the peer below;
// - the loudness miniature of the horizontal scroller for 5,000 notes, in
//   30 ms, at most 1.5x a plain loop taking the same column means with Cairo
//   drawing the same lines, and at most 2.2x its own time for 2,500 notes.
//
// The repaint's peer draws the very paths the editor draws: the repaint is
// made once onto a Cairo recording surface (what our canvas draws with Cairo
// is written down there: every fill, stroke, clip and tile with its path,
// colour and transform), and the peer replays that recording onto an image
// surface of the same size, so it builds no path and runs none of the
// editor's code. The two pictures must agree, and the peer must take longer
// than copying the finished picture, so that a replay reduced to a copy is
// caught. Compared in turns by the median of the turns' ratios on the
// processor clock, which leaves out the time slices other programs take on
// a busy machine, and so is the frame; the wall-clock median is reported.
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVHorizScrollerOverview.h"
#include "Common/UserInterface/SVScoreNoteView.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/RecordedRepaint.h"
#include "bench/support/SwellingMelody.h"
#include "bench/support/Timing.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestPreferences.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A note editor of the size in a headless window over an arrangement whose
// one melody holds the notes; torn down with the scene.
class EditorScene {
public:
    EditorScene(int32_t width, int32_t height, int32_t notes)
        : width(width)
        , height(height)
    {
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        arrangement->createUndoManager();
        melody = arrangement->addNewTrack()->getMelody();
        arrangement->getUndoManager()->openNewUndoFrame();
        fillMelody(melody, notes);
        arrangement->getUndoManager()->closeCurrentFrame();
        arrangement->getUndoManager()->removeAllActions();
        window = GNWindow::allocAndInit().detach();
        window->setContentSize(GNSize { float(width), float(height) });
        window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
        clip = GNClipView::create();
        clip->setEnclosingFrame(GNRect { { 0, 0 }, { float(width), float(height) } });
        window->getRootView()->addSubview(clip);
        view = GNAllocAndInit<SVEditorView>().autorelease();
        view->setFrame(0, 0, float(width), float(height));
        clip->setDocumentView(view);
        window->makeKeyAndOrderFront();
        view->setArrangement(arrangement);
        view->displayIfNeeded();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }
    ~EditorScene()
    {
        view->removeAllReps();
        window->orderOut();
        window->release();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        SVWaveSegment::updateWaitingSegments();
        arrangement->getUndoManager()->removeAllActions();
        arrangement->dismantle();
    }
    EditorScene(const EditorScene&) = delete;
    EditorScene& operator=(const EditorScene&) = delete;

    RKDisplayRep* blob(int32_t index)
    {
        RKDisplayRep* root = view->getRootRepForItem(melody);
        GNNumber* blobType = RKRepresentationTypes::getSharedInstance()->getType(8);
        return root ? root->getChildRepForItem(noteAt(melody->getNotes(), index), blobType) : nullptr;
    }
    // The blobs' frames united, of the notes first to last.
    GNRect blobsBounds(int32_t first, int32_t last)
    {
        GNRect bounds {};
        for (int32_t i = first; i <= last; ++i)
            if (RKDisplayRep* shown = blob(i))
                bounds = GNIsEmptyRect(bounds) ? shown->getFrame() : GNUnionRect(bounds, shown->getFrame());
        return bounds;
    }
    int32_t blobsMeeting(GNRect rect)
    {
        int32_t meeting = 0;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            if (RKDisplayRep* shown = blob(i)) {
                shown->getDisplayBounds();
                meeting += GNIntersectsRect(shown->getFrame(), rect) ? 1 : 0;
            }
        return meeting;
    }
    // The whole phrase of the notes in view: narrowed until its notes fit
    // the width, then scrolled onto them.
    void showAllNotes(int32_t notes)
    {
        for (int32_t narrowing = 0; narrowing < 8; ++narrowing) {
            const GNRect bounds = blobsBounds(0, notes - 1);
            if (bounds.size.width < width - 40 && bounds.size.height < height - 40) {
                scrollOnto(bounds);
                break;
            }
            view->zoom(0.8f, 1.0f, 0);
            view->displayIfNeeded();
        }
    }
    // The view scrolled so that the rect's left edge lies 20 pixels in and
    // its middle in the middle.
    void scrollOnto(GNRect bounds)
    {
        view->scrollRectToVisible(GNRect { { bounds.origin.x - 20, bounds.origin.y + (bounds.size.height - height) / 2 },
            { float(width), float(height) } });
    }

    int32_t width;
    int32_t height;
    GNRef<SVArrangement> arrangement;
    SVMelody* melody = nullptr;
    GNWindow* window = nullptr;
    GNClipView* clip = nullptr;
    SVEditorView* view = nullptr;
};

// The repaint of the scene's visible area timed against Cairo replaying
// its recording, held to the ratio and to 16 ms; the visible area must show
// between fewestBlobs and mostBlobs blobs.
void compareRepaintWithCairo(benchmark::State& state, EditorScene& scene, int32_t fewestBlobs, int32_t mostBlobs,
    double ratioLimit)
{
    const int32_t blobsInView = scene.blobsMeeting(scene.view->getVisibleRect());
    state.counters["blobs_in_view"] = blobsInView;
    if (blobsInView < fewestBlobs || blobsInView > mostBlobs) {
        failBenchmark(state, "the editor does not show the notes asked for in its visible area");
        return;
    }
    char what[64];
    std::snprintf(what, sizeof what, "editor repaint with %d blobs", blobsInView);
    compareRepaintWithReplay(state, scene.view, scene.width, scene.height, ratioLimit, what);
}

void BM_EditorRepaintWith200Blobs_Editor_vs_CairoPaths(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    constexpr int32_t kNotes = 200;
    EditorScene scene(1024, 640, kNotes);
    scene.showAllNotes(kNotes);
    compareRepaintWithCairo(state, scene, kNotes, kNotes, 1.5);
}
BENCHMARK(BM_EditorRepaintWith200Blobs_Editor_vs_CairoPaths)->Unit(benchmark::kMillisecond)->Iterations(60);

// 300 of 5,000 notes in view, 40 pixels a second, with the pitch tool's
// curves.
void BM_EditorRepaintOf300Of5000NotesWithCurves_Editor_vs_CairoPaths(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    EditorScene scene(1200, 700, 5000);
    scene.view->setCurrentTool(6);
    scene.view->zoom(40.0f / scene.view->getPixelsPerSecond(), 1.0f, 0);
    scene.view->displayIfNeeded();
    scene.scrollOnto(scene.blobsBounds(2000, 2299));
    compareRepaintWithCairo(state, scene, 295, 305, 2.0);
}
BENCHMARK(BM_EditorRepaintOf300Of5000NotesWithCurves_Editor_vs_CairoPaths)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The update pass after one note changed, as an edit leaves it: the note's
// blob invalidated, then the window's update draws what changed (the note
// and its neighbours). The melody of 5,000 notes timed against the one of
// 50, in turns; held to 1.2x and to 2 ms.
void BM_EditorOneNoteUpdate_5000Notes_vs_50Notes(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    EditorScene longMelody(1200, 700, 5000);
    EditorScene shortMelody(1200, 700, 50);
    for (EditorScene* scene : { &longMelody, &shortMelody }) {
        scene->view->setPixelsPerSecond(100);
        scene->view->zoom(1, 1, 0);
        scene->scrollOnto(scene->blobsBounds(20, 40));
        scene->window->update();
    }
    const auto update = [](EditorScene& scene) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        noteAt(scene.melody->getNotes(), 30)->invalidateRepresentations(RKDisplayRep::InvalidGeometry);
        scene.window->update();
    };
    compareCallsInTurns(state, [&] { update(longMelody); }, [&] { update(shortMelody); }, 1, 1.2, TurnClock::Processor);
    const double oursNanoseconds = state.counters["ours_ns_per_buffer"];
    state.counters["update_5000_ms"] = oursNanoseconds / 1e6;
    state.counters["update_50_ms"] = state.counters["peer_ns_per_buffer"] / 1e6;
    std::fprintf(stderr, "one-note update pass (processor time): 5,000 notes %.3f ms, 50 notes %.3f ms\n",
        oursNanoseconds / 1e6, state.counters["peer_ns_per_buffer"] / 1e6);
    if (!anyRatioLimitExceeded())
        checkTimeLimit(state, oursNanoseconds / 1e9, 0.002);
}
BENCHMARK(BM_EditorOneNoteUpdate_5000Notes_vs_50Notes)->Unit(benchmark::kMillisecond)->Iterations(200);

// One tick of the play cursor: the strip under the old line put back from
// its copy, the strip under the new one saved, the line drawn; against
// Cairo doing the same on an image of the editor's size. Held to 3x and to
// 1 ms.
void BM_PlayCursorTick_Editor_vs_CairoStrips(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    EditorScene scene(1200, 700, 200);
    SVPreferences::setFollowsCursor(false);
    SVPreferences::setSmoothAutoscrolling(false);
    scene.window->update();
    SVEditorView* view = scene.view;
    const GNRect visible = view->getVisibleRect();
    const float left = visible.origin.x + 10;
    const float right = visible.origin.x + visible.size.width - 10;
    view->activate();
    view->movePlayCursor(view->getStoredPlayCursorX(), left);
    float x = left;
    const auto tick = [&] {
        const float next = x + 1 > right ? left : x + 1;
        view->movePlayCursor(x, next);
        x = next;
    };

    const int32_t height = scene.height;
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, scene.width, height);
    cairo_t* peer = cairo_create(picture);
    cairo_set_source_rgb(peer, 1, 1, 1);
    cairo_paint(peer);
    cairo_surface_t* strip = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, height);
    cairo_t* stripContext = cairo_create(strip);
    int32_t peerX = 10;
    const auto peerTick = [&] {
        const int32_t next = peerX + 1 > scene.width - 10 ? 10 : peerX + 1;
        // The old strip back, the new one saved, the line drawn.
        cairo_set_operator(peer, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(peer, strip, peerX, 0);
        cairo_rectangle(peer, peerX, 0, 1, height);
        cairo_fill(peer);
        cairo_set_operator(stripContext, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(stripContext, picture, -next, 0);
        cairo_paint(stripContext);
        cairo_set_operator(peer, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgb(peer, 0.666, 0, 0);
        cairo_set_line_width(peer, 1);
        cairo_move_to(peer, next + 0.5, 0);
        cairo_line_to(peer, next + 0.5, height);
        cairo_stroke(peer);
        cairo_surface_flush(picture);
        peerX = next;
    };
    if (!view->hasSavedCursorStrip()) {
        failBenchmark(state, "the cursor was not drawn over a saved strip");
    } else {
        compareCallsInTurns(state, tick, peerTick, 20, 3.0, TurnClock::Processor);
        const double oursNanoseconds = state.counters["ours_ns_per_buffer"];
        state.counters["tick_ms"] = oursNanoseconds / 1e6;
        state.counters["cairo_ms"] = state.counters["peer_ns_per_buffer"] / 1e6;
        std::fprintf(stderr, "cursor tick (processor time): ours %.4f ms, Cairo's strips and line %.4f ms\n",
            oursNanoseconds / 1e6, state.counters["peer_ns_per_buffer"] / 1e6);
        if (!anyRatioLimitExceeded())
            checkTimeLimit(state, oursNanoseconds / 1e9, 0.001);
    }
    view->deactivate();
    cairo_destroy(stripContext);
    cairo_surface_destroy(strip);
    cairo_destroy(peer);
    cairo_surface_destroy(picture);
}
BENCHMARK(BM_PlayCursorTick_Editor_vs_CairoStrips)->Unit(benchmark::kMillisecond)->Iterations(200);

// The score strip under the note editor: a full repaint of 1200 x 65 pixels
// showing the 200 notes of the editor's melody (its gradient, staff, bar
// lines, note glyphs, ledger lines, dots and ties) against Cairo replaying
// its recording. Held to 2x and to 16 ms.
void BM_ScoreStripRepaintOf200Notes_Strip_vs_CairoPaths(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    constexpr int32_t kNotes = 200;
    constexpr int32_t kWidth = 1200;
    EditorScene scene(kWidth, 700, kNotes);
    scene.showAllNotes(kNotes);
    GNOwned<SVScoreNoteView> strip = SVScoreNoteView::allocAndInit();
    strip->setFrame(0, 0, scene.view->getFrame().size.width, SVScoreNoteView::kHeight);
    scene.view->setScoreNoteView(strip.get());
    strip->redisplay();
    const GNRect visible = scene.view->getVisibleRect();
    const GNRect area { { visible.origin.x, 0 }, { float(kWidth), SVScoreNoteView::kHeight } };
    int32_t glyphs = 0;
    if (RKDisplayRep* root = strip->getCurrentRep()) {
        root->getHitBounds();
        GNList* reps = root->getChildReps();
        for (int32_t i = 0; reps && i < reps->getCount(); ++i)
            glyphs += GNIntersectsRect(static_cast<RKDisplayRep*>(reps->getObjectAtIndex(i))->getFrame(), area) ? 1 : 0;
    }
    state.counters["notes_in_strip"] = glyphs;
    if (glyphs != kNotes) {
        failBenchmark(state, "the strip does not show the notes asked for in its visible area");
    } else {
        char what[64];
        std::snprintf(what, sizeof what, "score strip repaint with %d notes", glyphs);
        compareDrawingWithReplay(
            state, kWidth, int32_t(SVScoreNoteView::kHeight),
            [&] {
                GNGraphicsContext::getCurrentContext()->translateBy(-area.origin.x, 0);
                strip->drawRect(area);
            },
            2.0, what);
    }
    scene.view->setScoreNoteView(nullptr);
}
BENCHMARK(BM_ScoreStripRepaintOf200Notes_Strip_vs_CairoPaths)->Unit(benchmark::kMillisecond)->Iterations(40);

// The loudness miniature of the horizontal scroller: the columns of a whole
// melody over 1000 x 15 pixels, taken and drawn as the overview draws its
// image. The peer is a plain loop over the same notes taking the same column
// means straight from the energy curve, each column's largest, and Cairo
// stroking the same lines. Melodies of 5,000 and 2,500 notes.
constexpr int32_t kMiniatureWidth = 1000;
constexpr float kMiniatureHeight = 15;

double spanOfMelody(int32_t notes)
{
    return 0.5 + notes * kNoteSpacing + 1.0;
}

// Ours: the overview's own column taking and drawing, onto the surface.
int32_t drawLoudnessMiniature(SVMelody* melody, int32_t notes, RecordableSurface& surface)
{
    GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
    std::vector<float> inRange;
    std::vector<float> outOfRange;
    const float peak = SVHorizScrollerOverview::collectLoudness(melody, 0, kMiniatureWidth / spanOfMelody(notes),
        kMiniatureWidth, false, 0, 0, inRange, outOfRange);
    surface.context->lockFocus();
    surface.context->saveGraphicsState();
    SVHorizScrollerOverview::drawLoudness(inRange, outOfRange, peak, kMiniatureHeight);
    surface.context->restoreGraphicsState();
    surface.context->unlockFocus();
    return static_cast<int32_t>(std::count_if(inRange.begin(), inRange.end(), [](float v) { return v > 0; }));
}

// The peer's data: each note's start and end and the energy curve.
struct PlainMelody {
    explicit PlainMelody(SVMelody* melody)
    {
        SVScrollerOverview::forEachNoteSpan(
            melody, [this](SVMelodyNote*, SVWaveSegment*, double s, double e) { spans.emplace_back(s, e); });
        GNData* curve = noteAt(melody->getNotes(), 0)->getWaveSegment()->getSourceWave()->getCurve(
            SVSourceWave::EnergyCurve);
        const auto* values = static_cast<const float*>(curve->bytes());
        energy.assign(values, values + curve->getLength() / int64_t(sizeof(float)));
    }
    std::vector<std::pair<double, double>> spans;
    std::vector<float> energy;
};

// The mean energy of the frames from a to b seconds.
float meanEnergy(const std::vector<float>& energy, double a, double b)
{
    const auto first = std::clamp<int64_t>(int64_t(a * kFrameRate), 0, int64_t(energy.size()) - 1);
    const auto last = std::clamp<int64_t>(int64_t(b * kFrameRate), first, int64_t(energy.size()) - 1);
    double sum = 0;
    for (int64_t f = first; f <= last; ++f)
        sum += energy[size_t(f)];
    return float(sum / double(last - first + 1));
}

int32_t drawLoudnessWithCairo(const PlainMelody& melody, int32_t notes, cairo_t* cr)
{
    const double k = kMiniatureWidth / spanOfMelody(notes);
    std::vector<float> columns(kMiniatureWidth, 0.0f);
    float peak = 0;
    for (const auto& [s, e] : melody.spans) {
        const double first = std::max(0.0, std::trunc(s * k));
        const double last = std::min(double(kMiniatureWidth), std::max(first + 1, std::trunc(k * e)));
        double from = s;
        for (auto column = size_t(first); double(column) < last; ++column) {
            const double to = std::min(e, column == size_t(first) ? s + 1 / k : double(column + 1) / k);
            const float value = meanEnergy(melody.energy, from, to);
            from = to;
            columns[column] = std::max(columns[column], value);
            peak = std::max(peak, value);
        }
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    const double middle = kMiniatureHeight * 0.5;
    const double scale = peak > 0 ? middle * 0.8 / peak : middle * 0.8;
    int32_t drawn = 0;
    for (size_t x = 0; x < columns.size(); ++x) {
        if (columns[x] == 0)
            continue;
        const double h = columns[x] * scale;
        cairo_move_to(cr, double(x) + 0.5, middle - h + 0.5);
        cairo_line_to(cr, double(x) + 0.5, middle + h + 0.5);
        cairo_stroke(cr);
        ++drawn;
    }
    cairo_surface_flush(cairo_get_target(cr));
    return drawn;
}

void BM_LoudnessMiniatureOf5000Notes_Overview_vs_PlainLoopAndCairo(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    constexpr int32_t kNotes = 5000;
    EditorScene scene(1200, 700, kNotes);
    RecordableSurface ours(false, kMiniatureWidth, int32_t(kMiniatureHeight));
    const PlainMelody plain(scene.melody);
    cairo_surface_t* peerSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kMiniatureWidth, int32_t(kMiniatureHeight));
    cairo_t* peer = cairo_create(peerSurface);
    const int32_t oursColumns = drawLoudnessMiniature(scene.melody, kNotes, ours);
    const int32_t peerColumns = drawLoudnessWithCairo(plain, kNotes, peer);
    state.counters["columns"] = oursColumns;
    if (oursColumns < kMiniatureWidth * 9 / 10 || peerColumns != oursColumns) {
        failBenchmark(state, "the overview and its peer do not draw the same columns of the whole melody");
    } else {
        compareCallsInTurns(
            state, [&] { drawLoudnessMiniature(scene.melody, kNotes, ours); },
            [&] { drawLoudnessWithCairo(plain, kNotes, peer); }, 1, 1.5, TurnClock::Processor);
        const double oursNanoseconds = state.counters["ours_ns_per_buffer"];
        state.counters["ours_ms"] = oursNanoseconds / 1e6;
        state.counters["cairo_ms"] = state.counters["peer_ns_per_buffer"] / 1e6;
        std::fprintf(stderr, "loudness miniature of %d notes (processor time): ours %.3f ms, plain loop and Cairo %.3f ms\n",
            kNotes, oursNanoseconds / 1e6, state.counters["peer_ns_per_buffer"] / 1e6);
        if (!anyRatioLimitExceeded())
            checkTimeLimit(state, oursNanoseconds / 1e9, 0.030);
    }
    cairo_destroy(peer);
    cairo_surface_destroy(peerSurface);
}
BENCHMARK(BM_LoudnessMiniatureOf5000Notes_Overview_vs_PlainLoopAndCairo)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The miniature grows with the melody no faster than its notes: 5,000 notes
// take at most 2.2x the time of 2,500.
void BM_LoudnessMiniature_5000Notes_vs_2500Notes(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    EditorScene longMelody(1200, 700, 5000);
    EditorScene shortMelody(1200, 700, 2500);
    RecordableSurface surface(false, kMiniatureWidth, int32_t(kMiniatureHeight));
    compareCallsInTurns(
        state, [&] { drawLoudnessMiniature(longMelody.melody, 5000, surface); },
        [&] { drawLoudnessMiniature(shortMelody.melody, 2500, surface); }, 1, 2.2, TurnClock::Processor);
    std::fprintf(stderr, "loudness miniature (processor time): 5,000 notes %.3f ms, 2,500 notes %.3f ms\n",
        state.counters["ours_ns_per_buffer"] / 1e6, state.counters["peer_ns_per_buffer"] / 1e6);
}
BENCHMARK(BM_LoudnessMiniature_5000Notes_vs_2500Notes)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

namespace {

// A pitch-tool press on the middle of 20 selected notes (20 to 39), held for
// the drag steps that follow; the steps alternate up and down by 5 pixels.
struct PitchDrag {
    explicit PitchDrag(EditorScene& scene)
        : scene(scene)
    {
        SVEditorView* view = scene.view;
        view->setPixelsPerSecond(100);
        view->zoom(1, 1, 0);
        view->setPitchSnapMode(0);
        view->setCurrentTool(6);
        scene.scrollOnto(scene.blobsBounds(20, 40));
        scene.window->update();
        RKDisplayRep* root = view->getCurrentMelodyRep();
        root->deselectAllChildReps();
        for (int32_t i = 20; i < 40; ++i)
            root->selectChildRep(scene.blob(i));
        const GNRect pressed = scene.blob(30)->getFrame();
        at = GNPoint { pressed.origin.x + pressed.size.width * 0.3f, pressed.origin.y + pressed.size.height / 2 };
        scene.arrangement->getUndoManager()->openNewUndoFrame();
        view->mouseDown(at.x, at.y, 0, 1);
        selected = GNList::createWithList(scene.melody->getSelectedNotes());
    }
    ~PitchDrag()
    {
        scene.view->mouseUp(at.x, at.y, 0);
        scene.arrangement->getUndoManager()->closeCurrentFrame();
    }
    // One drag step, the update pass and the repaint of what it marked.
    void step()
    {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        const GNPoint next { at.x, at.y + (up ? -5.0f : 5.0f) };
        scene.view->mouseDragged(next.x, next.y, at.x, at.y, 0);
        scene.window->update();
        at = next;
        up = !up;
    }
    // The same change through the melody alone.
    void modelStep()
    {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        const float cents = 5.0f / scene.view->getPixelsPerCent();
        scene.melody->transposeNotes(selected, modelUp ? cents : -cents, 0, false, nullptr, 0);
        modelUp = !modelUp;
    }

    EditorScene& scene;
    GNPoint at {};
    GNRef<GNList> selected;
    bool up = true;
    bool modelUp = true;
};

// A pitch-drag step on 20 selected notes of a melody of 5,000 (the melody
// edit, the update pass, the repaint of the changed blobs) against the same
// edit through the melody alone: at most 3x, and 16 ms, a frame at 60 Hz.
void BM_PitchDragStepOn20Of5000Notes_Editor_vs_MelodyEdit(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    EditorScene scene(1200, 700, 5000);
    PitchDrag drag(scene);
    const float before = noteAt(scene.melody->getNotes(), 30)->getPitch();
    drag.step();
    if (std::fabs(noteAt(scene.melody->getNotes(), 30)->getPitch() - before) < 1) {
        failBenchmark(state, "the drag did not change the pitch");
        return;
    }
    compareCallsInTurns(state, [&] { drag.step(); }, [&] { drag.modelStep(); }, 1, 3.0, TurnClock::Processor);
    const double oursNanoseconds = state.counters["ours_ns_per_buffer"];
    std::fprintf(stderr, "pitch-drag step on 20 of 5,000 notes (processor time): %.3f ms; melody edit alone %.3f ms\n",
        oursNanoseconds / 1e6, state.counters["peer_ns_per_buffer"] / 1e6);
    if (!anyRatioLimitExceeded())
        checkTimeLimit(state, oursNanoseconds / 1e9, 0.016);
}
BENCHMARK(BM_PitchDragStepOn20Of5000Notes_Editor_vs_MelodyEdit)->Unit(benchmark::kMillisecond)->Iterations(100);

// The same drag step in a melody of 5,000 notes against one of 50: the step
// costs what the 20 notes cost, not what the melody holds; at most 1.5x.
void BM_PitchDragStep_5000Notes_vs_50Notes(benchmark::State& state)
{
    HeadlessViews headless(state);
    if (!headless.ready)
        return;
    EditorScene longMelody(1200, 700, 5000);
    EditorScene shortMelody(1200, 700, 50);
    PitchDrag longDrag(longMelody);
    PitchDrag shortDrag(shortMelody);
    compareCallsInTurns(state, [&] { longDrag.step(); }, [&] { shortDrag.step(); }, 1, 1.5, TurnClock::Processor);
    std::fprintf(stderr, "pitch-drag step (processor time): 5,000 notes %.3f ms, 50 notes %.3f ms\n",
        state.counters["ours_ns_per_buffer"] / 1e6, state.counters["peer_ns_per_buffer"] / 1e6);
}
BENCHMARK(BM_PitchDragStep_5000Notes_vs_50Notes)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
