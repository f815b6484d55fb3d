// The grain render modes rebuild a segment from windowed grains of its
// source placed one target period apart and read at the formant rate, so
// that pitch, formant and timing move independently. Checked on their grain
// bookkeeping, against the source itself, and by ear through aubio and
// Praat on WAVE files the engine renders on the null device.
#include "Common/Model/SVGrainRenderModes.h"

#include "Common/Model/SVArrangement.h"
#include "GNFoundation/GNLog.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RenderModeDriver.h"
#include "tests/support/StreamingSegment.h"
#include "tests/support/SyntheticSignals.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

struct GrainMode {
    const char* name;
    SVRenderModeFunction render;
    int32_t index;  // the algorithm that asks for it at normal speed
};

const GrainMode kQueue { "the grain queue", SVRenderGrainQueue, 5 };
const GrainMode kPeriodic { "the periodic grains", SVRenderGrainPeriodic, 6 };
const GrainMode kGrainModes[] = { kQueue, kPeriodic };

std::vector<float> steadyTone(double hertz, double seconds, const std::vector<double>& harmonics = { 1.0, 0.5, 0.25 })
{
    return synthesizeTone(
        kRate, seconds, [=](double) { return hertz; }, [](double) { return 0.8; }, harmonics)
        .samples;
}

// The curves of unedited material for a steady tone of `hertz`: it is to
// sound at its own frequency, and its formant period is its period.
void setUneditedCurves(StreamingSegment& rig, double hertz)
{
    const auto period = static_cast<float>(kRate / hertz);
    rig.setConstantArray(SVPlaySegStruct::PeriodCurveArray, period);
    rig.setConstantArray(SVPlaySegStruct::PitchArray, static_cast<float>(hertz));
    rig.setConstantArray(SVPlaySegStruct::FormantPeriodArray, period);
}

// The same for a tone of `before` Hz over the first half of the source and
// `after` Hz over the second: the curves step in the middle.
void setSteppedCurves(StreamingSegment& rig, double before, double after)
{
    const auto frames = static_cast<size_t>(rig.segment->getFrameCount()) + 1;
    std::vector<float> periods(frames);
    std::vector<float> pitches(frames);
    for (size_t b = 0; b < frames; ++b) {
        const double hertz = 2 * b < frames - 1 ? before : after;
        periods[b] = static_cast<float>(kRate / hertz);
        pitches[b] = static_cast<float>(hertz);
    }
    rig.setArray(SVPlaySegStruct::PeriodCurveArray, periods);
    rig.setArray(SVPlaySegStruct::PitchArray, pitches);
    rig.setArray(SVPlaySegStruct::FormantPeriodArray, periods);
}

void setFormantFollow(SVPlaySegStruct* segment, float follow)
{
    SVPlaySegmentAlgorithm algorithm;
    algorithm.formantCorrection = follow;
    segment->setAlgorithm(algorithm);
}

// The largest difference between `out` from frame `from` on and the source
// from frame `first` + `shift` on, at the shift in -period .. period that
// fits best; the shift goes to `bestShift`.
double errorAtBestShift(const std::vector<float>& out, const std::vector<float>& source, size_t first, size_t from,
    int32_t period, int32_t* bestShift = nullptr)
{
    double best = 1e9;
    for (int32_t shift = -period; shift <= period; ++shift) {
        double worst = 0.0;
        for (size_t k = from; k < out.size() && worst < best; ++k) {
            const auto at = static_cast<int64_t>(first + k) + shift;
            const float expected = at >= 0 && at < static_cast<int64_t>(source.size()) ? source[static_cast<size_t>(at)] : 0.0f;
            worst = std::max(worst, static_cast<double>(std::fabs(out[k] - expected)));
        }
        if (worst < best) {
            best = worst;
            if (bestShift)
                *bestShift = shift;
        }
    }
    return best;
}

double errorAtShift(const std::vector<float>& out, const std::vector<float>& source, size_t first, size_t from,
    int32_t shift)
{
    double worst = 0.0;
    for (size_t k = from; k < out.size(); ++k)
        worst = std::max(worst,
            static_cast<double>(std::fabs(out[k] - source[static_cast<size_t>(static_cast<int64_t>(first + k) + shift)])));
    return worst;
}

double cents(double heard, double expected)
{
    return 1200.0 * std::log2(heard / expected);
}

// Runs a measuring program and reads a record a line of its output with
// `read` (false when none is left): as many as `count`, else the test fails.
template <typename Record, typename Read>
std::vector<Record> readMeasures(const std::vector<std::string>& arguments, size_t count, Read read)
{
    const ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<Record> records;
    std::istringstream lines(run.output);
    Record record;
    while (read(lines, record))
        records.push_back(record);
    EXPECT_EQ(records.size(), count) << run.output;
    records.resize(count);
    return records;
}

struct Listened {
    double pitch = 0.0;  // Hz
    double end = 0.0;    // seconds
};

