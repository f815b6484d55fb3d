// The source wave: its archive in every class version, the checks against its
// sound file, the curve and sample queries, its clients and the copy of its
// sound file.
#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVLevelAndPitchRange.h"
#include "Common/Model/SVPitchMatrix.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Gives each test a 1 s mono file of a 220 Hz sine with a silent stretch, and keeps the samples in
// memory so that what a wave reads can be compared with what was written.
class SourceWave : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        pool()->setInteractive(false);
        // 44100 samples. The pause set next runs from 0.5 x 44100 = 22050 up to, not including,
        // 0.6 x 44100 = 26460.
        samples = sineSamples(220.0, 1.0);
        // A pause of the sine between 0.5 and 0.6 s: exact zeros.
        for (size_t i = 22050; i < 26460; ++i)
            samples[i] = 0.0f;
        soundPath = folder / "take.wav";
        writeFloatWave(soundPath, { samples }, 44100.0);
    }
    void TearDown() override
    {
        // Removes the first wave until the list is empty, since the list shrinks with each
        // removal. The pool is shared, so leftovers would reach the next test.
        while (pool()->getSourceWaves()->getCount() > 0)
            pool()->removeSourceWave(static_cast<SVSourceWave*>(pool()->getSourceWaves()->getObjectAtIndex(0)));
        // Waves held for the pasteboard are kept apart from the list emptied above; an empty list
        // replaces that hold.
        pool()->holdSourceWavesForPasteboard(GNList::create());
        PoolTest::TearDown();
    }
    static SVSourceWavePool* pool() { return SVSourceWavePool::getSharedInstance(); }
    // Feeds archive bytes to the pool as if they came from a definition file, without writing one.
    // The path of the sound file is passed along for archives that name none that can be opened.
    SVSourceWave* readOldFile(GNData* data)
    {
        return pool()->readSvdData(nullptr, data, nullptr, posixFilePath(soundPath));
    }

    TemporaryFolder folder;
    std::filesystem::path soundPath;
    std::vector<float> samples;
};

// Forges an archive in each class version from 1 to 27 and reads it with the current class. What a
// version did not store yet must come out as the default or the value derived for it, so the
// conditions on v below mark the version in which each field came in.
TEST_F(SourceWave, EveryClassVersionReadsAsItWasWritten)
{
    for (int32_t v = 1; v <= 27; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        OldWave old;
        // The two flags change with different rhythms, 2 and 3, so that both values of each appear
        // among the old versions: tonal is false at 3, 6 and 9, the needs-checking flag true at
        // the even numbers.
        old.needsChecking = v % 2 == 0;
        old.tonal = v % 3 != 0;
        LogCapture log;
        SVSourceWave* wave = readOldFile(archiveForgedGraph(forgeSourceWave(v, old)));
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(wave->getArchiveVersion(), v);
        EXPECT_EQ(wave->getSampleCount(), 44100);
        EXPECT_EQ(wave->getSampleRate(), 44100.0);
        EXPECT_EQ(wave->getDuration(), 1.0);
        // 441 frames per second at 44100 Hz make a frame of 100 samples.
        EXPECT_EQ(wave->getFrameRate(), 441.0);
        // The sound file comes from the file being read when the archived
        // path (versions up to 7) names nothing.
        EXPECT_STREQ(wave->getSoundFilePath()->getPosixPath()->getCString(), soundPath.c_str());
        SVDetectSoundfileParameters* parameters = wave->getDetectParameters();
        // Up to version 9 the flag is not taken from the archive but is the opposite of
        // "detected"; from 10 on it is the stored one.
        const bool expectedNeedsChecking = v <= 9 ? !old.detected : old.needsChecking;
        EXPECT_EQ(parameters->needsChecking(), expectedNeedsChecking);
        if (v < 12) {
            // Synthesised from the tonal flag (true before version 3).
            const bool tonal = v < 3 || old.tonal;
            // The five parameters hang together. At version 4 the wave is tonal: tonal 1,
            // event-based 0, separation mode 0, sensitivity 0.4. At version 6 it is not, and they
            // become 0, 1, 1 and 1.0.
            EXPECT_EQ(parameters->notesHaveTonalMeaning(), tonal ? 1 : 0);
            EXPECT_EQ(parameters->wantsEventBasedPlayAlgorithm(), tonal ? 0 : 1);
            EXPECT_EQ(parameters->getSeparationPeakLimit(), 1.0f);
            EXPECT_EQ(parameters->getNoteSeparationMode(), tonal ? 0 : 1);
            EXPECT_FLOAT_EQ(parameters->getPitchDetectionSensitivity(), tonal ? 0.4f : 1.0f);
        }
        // The two answers have different limits: versions 6 to 16 are not the latest format, yet
        // they do not ask to be saved again.
        EXPECT_EQ(wave->isLatestSvdFormat(), v >= 17);
        EXPECT_EQ(wave->svdNeedsSaving(), v < 6);
        // Before version 24 the main pitch is the voicing-weighted mean of
        // the pitch curve: 220 Hz throughout.
        EXPECT_NEAR(wave->getMainPitch(), v < 24 ? 220.0f : old.mainPitch, 0.01f);
        std::vector<float> voicing = floatsOf(wave->getCurve(SVSourceWave::PitchQualityCurve));
        // 441 frames and one value for the end. The check must stop the test, as elements 50 and
        // 150 are read next.
        ASSERT_EQ(voicing.size(), 442u);
        // The legacy signed curve (before 22) marks frames 100 to 199 unvoiced.
        EXPECT_FLOAT_EQ(voicing[150], v < 22 ? -0.8f : 0.8f);
        EXPECT_FLOAT_EQ(voicing[50], 0.8f);
        // Before 16 the play algorithm follows the detection parameters.
        const bool eventBased = v < 12 && !(v < 3 || old.tonal);
        // From version 16 the archive brings its own algorithm, which the forged wave has as
        // percussive. Versions 12 to 15 always give the melodic one here.
        SVPlayAlgorithmParams* expected = v >= 16 ? SVPlayAlgorithmParams::createPercussiveParams()
            : eventBased                          ? SVPlayAlgorithmParams::createPercussiveParams()
                                                  : SVPlayAlgorithmParams::createMelodicParams();
        EXPECT_EQ(wave->getPlayAlgorithm()->getPlaybackMode(), expected->getPlaybackMode());
        EXPECT_EQ(wave->getPlayAlgorithm()->getAudioMaterial(), expected->getAudioMaterial());
        // The forged count of 5 is found from version 27 on; older archives start at 0.
        EXPECT_EQ(wave->getSaveCount(), v > 26 ? 5 : 0);
        // Without a stored value the phase coherence is 1.0, not 0.
        EXPECT_EQ(wave->getPhaseCoherence(), v > 25 ? 0.75f : 1.0f);
        EXPECT_EQ(wave->isEventBased(), v > 25);
        EXPECT_EQ(wave->isPercussive(), v > 23);
        EXPECT_TRUE(pool()->containsSourceWave(wave));
        // Every version names the same sound file, so the wave is taken out before the next one is
        // read.
        pool()->removeSourceWave(wave);
    }
}

