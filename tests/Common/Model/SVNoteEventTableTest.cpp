// A wave segment's own note-event table, as the render modes and the FFT
// mode's start read it: played through the FFT mode and the grain queue, a
// stretched segment that starts part-way into its file changes notes where
// its notes start and sounds each onset where the note puts it.
#include "Common/Model/SVNoteEventTable.h"

#include "Common/Model/SVFFTRenderMode.h"
#include "Common/Model/SVFFTRenderState.h"
#include "Common/Model/SVGrainRenderModes.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNSoundFileClient.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/RenderModeDriver.h"
#include "tests/support/WaveSegmentFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr double kFileSeconds = 2.2;
constexpr double kPeriod = kRate / 220.0;
// The segment plays 0.25 .. 1.95 s of the file, every note stretched.
constexpr double kOffset = 0.25;
constexpr double kEnd = 1.95;
constexpr double kStretch = 1.5;
// Notes are anchored at the segment's start and at each hit (file seconds).
const std::vector<double> kHits { 0.35, 0.75, 1.1, 1.5 };
// The notes of the hits start a little before them.
constexpr double kLead = 0.015;

// A 220 Hz tone, quiet but for a loud hit at each of kHits: full level at
// once, decaying over 40 ms, with a burst of noise at its front.
std::vector<float> hitTone()
{
    std::mt19937 random(2027);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> samples(static_cast<size_t>(kFileSeconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double level = 0.02;
        double burst = 0.0;
        for (double hit : kHits)
            if (t >= hit) {
                level += 0.6 * std::exp(-(t - hit) / 0.04);
                burst += 0.3 * std::exp(-(t - hit) / 0.004);
            }
        double tone = 0.0;
        for (int h = 1; h <= 4; ++h)
            tone += std::sin(2 * std::numbers::pi * 220.0 * h * t) / h;
        samples[i] = static_cast<float>(level * 0.6 * tone + burst * noise(random));
    }
    return samples;
}

// A segment over the file of hitTone() from anchors[0] to anchors.back(),
// one note anchored at each of the others but the last, each but the first
// starting `lead` seconds before its anchor; from anchor to anchor the
// notes play kStretch times as long as they were recorded. It renders as
// the play algorithm's material asks; its play data are made and the whole
// file is cached. Null when the file cannot be read.
SVWaveSegment* stretchedSegment(
    const std::filesystem::path& path, const std::vector<double>& anchors, int32_t material, double lead = 0.0)
{
    SVSourceWave* wave = waveOfSamples(path, hitTone(), kRate, static_cast<float>(kPeriod));
    if (!wave)
        return nullptr;
    std::vector<std::pair<double, double>> spans;
    for (size_t i = 0; i + 1 < anchors.size(); ++i)
        spans.emplace_back(i == 0 ? anchors[i] : anchors[i] - lead, i + 2 < anchors.size() ? anchors[i + 1] - lead : anchors[i + 1]);
    SVWaveSegment* segment = segmentWithNotes(wave, anchors.front(), anchors.back() - anchors.front(), spans);
    double play = anchors.front();
    for (size_t i = 0; i < spans.size(); ++i) {
        const double length = (anchors[i + 1] - anchors[i]) * kStretch;
        segmentNote(segment, static_cast<int32_t>(i))
            ->getTimeHandle()
            ->getBezierSegment()
            ->setLine(play, anchors[i], play + length, anchors[i + 1]);
        play += length;
    }
    SVPlayAlgorithmParams* params = SVPlayAlgorithmParams::create();
    params->setPlaybackMode(SVPlayAlgorithmParams::PlaybackProcessed);
    params->setAudioMaterial(material);
    params->setVariation(SVPlayAlgorithmParams::VariationCrisp);
    segment->_setPlayAlgorithm(params);
    segment->updatePlayData();
    // As the engine that plays it prepares it before its first buffer.
    segment->getPlaySegment()->prepareForPlayback();
    segment->getPlaySegment()->getSoundFileClient()->loadRange(0, static_cast<int64_t>(kFileSeconds * kRate), 0.0, 0.0);
    return segment;
}

// The segment of the hits: a note from its start to the first hit, then one
// from each hit to the next.
SVWaveSegment* stretchedHits(const std::filesystem::path& path, int32_t material)
{
    std::vector<double> bounds { kOffset };
    bounds.insert(bounds.end(), kHits.begin(), kHits.end());
    bounds.push_back(kEnd);
    return stretchedSegment(path, bounds, material, kLead);
}

class NoteEventTable : public RenderModeTest {
protected:
    void TearDown() override
    {
        SVWaveSegment::updateWaitingSegments();
        RenderModeTest::TearDown();
    }
};

struct ModeCase {
    const char* name;
    int32_t material;
    int32_t renderMode;
    SVRenderModeFunction render;
    int32_t (*noteIndex)(SVPlaySegStruct*);
};

int32_t fftNote(SVPlaySegStruct* play)
{
    return play->getFFTState()->noteIndex;
}

int32_t grainNote(SVPlaySegStruct* play)
{
    return play->getGrainState().noteIndex;
}

TEST_F(NoteEventTable, ModesChangeNotesAndSoundOnsetsWhereTheSegmentsNotesAre)
{
    const ModeCase cases[] = {
        { "FFT resynthesis", SVPlayAlgorithmParams::MaterialPercussive, 4, SVRenderFFT, fftNote },
        { "grain queue", SVPlayAlgorithmParams::MaterialMelodic, 5, SVRenderGrainQueue, grainNote },
    };
    std::vector<std::string> arguments { kPython, "-c", R"(
import sys, numpy, soundfile, aubio
for name in sys.argv[1:]:
    x, rate = soundfile.read(name, dtype='float32')
    detector = aubio.onset('hfc', 512, 32, rate)
    detector.set_threshold(0.3)
    detector.set_minioi_s(0.05)
    x = numpy.ascontiguousarray(numpy.concatenate([x, numpy.zeros(512, dtype='float32')]))
    found = []
    for i in range(0, len(x) - 32, 32):
        if detector(x[i:i + 32]):
            found.append(detector.get_last_s())
    print(' '.join('%.6f' % t for t in found))
)" };
    std::vector<double> songOnsets;  // where the hits belong, song seconds
    std::vector<double> from;        // of each rendering, song seconds
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SVWaveSegment* segment = stretchedHits(folder / (std::string("hits-") + std::to_string(c.renderMode) + ".wav"),
            c.material);
        ASSERT_NE(segment, nullptr);
        SVPlaySegStruct* play = segment->getPlaySegment();
        ASSERT_EQ(play->getRenderModeIndex(), c.renderMode);

        // The notes start (song seconds) where the segment's time table puts
        // their starts in the file.
        std::vector<double> starts;
        for (int32_t i = 1; i < segment->getNotes()->getCount(); ++i)
            starts.push_back(segment->getTimeForSourceTimeInTable(segmentNote(segment, i)->getStartInSourceWave()));
        ASSERT_GT(play->getPlayStart(), 0.2);
        ASSERT_NEAR(starts.back() - starts.front(), (kHits.back() - kHits.front()) * kStretch, 0.01);

        std::vector<double> changes;
        int32_t note = -1;
        const double start = play->getPlayStart();
        ModeDrive drive;
        drive.blockFrames = 32;
        drive.afterBlock = [&](int32_t done) {
            const int32_t now = c.noteIndex(play);
            if (note >= 0 && now != note)
                changes.push_back(start + done / kRate);
            note = now;
        };
        const auto frames = static_cast<int32_t>((play->getPlayEnd() - start) * kRate);
        const Rendered out = renderSegment(engine, play, c.render, frames, start, drive);
        ASSERT_EQ(changes.size(), starts.size());
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(changes[i], starts[i], 0.005) << "note " << i + 1;
        // Every hit's note is marked, and the stretch keeps the FFT mode
        // in its phase vocoder: it restarts at each.
        if (c.renderMode == 4)
            EXPECT_EQ(play->getFFTState()->restarts, static_cast<int64_t>(kHits.size()));

        const std::filesystem::path heard = folder / (std::string("out-") + std::to_string(c.renderMode) + ".wav");
        writeMonoWave(heard, out.left, static_cast<int>(kRate));
        arguments.push_back(heard.string());
        from.push_back(start);
        if (songOnsets.empty())
            for (double hit : kHits)
                songOnsets.push_back(segment->getTimeForSourceTimeInTable(hit));
    }
    // The source's own onsets as aubio hears them, to learn its delay.
    const std::filesystem::path source = folder / "source.wav";
    writeMonoWave(source, hitTone(), static_cast<int>(kRate));
    arguments.push_back(source.string());

    const ProgramRun measured = runProgram(arguments);
    ASSERT_EQ(measured.exitCode, 0) << measured.output;
    // Per file the onsets heard, but for the one where each file's sound
    // begins (the quiet tone from its start, the fade-in of a rendering).
    std::vector<std::vector<double>> heard;
    std::istringstream lines(measured.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream values(line);
        heard.emplace_back();
        for (double t; values >> t;)
            if (t > 0.05)
                heard.back().push_back(t);
    }
    ASSERT_EQ(heard.size(), std::size(cases) + 1) << measured.output;
    const std::vector<double>& sourceOnsets = heard.back();
    ASSERT_EQ(sourceOnsets.size(), kHits.size()) << measured.output;
    double delay = 0.0;
    for (size_t i = 0; i < kHits.size(); ++i)
        delay += (sourceOnsets[i] - kHits[i]) / static_cast<double>(kHits.size());
    for (size_t m = 0; m < std::size(cases); ++m) {
        SCOPED_TRACE(cases[m].name);
        ASSERT_EQ(heard[m].size(), songOnsets.size()) << measured.output;
        for (size_t i = 0; i < songOnsets.size(); ++i)
            EXPECT_NEAR(from[m] + heard[m][i] - delay, songOnsets[i], 0.005) << "hit " << i;
    }
}

