// A full repaint of the note editor's visible area at 1024 x 640, the size
// of the editor in its window, showing a melody of 200 notes: the semitone
// bands of its background in every grid column, the beat lines, then the
// 200 note blobs (glow layers and outline). Held to one 60 Hz frame (16 ms)
// and to at most 1.5x Cairo drawing the same paths.
//
// The peer's paths are the very ones the editor draws: the repaint is made
// once onto a Cairo recording surface (what our canvas draws with Cairo is
// written down there: every fill, stroke, clip and tile with its path,
// colour and transform), and the peer replays that recording onto an
// image surface of the same size, so it builds no path and runs none of the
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
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNFoundation/GNAutoreleasePool.h"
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
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 640;
constexpr int32_t kNotes = 200;
constexpr double kNoteSeconds = 0.08;
constexpr double kNoteSpacing = 0.1;
constexpr double kFrameRate = 100.0;

// While set, the next image surface made is a recording surface of the
// same size instead: the target the editor draws onto once, to write its
// drawing down.
bool gRecordNextSurface = false;

} // namespace

extern "C" cairo_surface_t* cairo_image_surface_create(cairo_format_t format, int width, int height)
{
    using Create = cairo_surface_t* (*)(cairo_format_t, int, int);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "cairo_image_surface_create"));
    if (gRecordNextSurface) {
        gRecordNextSurface = false;
        const cairo_rectangle_t extents { 0, 0, double(width), double(height) };
        return cairo_recording_surface_create(
            format == CAIRO_FORMAT_RGB24 ? CAIRO_CONTENT_COLOR : CAIRO_CONTENT_COLOR_ALPHA, &extents);
    }
    return next(format, width, height);
}

namespace {

// A context drawing onto a surface of its own of the editor's size.
struct EditorSurface {
    explicit EditorSurface(bool recording)
    {
        auto* record = new GNGraphicsContextPrivate;
        gRecordNextSurface = recording;
        record->surface = PlatformSurface::create(kWidth, kHeight, false);
        gRecordNextSurface = false;
        surface = record->surface;
        context = GNGraphicsContext::createWithPrivate(record);
    }
    std::shared_ptr<PlatformSurface> surface;
    GNRef<GNGraphicsContext> context;
};

// The notes' times and pitches: a run up and down two octaves, 10 notes a
// second.
std::vector<std::pair<double, double>> noteSpans()
{
    std::vector<std::pair<double, double>> spans;
    for (int32_t i = 0; i < kNotes; ++i)
        spans.emplace_back(0.5 + i * kNoteSpacing, 0.5 + i * kNoteSpacing + kNoteSeconds);
    return spans;
}

float pitchOfNote(int32_t index)
{
    const int32_t step = index % 48;
    return 4800.0f + 100.0f * float(step < 24 ? step : 48 - step);
}

// A melody of the notes on one segment of a wave whose loudness swells and
// fades within every note, so that each blob has an outline of its own.
void fillMelody(SVMelody* melody)
{
    const double seconds = 0.5 + kNotes * kNoteSpacing + 1.0;
    SVSourceWave* wave = sourceWaveWithFrames(seconds, kFrameRate);
    const auto frames = static_cast<size_t>(seconds * kFrameRate) + 2;
    std::vector<float> energy(frames);
    for (size_t k = 0; k < frames; ++k)
        energy[k] = 0.15f + 0.15f * float(std::sin(double(k) * 0.7) * 0.5 + 0.5);
    wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(energy));
    wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(std::vector<float>(frames, 1.0f)));
    wave->setCurve(SVSourceWave::PitchCentsCurve, floatCurve(std::vector<float>(frames, 6000.0f)));
    const std::vector<std::pair<double, double>> spans = noteSpans();
    SVWaveSegment* segment = segmentWithNotes(wave, spans.front().first, spans.back().second - spans.front().first, spans);
    for (int32_t i = 0; i < kNotes; ++i)
        noteAt(segment->getNotes(), i)->_setOrigPitchCenter(pitchOfNote(i));
    addNotesToMelody(melody, segment->getNotes());
    segment->_setMelody(melody);
    melody->_setAllWaveSegments(GNList::createWithObjects(segment));
    segment->updatePlayData();
}

