// The limiting curve that also clips the phrase instrument's sum, and the
// limiter effect built on it: a table of samples through the curve, the
// gain stage, the parameters and the channels.
#include "GNAudio/GNSimpleLimiter.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNumber.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using GNSimpleLimiterTest = PoolTest;

} // namespace

// Above the knee the table's numbers all fit one curve: with t = (|x| - knee) / (1 - knee), the
// result is knee + (1 - knee) * t / (1 + t), with the sign of x put back. For 2 at a knee of 0.5,
// t is 3, so 3/4 of the remaining 0.5 is added and 0.875 comes out.
TEST_F(GNSimpleLimiterTest, TheSoftClipLeavesSamplesUpToTheKneeAndBendsTheRestBelowOne)
{
    struct Case {
        const char* what;
        float sample;
        float knee;
        float expected;
    };
    const Case cases[] = {
        { "below the knee unchanged", 0.9f, 0.95f, 0.9f },
        { "at the knee unchanged", 0.95f, 0.95f, 0.95f },
        { "1.0 halfway from the knee to 1", 1.0f, 0.95f, 0.975f },
        { "the sign comes back", -1.0f, 0.95f, -0.975f },
        { "negative below the knee unchanged", -0.5f, 0.95f, -0.5f },
        { "zero", 0.0f, 0.95f, 0.0f },
        { "a knee of 0 bends everything: 1 gives 0.5", 1.0f, 0.0f, 0.5f },
        { "a knee of 0.5: 2 gives 0.5 + (1 - 1/4) * 0.5", 2.0f, 0.5f, 0.875f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(GNSimpleLimiterSoftClip(c.sample, c.knee), c.expected);
    }
    // Far above the knee the curve approaches 1 and never reaches it.
    for (float sample : { 10.0f, 100.0f, -1000.0f }) {
        // At this knee 10 gives about 0.9997, and -1000 ends about 2.5e-6 short of -1, still many
        // float steps away. Far larger inputs could round to exactly 1 in float, so the strict
        // comparison below suits samples of this size.
        const float clipped = GNSimpleLimiterSoftClip(sample, 0.95f);
        EXPECT_LT(std::fabs(clipped), 1.0f) << sample;
        EXPECT_GT(std::fabs(clipped), 0.99f) << sample;
        EXPECT_EQ(std::signbit(clipped), std::signbit(sample));
    }
    // Continuous and rising through the knee, with slope 1 there.
    float previous = GNSimpleLimiterSoftClip(0.9f, 0.95f);
    // The sweep runs from 0.9 to 1.1 in steps of 0.0001 and passes the knee near step 500, so both
    // branches and the join between them are covered.
    for (int32_t i = 1; i <= 2000; ++i) {
        const float sample = 0.9f + static_cast<float>(i) * 0.0001f;
        const float clipped = GNSimpleLimiterSoftClip(sample, 0.95f);
        EXPECT_GE(clipped, previous) << sample;
        // The output may not rise by more than the input did; the extra 1% absorbs float rounding.
        // A jump at the knee would exceed it.
        EXPECT_LE(clipped - previous, 0.0001f * 1.01f) << sample;
        previous = clipped;
    }
}

TEST_F(GNSimpleLimiterTest, TheLimiterAppliesItsGainBeforeTheCurveOnEveryChannel)
{
    GNOwned<GNSimpleLimiter> limiter = GNSimpleLimiter::allocAndInit();
    // The value comes first and the index second; index 0 is the gain.
    limiter->setParameterValue(2.0f, 0);
    limiter->setInputChannelFormat(GNAudioBusChannelFormatBit + 3);
    limiter->setOutputChannelFormat(GNAudioBusChannelFormatBit + 3);
    limiter->setBufferSize(4);
    limiter->run();
    std::vector<std::vector<float>> channels = { { 0.5f, 0.25f, -0.5f, 0.0f }, { 0.4f, 1.0f, -0.1f, 3.0f },
        { -0.45f, 0.475f, 0.2f, -0.3f } };
    float* buffers[3] = { channels[0].data(), channels[1].data(), channels[2].data() };
    {
        // The sample vectors and the pointer array are built before this scope opens, so process
        // is the only call made inside it.
        GNNoAllocationScope tripwire;
        limiter->process(buffers, buffers, 4);
    }
    EXPECT_FLOAT_EQ(channels[0][0], 0.975f);  // 0.5 x 2 = 1.0 through the knee 0.95
    EXPECT_FLOAT_EQ(channels[0][1], 0.5f);
    EXPECT_FLOAT_EQ(channels[0][2], -0.975f);
    EXPECT_FLOAT_EQ(channels[1][0], 0.8f);
    EXPECT_FLOAT_EQ(channels[1][1], GNSimpleLimiterSoftClip(2.0f, 0.95f));
    EXPECT_FLOAT_EQ(channels[2][0], -0.9f);
    EXPECT_FLOAT_EQ(channels[2][1], 0.95f);
    // 3.0 x 2 = 6 still ends below 1 because the curve comes last; with the gain applied after it,
    // this sample would end near 2.
    EXPECT_LT(channels[1][3], 1.0f);
    limiter->stop();
}

TEST_F(GNSimpleLimiterTest, ParametersFormatsAndKeys)
{
    GNOwned<GNSimpleLimiter> limiter = GNSimpleLimiter::allocAndInit();
    EXPECT_EQ(textOf(limiter->getName()), "Limiter");
    EXPECT_EQ(limiter->getParameterCount(), 2);
    EXPECT_EQ(textOf(limiter->getParameterName(0)), "Gain");
    EXPECT_EQ(textOf(limiter->getParameterName(1)), "Knee");
    EXPECT_EQ(limiter->getParameterName(2), nullptr);
    EXPECT_EQ(limiter->getParameterMaxValue(0), 10.0f);
    // The maximum stays below 1 because the curve bends samples into the space between the knee
    // and 1, which a knee of 1 would reduce to nothing.
    EXPECT_EQ(limiter->getParameterMaxValue(1), 0.99f);
    EXPECT_EQ(limiter->getParameterMaxValue(2), 0.0f);
    EXPECT_EQ(limiter->getParameterValue(0), 1.0f);
    EXPECT_EQ(limiter->getParameterValue(1), 0.95f);
    limiter->setParameterValue(0.8f, 1);
    EXPECT_EQ(limiter->getKnee(), 0.8f);
    // The members are the keys "gain" and "knee".
    auto* knee = dynamic_cast<GNNumber*>(limiter->getValueForKey(GNString::createWithCString("knee")));
    ASSERT_NE(knee, nullptr);
    EXPECT_EQ(knee->getFloatValue(), 0.8f);
    limiter->setValueForKey(GNNumber::createWithFloat(3.0f), GNString::createWithCString("gain"));
    EXPECT_EQ(limiter->getGain(), 3.0f);
    EXPECT_TRUE(limiter->supportsChannelFormats(GNAudioMono, GNAudioMono));
    // The channel count decides, not the way it is written: six channels with the bus bit match a
    // plain 6, while mono to stereo is refused below.
    EXPECT_TRUE(limiter->supportsChannelFormats(GNAudioBusChannelFormatBit + 6, 6));
    EXPECT_FALSE(limiter->supportsChannelFormats(GNAudioMono, GNAudioStereo));
    EXPECT_TRUE(limiter->canProcessInPlace());
}