// What aubio (YIN over 2048 frames, hop 256, unvoiced frames left out)
// hears as the median pitch of each file, and where numpy finds its sound
// end (the last sample above 1 % of the peak), in one Python run.
std::vector<Listened> listen(const std::vector<std::filesystem::path>& waves)
{
    std::vector<std::string> arguments = { kPython, "-c",
        "import sys, numpy, soundfile, aubio\n"
        "for path in sys.argv[1:]:\n"
        "    x, rate = soundfile.read(path, dtype='float32')\n"
        "    detector = aubio.pitch('yin', 2048, 256, rate)\n"
        "    detector.set_unit('Hz')\n"
        "    heard = [detector(numpy.ascontiguousarray(x[i:i + 256]))[0] for i in range(0, len(x) - 255, 256)]\n"
        "    heard = [h for h in heard if h > 0]\n"
        "    loud = numpy.nonzero(numpy.abs(x) > 0.01 * numpy.abs(x).max())[0]\n"
        "    print(numpy.median(heard) if heard else 0.0, (loud[-1] + 1) / rate if len(loud) else 0.0)\n" };
    for (const auto& wave : waves)
        arguments.push_back(wave.string());
    return readMeasures<Listened>(arguments, waves.size(),
        [](std::istream& lines, Listened& l) { return static_cast<bool>(lines >> l.pitch >> l.end); });
}

using GrainRenderModes = RenderModeTest;

TEST_F(GrainRenderModes, UneditedGrainsReplayTheSourceOnePeriodApart)
{
    // 441 Hz: a period of 100 samples.
    const std::vector<float> tone = steadyTone(441.0, 1.0);
    for (const GrainMode& mode : kGrainModes) {
        SCOPED_TRACE(mode.name);
        StreamingSegment rig(folder / "unedited.wav", { tone }, kRate, 1.0, mode.index);
        setUneditedCurves(rig, 441.0);
        const Rendered out = renderSegment(engine, rig.segment, mode.render, kRate, 1, 8192, 0.25);
        const SVGrainRenderState& grains = rig.segment->getGrainState();
        EXPECT_NEAR(grains.targetPeriod, 100.0f, 1e-3f);
        EXPECT_NEAR(grains.sourcePeriod, 100.0f, 1e-3f);
        EXPECT_NEAR(grains.formantPeriod, 100.0f, 1e-3f);
        EXPECT_NEAR(grains.halfLength, 100.0f, 1e-3f);
        // Once the gain has settled the grains add up to the source itself,
        // a whole number of periods away.
        EXPECT_LT(errorAtBestShift(out.left, tone, static_cast<size_t>(0.25 * kRate), 1024, 100), 2e-3);
    }
}

struct PitchCase {
    const char* what;
    float pitch;
    float formantFollow;
    float targetPeriod;
    float formantPeriod;
    float periodicHalfLength;  // W of the periodic mode
    float queueHalfLength;     // L of the grain queue
};

TEST_F(GrainRenderModes, APitchFactorSetsTheTargetPeriodAndTheFormantFollowTheReadRate)
{
    const std::vector<float> tone = steadyTone(441.0, 1.0);
    const PitchCase cases[] = {
        // The formants stay: grains of the source period, spaced half of it.
        { "an octave up keeping the formants", 2.0f, 1.0f, 50.0f, 100.0f, 50.0f, 100.0f },
        // The formants move with the pitch: the source read twice as fast.
        { "an octave up moving the formants", 2.0f, 0.0f, 50.0f, 50.0f, 50.0f, 50.0f },
        // Half as fast: grains one formant period long on either side.
        { "an octave down keeping the formants", 0.5f, 1.0f, 200.0f, 100.0f, 100.0f, 100.0f },
    };
    std::vector<std::filesystem::path> waves;
    std::vector<double> expected;
    for (const GrainMode& mode : kGrainModes) {
        for (const PitchCase& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.what);
            SVMelodyPlayValues melody;
            melody.pitchRatio = c.pitch;
            StreamingSegment rig(folder / "pitch.wav", { tone }, kRate, 1.0, mode.index);
            setUneditedCurves(rig, 441.0);
            setFormantFollow(rig.segment, c.formantFollow);
            rig.segment->setMelodyValues(&melody);
            const Rendered out = renderSegment(engine, rig.segment, mode.render, kRate, 1, 16384, 0.1);
            const SVGrainRenderState& grains = rig.segment->getGrainState();
            EXPECT_NEAR(grains.targetPeriod, c.targetPeriod, 1e-3f);
            EXPECT_NEAR(grains.sourcePeriod, 100.0f, 1e-3f);
            EXPECT_NEAR(grains.formantPeriod, c.formantPeriod, 1e-3f);
            const float half = mode.index == 5 ? c.queueHalfLength : c.periodicHalfLength;
            EXPECT_NEAR(grains.halfLength, half, 1e-3f);
            if (mode.index == 5)
                EXPECT_NEAR(grains.nextReadIncrement, 100.0 / c.formantPeriod, 1e-6);
            waves.push_back(folder / ("pitch-" + std::to_string(waves.size()) + ".wav"));
            writeMonoWave(waves.back(), out.left, static_cast<int>(kRate));
            expected.push_back(441.0 * c.pitch);
        }
    }
    // Each sounds at the target pitch.
    const std::vector<Listened> heard = listen(waves);
    for (size_t i = 0; i < waves.size(); ++i)
        EXPECT_LT(std::fabs(cents(heard[i].pitch, expected[i])), 5.0) << waves[i] << ": " << heard[i].pitch << " Hz";
}