// Every field the modes read of a listed note, and of the end entry, is the
// one the wave segment wrote for that note: the first note, then only the
// notes that sound, then the segment's end.
TEST_F(NoteEventTable, EachFieldReadsWhatTheWaveSegmentWroteForItsNote)
{
    SVWaveSegment* segment = stretchedSegment(folder / "fields.wav", { 0.3, 0.6, 0.9, 1.4, 1.8 },
        SVPlayAlgorithmParams::MaterialPercussive, 0.02);
    ASSERT_NE(segment, nullptr);
    segmentNote(segment, 1)->_setNoteType(SVMelodyNote::TypeSilence);
    for (int32_t i = 0; i < 4; ++i)
        segmentNote(segment, i)->_setPitchOffset(100.0f * static_cast<float>(i));
    segment->invalidateNoteEvents();
    segment->updatePlayData();
    const SVNoteEventTable table(
        static_cast<const double*>(segment->getPlaySegment()->getPlayArrayValues(SVPlaySegStruct::NoteEventArray)));
    const int32_t listed[] = { 0, 2, 3 };
    ASSERT_EQ(table.count(), 3);
    const double offset = segment->getTimeOffsetToSourceWave();
    for (int32_t e = 0; e <= table.count(); ++e) {
        SCOPED_TRACE(e);
        const bool end = e == table.count();
        SVMelodyNote* note = segmentNote(segment, end ? 3 : listed[e]);
        const double anchorInSource = note->getTimeAnchorInSourceWave();
        EXPECT_DOUBLE_EQ(table.timeAnchor(e), end ? segment->getPlayEndTimeOfTable() : note->getTimeAnchor());
        EXPECT_DOUBLE_EQ(table.sourceAnchor(e), (end ? note->getEndInSourceWave() : anchorInSource) - offset);
        EXPECT_DOUBLE_EQ(table.startOffset(e), end ? 0.0 : note->getStartInSourceWave() - anchorInSource);
        EXPECT_NEAR(table.pitchRatio(e), std::exp2(note->getPitchOffset() / 1200.0), 1e-6);
        EXPECT_NEAR(table.hertz(e), 8.1757989 * std::exp2(note->getPitch() / 1200.0), 1e-3);
        const double start = e == 0 ? segment->getPlayStartTimeOfTable() : note->getStartTime();
        EXPECT_DOUBLE_EQ(table.startTime(e), end ? segment->getPlayEndTimeOfTable() : start);
    }
}