// Reads archives whose sample count differs from that of the sound file. Exactly two counts are
// accepted: the real one and the one an earlier reader stored in a chunk of the file.
TEST_F(SourceWave, TheSampleCountMustFitTheSoundFile)
{
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(posixFilePath(soundPath));
    ASSERT_NE(file, nullptr);
    auto* stored = dynamic_cast<GNNumber*>(
        file->getChunks()->getObjectForKey(GNString::createWithCString("Sonavire1WaveSampleCount")));
    ASSERT_NE(stored, nullptr);
    // Were the two counts equal, the second case would only repeat the first.
    ASSERT_NE(stored->getIntValue(), 44100);
    struct Case {
        const char* what;
        int32_t sampleCount;
        bool accepted;
    };
    const Case cases[] = {
        { "the real count", 44100, true },
        { "the count an earlier reader computed", stored->getIntValue(), true },
        { "one more", 44101, false },
        { "one less than the earlier count", stored->getIntValue() - 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OldWave old;
        old.sampleCount = c.sampleCount;
        LogCapture log;
        GNUnarchiver* reader = GNUnarchiver::create();
        // The reader is told which classes it may create before it is given any data.
        SVSourceWavePool::allowSourceWaveClasses(reader);
        // The archive finds its sound file through this static path. It is reset right after the
        // read, or a later read without a path of its own would pick up this file.
        SVSourceWave::setSoundFilePathBeingRead(posixFilePath(soundPath));
        auto* wave = dynamic_cast<SVSourceWave*>(reader->getRootObjectForData(archiveForgedGraph(forgeSourceWave(27, old))));
        SVSourceWave::setSoundFilePathBeingRead(nullptr);
        EXPECT_EQ(wave != nullptr, c.accepted);
        if (!c.accepted) {
            // Checked first, because the comparison below would otherwise call through null.
            ASSERT_NE(reader->getErrorMessage(), nullptr);
            EXPECT_STREQ(reader->getErrorMessage()->getCString(),
                "The melody definition file (.svd) does not fit the corresponding sound file take.wav.");
        }
        // Any count other than 44100 is logged, the accepted earlier one included: accepting it is
        // not silent.
        EXPECT_EQ(log.contains("sample count svd:"), c.sampleCount != 44100);
    }
}

// Every case starts from the sound values 44100 Hz, 441 frames per second and 44100 samples and
// spoils one of them, so each check is reached by itself.
TEST_F(SourceWave, RatesAndFrameCountsOutsideTheSamplesAreDamagedGeometry)
{
    // Rates that would put a time's frame or sample number past every
    // integer (or a frame shorter than a sample), and more frames than the
    // samples make (441 stored), refuse the archive before any curve is sized.
    struct Case {
        const char* what;
        double sampleRate;
        double frameRate;
        int32_t sampleCount;
    };
    // At 88200 frames per second a frame would be half a sample long. In the last case 4410
    // samples make 44 frames of 100 samples, against the 441 stored.
    const Case cases[] = {
        { "a huge sample rate", 1.0e284, 441.0, 44100 },
        { "a sample rate below one", 1.0e-300, 441.0, 44100 },
        { "no frame rate", 44100.0, 0.0, 44100 },
        { "frames shorter than a sample", 44100.0, 88200.0, 44100 },
        { "an infinite frame rate", 44100.0, INFINITY, 44100 },
        { "more frames than the samples make", 44100.0, 441.0, 4410 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OldWave old;
        old.sampleRate = c.sampleRate;
        old.frameRate = c.frameRate;
        old.sampleCount = c.sampleCount;
        LogCapture log;
        GNUnarchiver* reader = GNUnarchiver::create();
        SVSourceWavePool::allowSourceWaveClasses(reader);
        SVSourceWave::setSoundFilePathBeingRead(posixFilePath(soundPath));
        GNObject* read = reader->getRootObjectForData(archiveForgedGraph(forgeSourceWave(27, old)));
        SVSourceWave::setSoundFilePathBeingRead(nullptr);
        EXPECT_EQ(read, nullptr);
        ASSERT_NE(reader->getErrorMessage(), nullptr);
        // The last case's 4410 samples do not fit the sound file either, but the geometry is what
        // gets reported, before the count is held against the file.
        EXPECT_STREQ(reader->getErrorMessage()->getCString(), "SVSourceWave: damaged geometry.");
    }
}

// No path is set for the read this time, and a version 27 archive has none of its own that could
// stand in. The failure is a null result with a message.
TEST_F(SourceWave, AMissingSoundFileIsAFailedRead)
{
    OldWave old;
    GNUnarchiver* reader = GNUnarchiver::create();
    SVSourceWavePool::allowSourceWaveClasses(reader);
    LogCapture log;
    EXPECT_EQ(reader->getRootObjectForData(archiveForgedGraph(forgeSourceWave(27, old))), nullptr);
    ASSERT_NE(reader->getErrorMessage(), nullptr);
    EXPECT_STREQ(reader->getErrorMessage()->getCString(), "Cannot open Sound File");
}

// A frame is the time multiplied by 441, rounded to the nearest with halves going up, and limited
// to 0 to 441.
TEST_F(SourceWave, FramesForTimes)
{
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 0);
    ASSERT_NE(wave, nullptr);
    struct Case {
        double time;
        int32_t frame;
    };
    // 0.00113 x 441 = 0.498 stays at 0, while 0.00114 x 441 = 0.503 becomes 1. Both ends are
    // clamped, so a caller gets a frame number inside the curves for any of these times.
    const Case cases[] = {
        { -0.5, 0 },        // negative time
        { 0.0, 0 },
        { 0.00113, 0 },     // below half a frame
        { 0.00114, 1 },     // rounds up
        { 0.5, 221 },       // 220.5 rounds up
        { 1.0, 441 },       // the last frame
        { 7.0, 441 },       // past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(wave->getFrameForTime(c.time), c.frame);
    }
}

// Checks sample lookup first, then the zero-crossing search with its fallbacks, one after the
// other: a crossing within reach, the smallest magnitude when there is none, and the unchanged
// time when nothing can be searched.
TEST_F(SourceWave, SampleValuesAndZeroCrossings)
{
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 0);
    ASSERT_NE(wave, nullptr);
    // The sample at trunc(rate x t); 0 outside the file and for the second
    // channel of a mono file.
    struct SampleCase {
        double time;
        float first;
    };
    // 0.25 x 44100 = 11025 exactly; 0.001 x 44100 = 44.1 is cut to 44.
    const SampleCase sampleCases[] = { { 0.25, samples[11025] }, { 0.001, samples[44] }, { -0.1, 0.0f }, { 1.5, 0.0f } };
    for (const SampleCase& c : sampleCases) {
        SCOPED_TRACE(c.time);
        // Both start at 1 so that an expected 0 has to be written by the call.
        float first = 1.0f;
        float second = 1.0f;
        wave->getSampleValuesAtTime(c.time, &first, &second);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, 0.0f);
    }
    // A 220 Hz sine crosses zero every 100.23 samples; the period curve says
    // 200.45 samples, so the search reaches 140 samples each way.
    struct CrossingCase {
        const char* what;
        double time;
        double expected;
    };
    const double sampleTime = 1.0 / 44100.0;
    // From sample 180 the crossings lie at 100.23 and 200.45, about 80 and 20 samples away, so the
    // later one wins. In the pause, 0.55 x 44100 = 24255 is itself a zero and is returned as it
    // is.
    const CrossingCase crossings[] = {
        { "near the start gives 0", 0.00005, 0.0 },
        { "a crossing just after", 100.0 * sampleTime, 100.0 * sampleTime },  // sin is 0 at 100.23: sample 100 is nearer
        { "the nearer crossing wins", 180.0 * sampleTime, 200.0 * sampleTime },
        { "inside the pause every sample is 0", 0.55, 24255.0 * sampleTime },
    };
    for (const CrossingCase& c : crossings) {
        SCOPED_TRACE(c.what);
        // Half a sample of tolerance pins the answer to one sample number while allowing for
        // rounding in the times.
        EXPECT_NEAR(wave->getNearestZeroCrossingTime(c.time), c.expected, 0.5 * sampleTime);
    }
    // No sign change within reach: the smallest magnitude found.
    const auto dcPath = folder / "dc.wav";
    // A V shape that never falls below 0.25, with its lowest point at sample 1000: there is no
    // crossing anywhere, and the smallest magnitude within reach is easy to predict.
    std::vector<float> rising(44100);
    for (size_t i = 0; i < rising.size(); ++i)
        rising[i] = 0.25f + std::fabs(static_cast<float>(i) - 1000.0f) * 0.0001f;
    writeFloatWave(dcPath, { rising }, 44100.0);
    SVSourceWave* dc = detectedWaveOfFile(posixFilePath(dcPath), 0);
    ASSERT_NE(dc, nullptr);
    // The reach from 920 to 1200 includes sample 1000, the lowest point.
    EXPECT_NEAR(dc->getNearestZeroCrossingTime(1060.0 * sampleTime), 1000.0 * sampleTime, 0.5 * sampleTime);
    // The forward search ends before e + w (w = 140): its fallback is 839.
    EXPECT_NEAR(dc->getNearestZeroCrossingTime(700.0 * sampleTime), 839.0 * sampleTime, 0.5 * sampleTime);
    // Past the wave's end there is nothing to search: the time stays, also
    // for times far beyond any sample number.
    EXPECT_EQ(dc->getNearestZeroCrossingTime(2.0), 2.0);
    EXPECT_EQ(dc->getNearestZeroCrossingTime(1.0e30), 1.0e30);
    // A damaged period curve far longer than the wave searches the wave only.
    dc->setCurve(SVSourceWave::PitchPeriodCurve, floatData(std::vector<float>(200, 2.5e29f)));
    const double crossing = dc->getNearestZeroCrossingTime(0.3);
    // Just the range is checked. The point is that the search ends and stays within the one second
    // of the wave.
    EXPECT_GE(crossing, 0.0);
    EXPECT_LE(crossing, 1.0);
    // Without a period curve the time stays.
    dc->setCurve(SVSourceWave::PitchPeriodCurve, nullptr);
    EXPECT_EQ(dc->getNearestZeroCrossingTime(0.3), 0.3);
}