struct LimitCase {
    const char* what;
    float frequency;      // the frequency curve, Hz (the source period is 100 samples)
    float formantPeriod;  // the formant curve, samples
    float targetPeriod;   // what the modes take
    float formantTaken;
};

TEST_F(GrainRenderModes, TargetAndFormantPeriodsStayWithinSixteenTimesTheSourcePeriod)
{
    const std::vector<float> tone = steadyTone(441.0, 1.0);
    const LimitCase cases[] = {
        { "a frequency asking for 20 periods", 441.0f / 20.0f, 100.0f, 1600.0f, 100.0f },
        { "a frequency asking for 1/20 of a period", 441.0f * 20.0f, 100.0f, 6.25f, 100.0f },
        { "a formant period of 20 periods", 441.0f, 2000.0f, 100.0f, 1600.0f },
        { "a formant period of 1/20 of a period", 441.0f, 5.0f, 100.0f, 6.25f },
        { "within the limits", 441.0f / 15.0f, 1500.0f, 1500.0f, 1500.0f },
    };
    for (const GrainMode& mode : kGrainModes) {
        for (const LimitCase& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.what);
            StreamingSegment rig(folder / "limits.wav", { tone }, kRate, 1.0, mode.index);
            setUneditedCurves(rig, 441.0);
            rig.setConstantArray(SVPlaySegStruct::PitchArray, c.frequency);
            rig.setConstantArray(SVPlaySegStruct::FormantPeriodArray, c.formantPeriod);
            const Rendered out = renderSegment(engine, rig.segment, mode.render, kRate, 1, 8192, 0.2);
            const SVGrainRenderState& grains = rig.segment->getGrainState();
            EXPECT_NEAR(grains.targetPeriod, c.targetPeriod, c.targetPeriod * 1e-5f);
            EXPECT_NEAR(grains.formantPeriod, c.formantTaken, c.formantTaken * 1e-5f);
            EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float s) { return std::isfinite(s); }));
        }
    }
}

struct OverlapCase {
    const char* what;
    float pitch;
    int32_t mostSounding;
};

TEST_F(GrainRenderModes, TheGrainQueueHoldsEveryGrainThatOverlaps)
{
    const std::vector<float> tone = steadyTone(441.0, 1.0);
    const OverlapCase cases[] = {
        { "unedited grains: two at a time", 1.0f, 2 },
        // L = 2 P_t: each grain lasts four target periods.
        { "an octave up keeping the formants: four at a time", 2.0f, 4 },
        { "three times the pitch: L still 2 P_t", 3.0f, 4 },
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.what);
        SVMelodyPlayValues melody;
        melody.pitchRatio = c.pitch;
        StreamingSegment rig(folder / "overlap.wav", { tone }, kRate, 1.0, 5);
        setUneditedCurves(rig, 441.0);
        setFormantFollow(rig.segment, 1.0f);
        rig.segment->setMelodyValues(&melody);
        int32_t mostSounding = 0;
        ModeDrive drive;
        drive.blockFrames = 1;
        drive.afterBlock = [&](int32_t) {
            const SVGrainRenderState& grains = rig.segment->getGrainState();
            mostSounding = std::max(mostSounding,
                static_cast<int32_t>(std::count_if(grains.slots.begin(), grains.slots.end(),
                    [](const SVGrainSlot& slot) { return slot.active; })));
        };
        renderSegment(engine, rig.segment, SVRenderGrainQueue, 4096, 0.1, drive);
        EXPECT_EQ(mostSounding, c.mostSounding);
        EXPECT_EQ(rig.segment->getGrainState().grainsCutShort, 0);
    }
}

struct AlignmentCase {
    const char* what;
    double pace;  // source seconds per song second
    bool moves;
};

TEST_F(GrainRenderModes, TheGrainQueueTakesGrainsAtPeriodAlignedSourcePositions)
{
    const std::vector<float> tone = steadyTone(441.0, 2.0);
    const AlignmentCase cases[] = {
        { "a held note whose time table stands still", 0.0, false },
        { "the source's own pace", 1.0, true },
        { "stretched to 1.3 times the length", 1.0 / 1.3, true },
        { "squeezed to 0.7 times the length", 1.0 / 0.7, true },
    };
    for (const AlignmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        // One second of song over the first half of the source onward.
        const auto frames = static_cast<int32_t>(StreamingSegment::kFrameRate);
        std::vector<double> table(static_cast<size_t>(frames) + 1);
        for (int32_t i = 0; i <= frames; ++i)
            table[static_cast<size_t>(i)] = 0.25 + 0.5 * c.pace * i / frames;
        StreamingSegment rig(folder / "aligned.wav", { tone }, kRate, 1.0, 5, table);
        setUneditedCurves(rig, 441.0);
        std::vector<double> anchors;
        ModeDrive drive;
        drive.blockFrames = 16;
        drive.afterBlock = [&](int32_t) {
            const double anchor = rig.segment->getGrainState().anchor;
            if (anchors.empty() || anchors.back() != anchor)
                anchors.push_back(anchor);
        };
        renderSegment(engine, rig.segment, SVRenderGrainQueue, 16384, 0.2, drive);
        ASSERT_FALSE(anchors.empty());
        EXPECT_EQ(anchors.size() > 1, c.moves);
        for (double anchor : anchors) {
            const double periods = (anchor - anchors.front()) / 100.0;
            EXPECT_NEAR(periods, std::round(periods), 1e-6) << anchor;
        }
    }
}

