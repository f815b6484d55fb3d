/*
 * Checks the spectral filter that turns one wave segment's note into another's, built from
 * synthetic tones whose harmonics differ only in level. The fixture writes a tone to a file, wraps
 * it in a segment with one note of about 100 periods, and the static make functions analyse a
 * source and a target and store the filter on the target. The filter's values are compared with
 * the known level ratio of 2, and so is the copy that the play segment publishes behind a header.
 * The last tests cover the replacement of a published filter, also while another thread keeps
 * reading it.
 */
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVTransformationFilter.h"

#include "tests/support/BufferReaderThread.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/WaveSegmentFixtures.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using W = SVWaveSegment;

constexpr double kRate = 44100.0;
constexpr float kPeriod = 100.0f;  // 441 Hz: 45 harmonics below 20 kHz, 128-point transforms
// The note starts at sample 4410 and ends 100.5 periods later, at about 0.328 s. The extra half
// period keeps the hundredth period clear of the note's end.
constexpr double kNoteStart = 0.1;
// 100 whole periods from the note's anchor before its end.
constexpr double kNoteEnd = kNoteStart + 100.5 * kPeriod / kRate;

// One second of a tone of period 100 samples whose 45 harmonics fall as 1/k,
// at the given level.
std::vector<float> toneSamples(float level)
{
    // One period, repeated: the tone is periodic in 100 samples.
    static const std::vector<double> period = [] {
        // The table is filled once, on the first call, and shared by later calls. The level stays
        // out of it and is applied per sample below.
        std::vector<double> values(static_cast<size_t>(kPeriod));
        for (size_t i = 0; i < values.size(); ++i)
            for (int k = 1; k <= 45; ++k)
                values[i] += std::sin(2.0 * std::numbers::pi * k * static_cast<double>(i) / kPeriod) / k;
        return values;
    }();
    std::vector<float> samples(static_cast<size_t>(kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(level * 0.1 * period[i % period.size()]);
    return samples;
}

class WaveSegmentFilters : public PoolTest {
protected:
    // The waiting segments are worked off before the base class tears down. The temporary folder
    // is a member and outlives this call, so the wave files are still there.
    void TearDown() override
    {
        SVWaveSegment::updateWaitingSegments();
        PoolTest::TearDown();
    }

    // A segment over a file of the tone with one note of 100 periods.
    SVWaveSegment* toneSegment(float level, int64_t clickAt = -1)
    {
        // clickAt is a sample index in the file, and a negative value means no click.
        std::vector<float> samples = toneSamples(level);
        if (clickAt >= 0)
            samples[static_cast<size_t>(clickAt)] += 1.0f;
        // The running number gives each tone its own file, so a second segment in a test does not
        // overwrite the wave of the first.
        SVSourceWave* wave
            = waveOfSamples(folder / ("tone" + std::to_string(files++) + ".wav"), samples, kRate, kPeriod);
        // EXPECT and not ASSERT, because the fatal form can only be used in a function returning
        // void.
        EXPECT_NE(wave, nullptr);
        return segmentWithNotes(wave, 0.0, 1.0, { { kNoteStart, kNoteEnd } });
    }

    TemporaryFolder folder;
    int files = 0;
};

std::vector<float> filterValues(SVTransformationFilter* filter)
{
    return floatsOf(filter->getFilterData());
}

// The ratio h of the last harmonic (bin 44) falls linearly to 0 over the
// bins 45 .. 255.
float expectedFall(float h, int32_t bin)
{
    // Bins 45 to 255 are 211 steps. With h = 2, bin 45 gives 2 - 2/211 = 1.9905 and bin 255 gives
    // 2 - 211 x 2/211 = 0.
    return h - static_cast<float>(bin - 45 + 1) * h / 211.0f;
}

// The source is twice as loud as the target, so each of the 45 harmonic bins must hold 2. The
// values lie row after row with 256 bins each, so bin b of row r is at r x 256 + b.
TEST_F(WaveSegmentFilters, ThePlainFilterHoldsTheMagnitudeRatioOfEveryHarmonic)
{
    SVWaveSegment* target = toneSegment(1.0f);
    SVWaveSegment* source = toneSegment(2.0f);
    W::makeTransformationFilter(source, target, 0.0f);
    SVTransformationFilter* filter = target->getTransformationFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->getRowCount(), 95);  // 0.95 x 100 periods
    EXPECT_EQ(filter->getBinCount(), 256);
    EXPECT_FALSE(filter->usesPhases());
    EXPECT_EQ(filter->getFilterValue(), 100.0f);
    const std::vector<float> values = filterValues(filter);
    ASSERT_EQ(values.size(), 95u * 256u);
    for (int32_t row = 0; row < 95; ++row) {
        SCOPED_TRACE(row);
        for (int32_t bin = 0; bin < 45; ++bin)
            ASSERT_NEAR(values[row * 256 + bin], 2.0f, 1e-3f) << bin;
        // The fall is computed from the measured value in bin 44 and not from the ideal 2. The
        // error allowed there is 1e-3, which would otherwise exceed the tighter tolerance of 1e-4
        // here.
        for (int32_t bin = 45; bin < 256; ++bin)
            ASSERT_NEAR(values[row * 256 + bin], expectedFall(values[row * 256 + 44], bin), 1e-4f) << bin;
        ASSERT_NEAR(values[row * 256 + 255], 0.0f, 1e-4f);
    }

    // The play segment gets a copy behind a header of counts.
    const auto* published = static_cast<const uint8_t*>(
        target->getPlaySegment()->getPlayArrayValues(SVPlaySegStruct::FilterArray));
    ASSERT_NE(published, nullptr);
    SVPlaySegStruct::FilterHeader header {};
    // The header is copied out of the raw bytes, so nothing is assumed about their type or
    // alignment.
    std::memcpy(&header, published, sizeof header);
    EXPECT_EQ(header.binCount, 256);
    EXPECT_EQ(header.rowCount, 95);
    EXPECT_EQ(header.usesPhases, 0);
    // The values follow directly after the header and must match the filter's own data byte for
    // byte, at 4 bytes per float.
    EXPECT_EQ(std::memcmp(published + sizeof header, values.data(), values.size() * 4), 0);
}

// Each bin takes two floats here, the magnitude ratio first and the phase difference second, so a
// row is 512 floats long. Both tones start in the same phase and differ only in level, which makes
// the expected difference 0.
TEST_F(WaveSegmentFilters, ThePhaseFilterPairsMagnitudeRatiosWithPhaseDifferences)
{
    SVWaveSegment* target = toneSegment(1.0f);
    SVWaveSegment* reference = toneSegment(2.0f);
    W::makePhaseTransformationFilter(reference, target, 0.0f);
    SVTransformationFilter* filter = target->getTransformationFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->usesPhases());
    EXPECT_EQ(filter->getRowCount(), 95);
    const std::vector<float> values = filterValues(filter);
    ASSERT_EQ(values.size(), 95u * 512u);
    for (int32_t row = 0; row < 95; ++row) {
        SCOPED_TRACE(row);
        const float* pairs = &values[static_cast<size_t>(row) * 512];
        for (int32_t bin = 0; bin < 45; ++bin) {
            ASSERT_NEAR(pairs[2 * bin], 2.0f, 1e-3f) << bin;
            ASSERT_NEAR(pairs[2 * bin + 1], 0.0f, 1e-3f) << bin;
        }
        // pairs[88] is the ratio of bin 44, the last harmonic, since ratios sit at the even
        // indices.
        for (int32_t bin = 45; bin < 256; ++bin)
            ASSERT_NEAR(pairs[2 * bin], expectedFall(pairs[88], bin), 1e-4f) << bin;
    }
    SVPlaySegStruct::FilterHeader header {};
    std::memcpy(&header, target->getPlaySegment()->getPlayArrayValues(SVPlaySegStruct::FilterArray), sizeof header);
    EXPECT_EQ(header.usesPhases, 1);
}