// The same calculation exists for samples in memory and for samples read through the wave. The two
// are compared for exact equality, so they must do the same arithmetic in the same order.
TEST_F(SourceWave, TheLevelCurveAndTheResampledInputMatchTheArrayForms)
{
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 0);
    ASSERT_NE(wave, nullptr);
    const int32_t n = wave->getFrameCount() + 1;
    std::vector<float> expected(static_cast<size_t>(n));
    SVDetection_computeLevelCurve(samples.data(), static_cast<int32_t>(samples.size()), expected.data(), n, 5.0f,
        44100.0, 441.0);
    // Detection leaves the level curve uncomputed; the first request computes it and later ones
    // give back the same object.
    EXPECT_FALSE(wave->isLevelCurveValid());
    GNData* level = wave->getLevelCurve();
    EXPECT_TRUE(wave->isLevelCurveValid());
    EXPECT_EQ(floatsOf(level), expected);
    EXPECT_EQ(wave->getLevelCurve(), level);  // computed once

    // Longer than the wave's ring buffer, so that reads refill it.
    std::vector<float> longSamples = sineSamples(330.0, 2.0);
    const auto longPath = folder / "long.wav";
    writeFloatWave(longPath, { longSamples }, 44100.0);
    SVSourceWave* longWave = detectedWaveOfFile(posixFilePath(longPath), 0);
    ASSERT_NE(longWave, nullptr);
    struct Case {
        int64_t first;
        int32_t count;
        double factor;
    };
    // The factor is the number of input samples per output value: 700 values at 3.0 use 2100
    // samples, 800 values at 0.25 use 200. The last case takes 36000 samples and ends at 56000,
    // still inside the 88200 of the file.
    const Case cases[] = {
        { 0, 1000, 1.0 },       // a copy
        { 32700, 500, 1.0 },    // across the ring's end
        { 1000, 800, 0.25 },    // interpolated, 4 values per interval
        { 32760, 600, 0.5 },    // interpolated across the ring's end
        { 50000, 700, 3.0 },    // sums of 3
        { 20000, 9000, 4.0 },   // sums of 4 over more than the ring holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // A sine never reaches -9, so a value that just one of the two forms leaves unwritten
        // shows up as a difference.
        std::vector<float> fromFile(static_cast<size_t>(c.count), -9.0f);
        std::vector<float> fromArray(static_cast<size_t>(c.count), -9.0f);
        SVDetection_resampleSoundFileSamples(c.first, longWave, c.count, c.factor, fromFile.data());
        // The array form has no start argument; the pointer is moved to the first sample instead.
        SVDetection_resampleValues(c.count, longSamples.data() + c.first, fromArray.data(), c.factor);
        EXPECT_EQ(fromFile, fromArray);
    }
}