// The source surface painted over the whole of the context's target: a
// recording surface is replayed, drawing by drawing.
void paintSurfaceOnto(cairo_t* cr, cairo_surface_t* source)
{
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_surface_flush(cairo_get_target(cr));
}

// The pixels of two opaque surfaces that differ by more than a step in any
// channel.
int64_t differingPixels(PlatformSurface& a, cairo_surface_t* b)
{
    cairo_surface_flush(b);
    const unsigned char* data = cairo_image_surface_get_data(b);
    const int stride = cairo_image_surface_get_stride(b);
    std::vector<uint32_t> row(static_cast<size_t>(a.getWidth()));
    int64_t differing = 0;
    for (int32_t y = 0; y < a.getHeight(); ++y) {
        a.getPixelRow(y, row.data());
        const auto* other = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < a.getWidth(); ++x)
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((row[size_t(x)] >> shift) & 0xFF) - int((other[x] >> shift) & 0xFF)) > 1) {
                    ++differing;
                    break;
                }
    }
    return differing;
}

void BM_EditorRepaintWith200Blobs_Editor_vs_CairoPaths(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "no headless display");
        return;
    }
    GNOwned<GNApplication> application = GNApplication::allocAndInit();
    useTestPreferences();
    for (int32_t number = 1; number <= 27; ++number)
        RKRepresentationTypes::getSharedInstance()->registerType(number);
    GNRef<SVArrangement> arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
    arrangement->createUndoManager();
    SVMelody* melody = arrangement->addNewTrack()->getMelody();
    arrangement->getUndoManager()->openNewUndoFrame();
    fillMelody(melody);
    arrangement->getUndoManager()->closeCurrentFrame();
    arrangement->getUndoManager()->removeAllActions();

    GNWindow* window = GNWindow::allocAndInit().detach();
    window->setContentSize(GNSize { kWidth, kHeight });
    window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    GNClipView* clip = GNClipView::create();
    clip->setEnclosingFrame(GNRect { { 0, 0 }, { kWidth, kHeight } });
    window->getRootView()->addSubview(clip);
    SVEditorView* view = GNAllocAndInit<SVEditorView>().autorelease();
    view->setFrame(0, 0, kWidth, kHeight);
    clip->setDocumentView(view);
    window->makeKeyAndOrderFront();
    view->setArrangement(arrangement);
    view->displayIfNeeded();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    RKDisplayRep* root = view->getRootRepForItem(melody);
    GNNumber* blobType = RKRepresentationTypes::getSharedInstance()->getType(8);
    // The whole phrase in view: narrowed until its notes fit the width,
    // then scrolled onto them.
    const auto blobsBounds = [&] {
        GNRect bounds {};
        for (int32_t i = 0; root && i < melody->getNotes()->getCount(); ++i)
            if (RKDisplayRep* blob = root->getChildRepForItem(noteAt(melody->getNotes(), i), blobType))
                bounds = i == 0 ? blob->getFrame() : GNUnionRect(bounds, blob->getFrame());
        return bounds;
    };
    for (int32_t narrowing = 0; narrowing < 8; ++narrowing) {
        const GNRect bounds = blobsBounds();
        if (bounds.size.width < kWidth - 40 && bounds.size.height < kHeight - 40) {
            view->scrollRectToVisible(GNRect { { bounds.origin.x - 20, bounds.origin.y + (bounds.size.height - kHeight) / 2 },
                { float(kWidth), float(kHeight) } });
            break;
        }
        view->zoom(0.8f, 1.0f, 0);
        view->displayIfNeeded();
    }
    const GNRect visible = view->getVisibleRect();
    int32_t blobsInView = 0;
    for (int32_t i = 0; root && i < melody->getNotes()->getCount(); ++i) {
        RKDisplayRep* blob = root->getChildRepForItem(noteAt(melody->getNotes(), i), blobType);
        if (blob) {
            blob->getDisplayBounds();
            blobsInView += GNIntersectsRect(blob->getFrame(), visible) ? 1 : 0;
        }
    }

    const auto repaint = [&](GNGraphicsContext* context) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        context->lockFocus();
        context->saveGraphicsState();
        context->translateBy(-visible.origin.x, -visible.origin.y);
        view->drawRect(visible);
        context->restoreGraphicsState();
        context->unlockFocus();
    };
    EditorSurface ours(false);
    EditorSurface recording(true);
    ours.surface->fill(0xFFFFFFFFu);
    repaint(recording.context);
    repaint(ours.context);
    auto* recorded = static_cast<cairo_surface_t*>(recording.surface->getNativeSurface());
    cairo_surface_t* peerSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* peer = cairo_create(peerSurface);
    const auto replay = [&] { paintSurfaceOnto(peer, recorded); };
    // Copying the finished picture: what a replay reduced to a copy costs.
    cairo_surface_t* copySurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* copy = cairo_create(copySurface);
    const auto copyPicture = [&] { paintSurfaceOnto(copy, peerSurface); };
    replay();
    double inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;
    cairo_recording_surface_ink_extents(recorded, &inkX, &inkY, &inkWidth, &inkHeight);
    const int64_t differing = differingPixels(*ours.surface, peerSurface);
    state.counters["blobs_in_view"] = blobsInView;
    state.counters["differing_pixels"] = static_cast<double>(differing);

    if (blobsInView != kNotes) {
        failBenchmark(state, "the editor does not show the 200 notes in its visible area");
    } else if (inkWidth < kWidth || inkHeight < kHeight) {
        failBenchmark(state, "the recording of the repaint does not cover the editor");
    } else if (differing > kWidth * kHeight / 100) {
        failBenchmark(state, "Cairo's replay of the paths does not draw the editor's picture");
    } else {
        compareCallsInTurns(state, [&] { repaint(ours.context); }, replay, 1, 1.5, TurnClock::Processor);
        // The frame is held on the processor clock too: the time slices other
        // programs take are not the repaint's; the wall clock is reported.
        const double oursWallNanoseconds = state.counters["ours_wall_ns_per_buffer"];
        const double oursNanoseconds = state.counters["ours_ns_per_buffer"];
        const double peerNanoseconds = state.counters["peer_ns_per_buffer"];
        std::vector<double> copies;
        for (int i = 0; i < 31; ++i) {
            const double start = processorMilliseconds();
            copyPicture();
            copies.push_back((processorMilliseconds() - start) * 1e6);
        }
        const double copyNanoseconds = medianOf(copies);
        state.counters["ours_ms"] = oursNanoseconds / 1e6;
        state.counters["ours_wall_ms"] = oursWallNanoseconds / 1e6;
        state.counters["cairo_ms"] = peerNanoseconds / 1e6;
        state.counters["copy_ms"] = copyNanoseconds / 1e6;
        std::fprintf(stderr,
            "editor repaint with %d blobs (processor time): ours %.3f ms (wall %.3f ms), Cairo's paths %.3f ms, "
            "copying the picture %.3f ms, %lld pixels differ\n",
            blobsInView, oursNanoseconds / 1e6, oursWallNanoseconds / 1e6, peerNanoseconds / 1e6,
            copyNanoseconds / 1e6, static_cast<long long>(differing));
        if (peerNanoseconds < 3 * copyNanoseconds)
            failBenchmark(state, "Cairo's replay took no longer than a copy of the picture: it drew no paths");
        else if (!anyRatioLimitExceeded())
            checkTimeLimit(state, oursNanoseconds / 1e9, 0.016);
    }
    cairo_destroy(copy);
    cairo_surface_destroy(copySurface);
    cairo_destroy(peer);
    cairo_surface_destroy(peerSurface);
    view->removeAllReps();
    window->orderOut();
    window->release();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    SVWaveSegment::updateWaitingSegments();
    arrangement->getUndoManager()->removeAllActions();
    arrangement->dismantle();
}
BENCHMARK(BM_EditorRepaintWith200Blobs_Editor_vs_CairoPaths)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace
