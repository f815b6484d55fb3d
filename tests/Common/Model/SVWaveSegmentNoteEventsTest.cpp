/*
 * Checks the play data that a wave segment computes for its notes: the note event table, the
 * transient map, the pitch bend and envelope curves, and the scale pitch curve. The usual path is
 * to build a segment from fixtures, set note properties, call updatePlayData and read the arrays
 * back through getPlayData, between lock and unlock where raw bytes are needed. Some cases also
 * compare the copy that the play segment holds for the engine. The bend, envelope and scale pitch
 * curves must be asked for before they can be read. The last case checks a magnitude function
 * without any segment.
 */
#include "Common/Model/SVData.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/WaveSegmentFixtures.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

class WaveSegmentNoteEvents : public PoolTest {
protected:
    // Works off the shared list of waiting segments before the base class cleans up, so that a
    // segment still queued when a case ends early is not met by the next one.
    void TearDown() override
    {
        SVWaveSegment::updateWaitingSegments();
        PoolTest::TearDown();
    }
    TemporaryFolder folder;
};

using W = SVWaveSegment;

// Cents count from 8.1757989 Hz, so 6900 cents give about 440 Hz. The factor is 1/1200 cut to six
// digits and must stay so: the scale pitch case compares results as exact floats, and at 6000
// cents a full 1/1200 comes out about 0.0004 Hz higher, many float steps away.
double hertzOf(double cents)
{
    return 8.1757989 * std::exp2(cents * 0.000833333);
}

// The table holds two header values, six doubles for each listed note and a closing entry of six,
// hence 6j + 8 doubles for j notes. With one listed note that makes 14.
TEST_F(WaveSegmentNoteEvents, TheTableListsTheFirstAndEverySoundingNote)
{
    constexpr int32_t tonal = 0;
    constexpr int32_t silence = SVMelodyNote::TypeSilence;
    constexpr int32_t noise = SVMelodyNote::TypeNoise;
    struct Case {
        std::vector<int32_t> types;
        std::vector<int32_t> listed;  // segment indices in the table
    };
    // A silent or noise note is listed only when it is the segment's first: noise, silence, tonal
    // lists segments 0 and 2, while the noise in the middle of the third row is left out.
    const Case cases[] = {
        { { silence, silence, silence }, { 0 } },  // 14 doubles
        { { silence, tonal, tonal }, { 0, 1, 2 } },
        { { tonal, noise, tonal }, { 0, 2 } },
        { { noise, silence, tonal }, { 0, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.types));
        SVWaveSegment* segment
            = analysedSegment({ { 0.0, 0.3, 5000.0f }, { 0.3, 0.5, 5400.0f }, { 0.5, 0.9, 5100.0f } }, 0.9);
        for (int32_t i = 0; i < 3; ++i) {
            SVMelodyNote* note = segmentNote(segment, i);
            note->_setNoteType(c.types[static_cast<size_t>(i)]);
            // The offsets 0, 25 and 50 differ from note to note, so an entry filled from the wrong
            // note shows. With the correction of -10, the second note has 15 cents, a ratio of
            // 2^(15/1200) or about 1.0087.
            note->_setPitchOffset(25.0f * static_cast<float>(i));
            note->_setPitchCorrection(-10.0f);
        }
        segment->updatePlayData();
        const std::vector<double> table = doublesOf(segment->getPlayData(W::NoteEventTable));
        const auto j = static_cast<int32_t>(c.listed.size());
        // Has to stop the case on failure, because the checks below index the table up to its last
        // double.
        ASSERT_EQ(table.size(), static_cast<size_t>(6 * j + 8));
        EXPECT_EQ(segment->getPlayData(W::NoteEventTable)->getUnitCount(), 6 * j + 8);
        // Both header values are the number of listed notes plus a half, for example 2.5 for two
        // notes; cutting off the fraction gives the count back.
        EXPECT_EQ(table[0], j + 0.5);
        EXPECT_EQ(table[1], j + 0.5);
        for (int32_t e = 0; e < j; ++e) {
            SCOPED_TRACE(e);
            SVMelodyNote* note = segmentNote(segment, c.listed[static_cast<size_t>(e)]);
            const double* entry = &table[2 + 6 * static_cast<size_t>(e)];
            EXPECT_DOUBLE_EQ(entry[0], note->getTimeAnchor());
            EXPECT_DOUBLE_EQ(entry[1], note->getTimeAnchorInSourceWave() - segment->getTimeOffsetToSourceWave());
            EXPECT_DOUBLE_EQ(entry[2], note->getStartInSourceWave() - note->getTimeAnchorInSourceWave());
            EXPECT_NEAR(entry[3], std::exp2((note->getPitchOffset() - 10.0) / 1200.0), 1e-6);
            EXPECT_NEAR(entry[4], hertzOf(note->getPitch()), 1e-3);
            // The first entry begins where the table begins and not at its note's own start, so
            // the entries cover the play time from the table's start.
            EXPECT_DOUBLE_EQ(entry[5], e == 0 ? segment->getPlayStartTimeOfTable() : note->getStartTime());
        }
        const double* end = &table[2 + 6 * static_cast<size_t>(j)];
        // The closing entry takes its ratio and frequency from the segment's last note even when
        // that note is not listed: with three silences only note 0 has an entry, yet the end
        // describes note 2.
        SVMelodyNote* last = segmentNote(segment, 2);
        EXPECT_DOUBLE_EQ(end[0], segment->getPlayEndTimeOfTable());
        EXPECT_DOUBLE_EQ(end[1], 0.9);
        EXPECT_EQ(end[2], 0.0);
        EXPECT_NEAR(end[3], std::exp2((last->getPitchOffset() - 10.0) / 1200.0), 1e-6);
        EXPECT_NEAR(end[4], hertzOf(last->getPitch()), 1e-3);
        EXPECT_DOUBLE_EQ(end[5], segment->getPlayEndTimeOfTable());
        // The engine gets the finished table.
        const auto* handed = static_cast<const double*>(
            segment->getPlaySegment()->getPlayArrayValues(SVPlaySegStruct::NoteEventArray));
        ASSERT_NE(handed, nullptr);
        EXPECT_EQ(std::memcmp(handed, table.data(), table.size() * 8), 0);
    }
}

// In percussive rendering the map has a block of 1024 bytes for each note, silent ones included. A
// leading block starts with a run of 3s and is 0 after it, an ordinary one is a single 3 followed
// by 1s, and an end block is all 0.
TEST_F(WaveSegmentNoteEvents, PercussiveRenderingMarksEveryNotesTransients)
{
    enum Block { Leading, Ordinary, End };
    struct Case {
        double sampleRate;
        int32_t fourierSize;
        std::vector<int32_t> types;
        std::vector<double> anchors;  // seconds into the 1 s file
        // Length of the run of 3s in a leading block. It follows the Fourier size: 400 bytes for
        // 4096 and 200 for 2048, at each of the sample rates tried.
        int32_t leadingBytes;
        // In the first row the second note has a leading block too, since it follows a silence;
        // with a tonal note before it, as in the second row, it has an ordinary one.
        std::vector<Block> blocks;
    };
    constexpr int32_t tonal = 0;
    constexpr int32_t silence = SVMelodyNote::TypeSilence;
    // An anchor closer to the end of the file than 2 B samples gets an end
    // block: B = F x (rate / 44000, truncated), or F / 2 below 44000 Hz.
    // That is 0.186 s at 44100 and at 22050 Hz and 0.171 s at 96000 Hz.
    const Case cases[] = {
        { 44100.0, 4096, { silence, tonal, tonal }, { 0.0, 0.2, 0.5 }, 400, { Leading, Leading, Ordinary } },
        { 44100.0, 2048, { tonal, tonal, tonal }, { 0.0, 0.2, 0.5 }, 200, { Leading, Ordinary, Ordinary } },
        { 44100.0, 4096, { tonal, tonal, tonal }, { 0.0, 0.5, 0.8 }, 400, { Leading, Ordinary, Ordinary } },
        { 44100.0, 4096, { tonal, tonal, tonal }, { 0.0, 0.5, 0.85 }, 400, { Leading, Ordinary, End } },
        { 22050.0, 4096, { tonal, tonal, tonal }, { 0.0, 0.5, 0.7 }, 400, { Leading, Ordinary, Ordinary } },
        { 22050.0, 4096, { tonal, tonal, tonal }, { 0.0, 0.5, 0.85 }, 400, { Leading, Ordinary, End } },
        { 96000.0, 4096, { tonal, tonal, tonal }, { 0.0, 0.5, 0.8 }, 400, { Leading, Ordinary, Ordinary } },
        { 96000.0, 4096, { tonal, tonal, tonal }, { 0.0, 0.5, 0.85 }, 400, { Leading, Ordinary, End } },
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, F " << c.fourierSize << ", last anchor "
                                        << c.anchors.back());
        // As many samples as the sample rate make exactly one second, so the anchors and the
        // distance to the end of the file read directly as seconds. The counter gives each case a
        // file of its own.
        SVSourceWave* wave = waveOfSamples(folder / ("map" + std::to_string(file++) + ".wav"),
            std::vector<float>(static_cast<size_t>(c.sampleRate), 0.1f), c.sampleRate, 100.0f);
        ASSERT_NE(wave, nullptr);
        // The notes adjoin and the last one ends with the file. A last anchor at 0.8 s leaves 0.2
        // s, more than the 0.186 s limit at 44100 Hz, and stays ordinary; 0.85 s leaves 0.15 s and
        // gets the end block.
        SVWaveSegment* segment = segmentWithNotes(wave, 0.0, 1.0,
            { { c.anchors[0], c.anchors[1] }, { c.anchors[1], c.anchors[2] }, { c.anchors[2], 1.0 } });
        for (int32_t i = 0; i < 3; ++i)
            segmentNote(segment, i)->_setNoteType(c.types[static_cast<size_t>(i)]);
        SVPlayAlgorithmParams* params = SVPlayAlgorithmParams::create();
        params->setPlaybackMode(SVPlayAlgorithmParams::PlaybackProcessed);
        params->setAudioMaterial(SVPlayAlgorithmParams::MaterialPercussive);
        params->setFourierSize(c.fourierSize);
        // Mode 4 follows from the settings above. Without it the map could stay at its small
        // default size and the block checks would have nothing to look at.
        ASSERT_EQ(params->getRenderModeIndex(), 4);
        segment->_setPlayAlgorithm(params);
        segment->updatePlayData();

        SVData* map = segment->getPlayData(W::TransientMap);
        ASSERT_EQ(map->getLength(), 1024 * static_cast<int64_t>(c.blocks.size()));
        EXPECT_EQ(map->getUnitCount(), 1024 * static_cast<int32_t>(c.blocks.size()));
        map->lock();
        const auto* bytes = static_cast<const uint8_t*>(map->bytes());
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            SCOPED_TRACE(b);
            for (int32_t i = 0; i < 1024; ++i) {
                // Remains 0 for an end block, which neither branch below handles.
                uint8_t expected = 0;
                if (c.blocks[b] == Leading)
                    expected = i < c.leadingBytes ? 3 : 0;
                else if (c.blocks[b] == Ordinary)
                    expected = i == 0 ? 3 : 1;
                ASSERT_EQ(bytes[b * 1024 + static_cast<size_t>(i)], expected) << "byte " << i;
            }
        }
        map->unlock();
    }
}