// The level curve reads the sound file a ring buffer's stretch at a time:
// what it reads is what sample-by-sample reading answers, across refills of
// the ring, before the first sample and past the last.
TEST_F(SourceWave, ReadingSamplesInStretchesAnswersAsOneByOne)
{
    std::vector<float> longSamples = sineSamples(330.0, 2.0);
    const auto longPath = folder / "long.wav";
    writeFloatWave(longPath, { longSamples }, 44100.0);
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(longPath), 0);
    ASSERT_NE(wave, nullptr);
    // The number of samples, thus one past the last index: last - 200 leaves 200 real samples of
    // the 600 asked for.
    const auto last = static_cast<int64_t>(longSamples.size());
    struct Case {
        int64_t start;
        int32_t count;
    };
    const Case cases[] = {
        { 0, 1000 },             // inside the first fill
        { 32700, 500 },          // across the ring's end
        { 100, 70000 },          // more than two rings
        { -300, 700 },           // from before the first sample
        { last - 200, 600 },     // past the last sample
        { last + 10, 50 },       // wholly past it
        { 5, 0 },                // nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // One element more than is asked for. It must keep its -9, which catches a write past the
        // end, and it gives the empty request a valid pointer.
        std::vector<float> stretch(static_cast<size_t>(c.count) + 1, -9.0f);
        wave->readSamples(0, c.start, c.count, stretch.data());
        std::vector<float> oneByOne(static_cast<size_t>(c.count) + 1, -9.0f);
        // The reference for the stretch: the same positions asked for singly, including negative
        // ones and those past the end.
        for (int32_t i = 0; i < c.count; ++i)
            oneByOne[static_cast<size_t>(i)] = wave->readSample(0, c.start + i);
        EXPECT_EQ(stretch, oneByOne);
    }
    const int32_t n = wave->getFrameCount() + 1;
    std::vector<float> expected(static_cast<size_t>(n));
    // Repeats the comparison of the level curve on a file longer than the ring, after the reads
    // above have moved the ring about.
    SVDetection_computeLevelCurve(longSamples.data(), static_cast<int32_t>(longSamples.size()), expected.data(), n,
        5.0f, 44100.0, 441.0);
    EXPECT_EQ(floatsOf(wave->getLevelCurve()), expected);
}

