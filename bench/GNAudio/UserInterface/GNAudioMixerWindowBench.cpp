// The mixer window's three steady loads, each next to Cairo replaying the
// same drawing (written down by the tests' recording graphics context, the
// text in the same font file at the same size):
// - a meter tick of 32 strips whose levels move from buffer to buffer: the
//   window's `updateMeters` and the repaint of what it invalidated; held to
//   5 ms and to 1.5x the peer;
// - a fader drag step in a window of 8 strips: the control's action, the
//   track's level with its undo step, the refill the change brings and the
//   repaint; held to 16 ms and to 2x the peer;
// - the equalizer graph's redraw, 600 pixels wide with 6 equalizers: held to
//   2.5 ms and to 1.5x a peer that also computes the same responses with
//   std::complex from the equalizers' coefficients.
// The rendering of the mixer's buffers and the writing down of the drawings
// are left out of the times. Compared in turns by the median of the turns'
// ratios on the wall clock. The recording context writes down no image
// copies: where a pass copies images (a skin's bitmaps, a window's
// background picture) the peer leaves them out, which can only make the
// comparison harder for ours.
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNHiShelfEqualizer.h"
#include "GNAudio/GNLoShelfEqualizer.h"
#include "GNAudio/GNParametricEqualizer.h"
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphView.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackIOController.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/InTurns.h"
#include "bench/support/PendingMessages.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UndoTreeHelpers.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Drawings = std::vector<RecordingGraphicsContext::Drawing>;

// Steps per turn, so that a turn lasts long enough for the clock.
constexpr int kStepsPerTurn = 10;
constexpr int32_t kMeterStrips = 32;
constexpr int32_t kDragStrips = 8;
constexpr int32_t kFrames = 256;

GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

double nanosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// A source whose level rises and falls from buffer to buffer, each track's
// at a pace and phase of its own, so that every tick moves the meters.
class MovingLevelSource : public GNAudioProcessor {
public:
    void setPhase(double phase) { _phase = phase; }
    void process(float**, float** outputs, int32_t frameCount) override
    {
        const auto level = static_cast<float>(0.55 + 0.45 * std::sin(_phase + 0.37 * static_cast<double>(_buffers)));
        for (int32_t c = 0; c < getOutputChannelCount(); ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = (i & 1) ? level : -level;
        ++_buffers;
        setProcessingRange(0, frameCount);
    }

private:
    double _phase = 0;
    int64_t _buffers = 0;
};

// A run of drawings and the clip (in the window's pixels) they were made
// under.
struct ClippedDrawings {
    GNRect clip;
    Drawings drawings;
};
using Recording = std::vector<ClippedDrawings>;

// A recording context that also notes the clip in force before each
// drawing: every clip applied, and the one a restored state brings back.
class ClipFollowingRecorder : public RecordingGraphicsContext {
public:
    void applyClipRect(float x, float y, float width, float height) override
    {
        RecordingGraphicsContext::applyClipRect(x, y, width, height);
        clips.emplace_back(drawings.size(), GNRect { { x, y }, { width, height } });
    }
    void didRestoreGraphicsState() override
    {
        RecordingGraphicsContext::didRestoreGraphicsState();
        GNRect clip = getClipRect();
        if (!GNIsUnsetClipRect(clip)) {
            const GNPoint origin = getOrigin();
            clip.origin.x += origin.x;
            clip.origin.y += origin.y;
        }
        clips.emplace_back(drawings.size(), clip);
    }

    // The drawings cut into runs of one clip each.
    Recording runs() const
    {
        Recording recording;
        size_t next = 0;
        for (size_t i = 0; i < clips.size(); ++i) {
            const size_t end = i + 1 < clips.size() ? clips[i + 1].first : drawings.size();
            if (end > std::max(next, clips[i].first)) {
                const size_t begin = std::max(next, clips[i].first);
                recording.push_back(ClippedDrawings { clips[i].second,
                    Drawings(drawings.begin() + static_cast<long>(begin), drawings.begin() + static_cast<long>(end)) });
                next = end;
            }
        }
        return recording;
    }