TEST_F(GrainRenderModes, AGlobalPitchChangeGlidesInEqualStepsOverThePortamentoTime)
{
    // 1102.5 Hz: a grain every 40 frames, and every 20 an octave up; the
    // glide still takes one step per 100 frames.
    const std::vector<float> tone = steadyTone(1102.5, 1.0);
    constexpr float kPortamento = 0.25f;
    for (const GrainMode& mode : kGrainModes) {
        SCOPED_TRACE(mode.name);
        SVMelodyPlayValues melody;
        SVArrangementPlaySettings settings;
        settings.setValue(SVArrangementPlaySettings::kPortamentoTime, kPortamento);
        StreamingSegment rig(folder / "glide.wav", { tone }, kRate, 1.0, mode.index);
        setUneditedCurves(rig, 1102.5);
        rig.segment->setMelodyValues(&melody);
        ModeDrive drive;
        drive.playSettings = &settings;
        renderSegment(engine, rig.segment, mode.render, 1000, 0.0, drive);
        ASSERT_FLOAT_EQ(rig.segment->getGrainState().glide.pitch, 1.0f);

        settings.setValue(SVArrangementPlaySettings::kGlobalPitch, 2.0f);
        std::vector<float> steps;
        float last = 1.0f;
        int32_t reachedAt = -1;
        drive.blockFrames = 10;
        drive.afterBlock = [&](int32_t done) {
            const float pitch = rig.segment->getGrainState().glide.pitch;
            if (pitch != last)
                steps.push_back(pitch - last);
            last = pitch;
            if (reachedAt < 0 && pitch == 2.0f)
                reachedAt = done;
        };
        renderSegment(engine, rig.segment, mode.render, 16000, 1000 / kRate, drive);
        // One step of 100 / 44100 / 0.25 of the change per block of 100
        // frames, the last one what is left.
        const float step = 100.0f / static_cast<float>(kRate) / kPortamento;
        ASSERT_GT(steps.size(), 100u);
        for (size_t i = 0; i + 1 < steps.size(); ++i)
            EXPECT_NEAR(steps[i], step, 1e-5f) << i;
        EXPECT_GT(steps.back(), 0.0f);
        EXPECT_LE(steps.back(), step + 1e-5f);
        EXPECT_NEAR(reachedAt / kRate, kPortamento, 200 / kRate);
    }
}

TEST_F(GrainRenderModes, TheRingsHoldWhatEverySoundingGrainWillRead)
{
    // A low tone an octave up with its formants two octaves up: each grain
    // of the queue reads four source samples a frame for 400 frames, 1600
    // samples, while the next grain starts only 400 samples further on.
    constexpr double kHertz = 55.0;
    constexpr double kSeconds = 3.0;
    const std::vector<float> tone = steadyTone(kHertz, kSeconds);
    SVMelodyPlayValues melody;
    melody.pitchRatio = 2.0f;
    melody.formantRatio = 4.0f;
    StreamingSegment rig(folder / "low.wav", { tone }, kRate, kSeconds, 5);
    setUneditedCurves(rig, kHertz);
    setFormantFollow(rig.segment, 1.0f);
    rig.segment->setMelodyValues(&melody);
    int64_t outside = 0;
    ModeDrive drive;
    drive.blockFrames = 32;
    drive.afterBlock = [&](int32_t) {
        const GNAudioRingBuffer* ring = rig.segment->getRingBuffer(0);
        for (const SVGrainSlot& slot : rig.segment->getGrainState().slots) {
            if (!slot.active)
                continue;
            const double end = slot.readPosition + slot.getFramesLeft() * slot.readIncrement;
            if (std::floor(slot.readPosition) - 1 < ring->position || end + 2 > ring->position + ring->size)
                ++outside;
        }
    };
    const Rendered out = renderSegment(engine, rig.segment, SVRenderGrainQueue,
        static_cast<int32_t>((kSeconds - 0.2) * kRate), 0.1, drive);
    EXPECT_NEAR(rig.segment->getGrainState().formantPeriod, kRate / kHertz / 4.0, 1e-2);
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(rig.segment->isRunning());
}

struct StereoCase {
    const char* what;
    int32_t sourceChannels;
    int32_t outputChannels;
};

TEST_F(GrainRenderModes, StereoSourcesKeepTheirSidesApart)
{
    // Both tones repeat every 100 samples, the period the curves give.
    const std::vector<float> left = steadyTone(441.0, 1.0);
    const std::vector<float> right = steadyTone(882.0, 1.0, { 1.0, 0.3 });
    std::vector<float> mean(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        mean[i] = (left[i] + right[i]) * 0.5f;
    const StereoCase cases[] = {
        { "a mono source on both sides", 1, 2 },
        { "a stereo source side by side", 2, 2 },
        { "a stereo source on a mono output as the mean", 2, 1 },
    };
    const auto first = static_cast<size_t>(0.3 * kRate);
    for (const GrainMode& mode : kGrainModes) {
        for (const StereoCase& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.what);
            std::vector<std::vector<float>> channels = { left };
            if (c.sourceChannels == 2)
                channels.push_back(right);
            StreamingSegment rig(folder / "stereo.wav", channels, kRate, 1.0, mode.index);
            setUneditedCurves(rig, 441.0);
            const Rendered out
                = renderSegment(engine, rig.segment, mode.render, kRate, c.outputChannels, 4096, 0.3);
            const std::vector<float>& heardLeft = c.outputChannels == 1 && c.sourceChannels == 2 ? mean : left;
            int32_t shift = 0;
            EXPECT_LT(errorAtBestShift(out.left, heardLeft, first, 1024, 100, &shift), 2e-3);
            if (c.outputChannels == 2) {
                const std::vector<float>& heardRight = c.sourceChannels == 2 ? right : left;
                EXPECT_LT(errorAtShift(out.right, heardRight, first, 1024, shift), 2e-3);
            }
        }
    }
}

struct NoteCase {
    const char* what;
    double from;
    int32_t direction;
    int32_t firstNote;
    int32_t lastNote;
};

TEST_F(GrainRenderModes, NotesFollowThePlayPositionWithoutRestartingInEitherDirection)
{
    const std::vector<float> tone = steadyTone(441.0, 1.0);
    const NoteCase cases[] = {
        { "forward over three notes", 0.05, 1, 0, 2 },
        { "backwards over three notes", 0.95, -1, 2, 0 },
    };
    for (const GrainMode& mode : kGrainModes) {
        for (const NoteCase& c : cases) {
            // The grain queue plays forward only (the engine plays
            // backwards with the periodic grains).
            if (mode.index == 5 && c.direction < 0)
                continue;
            SCOPED_TRACE(std::string(mode.name) + ": " + c.what);
            StreamingSegment rig(folder / "notes.wav", { tone }, kRate, 1.0, mode.index);
            setUneditedCurves(rig, 441.0);
            rig.setNotes({ { 0.0, 0.0, 441.0 }, { 0.3, 0.3, 441.0 }, { 0.6, 0.6, 441.0 } });
            std::vector<int32_t> notes;
            bool keptRunning = true;
            ModeDrive drive;
            drive.direction = c.direction;
            drive.afterBlock = [&](int32_t) {
                keptRunning = keptRunning && rig.segment->isRunning();
                const int32_t note = rig.segment->getGrainState().noteIndex;
                if (notes.empty() || notes.back() != note)
                    notes.push_back(note);
            };
            const Rendered out = renderSegment(engine, rig.segment, mode.render, 35280, c.from, drive);
            EXPECT_TRUE(keptRunning);
            ASSERT_FALSE(notes.empty());
            EXPECT_EQ(notes.front(), c.firstNote);
            EXPECT_EQ(notes.back(), c.lastNote);
            EXPECT_EQ(notes.size(), 3u);
            // No gap: a restart would fade the gain in from 0 again.
            for (size_t at = 1024; at + 1024 <= out.left.size(); at += 1024) {
                double power = 0.0;
                for (size_t k = at; k < at + 1024; ++k)
                    power += static_cast<double>(out.left[k]) * out.left[k];
                EXPECT_GT(std::sqrt(power / 1024), 0.2) << at;
            }
        }
    }
}

TEST_F(GrainRenderModes, ARefillTheCacheRefusesSilencesTheSegmentForTheBuffer)
{
    const std::vector<float> tone = steadyTone(300.0, 2.0);
    for (const GrainMode& mode : kGrainModes) {
        SCOPED_TRACE(mode.name);
        StreamingSegment rig(folder / "refused.wav", { tone }, kRate, 2.0, mode.index);
        setUneditedCurves(rig, 300.0);
        rig.forgetCache();
        const int64_t refusedBefore = rig.segment->getRefusedRefillCount();
        // The cache logs the underrun through the log's queue and writer,
        // which a program starts at start-up.
        GNLogStartWriter();
        LogCapture log;
        const Rendered out = renderSegment(engine, rig.segment, mode.render, kRate, 2, 512, 1.5);
        EXPECT_TRUE(log.contains("buffer unnderrun"));
        EXPECT_TRUE(rig.segment->isStarted()) << "silent until the next buffer only";
        EXPECT_FALSE(rig.segment->isRunning());
        EXPECT_GT(rig.segment->getRefusedRefillCount(), refusedBefore);
        EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float s) { return s == 0.0f; }));
    }
}

struct DenormalCase {
    const char* what;
    float level;
    bool sounds;
};

TEST_F(GrainRenderModes, ResultsTooSmallForANormalFloatBecomeZero)
{
    const DenormalCase cases[] = {
        { "a source of denormal samples is silence", 1e-40f, false },
        { "a faint source whose window tails would be denormal", 1e-30f, true },
    };
    for (const GrainMode& mode : kGrainModes) {
        for (const DenormalCase& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.what);
            std::vector<float> faint = steadyTone(441.0, 0.5);
            for (float& sample : faint)
                sample *= c.level;
            StreamingSegment rig(folder / "faint.wav", { faint }, kRate, 0.5, mode.index);
            setUneditedCurves(rig, 441.0);
            const Rendered out = renderSegment(engine, rig.segment, mode.render, kRate, 1, 8192, 0.1);
            EXPECT_TRUE(std::none_of(out.left.begin(), out.left.end(),
                [](float s) { return std::fpclassify(s) == FP_SUBNORMAL; }));
            EXPECT_EQ(std::any_of(out.left.begin(), out.left.end(), [](float s) { return s != 0.0f; }), c.sounds);
        }
    }
}