// A disturbed row between undisturbed ones is an outlier that a median over enough rows removes.
// At 0 and 0.05 the spoiled value stays, while 0.3 and 0.5 bring it back to 2.
TEST_F(WaveSegmentFilters, TheArrangementValueTakesTheMedianAlongTheRows)
{
    // A click inside the 41st period spoils that row only.
    const auto click = static_cast<int64_t>(kNoteStart * kRate) + 40 * static_cast<int64_t>(kPeriod) + 50;
    struct Case {
        float value;
        bool smoothed;
    };
    for (const Case& c : { Case { 0.0f, false }, Case { 0.05f, false }, Case { 0.3f, true }, Case { 0.5f, true } }) {
        SCOPED_TRACE(c.value);
        SVWaveSegment* target = toneSegment(1.0f, click);
        SVWaveSegment* source = toneSegment(2.0f);
        W::makeTransformationFilter(source, target, c.value);
        // The click sits at sample 4410 + 4000 + 50 = 8460, which falls in row 40. Row 20 is far
        // enough away to serve as the undisturbed comparison.
        const std::vector<float> values = filterValues(target->getTransformationFilter());
        const float spoiled = values[40 * 256 + 3];
        const float clean = values[20 * 256 + 3];
        EXPECT_NEAR(clean, 2.0f, 1e-3f);
        if (c.smoothed)
            EXPECT_NEAR(spoiled, 2.0f, 1e-3f);
        else
            EXPECT_GT(std::fabs(spoiled - 2.0f), 0.05f);
    }
}