    std::vector<std::pair<size_t, GNRect>> clips;
};

// What the root view's next pass paints, written down by running that pass
// with a recording context in place of the window's: the same rectangles,
// merged as the pass merges them, the same clips and drawings. The invalid
// rectangles are then stored again, in their order, for the pass timed.
Recording drawingsOfNextPass(GNRootView* root)
{
    const std::vector<GNRect> invalid = root->getInvalidRects();
    GNRef<GNGraphicsContext> window(root->getGraphicsContext());
    GNOwned<ClipFollowingRecorder> recorder = GNAllocAndInit<ClipFollowingRecorder>();
    root->setGraphicsContext(recorder.get());
    root->displayIfNeeded();
    root->setGraphicsContext(window.get());
    for (const GNRect& rect : invalid)
        root->setNeedsDisplayInRect(rect);
    return recorder->runs();
}

// The second half of a step: what the pass will paint written down into
// `recording` (untimed), then the pass itself; answers the pass's
// nanoseconds.
double recordAndRepaint(GNRootView* root, Recording* recording)
{
    *recording = drawingsOfNextPass(root);
    const auto start = Clock::now();
    root->displayIfNeeded();
    return nanosecondsSince(start);
}

size_t drawingCount(const Recording& recording)
{
    size_t count = 0;
    for (const ClippedDrawings& part : recording)
        count += part.drawings.size();
    return count;
}

// The display, the preferences, an application and the interface
// definitions beside the program; the user font and its Cairo face for the
// peer. False, with the benchmark failed, when any is missing.
struct Scene {
    bool start(benchmark::State& state)
    {
        GNThread::getCurrentThread()->setMainThread(true);
        if (!PlatformDisplay::useBackend("headless")) {
            failBenchmark(state, "the headless display does not start");
            return false;
        }
        if (!useTestPreferences()) {
            failBenchmark(state, "the preferences cannot be made");
            return false;
        }
        font = userFontAndItsCairoFace(state, &face);
        if (!font)
            return false;
        application = GNApplication::allocAndInit();
        GNApplicationInitialize(application, 1);
        static bool searched = [] {
            GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(gn(GN_BENCH_DEFINITIONS)));
            GNAudioMixerController::registerAudioMixerClasses();
            return true;
        }();
        (void)searched;
        dispatchWaitingMessages();
        return true;
    }

    ~Scene()
    {
        if (peer)
            cairo_destroy(peer);
        if (face)
            cairo_font_face_destroy(face);
    }

    // A Cairo surface of the root view's size for the peer to replay onto.
    // False, with the benchmark failed, when the root view paints nowhere:
    // ours would then time no painting at all.
    bool makePeerSurface(benchmark::State& state, GNRootView* root)
    {
        if (!root->getGraphicsContext()) {
            failBenchmark(state, "the window paints nowhere");
            return false;
        }
        // A cached pass also copies its image to the window, which the
        // peer does not.
        if (root->usesOffscreenCache()) {
            failBenchmark(state, "the window paints through an offscreen cache");
            return false;
        }
        const GNRect bounds = root->getBounds();
        surface = PlatformSurface::create(static_cast<int32_t>(bounds.size.width),
            static_cast<int32_t>(bounds.size.height), false);
        peer = cairo_create(static_cast<cairo_surface_t*>(surface->getNativeSurface()));
        return true;
    }

    // Replays the recordings of a turn's steps; answers the nanoseconds per
    // step and adds the drawings it could not replay to `unknown`.
    double replaySteps(const std::vector<Recording>& recordings, size_t* unknown)
    {
        const auto start = Clock::now();
        for (const Recording& recording : recordings)
            *unknown += replay(recording);
        return nanosecondsSince(start) / static_cast<double>(recordings.size());
    }