TEST_F(WaveSegmentNoteEvents, OtherRenderModesKeepAnEmptyMap)
{
    SVWaveSegment* segment = analysedSegment({ { 0.0, 0.3, 5000.0f }, { 0.3, 0.6, 5200.0f } }, 0.6);
    segment->updatePlayData();
    // The array is still there and valid, just at the 8 bytes it is allocated with.
    EXPECT_EQ(segment->getPlayData(W::TransientMap)->getLength(), 8);
    EXPECT_TRUE(segment->getPlayData(W::TransientMap)->isValid());
}

TEST_F(WaveSegmentNoteEvents, PitchBendCarriesTheTargetPitchInBendUnits)
{
    struct Case {
        float cents;
        int32_t range;
        int32_t expected;
    };
    const Case cases[] = {
        { 6000.0f, 2, 245760 },  // 6000 x 40.96
        { 6000.0f, 12, 40960 },
        { 6050.0f, 2, 247808 },
        { 4400.0f, 24, 15019 },  // 4400 x 8192 / 2400 = 15018.67, rounded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cents << " cents, range " << c.range);
        SVWaveSegment* segment = analysedSegment({ { 0.0, 0.5, c.cents } }, 0.5);
        segmentNote(segment, 0)->_setNoteCurveAlignRate(0.0f);
        // Creates the curve and fixes its range, which updatePlayData is not told again. The data
        // comes back locked, so the unlock that follows belongs to this call.
        ASSERT_NE(segment->getPitchBendData(c.range), nullptr);
        segment->getPlayData(W::PitchBendCurve)->unlock();
        segment->updatePlayData();
        SVData* curve = segment->getPlayData(W::PitchBendCurve);
        ASSERT_TRUE(curve->isValid());
        ASSERT_EQ(curve->getLength(), 4 * (static_cast<int64_t>(segment->getFrameCount()) + 1));
        curve->lock();
        const auto* values = static_cast<const int32_t*>(curve->bytes());
        // Runs up to and including the frame count, since the curve has one entry more than the
        // segment has frames.
        for (int32_t k = 0; k <= segment->getFrameCount(); ++k)
            ASSERT_EQ(values[k], c.expected) << k;
        curve->unlock();
    }
}