// --- By ear: the engine renders on the null device, outside tools listen ----------

// A voice-like tone: a glottal pulse train's harmonics (falling 6 dB an
// octave) shaped by the resonances of a rounded back vowel (F1 500 Hz, F2
// 1000 Hz, F3 2600 Hz).
std::vector<float> vowel(double hertz, double seconds)
{
    const double formants[][2] = { { 500.0, 80.0 }, { 1000.0, 90.0 }, { 2600.0, 120.0 } };
    std::vector<double> harmonics;
    for (int h = 1; h * hertz < 5000.0; ++h) {
        const double f = h * hertz;
        double gain = 1.0 / h;
        for (const auto& formant : formants) {
            const double centre = formant[0];
            const double width = formant[1];
            gain *= centre * centre / std::sqrt(std::pow(centre * centre - f * f, 2.0) + std::pow(width * f, 2.0));
        }
        harmonics.push_back(gain);
    }
    return steadyTone(hertz, seconds, harmonics);
}

struct Heard {
    std::filesystem::path wave;
    std::vector<float> samples;
};

// Plays a segment of the source through the engine's walk on the null
// device: unedited curves of a tone of `hertz` (of `hertzFromMiddle` over
// the source's second half when given), the melody's pitch ratio, the
// formant follow, and a time table that spreads the source over
// `songSeconds`.
Heard playThroughTheEngine(const std::filesystem::path& folder, const std::string& name, const GrainMode& mode,
    const std::vector<float>& source, double hertz, double pitch, float follow, double songSeconds,
    double hertzFromMiddle = 0.0)
{
    SVMelodyPlayValues melody;
    melody.pitchRatio = static_cast<float>(pitch);
    // Stepped curves change within a quarter of a millisecond, in one grain.
    StreamingSegment rig(folder / (name + "-in.wav"), { source }, kRate, songSeconds, mode.index, {},
        hertzFromMiddle > 0.0 ? 4410.0 : StreamingSegment::kFrameRate);
    if (hertzFromMiddle > 0.0)
        setSteppedCurves(rig, hertz, hertzFromMiddle);
    else
        setUneditedCurves(rig, hertz);
    setFormantFollow(rig.segment, follow);
    rig.segment->setMelodyValues(&melody);
    rig.segment->startAtTime(0.0);
    Heard heard;
    {
        NullDevicePlayback playback(rig.segment);
        // A little past the end: the segment has to fall silent by itself.
        heard.samples = playback.play(songSeconds + 0.05);
        EXPECT_EQ(rig.segment->getCurrentMode(), mode.index);
    }
    heard.wave = folder / (name + ".wav");
    writeMonoWave(heard.wave, heard.samples, static_cast<int>(kRate));
    return heard;
}

struct PraatMeasures {
    double f0 = 0.0;
    double f1 = 0.0;
    double f2 = 0.0;
};

// Praat's median pitch and Burg formants 1 and 2 (three formants sought up
// to 3500 Hz, as many as the voice has there) of each file, in one run
// (Praat takes seconds to start).
std::vector<PraatMeasures> praatMeasures(const std::filesystem::path& folder,
    const std::vector<std::filesystem::path>& waves)
{
    const std::filesystem::path list = folder / "waves.txt";
    {
        std::ofstream out(list);
        for (const auto& wave : waves)
            out << wave.string() << "\n";
    }
    const std::filesystem::path script = folder / "measure.praat";
    {
        std::ofstream out(script);
        out << "form Measure\n    sentence List_file\nendform\n"
               "paths = Read Strings from raw text file: list_file$\n"
               "n = Get number of strings\n"
               "for i to n\n"
               "    selectObject: paths\n"
               "    path$ = Get string: i\n"
               "    sound = Read from file: path$\n"
               "    pitch = To Pitch: 0, 60, 900\n"
               "    f0 = Get quantile: 0, 0, 0.5, \"Hertz\"\n"
               "    selectObject: sound\n"
               "    formant = To Formant (burg): 0, 3, 3500, 0.025, 50\n"
               "    f1 = Get quantile: 1, 0, 0, \"hertz\", 0.5\n"
               "    f2 = Get quantile: 2, 0, 0, \"hertz\", 0.5\n"
               "    appendInfoLine: fixed$ (f0, 4), \" \", fixed$ (f1, 2), \" \", fixed$ (f2, 2)\n"
               "    removeObject: sound, pitch, formant\n"
               "endfor\n";
    }
    return readMeasures<PraatMeasures>({ "praat", "--run", script.string(), list.string() }, waves.size(),
        [](std::istream& lines, PraatMeasures& m) { return static_cast<bool>(lines >> m.f0 >> m.f1 >> m.f2); });
}

struct ShiftCase {
    std::string name;
    const GrainMode* mode;
    bool voice;
    int32_t semitones;
};