    // Replays a recording, each part clipped to its rectangle as our pass
    // clips it; answers how many drawings it could not.
    size_t replay(const Recording& recording)
    {
        size_t unknown = 0;
        for (const ClippedDrawings& part : recording) {
            cairo_save(peer);
            cairo_rectangle(peer, part.clip.origin.x, part.clip.origin.y, part.clip.size.width,
                part.clip.size.height);
            cairo_clip(peer);
            unknown += replayWithCairo(peer, part.drawings, face, font->getSize(), font->getAscent());
            cairo_restore(peer);
        }
        cairo_surface_flush(cairo_get_target(peer));
        return unknown;
    }

    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNApplication> application;
    PlatformFont* font = nullptr;
    cairo_font_face_t* face = nullptr;
    std::shared_ptr<PlatformSurface> surface;
    cairo_t* peer = nullptr;
};

// Times ours and the peer in turns, each answering nanoseconds per step,
// and reports the ratio against its limit and our time against its own.
template <typename Ours, typename Peer>
void compareInTurns(benchmark::State& state, Ours ours, Peer peer, double ratioLimit, double millisecondLimit,
    const char* what)
{
    AlternatingTurns inTurns(ours, peer);
    const TurnRatios& turns = inTurns.run(state);
    if (turns.count() == 0)
        return;
    while (turns.count() < kMinimumTurns)
        inTurns.takeTurn();
    state.counters["ours_ms"] = turns.oursMedian() / 1e6;
    state.counters["cairo_ms"] = turns.peerMedian() / 1e6;
    std::fprintf(stderr, "%s: ours %.3f ms, peer %.3f ms, median ratio %.2f (quartiles %.2f to %.2f)\n", what,
        turns.oursMedian() / 1e6, turns.peerMedian() / 1e6, turns.medianRatio(), turns.lowerQuartileRatio(),
        turns.upperQuartileRatio());
    reportTurnRatios(state, "ratio", turns, ratioLimit, what);
    if (!anyRatioLimitExceeded())
        checkTimeLimit(state, turns.oursMedian() / 1e9, millisecondLimit / 1e3);
}

