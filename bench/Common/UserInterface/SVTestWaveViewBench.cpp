// A full repaint of the "Wave View" drawing, 1830 x 570 pixels, of two
// stereo melodies with "Stereo" on (four envelopes), at 1600 pixels per
// second and at the widest zoom (1 pixel per second), next to a peer doing
// the same work on the same data: libsndfile reads the same sample range of
// each column of each channel of both files, takes the same minima and
// maxima, and Cairo replays the drawings our repaint made onto a surface of
// the same size. Timed in turns on the processor clock, so that both see
// the same load and other programs' time slices count for neither: the
// median of our times stays within 16 ms, the median of the turns' ratios
// within 1.5.
#include "Common/UserInterface/SVTestWaveView.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/FocusedSurface.h"
#include "bench/support/InTurns.h"
#include "tests/Common/UserInterface/WaveViewEnvelopes.h"
#include "tests/Common/UserInterface/WaveViewMelody.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr double kSeconds = 3.0;
constexpr int32_t kWidth = 1830;
constexpr int32_t kHeight = 570;
constexpr double kRatioLimit = 1.5;
constexpr double kTimeLimitSeconds = 0.016;

// The view showing the bench's arrangement and melody.
class BenchWaveView : public SVTestWaveView {
public:
    SVArrangement* getCurrentArrangement() override { return arrangement; }
    SVMelody* getEditedMelody() override { return edited; }
    bool isPlaying() override { return false; }

    SVArrangement* arrangement = nullptr;
    SVMelody* edited = nullptr;
};

// A stereo tone of `hertz` swelling twice a second, written once per run
// and removed at exit.
std::string benchFile(int32_t index, double hertz)
{
    const std::string path = "/tmp/sv-wave-view-bench-" + std::to_string(getpid()) + "-" + std::to_string(index) + ".wav";
    GNFilePath* filePath = GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
    GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePath, GNSoundFileFormatWAVE, GNAudioStereo, kRate,
        GNAudioSampleFormatFloat32);
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<float> left(static_cast<size_t>(kSeconds * kRate)), right(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        left[i] = static_cast<float>(0.9 * std::fabs(std::sin(2 * M_PI * t)) * std::sin(2 * M_PI * hertz * t));
        right[i] = 0.5f * left[i];
    }
    const float* channels[] = { left.data(), right.data() };
    file->appendSamples(channels, static_cast<int32_t>(left.size()));
    file->close();
    return path;
}

// A melody on a new track playing the whole file at its own speed; its
// wave is kept for the run.
SVMelody* addMelody(SVArrangement* arrangement, const std::string& path)
{
    SVSourceWave* wave = SVSourceWave::create();
    if (!wave->initWithSoundFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()))))
        return nullptr;
    wave->retain();
    return addMelodyPlayingWave(arrangement, wave, kSeconds, 0.005);
}

// The peer's reading: per file, channel and column the same sample range
// through libsndfile, its minimum and maximum. Answers the columns read.
int64_t readColumnsWithSndfile(const std::vector<std::string>& paths, double pixelsPerSecond)
{
    int64_t columns = 0;
    std::vector<float> frames;
    for (const std::string& path : paths) {
        SF_INFO info {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file)
            return -1;
        const int64_t last = info.frames - 1;
        for (int32_t channel = 0; channel < 2; ++channel) {
            for (int32_t j = 0; j < kWidth; ++j) {
                const int64_t from = std::min(static_cast<int64_t>(kRate * (j / pixelsPerSecond)), last);
                const int64_t to = std::max(from, std::min(static_cast<int64_t>(kRate * ((j + 1) / pixelsPerSecond)), last));
                const int64_t count = to - from + 1;
                frames.resize(static_cast<size_t>(count * info.channels));
                sf_seek(file, from, SEEK_SET);
                sf_readf_float(file, frames.data(), count);
                float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
                for (int64_t i = 0; i < count; ++i) {
                    low = std::min(low, frames[static_cast<size_t>(i * info.channels + channel)]);
                    high = std::max(high, frames[static_cast<size_t>(i * info.channels + channel)]);
                }
                benchmark::DoNotOptimize(low);
                benchmark::DoNotOptimize(high);
                ++columns;
            }
        }
        sf_close(file);
    }
    return columns;
}

void repaintInTurnsWithCairoAndSndfile(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay::useBackend("headless");
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const std::vector<std::string> paths { benchFile(0, 220), benchFile(1, 330) };
    GNOwned<SVArrangement> arrangement = SVArrangement::allocAndInit();
    SVMelody* first = addMelody(arrangement.get(), paths[0]);
    SVMelody* second = addMelody(arrangement.get(), paths[1]);
    if (!first || !second) {
        failBenchmark(state, "the bench's files could not be read as melodies");
        return;
    }
    GNOwned<BenchWaveView> view = GNAllocAndInit<BenchWaveView>();
    view->arrangement = arrangement.get();
    view->edited = first;
    view->setFrame(0, 0, kWidth, kHeight);
    view->setStereo(true);
    view->setTrackCount(2);
    view->fitToArrangement();
    const double pixelsPerSecond = static_cast<double>(state.range(0));
    view->scaleView(pixelsPerSecond / view->getPixelsPerSecond(), 1);
    const GNRect rect { { 1000, 0 }, { kWidth, kHeight } };

    // What the repaint draws, for the peer to replay.
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    recorder->lockFocus();
    view->drawRect(rect);
    recorder->unlockFocus();
    if (envelopeLinesOf(recorder->drawings).size() != 8) {
        failBenchmark(state, "the repaint did not draw four envelopes");
        return;
    }

    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        FocusedSurface surface(kWidth, kHeight);
        surface.context->translateBy(-1000, 0);
        view->drawRect(rect);
        benchmark::DoNotOptimize(surface.surface->getPixel(kWidth / 2, kHeight / 2));
    };
    bool peerComplete = true;
    const auto peer = [&] {
        const int64_t columns = readColumnsWithSndfile(paths, pixelsPerSecond);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        cairo_t* cr = cairo_create(surface);
        cairo_translate(cr, -1000, 0);
        const size_t skipped = replayWithCairo(cr, recorder->drawings);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
        peerComplete = peerComplete && columns == 4 * kWidth && skipped == 0;
    };
    compareCallsInTurns(state, ours, peer, 1, kRatioLimit, TurnClock::Processor);
    const double oursMilliseconds = state.counters["ours_ns_per_buffer"] / 1e6;
    const double peerMilliseconds = state.counters["peer_ns_per_buffer"] / 1e6;
    state.counters["ours_ms"] = oursMilliseconds;
    state.counters["peer_ms"] = peerMilliseconds;
    state.SetLabel("two stereo melodies, 1830 x 570");
    // Also when a limit fails, which hides the counters.
    std::fprintf(stderr, "wave view at %g px/s (processor time, medians): ours %.3f ms, peer %.3f ms\n",
        pixelsPerSecond, oursMilliseconds, peerMilliseconds);
    if (!peerComplete)
        failBenchmark(state, "the peer did not read every column or replay every drawing");
    else if (!state.error_occurred())
        checkTimeLimit(state, oursMilliseconds / 1e3, kTimeLimitSeconds);
    view->arrangement = nullptr;
    view->edited = nullptr;
    arrangement->dismantle();
    for (const std::string& path : paths)
        std::remove(path.c_str());
}

} // namespace

BENCHMARK(repaintInTurnsWithCairoAndSndfile)->Arg(1600)->Arg(1)->Iterations(31)->Unit(benchmark::kMillisecond);