// Replaces the detected curves with a vibrato and two unvoiced stretches. The modulation must be
// exactly zero in the pauses and also in the voiced stretch between them, because they lie less
// than 0.35 s apart.
TEST_F(SourceWave, ThePitchModulationCurveIsZeroThroughPauses)
{
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 0);
    ASSERT_NE(wave, nullptr);
    const int32_t n = wave->getFrameCount() + 1;
    // A vibrato of 6 per second, +-50 cents, with two pauses 0.16 s apart
    // (frames 100-120 and 190-210), which count as one pause.
    std::vector<float> periods(static_cast<size_t>(n));
    std::vector<float> voicing(static_cast<size_t>(n), 1.0f);
    for (int32_t i = 0; i < n; ++i) {
        // A period is the inverse of the pitch: +50 cents shorten 200.45 samples to about 194.7,
        // and -50 cents lengthen them to about 206.3.
        const double cents = 50.0 * std::sin(2.0 * std::numbers::pi * 6.0 * i / 441.0);
        periods[static_cast<size_t>(i)] = static_cast<float>(44100.0 / (220.0 * std::pow(2.0, cents / 1200.0)));
    }
    // The end frames are excluded, so frames 120 to 189 are voiced between the pauses: 70 / 441 =
    // 0.159 s.
    for (auto [start, end] : { std::pair { 100, 120 }, std::pair { 190, 210 } })
        for (int32_t i = start; i < end; ++i)
            voicing[static_cast<size_t>(i)] = 0.0f;
    wave->setCurve(SVSourceWave::PitchPeriodCurve, floatData(periods));
    wave->setCurve(SVSourceWave::PitchQualityCurve, floatData(voicing));
    // Runs after both curves are in place, so that the modulation asked for next comes from the
    // vibrato and not from the steady detected pitch.
    wave->computePitchCurve();
    const std::vector<float> curve = floatsOf(wave->getPitchModulationCurve());
    ASSERT_EQ(curve.size(), static_cast<size_t>(n));
    struct Case {
        const char* what;
        int32_t frame;
        bool zero;
    };
    // At frame 60 the vibrato stands at about -46 cents, well away from zero. Frame 150 is voiced
    // and would not be zero either if the pauses were treated one by one.
    const Case cases[] = {
        { "voiced vibrato", 60, false },
        { "inside the first pause", 110, true },
        { "between two pauses less than 0.35 s apart", 150, true },
        { "inside the second pause", 200, true },
        { "after the merged pause", 330, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared with exactly 0: a pause must hold no small remainder of a filter or a fade.
        EXPECT_EQ(curve[static_cast<size_t>(c.frame)] == 0.0f, c.zero) << curve[static_cast<size_t>(c.frame)];
    }
}