void BM_MeterTickOf32MovingStrips_vs_CairoReplay(benchmark::State& state)
{
    Scene scene;
    if (!scene.start(state))
        return;
    MixerRig rig(2, kFrames);
    for (int32_t i = 0; i < kMeterStrips; ++i) {
        GNOwned<MovingLevelSource> source = GNAllocAndInit<MovingLevelSource>();
        source->setPhase(0.7 * i);
        rig.addTrack(source.get(), GNAudioStereo, 0.5f)->setTitle(GNString::createWithFormat("%i", i + 1));
    }
    GNOwned<GNAudioMixerController> controller = GNAudioMixerController::allocAndInit();
    controller->setMixer(rig.mixer);
    controller->showMixerWindow();
    GNWindow* window = controller->getWindow();
    // Wide enough that every strip shows.
    window->setContentSizeFloat(controller->getStripsView()->getFrame().size.width
            + controller->getMasterView()->getFrame().size.width + 20,
        window->getContentSize().height);
    dispatchWaitingMessages();
    GNRootView* root = window->getRootView();
    root->displayRect(root->getBounds());
    if (!scene.makePeerSurface(state, root))
        return;

    std::vector<Recording> recordings(kStepsPerTurn);
    size_t meterDrawings = 0;
    const auto ours = [&] {
        double nanoseconds = 0;
        for (int step = 0; step < kStepsPerTurn; ++step) {
            rig.device->renderNextBuffer();
            const auto start = Clock::now();
            controller->updateMeters();
            nanoseconds += nanosecondsSince(start);
            nanoseconds += recordAndRepaint(root, &recordings[static_cast<size_t>(step)]);
            meterDrawings += drawingCount(recordings[static_cast<size_t>(step)]);
        }
        return nanoseconds / kStepsPerTurn;
    };
    size_t unknown = 0;
    const auto peer = [&] { return scene.replaySteps(recordings, &unknown); };
    ours();
    peer();
    if (unknown != 0 || meterDrawings == 0) {
        failBenchmark(state, "the Cairo peer cannot replay every drawing of the tick, or the tick draws nothing");
    } else {
        state.counters["drawings_per_tick"] = static_cast<double>(drawingCount(recordings[0]));
        compareInTurns(state, ours, peer, 1.5, 5.0, "meter tick of 32 strips");
        if (unknown != 0)
            failBenchmark(state, "the Cairo peer skipped drawings of a tick");
    }
    controller->close();
    dispatchWaitingMessages();
}
BENCHMARK(BM_MeterTickOf32MovingStrips_vs_CairoReplay)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_FaderDragStep_vs_CairoReplay(benchmark::State& state)
{
    Scene scene;
    if (!scene.start(state))
        return;
    GNOwned<GNUndoManager> undo = GNUndoManager::allocAndInit();
    GNRef<InUndoTree<GNAudioMixer>> mixer = GNRef<InUndoTree<GNAudioMixer>>::adopt(
        InUndoTree<GNAudioMixer>::allocAndInitInTree(undo.get()));
    for (int32_t i = 0; i < kDragStrips; ++i) {
        GNOwned<GNAudioMixerTrack> track = GNAudioMixerTrack::allocAndInit();
        track->setTitle(GNString::createWithFormat("%i", i + 1));
        mixer->addTrack(track.get());
    }
    undo->closeCurrentFrame();
    undo->removeAllActions();
    GNOwned<GNAudioMixerController> controller = GNAudioMixerController::allocAndInit();
    controller->setMixer(mixer.get());
    controller->showMixerWindow();
    dispatchWaitingMessages();
    GNWindow* window = controller->getWindow();
    GNRootView* root = window->getRootView();
    root->displayRect(root->getBounds());
    if (!scene.makePeerSurface(state, root))
        return;
    GNControl* fader = controller->getTrackStripAtIndex(3)->getInputOutputComponent()->getGainControl();
    GNAudioMixerTrack* track = mixer->getTrackAtIndex(3);

    std::vector<Recording> recordings(kStepsPerTurn);
    int64_t steps = 0;
    size_t drawn = 0;
    bool followed = true;
    const auto ours = [&] {
        double nanoseconds = 0;
        for (int step = 0; step < kStepsPerTurn; ++step, ++steps) {
            // A drag from 0.2 to 1.2 and back, a step of 0.01 at a time.
            const int64_t phase = steps % 200;
            const float position = 0.2f + 0.01f * static_cast<float>(phase < 100 ? phase : 200 - phase);
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            const auto start = Clock::now();
            fader->setFloatValue(position);
            GNAction* action = GNAction::createWithName(gn("GNAudioMixerControllerComponentAction"));
            action->setSender(fader);
            fader->getResponder()->performAction(action);
            GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
            nanoseconds += nanosecondsSince(start);
            followed = followed && std::fabs(track->getGainFloatValue() - GNAudioGainFromFaderPosition(position)) < 1e-5f;
            nanoseconds += recordAndRepaint(root, &recordings[static_cast<size_t>(step)]);
            drawn += drawingCount(recordings[static_cast<size_t>(step)]);
        }
        // The steps' undo history is not part of the next turn's work.
        undo->closeCurrentFrame();
        undo->removeAllActions();
        return nanoseconds / kStepsPerTurn;
    };
    size_t unknown = 0;
    const auto peer = [&] { return scene.replaySteps(recordings, &unknown); };
    ours();
    peer();
    if (unknown != 0 || drawn == 0 || !followed) {
        failBenchmark(state, "the drag does not reach the track, draws nothing, or has drawings Cairo cannot replay");
    } else {
        state.counters["drawings_per_step"] = static_cast<double>(drawingCount(recordings[0]));
        compareInTurns(state, ours, peer, 2.0, 16.0, "fader drag step");
        if (unknown != 0 || !followed)
            failBenchmark(state, "a drag step missed the track, or the peer skipped drawings");
    }
    controller->close();
    dispatchWaitingMessages();
    undo->removeAllActions();
}
BENCHMARK(BM_FaderDragStep_vs_CairoReplay)->Unit(benchmark::kMillisecond)->Iterations(40);