// Started in the FFT mode, a segment reads its first window around where
// the note under the start time maps it: from the note's own source anchor at
// its speed (here twice its pace: the melody plays an octave up), once the
// start is past the note's start and well before the next note; elsewhere
// along the time table.
TEST_F(NoteEventTable, AnFFTStartReadsTheWindowWhereTheNoteUnderItMapsTheStart)
{
    struct StartCase {
        const char* name;
        int32_t note;
        double after;  // song seconds after the note's time anchor
        bool mapped;
    };
    // Notes of 0.2, 0.4 and 0.6 s of the file from 0.9 s, stretched to
    // 0.3, 0.6 and 0.9 s; an octave up each maps while less than a quarter
    // of its length past its anchor: 0.075, 0.15 and 0.225 s.
    const StartCase cases[] = {
        { "early in the first note", 0, 0.02, true },
        { "early in the second note", 1, 0.05, true },
        { "late in the second note", 1, 0.3, false },
        { "early in the last note", 2, 0.05, true },
    };
    SVWaveSegment* segment
        = stretchedSegment(folder / "starts.wav", { 0.9, 1.1, 1.5, 2.1 }, SVPlayAlgorithmParams::MaterialPercussive);
    ASSERT_NE(segment, nullptr);
    SVPlaySegStruct* play = segment->getPlaySegment();
    ASSERT_EQ(play->getRenderModeIndex(), 4);
    SVMelodyPlayValues melody;
    melody.pitchRatio.store(2.0f);
    play->setMelodyValues(&melody);
    const double first = static_cast<double>(play->getStartSample());
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = segmentNote(segment, c.note);
        const double x = note->getTimeAnchor() + c.after;
        const double sourceTime = c.mapped
            ? note->getTimeAnchorInSourceWave() + 2.0 * c.after
            : segment->getSourceTimeForTimeInTable(x);
        play->startAtTime(x);
        GNAudioRingBuffer* ring = play->getRingBuffer(0);
        ASSERT_NE(ring, nullptr);
        const double window = std::min(sourceTime * kRate - ring->size / 2,
            first + static_cast<double>(play->getSampleCount()) - ring->size);
        ASSERT_GT(window, 0.0);
        // Within a play-data frame of the time table.
        EXPECT_NEAR(static_cast<double>(ring->position), window, 2.0 * kRate / 441.0);
        play->stop(true);
    }
    play->setMelodyValues(nullptr);
}

} // namespace