TEST_F(SourceWave, SeparationsInTimeRanges)
{
    SVSourceWave* wave = SVSourceWave::create();
    GNList* separations = GNList::create();
    for (double time : { 0.1, 0.2, 0.3, 0.4 }) {
        SVRawNoteSeparation* separation = SVRawNoteSeparation::create();
        separation->setTime(time);
        separation->setSecondTime(time + 0.05);
        separation->setValue(static_cast<float>(time * 10.0));
        separations->addObject(separation);
    }
    wave->setSeparations(0, separations);
    struct Case {
        double start;
        double end;
        std::vector<double> times;
        std::vector<double> endTimes;
    };
    // From 0.2 to 0.3 two times match, but of the second times just 0.25 does, as 0.35 lies
    // outside. From 0.35 on, the separation at 0.3 counts with its second time alone.
    const std::vector<Case> cases = {
        { 0.2, 0.3, { 0.2, 0.3 }, { 0.25 } },      // both bounds belong to the range
        { 0.0, 0.05, {}, {} },                     // nothing yet
        { 0.35, 9.0, { 0.4 }, { 0.35, 0.45 } },    // to the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        GNList* copies = wave->getSeparationsInTimeRange(c.start, c.end);
        ASSERT_EQ(copies->getCount(), static_cast<int32_t>(c.times.size()));
        for (int32_t i = 0; i < copies->getCount(); ++i) {
            auto* copy = static_cast<SVRawNoteSeparation*>(copies->getObjectAtIndex(i));
            EXPECT_EQ(copy->getTime(), c.times[static_cast<size_t>(i)]);
            // The list holds copies, so a caller can change them without altering the wave's own
            // separations.
            EXPECT_FALSE(separations->containsObjectIdenticalTo(copy));
        }
        GNList* ends = SVSourceWave::getSeparationEndValuesInTimeRange(c.start, c.end, separations);
        // For the end values the number is compared, not the values themselves.
        EXPECT_EQ(ends->getCount(), static_cast<int32_t>(c.endTimes.size()));
    }
    // A null list of separations gives an empty list, never null, so callers can count it
    // directly.
    EXPECT_EQ(SVSourceWave::getSeparationValuesInTimeRange(0.0, 1.0, nullptr)->getCount(), 0);
}