// The response in dB of a biquad's coefficients at the frequency, from the
// transfer function evaluated on the unit circle.
double responseOf(const GNBiquadCoefficients& k, double hertz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hertz / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 + k.a1 * z1 + k.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

void BM_EqualizerGraphRedraw_vs_CairoReplay(benchmark::State& state)
{
    Scene scene;
    if (!scene.start(state))
        return;
    constexpr double kRate = 48000.0;
    std::vector<GNRef<GNParametricEqualizer>> equalizers;
    const auto add = [&](GNParametricEqualizer* equalizer, float gain, float hertz, float q) {
        equalizer->setSampleRate(kRate);
        equalizer->setDbGain(gain);
        equalizer->setFreq(hertz);
        equalizer->setQ(q);
        equalizers.emplace_back(equalizer);
    };
    add(GNLoShelfEqualizer::allocAndInit().get(), 6.0f, 80.0f, 0.7f);
    add(GNPeakingEqualizer::allocAndInit().get(), -4.0f, 250.0f, 1.4f);
    add(GNPeakingEqualizer::allocAndInit().get(), 12.0f, 1000.0f, 2.0f);
    add(GNPeakingEqualizer::allocAndInit().get(), -9.0f, 3200.0f, 4.0f);
    add(GNPeakingEqualizer::allocAndInit().get(), 3.0f, 7000.0f, 0.9f);
    add(GNHiShelfEqualizer::allocAndInit().get(), -6.0f, 12000.0f, 0.7f);

    GNRef<GNWindow> window = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    window->setContentFrame(20, 20, 600, 200);
    GNOwned<GNAudioEqualizerGraphView> graph = GNAudioEqualizerGraphView::allocAndInit();
    graph->setFrame(0, 0, 600, 200);
    for (const GNRef<GNParametricEqualizer>& equalizer : equalizers)
        graph->addEqualizer(equalizer.get());
    graph->setSelectedEqualizer(equalizers[2].get());
    window->getRootView()->addSubview(graph.get());
    window->makeKeyAndOrderFront();
    dispatchWaitingMessages();
    GNRootView* root = window->getRootView();
    root->displayRect(root->getBounds());
    if (!scene.makePeerSurface(state, root))
        return;

    graph->setNeedsDisplay();
    std::vector<Recording> recordings(kStepsPerTurn, drawingsOfNextPass(root));
    const auto ours = [&] {
        const auto start = Clock::now();
        for (int step = 0; step < kStepsPerTurn; ++step) {
            graph->setNeedsDisplay();
            root->displayIfNeeded();
        }
        return nanosecondsSince(start) / kStepsPerTurn;
    };
    // The graph computes the combined curve twice (its area and its line)
    // and the selected equalizer's once, at every pixel column.
    double checksum = 0;
    size_t unknown = 0;
    const auto peer = [&] {
        const auto start = Clock::now();
        for (int step = 0; step < kStepsPerTurn; ++step) {
            std::vector<GNBiquadCoefficients> sections;
            for (const GNRef<GNParametricEqualizer>& equalizer : equalizers)
                sections.push_back(equalizer->getCoefficients());
            for (int pass = 0; pass < 2; ++pass)
                for (int x = 0; x < 600; ++x) {
                    const double hertz = graph->frequencyForX(static_cast<float>(x));
                    double decibels = 0;
                    for (const GNBiquadCoefficients& section : sections)
                        decibels += responseOf(section, hertz, kRate);
                    checksum += decibels;
                }
            for (int x = 0; x < 600; ++x)
                checksum += responseOf(sections[2], graph->frequencyForX(static_cast<float>(x)), kRate);
            unknown += scene.replay(recordings[static_cast<size_t>(step)]);
        }
        return nanosecondsSince(start) / kStepsPerTurn;
    };
    ours();
    peer();
    if (unknown != 0 || drawingCount(recordings[0]) == 0) {
        failBenchmark(state, "the Cairo peer cannot replay every drawing of the graph");
    } else {
        compareInTurns(state, ours, peer, 1.5, 2.5, "equalizer graph redraw, 600 px, 6 equalizers");
        benchmark::DoNotOptimize(checksum);
    }
    window->orderOut();
    dispatchWaitingMessages();
}
BENCHMARK(BM_EqualizerGraphRedraw_vs_CairoReplay)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