TEST_F(WaveSegmentNoteEvents, PitchBendApproachesTheFirstSteadyFrameByAtMostFiveCentsAFrame)
{
    // A wide vibrato moves the pitch up to 16 cents a frame.
    SVWaveSegment* segment = analysedSegment({ { 0.0, 0.5, 6000.0f } }, 0.5, 200.0f);
    segment->getPitchBendData(2);
    segment->getPlayData(W::PitchBendCurve)->unlock();
    segment->updatePlayData();
    const std::vector<float> cents = floatsOf(segment->getPlayData(W::PitchCentsCurve));
    SVData* curve = segment->getPlayData(W::PitchBendCurve);
    curve->lock();
    const auto* bends = static_cast<const int32_t*>(curve->bytes());
    // Converts cents for a range of 2, rounding to the nearest unit; adding 0.5 and truncating
    // does so only for positive pitches such as these.
    auto units = [](float value) { return static_cast<int32_t>(value * 40.96 + 0.5); };
    // From the first voiced frame after the margin (0.05 s) on, the bend
    // follows the pitch; before it, it leads there by at most 5 cents a frame.
    const int32_t steady = static_cast<int32_t>(441.0f * 0.05f);
    int32_t limited = 0;
    for (int32_t k = 0; k < steady; ++k) {
        // Five cents are 205 units; one more allows for the two ends of a step being rounded
        // separately. The last step checked leads into the steady frame itself.
        ASSERT_LE(std::abs(bends[k] - bends[k + 1]), units(5.0f) + 1) << k;
        limited += std::abs(bends[k] - units(cents[k])) > units(1.0f) ? 1 : 0;
    }
    // At least one frame must lie more than a cent away from the pitch; otherwise the vibrato
    // never needed limiting and the bound above would prove nothing.
    EXPECT_GT(limited, 0);
    for (int32_t k = steady; k < segment->getFrameCount() - 1; ++k)
        ASSERT_EQ(bends[k], units(cents[k])) << k;
    curve->unlock();
}

// The level, 0.5 for this fixture, is multiplied by the note's amplitude, divided by the mapping's
// last number and limited to 1. It is then raised to the power, spread between low and high, and
// scaled to 127: 0.4 x 127 = 50.8 becomes 51.
TEST_F(WaveSegmentNoteEvents, TheEnvelopeMapsLevelsToControllerValues)
{
    struct Case {
        W::EnvelopeMapping mapping;
        float amplitude;
        uint8_t expected;
    };
    const Case cases[] = {
        { { 0.0f, 1.0f, 1.0f, 1.0f, 0.5f }, 1.0f, 127 },
        { { 0.2f, 0.6f, 1.0f, 1.0f, 1.0f }, 1.0f, 51 },   // 0.2 + 0.4 x 0.5
        { { 0.0f, 1.0f, 2.0f, 1.0f, 1.0f }, 1.0f, 32 },   // 0.5 squared
        { { 0.5f, 0.1f, 1.0f, 1.0f, 1.0f }, 1.0f, 64 },   // high below low: the low limit
        { { 0.0f, 1.0f, 1.0f, 1.0f, 0.5f }, 0.5f, 64 },   // half the amplitude
        { { 0.0f, 1.0f, 1.0f, 1.0f, 0.1f }, 1.0f, 127 },  // above the top: limited
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapping.low << " " << c.mapping.high << " " << c.mapping.power << " "
                                        << c.mapping.loudness << " " << c.amplitude);
        SVWaveSegment* segment = analysedSegment({ { 0.0, 0.5, 5000.0f } }, 0.5);
        segmentNote(segment, 0)->_setAmplitude(c.amplitude);
        // Asks for the curve with this mapping, so that the update has one to fill; as with the
        // bend, the returned data is locked and must be released first.
        segment->getEnvelopeData(c.mapping);
        segment->getPlayData(W::EnvelopeCurve)->unlock();
        segment->updatePlayData();
        SVData* curve = segment->getPlayData(W::EnvelopeCurve);
        curve->lock();
        const auto* values = static_cast<const uint8_t*>(curve->bytes());
        for (int32_t k = 0; k <= segment->getFrameCount(); ++k)
            ASSERT_EQ(values[k], c.expected) << k;
        curve->unlock();
    }
}