// Two segments use one wave. The wave must stay in the pool until the second is gone, and longer
// still while the pasteboard holds it.
TEST_F(SourceWave, AWaveLeavesThePoolWhenItsLastClientGoes)
{
    struct Case {
        const char* what;
        bool heldForPasteboard;
        bool extraReferenceToSegment;
        bool staysInPool;
    };
    const Case cases[] = {
        { "the last client released", false, false, false },
        { "the last client said unused while held elsewhere", false, true, false },
        { "held for the pasteboard", true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 0);
        ASSERT_NE(wave, nullptr);
        pool()->addSourceWave(wave, nullptr);
        // detach() leaves this test as the owner of the reference; the release() calls below give
        // it up.
        SVWaveSegment* first = SVWaveSegment::allocAndInit().detach();
        SVWaveSegment* second = SVWaveSegment::allocAndInit().detach();
        // Setting the wave registers the segment as its client, which the count of 2 confirms.
        first->_setSourceWave(wave);
        second->_setSourceWave(wave);
        EXPECT_EQ(wave->getClients()->getCount(), 2);
        if (c.heldForPasteboard) {
            // Holding one of the two segments is enough to keep the wave. The list is scoped to
            // this block and gives up its own reference at the closing brace.
            GNOwned<GNList> copied = GNList::allocAndInit();
            copied->addObject(first);
            pool()->holdSourceWavesForPasteboard(copied.get());
        }
        first->release();
        EXPECT_TRUE(pool()->containsSourceWave(wave));  // one client is left
        if (c.extraReferenceToSegment) {
            // The additional reference keeps the segment alive, so that the client is dropped
            // because of the notification and not because the segment is destroyed.
            second->retain();  // someone else still holds it
            // Posted with GNPostNow, so the wave has handled it by the time the clients are
            // counted.
            GNNotificationCenter::getDefaultCenter()->postNotificationWithStyle(
                SVSourceWave::getWaveSegmentDidBecomeUnusedNotificationName(), second, nullptr, GNPostNow);
            EXPECT_EQ(wave->getClients()->getCount(), 0);
            second->release();
        }
        // In the second case the segment is no longer a client by now; its destruction must not
        // count it a second time.
        second->release();
        EXPECT_EQ(pool()->containsSourceWave(wave), c.staysInPool);
        // Replacing the held list by an empty one lets go of the wave, which then leaves the pool
        // as it has no clients any more.
        pool()->holdSourceWavesForPasteboard(GNList::create());
        EXPECT_FALSE(pool()->containsSourceWave(wave));
    }
}

// Copies a wave's sound file into a folder where its name is taken, then into one where the
// definition file cannot be written. The first must move the wave over to the copy, the second
// must leave everything as it was.
TEST_F(SourceWave, CopyingTheSoundFileTakesItsSvdAlong)
{
    const auto target = folder / "copies";
    std::filesystem::create_directory(target);
    writeBytes(target / "take.wav", { 1, 2, 3 });  // the name is taken
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(soundPath), 1);
    ASSERT_NE(wave, nullptr);
    // Written first, so that there is a definition file to take along.
    ASSERT_TRUE(pool()->writeSvdFile(wave));
    ASSERT_TRUE(wave->copySoundFileToDirectory(posixFilePath(target)));
    const std::string copied = wave->getSoundFilePath()->getPosixPath()->getCString();
    EXPECT_NE(copied, (target / "take.wav").string());
    // rfind() with position 0 matches at the start alone, so this says that the new path lies in
    // the target folder.
    EXPECT_EQ(copied.rfind(target.string(), 0), 0u);
    EXPECT_EQ(readBytes(copied), readBytes(soundPath));
    // The SVD copy keeps the old SVD name.
    EXPECT_EQ(readBytes(target / "take.wav.svd"), readBytes(folder / "take.wav.svd"));
    // The wave must have a sound file open again after its path has changed.
    EXPECT_NE(wave->getSoundFile(), nullptr);

    // An SVD that cannot be copied fails the copy: the edits would be lost.
    const auto blocked = folder / "blocked";
    // A folder that is not empty takes the place of the definition file, so it cannot simply be
    // overwritten.
    std::filesystem::create_directories(blocked / "take.wav.svd" / "inside");
    SVSourceWave* other = detectedWaveOfFile(posixFilePath(soundPath), 1);
    ASSERT_NE(other, nullptr);
    LogCapture log;
    EXPECT_FALSE(other->copySoundFileToDirectory(posixFilePath(blocked)));
    EXPECT_TRUE(log.contains("SVSourceWave::copySoundFileToDirectory(): Cannot copy SVD."));
    // After the failure the wave still points at its old sound file and has it open, and no sound
    // file without its definition is left in the target.
    EXPECT_STREQ(other->getSoundFilePath()->getPosixPath()->getCString(), soundPath.c_str());
    EXPECT_NE(other->getSoundFile(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(blocked / "take.wav"));
}