TEST_F(GrainRenderModes, ShiftedTonesKeepTheirPitchAndTheVoiceItsFormants)
{
    constexpr double kHarmonicPitch = 220.0;
    constexpr double kVoicePitch = 130.0;
    constexpr double kSeconds = 0.6;
    const std::vector<float> harmonic = steadyTone(kHarmonicPitch, kSeconds, { 1.0, 0.5, 0.33, 0.25, 0.2, 0.16 });
    const std::vector<float> voice = vowel(kVoicePitch, kSeconds);
    std::vector<ShiftCase> cases;
    for (int32_t semitones : { -12, -7, -1, 1, 7, 12 }) {
        for (bool isVoice : { false, true })
            cases.push_back({ std::string(isVoice ? "voice" : "harmonic") + std::to_string(semitones), &kQueue,
                isVoice, semitones });
    }
    for (int32_t semitones : { -7, 7 })
        cases.push_back({ "periodic-voice" + std::to_string(semitones), &kPeriodic, true, semitones });
    // The voice unshifted: the formants the shifted ones keep.
    std::vector<std::filesystem::path> waves
        = { playThroughTheEngine(folder.path(), "voice-unshifted", kQueue, voice, kVoicePitch, 1.0, 1.0f, kSeconds).wave };
    for (const ShiftCase& c : cases) {
        const double pitch = std::exp2(c.semitones / 12.0);
        const Heard heard = playThroughTheEngine(folder.path(), c.name, *c.mode, c.voice ? voice : harmonic,
            c.voice ? kVoicePitch : kHarmonicPitch, pitch, 1.0f, kSeconds);
        waves.push_back(heard.wave);
    }
    const std::vector<Listened> heard = listen(waves);
    const std::vector<PraatMeasures> measures = praatMeasures(folder.path(), waves);
    const PraatMeasures& unshifted = measures[0];
    for (size_t i = 0; i < cases.size(); ++i) {
        const ShiftCase& c = cases[i];
        const PraatMeasures& m = measures[i + 1];
        const double expected = (c.voice ? kVoicePitch : kHarmonicPitch) * std::exp2(c.semitones / 12.0);
        EXPECT_LT(std::fabs(cents(heard[i + 1].pitch, expected)), 5.0) << c.name << " (aubio)";
        EXPECT_LT(std::fabs(cents(m.f0, expected)), 5.0) << c.name << " (Praat)";
        if (c.voice) {
            EXPECT_NEAR(m.f1 / unshifted.f1, 1.0, 0.05) << c.name << ": F1 " << m.f1 << " against " << unshifted.f1;
            EXPECT_NEAR(m.f2 / unshifted.f2, 1.0, 0.05) << c.name << ": F2 " << m.f2 << " against " << unshifted.f2;
        }
    }
}

struct RatioCase {
    const GrainMode* mode;
    double ratio;  // song seconds per source second
};

TEST_F(GrainRenderModes, TimeRatiosKeepTheDurationAndThePitch)
{
    constexpr double kPitch = 196.0;
    constexpr double kSeconds = 0.5;
    const std::vector<float> tone = steadyTone(kPitch, kSeconds, { 1.0, 0.5, 0.33, 0.25 });
    std::vector<RatioCase> cases;
    for (const GrainMode& mode : kGrainModes)
        for (double ratio : { 0.5, 0.8, 1.25, 2.0 })
            cases.push_back({ &mode, ratio });
    std::vector<std::filesystem::path> waves;
    for (const RatioCase& c : cases) {
        const std::string name = "ratio-" + std::to_string(c.mode->index) + "-" + std::to_string(c.ratio);
        waves.push_back(
            playThroughTheEngine(folder.path(), name, *c.mode, tone, kPitch, 1.0, 1.0f, kSeconds * c.ratio).wave);
    }
    const std::vector<Listened> heard = listen(waves);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].mode->name) + " at " + std::to_string(cases[i].ratio));
        EXPECT_LT(std::fabs(cents(heard[i].pitch, kPitch)), 5.0) << heard[i].pitch << " Hz";
        // The sound ends within one play-data frame of the segment's end.
        EXPECT_NEAR(heard[i].end, kSeconds * cases[i].ratio, 1.0 / StreamingSegment::kFrameRate);
    }
}

struct JoinCase {
    const char* what;
    double before;  // Hz, the source's first half
    double after;   // Hz, its second half
    double ratio;   // song seconds per source second
};

struct JoinHeard {
    double highestLevel = 0.0;  // the tone: the loudest stretch's peak over the median one's
    double joinStep = 0.0;      // the tone: the largest step near the join over the higher note's largest
    double constantOff = 0.0;   // the constant source: the farthest any sample lies from the median, relative
};