// In each case the target must end up with no filter and the play segment with no published array.
// A null source is passed on purpose.
TEST_F(WaveSegmentFilters, NothingIsBuiltWithoutTwoSegmentsAndSoundingNotes)
{
    struct Case {
        const char* name;
        bool sameSegment;
        bool missingSource;
        bool muteTarget;
        bool silenceSource;
    };
    const Case cases[] = {
        { "same segment", true, false, false, false },
        { "missing source", false, true, false, false },
        { "target all muted", false, false, true, false },
        { "reference all silent", false, false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVWaveSegment* target = toneSegment(1.0f);
        SVWaveSegment* source = c.sameSegment ? target : c.missingSource ? nullptr : toneSegment(2.0f);
        if (c.muteTarget)
            segmentNote(target, 0)->_setIsMuted(true);
        if (c.silenceSource)
            segmentNote(source, 0)->_setNoteType(SVMelodyNote::TypeSilence);
        // The plain filter is not asked for when the source note is silent, so that case is
        // checked for the phase filter alone.
        if (!c.silenceSource) {
            W::makeTransformationFilter(source, target, 0.0f);
            EXPECT_EQ(target->getTransformationFilter(), nullptr);
        }
        W::makePhaseTransformationFilter(source, target, 0.0f);
        EXPECT_EQ(target->getTransformationFilter(), nullptr);
        EXPECT_EQ(target->getPlaySegment()->getPlayArrayValues(SVPlaySegStruct::FilterArray), nullptr);
    }
    EXPECT_EQ(W::createEmptyNoteList()->getCount(), 0);
}

TEST_F(WaveSegmentFilters, ANewFilterReplacesTheOldOneOnlyAfterTheBufferLeftIt)
{
    SVWaveSegment* target = toneSegment(1.0f);
    SVWaveSegment* source = toneSegment(2.0f);
    W::makeTransformationFilter(source, target, 0.0f);
    // The reference keeps the first filter alive, so the second cannot be allocated at the same
    // address and the comparison of pointers below means something.
    GNRef<SVTransformationFilter> first(target->getTransformationFilter());
    const void* firstBytes = target->getPlaySegment()->getPlayArrayValues(SVPlaySegStruct::FilterArray);
    W::makePhaseTransformationFilter(source, target, 0.0f);
    EXPECT_NE(target->getTransformationFilter(), first.get());
    EXPECT_EQ(target->getPlaySegment()->getTransformationFilter(), target->getTransformationFilter());
    EXPECT_NE(target->getPlaySegment()->getPlayArrayValues(SVPlaySegStruct::FilterArray), firstBytes);
    // Nothing plays here, so the wait for the buffer succeeds at once.
    EXPECT_EQ(target->getPlaySegment()->getRetiredArrayCount(), 0);
}

// A reader thread checks the published array while the main thread replaces it six times, plain
// and phase filters in turn. Both kinds hold 2 in the harmonic bins, so each complete array passes
// the same check, whichever one the reader meets.
TEST_F(WaveSegmentFilters, ThreadReaderNeverMeetsAFreedOrHalfWrittenFilter)
{
    SVWaveSegment* target = toneSegment(1.0f);
    SVWaveSegment* source = toneSegment(2.0f);
    SVPlaySegStruct* play = target->getPlaySegment();
    // One buffer per new filter, overlapping the next one's analysis.
    BufferReaderThread audio([&] {
        const auto* bytes = static_cast<const uint8_t*>(play->getPlayArrayValues(SVPlaySegStruct::FilterArray));
        // Before the first filter is published there is nothing to check, and that counts as a
        // good read.
        if (!bytes)
            return true;
        SVPlaySegStruct::FilterHeader header {};
        std::memcpy(&header, bytes, sizeof header);
        const auto* values = reinterpret_cast<const float*>(bytes + sizeof header);
        // The stride comes from the same block as the values, so header and data must change
        // together. Bin 10 of row r is at r x 256 + 10 in a plain filter and at twice that index
        // in a phase filter.
        const int32_t stride = header.usesPhases ? 2 : 1;
        bool whole = header.binCount == 256 && header.rowCount == 95;
        // Wrong counts make whole false before the loop, so no row is read with a size that does
        // not fit.
        for (int32_t row = 0; row < header.rowCount && whole; ++row)
            whole = std::fabs(values[(row * 256 + 10) * stride] - 2.0f) < 1e-3f;
        return whole;
    });
    for (int round = 0; round < 6; ++round) {
        if (round % 2)
            W::makePhaseTransformationFilter(source, target, 0.0f);
        else
            W::makeTransformationFilter(source, target, 0.0f);
        audio.nextRound();
    }
    // The reader is finished before the retired arrays are counted. By then each replaced array
    // must have been released.
    EXPECT_EQ(audio.finish(), 0);
    EXPECT_EQ(play->getRetiredArrayCount(), 0);
}

} // namespace