// A wave's notes set anew from copies keep each note that already holds
// what its copy would hold (a definition saved after one edit copies that
// note only), and archive exactly as fresh copies of the notes do: a kept
// note must never store what a copy would not, down to the sign of a zero.
TEST_F(SourceWave, NotesSetFromCopiesKeepWhatHoldsTheCopyAndArchiveAsFreshCopies)
{
    // Sets a wave's notes twice from the same list with one edit in between, and notes by position
    // which of the wave's note objects survive.
    struct Case {
        const char* name;
        std::function<void(GNList*)> edit;  // on the notes given the second time
        std::vector<bool> kept;              // each note of the wave afterwards
    };
    const auto second = [](GNList* notes) { return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(1)); };
    // The edits go from the note itself down to its time handle and the handle's segment, so a
    // comparison that stops at the note's own fields fails. -0 equals 0 in an ordinary comparison
    // but archives differently, so it has to count as a change.
    const Case cases[] = {
        { "nothing changed", [](GNList*) {}, { true, true, true } },
        { "a value", [&](GNList* n) { second(n)->_setIsMuted(true); }, { true, false, true } },
        { "a pitch offset of 0 made -0", [&](GNList* n) { second(n)->_setPitchOffset(-0.0f); }, { true, false, true } },
        { "a kept analysis value", [&](GNList* n) { second(n)->_setBestPitchPosition(0.25); }, { true, false, true } },
        { "the handle's tempo compensation",
            [&](GNList* n) { second(n)->getTimeHandle()->_setTempoCompensation(1.25); }, { true, false, true } },
        { "a control point of the handle's segment",
            [&](GNList* n) { second(n)->getTimeHandle()->getBezierSegment()->_setEndControlPoint(1.3, 1.35); },
            { true, false, true } },
        { "the segment made linear",
            [&](GNList* n) { second(n)->getTimeHandle()->getBezierSegment()->_setIsLinear(true); },
            { true, false, true } },
        { "the first note removed: every note moves up", [](GNList* n) { n->removeObjectAtIndex(0); },
            { false, false } },
        { "a fourth note", [](GNList* n) { n->addObject(SVMelodyNote::create()); }, { true, true, true, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own wave and notes, as the edits change the notes in place.
        SVSourceWave* wave = SVSourceWave::create();
        GNList* notes = GNList::create();
        for (double start : { 0.5, 1.0, 1.5 }) {
            SVMelodyNote* note = SVMelodyNote::create();
            note->_setStartInSourceWave(start);
            note->_setEndInSourceWave(start + 0.4);
            // The pitches differ as well, 5800, 5900 and 6000, so no note could pass for its
            // neighbour when the first one is removed.
            note->_setOrigPitchCenter(static_cast<float>(5700.0 + 200.0 * start));
            note->getTimeHandle()->getBezierSegment()->setLine(start, start, start + 0.4, start + 0.4);
            notes->addObject(note);
        }
        // From here on the wave has copies of its own, and the edit below does not touch them.
        wave->setNotesFromCopies(notes);
        // A second list of the same note objects, since the wave's own list changes with the next
        // call.
        GNList* before = GNList::createWithList(wave->getNotes());
        // Edits the given notes, not the wave's: the wave can learn of the change only by
        // comparing.
        c.edit(notes);
        wave->setNotesFromCopies(notes);

        ASSERT_EQ(wave->getNotes()->getCount(), static_cast<int32_t>(c.kept.size()));
        for (int32_t i = 0; i < wave->getNotes()->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(wave->getNotes()->getObjectAtIndex(i));
            // Object identity at the same position decides. The bound check covers the fourth
            // note, which has no predecessor and therefore counts as new.
            EXPECT_EQ(i < before->getCount() && note == before->getObjectAtIndex(i), c.kept[i]) << "note " << i;
            // Kept or new, a note of the wave is never the caller's own object, and it always
            // points back to this wave.
            EXPECT_NE(note, notes->getObjectAtIndex(i)) << "note " << i << " is the given one";
            EXPECT_EQ(note->getSourceWave(), wave) << "note " << i;
        }
        // The reference: every given note copied anew, as if nothing had been kept.
        GNList* fresh = GNList::create();
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            GNObject* copy = notes->getObjectAtIndex(i)->copy();
            fresh->addObject(copy);
            // copy() returns a reference that belongs to the caller; the list has its own by now,
            // so this one is given up.
            copy->release();
        }
        const auto archived = [](GNList* list) {
            GNData* data = GNArchiver::create()->getDataForRootObject(list);
            return data ? std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()))
                        : std::string();
        };
        const std::string copies = archived(fresh);
        // A failed archive gives an empty string. Without this check two failures would compare as
        // equal.
        ASSERT_FALSE(copies.empty());
        EXPECT_EQ(archived(wave->getNotes()), copies) << "the notes archive as fresh copies do";
    }
}

} // namespace