// What numpy finds, in one Python run. In the tone: the peak of every
// stretch one longer period long (a half shorter period apart) from 30 ms
// after the sound starts to 30 ms before it ends, against their median; and
// the largest step from sample to sample within 5 ms of the join (the
// source's middle, the first grain's period later), against the largest in
// the higher note's steady part (from 20 ms past the join, or up to 20 ms
// before it, to 30 ms from the sound's end or start). In the constant
// source's rendering, over the same span: how far any sample lies from the
// median, relative to it. Arguments per case: the tone's file, the
// constant's, the join frame, the longer and the shorter period, 1 when
// the higher note comes after the join.
std::vector<JoinHeard> listenToJoins(const std::vector<std::vector<std::string>>& cases)
{
    std::vector<std::string> arguments = { kPython, "-c",
        "import sys, numpy, soundfile\n"
        "a = sys.argv[1:]\n"
        "for i in range(0, len(a), 6):\n"
        "    x, rate = soundfile.read(a[i], dtype='float64')\n"
        "    c, _ = soundfile.read(a[i + 1], dtype='float64')\n"
        "    join, longer, shorter, rising = int(a[i + 2]), int(a[i + 3]), int(a[i + 4]), a[i + 5] == '1'\n"
        "    loud = numpy.flatnonzero(numpy.abs(x) > 0.01 * numpy.abs(x).max())\n"
        "    edge, away, near = int(0.03 * rate), int(0.02 * rate), int(0.005 * rate)\n"
        "    first, last = loud[0] + edge, loud[-1] - edge\n"
        "    peaks = numpy.array([numpy.abs(x[k:k + longer]).max() for k in range(first, last - longer, max(1, shorter // 2))])\n"
        "    steps = numpy.abs(numpy.diff(x))\n"
        "    steady = steps[join + away:last] if rising else steps[first:join - away]\n"
        "    held = c[first:last]\n"
        "    middle = numpy.median(held)\n"
        "    print(peaks.max() / numpy.median(peaks), steps[join - near:join + near].max() / steady.max(),\n"
        "          numpy.abs(held / middle - 1.0).max())\n" };
    for (const auto& c : cases)
        arguments.insert(arguments.end(), c.begin(), c.end());
    return readMeasures<JoinHeard>(arguments, cases.size(), [](std::istream& lines, JoinHeard& h) {
        return static_cast<bool>(lines >> h.highestLevel >> h.joinStep >> h.constantOff);
    });
}

// A legato step of pitch, as a phrase's notes join: the source's tone
// changes frequency in its middle without a break in its phase, and its
// curves step there. The grain queue's grains change length with the
// period; their windows must still add up to one where they do. A constant
// source through the same curves shows the windows' sum: it stays within
// 1 % of its level throughout. In the tone the level holds across the join
// (its peaks within 2 %) and no sample step near it is steeper than the
// higher note's own (2 %). At the source's pace, stretched (a phrase of 100
// bpm played at 70, 60 and 50 bpm) and squeezed (at 120 bpm), up and down.
TEST_F(GrainRenderModes, TheGrainQueueHoldsTheLevelAcrossALegatoStepOfPitch)
{
    constexpr double kSeconds = 0.6;
    const JoinCase cases[] = {
        { "E4 to A4", 329.63, 440.0, 1.0 },
        { "E4 to A4, a phrase of 100 bpm at 60", 329.63, 440.0, 100.0 / 60.0 },
        { "E4 to A4, a phrase of 100 bpm at 50", 329.63, 440.0, 2.0 },
        { "E4 to A4, a phrase of 100 bpm at 70", 329.63, 440.0, 100.0 / 70.0 },
        { "E4 to A4, a phrase of 100 bpm at 120", 329.63, 440.0, 100.0 / 120.0 },
        { "A3 to E4, a phrase of 100 bpm at 60", 220.0, 329.63, 100.0 / 60.0 },
        { "A4 to E4, a phrase of 100 bpm at 60", 440.0, 329.63, 100.0 / 60.0 },
        { "a fifth up", 294.0, 441.0, 1.0 },
        { "a fifth down", 441.0, 294.0, 1.0 },
        { "an octave up, a phrase of 100 bpm at 60", 220.5, 441.0, 100.0 / 60.0 },
        { "an octave down, a phrase of 100 bpm at 60", 441.0, 220.5, 100.0 / 60.0 },
    };
    std::vector<std::vector<std::string>> files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const JoinCase& c = cases[i];
        const std::vector<float> tone = synthesizeTone(
            kRate, kSeconds, [&](double t) { return t < kSeconds / 2 ? c.before : c.after; },
            [](double) { return 0.8; }, { 1.0, 0.5, 0.25 })
                                            .samples;
        const std::string name = "join-" + std::to_string(i);
        const Heard heard
            = playThroughTheEngine(folder.path(), name, kQueue, tone, c.before, 1.0, 1.0f, kSeconds * c.ratio, c.after);
        const Heard constant = playThroughTheEngine(folder.path(), name + "-constant", kQueue,
            std::vector<float>(tone.size(), 0.5f), c.before, 1.0, 1.0f, kSeconds * c.ratio, c.after);
        // The first grain sounds the source's start one period late.
        const double join = kSeconds / 2 * c.ratio * kRate + kRate / c.before;
        files.push_back({ heard.wave.string(), constant.wave.string(), std::to_string(std::lround(join)),
            std::to_string(std::lround(kRate / std::min(c.before, c.after))),
            std::to_string(std::lround(kRate / std::max(c.before, c.after))), c.after > c.before ? "1" : "0" });
    }
    const std::vector<JoinHeard> heard = listenToJoins(files);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_LT(heard[i].constantOff, 0.01);
        EXPECT_LT(heard[i].highestLevel, 1.02);
        EXPECT_LT(heard[i].joinStep, 1.02);
    }
}

}  // namespace
