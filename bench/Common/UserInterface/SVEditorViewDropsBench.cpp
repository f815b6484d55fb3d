// The first picture of a 60-second sound file dragged onto the note editor
// (its waveform, 1000 pixels wide at most, each column read from the file),
// next to a peer doing the same work on the same data: libsndfile reading
// the same column samples and Cairo drawing the same lines onto a surface of
// the same size. Our shortest first picture stays within 50 ms and 1.5 times
// the peer's; a later move of the drag reads no samples (the same picture,
// moved, in a twentieth of the time at most).
#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNPasteboard.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/SwellingToneFile.h"
#include "tests/support/TestPreferences.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRate = 44100;
constexpr double kSeconds = 60;
// The view and the peer share this scale, so a column covers the same stretch of sound on both
// sides: 1/66 of a second, about 15 ms.
constexpr float kPixelsPerSecond = 66;
constexpr double kTimeLimitSeconds = 0.050;
constexpr double kRatioLimit = 1.5;
// A share of the first picture's time, not a time of its own: after a first picture of 40 ms, a
// later move may take 2 ms.
constexpr double kLaterUpdateShare = 0.05;

// Gives fractional seconds, the unit of the time limit above: a span of 25 ms comes back as 0.025.
double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The peer: the same columns read by libsndfile, the same lines by Cairo.
void peerPicture(const std::string& path, int32_t width, int32_t height)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return;
    // At 44100 Hz this is 44100 / 66 = 668.18, cut to 668 frames. The lower bound of 1 keeps the
    // buffer from being empty at very low sample rates.
    const int32_t perColumn = std::max(1, int32_t(info.samplerate / kPixelsPerSecond));
    std::vector<float> samples(static_cast<size_t>(perColumn));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_line_width(cr, 1);
    const float centre = height / 2.0f;
    // The loudest column keeps a small margin: at height 100 the centre is 50 and the scale 47.5,
    // so a peak of 1 runs from 2.5 to 97.5.
    const float scale = 0.95f * height / 2;
    for (int32_t column = 0; column < width; ++column) {
        const double time = column / kPixelsPerSecond;
        // Each column's start is worked out from its time instead of reading on from the last one.
        // Reading on would drift, as 66 columns of 668 frames make 44088 frames where a second has
        // 44100.
        sf_seek(file, sf_count_t(time * info.samplerate), SEEK_SET);
        // Nothing is read past the end of the sound, and such a column gets no line.
        if (sf_readf_float(file, samples.data(), perColumn) <= 0)
            continue;
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, std::fabs(sample));
        // The half pixel puts the one-pixel line in the middle of its column. On a whole
        // coordinate Cairo would spread it thinly over two columns.
        cairo_move_to(cr, column + 0.5, centre - peak * scale);
        cairo_line_to(cr, column + 0.5, centre + peak * scale);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    // Completes any pending drawing before the pixels are fetched, so that the peer's time holds
    // all of its work.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
    sf_close(file);
}

void firstDropPictureWithLibsndfileAndCairo(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "the headless display does not start");
        return;
    }
    useTestPreferences();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // Written once, ahead of the loop, so no turn's time includes making the file. Both sides read
    // this same file.
    const std::string path = writeSwellingToneFile("sv-editor-drop-bench", kSeconds, kRate, GNAudioSampleFormatFloat32);
    GNOwned<SVArrangement> arrangement = SVArrangement::allocAndInit();
    arrangement->createUndoManager();
    GNOwned<SVEditorView> editor = SVEditorView::allocAndInit();
    editor->setFrame(0, 0, 5000, 600);
    editor->setArrangement(arrangement.get());
    editor->setPixelsPerSecond(kPixelsPerSecond);
    GNPasteboard* pasteboard = GNPasteboard::getPasteboardWithName(GNString::createWithCString("EditorDropBench"));
    pasteboard->clearContents();
    pasteboard->setObject(GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())),
        GNString::createWithCString("GNPosixPathPboardType"), 0);
    GNOwned<GNDraggingInfo> info = GNDraggingInfo::allocAndInit();

    std::vector<double> ours, later, theirs;
    for (auto _ : state) {
        // Lives until the end of the pass, after the last clock reading, so its release falls in
        // none of the timed spans.
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        info->setDraggingState(GNDragOperationCopy, 300, 200, pasteboard, nullptr);
        const auto start = Clock::now();
        const int32_t operation = editor->draggingUpdated(info.get());
        const auto middle = Clock::now();
        GNImage* picture = editor->getDropFeedbackImage();
        // The pointer moves 120 to the right over the same pasteboard. This call and the fetching
        // of the picture above count towards the later move's time.
        info->setDraggingState(GNDragOperationCopy, 420, 200, pasteboard, nullptr);
        editor->draggingUpdated(info.get());
        const auto moved = Clock::now();
        // Comparing pointers is enough here: the same image object after the move means the view
        // kept its picture.
        if (operation == GNDragOperationNone || !picture || editor->getDropFeedbackImage() != picture) {
            failBenchmark(state, "the drag showed no picture, or made it again on a move");
            return;
        }
        // Read while the drag is still over the view, since it gives the peer the size of its
        // surface.
        const GNRect highlight = editor->getDropHighlightRect();
        const auto peerStart = Clock::now();
        peerPicture(path, int32_t(highlight.size.width), int32_t(highlight.size.height));
        const auto end = Clock::now();
        editor->draggingExited(info.get());
        ours.push_back(seconds(start, middle));
        later.push_back(seconds(middle, moved));
        theirs.push_back(seconds(peerStart, end));
    }
    // The results come back in the order of this list, and the indices below rely on it.
    const std::vector<double> best = reportFastestTimes(state, "first drop picture of a 60 s file",
        { { "ours_ms", &ours }, { "later_ms", &later }, { "peer_ms", &theirs } });
    const double oursBest = best[0];
    const double laterBest = best[1];
    const double theirsBest = best[2];
    checkTimeLimit(state, oursBest, kTimeLimitSeconds);
    checkRatioLimit(state, oursBest / theirsBest, kRatioLimit);
    // The ratio check serves for the share as well: 1 ms after a first picture of 30 ms gives
    // 0.033, within 0.05.
    checkRatioLimit(state, laterBest / oursBest, kLaterUpdateShare);
    editor->removeAllReps();
    arrangement->dismantle();
    pasteboard->clearContents();
    std::remove(path.c_str());
}

} // namespace

// The library's own time for an iteration covers both updates and the peer together, so the limits
// are judged on the spans collected in the loop, one of each kind per turn.
BENCHMARK(firstDropPictureWithLibsndfileAndCairo)->Iterations(20)->Unit(benchmark::kMillisecond);