TEST_F(WaveSegmentNoteEvents, ScalePitchesHoldEachStepAndGlideBetweenThem)
{
    struct Case {
        double firstEnd;
        double glide;  // on each side of the boundary
    };
    const Case cases[] = {
        { 0.3, 0.02 },
        { 0.06, 0.015 },  // a note shorter than 0.08 s glides a quarter of its length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstEnd);
        SVWaveSegment* segment = analysedSegment({ { 0.0, c.firstEnd, 6000.0f }, { c.firstEnd, 0.5, 6200.0f } }, 0.5);
        // Scale steps come from a melody that declares its notes tonal, so the notes are put into
        // one before the curve is requested.
        SVMelody* melody = SVMelody::create();
        melody->_setNotesHaveTonalMeaning(true);
        addNotesToMelody(melody, segment->getNotes());
        ASSERT_EQ(segmentNote(segment, 0)->getScaleStepPitch(0, nullptr), 6000.0f);
        segment->updatePlayData();
        segment->setPlaysScalePitches(true);
        SVData* curve = segment->getPlayData(W::ScalePitchCurve);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->getUnitCount(), segment->getFrameCount());
        const std::vector<float> hertz = floatsOf(curve);
        // For the first row (0.3 - 0.02) x 441 + 0.5 truncates to 123, and the glide of 0.04 s to
        // 17 frames: entries up to 122 are low, 123 to 139 glide, and from 140 on they are high.
        const auto hold = static_cast<int32_t>((c.firstEnd - c.glide) * 441.0 + 0.5);
        // The second note is long enough for the full 0.02 s.
        const auto length = static_cast<int32_t>(441.0 * (c.glide + 0.02));
        const auto low = static_cast<float>(hertzOf(6000.0));
        const auto high = static_cast<float>(hertzOf(6200.0));
        for (int32_t k = 0; k <= segment->getFrameCount(); ++k) {
            if (k < hold)
                ASSERT_EQ(hertz[k], low) << k;
            else if (k >= hold + length)
                ASSERT_EQ(hertz[k], high) << k;
            else
                ASSERT_TRUE(hertz[k] >= low && hertz[k] < high) << k;
        }
        // The play segment plays them in render mode 5 until told otherwise.
        SVPlaySegStruct* play = segment->getPlaySegment();
        EXPECT_EQ(play->getRenderModeIndex(), 5);
        EXPECT_EQ(std::memcmp(play->getPlayArrayValues(SVPlaySegStruct::PitchArray), hertz.data(), hertz.size() * 4), 0);
        segment->setPlaysScalePitches(false);
        // Switching off gives the play segment back the algorithm's render mode, or 0 without an
        // algorithm, and the ordinary pitch curve; the scale curve itself stays allocated.
        EXPECT_EQ(play->getRenderModeIndex(), segment->getPlayAlgorithm() ? segment->getPlayAlgorithm()->getRenderModeIndex() : 0);
        const std::vector<float> pitch = floatsOf(segment->getPlayData(W::PitchCurve));
        EXPECT_EQ(std::memcmp(play->getPlayArrayValues(SVPlaySegStruct::PitchArray), pitch.data(), pitch.size() * 4), 0);
        EXPECT_NE(segment->getPlayData(W::ScalePitchCurve), nullptr);
    }
}

TEST(ComplexMagnitude, IsExactAtTheAxesAndNeverOverflows)
{
    struct Case {
        float re;
        float im;
        float expected;
    };
    // Squaring half the largest float overflows, although the magnitude, about 0.71 of the largest
    // float, fits. At the other end 1e-30 squared underflows to 0, so a plain root of squares
    // fails both rows.
    const float big = std::numeric_limits<float>::max() / 2.0f;
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f },
        { 3.0f, 4.0f, 5.0f },
        { -4.0f, 3.0f, 5.0f },
        { 0.0f, -2.5f, 2.5f },
        { -7.0f, 0.0f, 7.0f },
        { big, big, big * std::sqrt(2.0f) },
        { 1e-30f, 1e-30f, 1e-30f * std::sqrt(2.0f) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.re << " " << c.im);
        const float magnitude = SVComplexMagnitude(c.re, c.im);
        EXPECT_TRUE(std::isfinite(magnitude));
        // The tolerance is relative, one millionth of the result, so for the zero row it is 0 and
        // the match must be exact.
        EXPECT_NEAR(magnitude, c.expected, c.expected * 1e-6f);
    }
}

} // namespace
