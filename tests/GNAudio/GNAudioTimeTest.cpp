/*
 * Exercises time stamps, tempo and signature environments, and the conversion between seconds and
 * SMPTE labels. Stamps and environments keep a validity flag beside each value, so the tests pair
 * every successful read with reads of unset values, which must raise an assertion. raisedBy runs
 * such a read and hands back the exception's name and reason, with an empty name when nothing was
 * raised. The SMPTE tests go from seconds to a label and back, comparing labels as text and
 * seconds within a tolerance.
 */
#include "GNAudio/GNAudioSMPTETime.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>

namespace {

using GNAudioTimeTest = PoolTest;

std::string smpteText(const GNAudioSMPTETime& time)
{
    // Four two-digit fields and three colons need 11 characters plus the terminator. %02d is only
    // a minimum width, so larger or negative fields print longer, and snprintf cuts the text at 31
    // characters.
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", time.hours, time.minutes, time.seconds, time.frames);
    return text;
}

} // namespace

// Sets one clock on a fresh stamp and then reads all four, giving 16 pairs. Only the pair where
// both are the same clock may succeed, which shows that setting one clock doesn't mark another as
// valid.
TEST_F(GNAudioTimeTest, StampsKnowWhichClocksTheyHold)
{
    struct Clock {
        const char* name;
        std::function<void(GNAudioTimeStamp*)> set;
        std::function<bool(GNAudioTimeStamp*)> isValid;
        std::function<double(GNAudioTimeStamp*)> get;
        // Must match the flag expression quoted in the getter's assertion reason, so renaming a
        // flag means changing this table too.
        const char* assertion;
        double value;
    };
    const Clock clocks[] = {
        { "system", [](GNAudioTimeStamp* s) { s->setSystemTime(12.5); },
            [](GNAudioTimeStamp* s) { return s->isSystemTimeValid(); },
            [](GNAudioTimeStamp* s) { return s->getSystemTime(); }, "_validity.systemTime", 12.5 },
        { "song", [](GNAudioTimeStamp* s) { s->setSongTime(12.5); },
            [](GNAudioTimeStamp* s) { return s->isSongTimeValid(); },
            [](GNAudioTimeStamp* s) { return s->getSongTime(); }, "_validity.songTime", 12.5 },
        { "sample", [](GNAudioTimeStamp* s) { s->setSampleIndex(12); },
            [](GNAudioTimeStamp* s) { return s->isSampleIndexValid(); },
            [](GNAudioTimeStamp* s) { return static_cast<double>(s->getSampleIndex()); }, "_validity.sampleIndex", 12.0 },
        { "beat", [](GNAudioTimeStamp* s) { s->setBeat(12.5); },
            [](GNAudioTimeStamp* s) { return s->isBeatValid(); },
            [](GNAudioTimeStamp* s) { return s->getBeat(); }, "_validity.beat", 12.5 },
    };
    for (const Clock& set : clocks) {
        SCOPED_TRACE(set.name);
        GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
        set.set(stamp);
        for (const Clock& read : clocks) {
            SCOPED_TRACE(read.name);
            // Compares addresses, so both loops must bind references to the array's elements; a
            // copied Clock would never match.
            const bool same = &set == &read;
            EXPECT_EQ(read.isValid(stamp), same);
            // For a mismatched pair the getter raises before the comparison happens, so the value
            // is checked only where the clocks match.
            const Raised raised = raisedBy([&] { EXPECT_EQ(read.get(stamp), set.value); });
            if (same) {
                EXPECT_EQ(raised.name, "");
            } else {
                EXPECT_EQ(raised.name, "GNAssertionException");
                EXPECT_NE(raised.reason.find(std::string("GNAudioTimeStamp.cpp: ") + read.assertion + "."),
                    std::string::npos);
            }
        }
        stamp->invalidate();
        EXPECT_EQ(stamp->getValidity(), 0u);
    }
}

TEST_F(GNAudioTimeTest, CopyingAStampCopiesItsValidity)
{
    GNAudioTimeStamp* full = GNAudioTimeStamp::create();
    full->setSystemTime(1.0);
    full->setSongTime(2.0);
    full->setSampleIndex(3);
    full->setBeat(4.0);
    GNAudioTimeStamp* copy = GNAudioTimeStamp::timeStampWithSongTime(9.0);
    EXPECT_EQ(copy->getValidity(), GNAudioTimeStamp::SongTimeValid);
    GNAudioTimeEnvironment* environment = GNAudioTimeEnvironment::create();
    {
        // The objects are created before this scope opens, leaving only the copy, the setters and
        // invalidate inside it.
        GNNoAllocationScope tripwire;
        copy->setWithTimeStamp(full);
        // Changing and then invalidating the source shows that the copy is independent: it must
        // still read sample 3 and beat 4.0, not 4 and 5.0.
        full->setSampleIndex(4);
        full->setBeat(5.0);
        full->invalidate();
        environment->setTempo(100.0);
        environment->setSignature(3, 4);
    }
    EXPECT_EQ(full->getValidity(), 0u);
    EXPECT_EQ(environment->getTempo(), 100.0);
    EXPECT_EQ(copy->getSystemTime(), 1.0);
    EXPECT_EQ(copy->getSongTime(), 2.0);
    EXPECT_EQ(copy->getSampleIndex(), 3);
    EXPECT_EQ(copy->getBeat(), 4.0);
    // copying an empty stamp clears the target
    copy->setWithTimeStamp(GNAudioTimeStamp::create());
    EXPECT_EQ(copy->getValidity(), 0u);
    EXPECT_EQ(raisedBy([&] { copy->getSongTime(); }).name, "GNAssertionException");
}

// Tempo and signature are tracked separately, so setting the signature must leave the tempo
// invalid.
TEST_F(GNAudioTimeTest, EnvironmentsCarryTempoAndSignatureWhenSet)
{
    GNAudioTimeEnvironment* environment = GNAudioTimeEnvironment::create();
    EXPECT_FALSE(environment->isTempoValid());
    EXPECT_FALSE(environment->isSignatureValid());
    const Raised raised = raisedBy([&] { environment->getTempo(); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("_flags.tempoIsValid"), std::string::npos);

    environment->setSignature(7, 8);
    EXPECT_TRUE(environment->isSignatureValid());
    EXPECT_FALSE(environment->isTempoValid());
    environment->setTempo(96.5);
    EXPECT_EQ(environment->getTempo(), 96.5);
    int32_t numerator = 0, denominator = 0;
    environment->getSignature(&numerator, &denominator);
    EXPECT_EQ(numerator, 7);
    EXPECT_EQ(denominator, 8);
}

TEST_F(GNAudioTimeTest, SecondsAndSMPTETimesConvertAtEveryRate)
{
    struct Case {
        int32_t type;
        double seconds;
        const char* smpte;
        double back;  // the seconds of that frame
    };
    // At type 0, 3661.5 s is 1 h, 1 min, 1 s and half a second, or 12 of 24 frames. At 29.97, 60.0
    // s gives 1798.2, cut to frame 1798, which is 59 * 30 + 28. With drop frame, 60.1 s gives
    // frame 1801; adding the two skipped labels makes 1803, or 00:01:00:03.
    const Case cases[] = {
        { 0, 3661.5, "01:01:01:12", 3661.5 },                  // 24 frames per second
        { 1, 1.04, "00:00:01:01", 1.04 },                      // 25
        { 3, 59.9, "00:00:59:27", 59.9 },                      // 30
        { 3, 86401.0, "00:00:01:00", 1.0 },                    // hours wrap after a day
        { 4, 60.0, "00:00:59:28", 1798 / 29.97 },              // 29.97 counted as 30
        { 2, 600.0, "00:10:00:00", 600.0 },                    // drop frame: no labels skipped at ten minutes
        { 2, 60.0, "00:00:59:28", 1798 / 29.97 },
        { 2, 60.1, "00:01:00:03", 1801 / 29.97 },              // labels 00 and 01 of minute 1 are skipped
        { 5, 60.1, "00:01:00:03", 1801 / 29.97 },              // 5 is 2 again
        { 2, 0.0, "00:00:00:00", 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.seconds));
        GNAudioSMPTETime time {};
        GNAudioConvertSecondsToSMPTE(&time, c.seconds, c.type);
        EXPECT_EQ(time.frameRateType, c.type);
        EXPECT_EQ(smpteText(time), c.smpte);
        // The conversion back receives only the struct, so it depends on the rate type stored with
        // the label. The tolerance absorbs floating-point error and is far smaller than a frame.
        EXPECT_NEAR(GNAudioConvertSMPTEToSeconds(time), c.back, 1e-9);
        EXPECT_NEAR(GNAudioRoundSecondsToSMPTEFrame(c.seconds, c.type), c.back, 1e-9);
    }
}

TEST_F(GNAudioTimeTest, UnknownRatesAndOddTimesStayDefined)
{
    // Nonzero fields make it visible which ones an unknown rate type clears and which it keeps.
    GNAudioSMPTETime time { 0, 5, 6, 7, 8 };
    GNAudioConvertSecondsToSMPTE(&time, 100.0, 6);
    EXPECT_EQ(time.frameRateType, 6);
    EXPECT_EQ(smpteText(time), "00:00:00:08");  // the frames stay
    EXPECT_EQ(GNAudioConvertSMPTEToSeconds(time), 0.0);

    EXPECT_EQ(GNAudioRoundSecondsToSMPTEFrame(-3.0, 1), 0.0);
    // Rounding goes down, not to the nearest frame: 1.03 s * 25 is 25.75, so frame 25 gives 1.0,
    // where the nearest would give 1.04.
    EXPECT_EQ(GNAudioRoundSecondsToSMPTEFrame(1.03, 1), 1.0);

    // Far beyond the range of an int the frame count saturates.
    for (double seconds : { 1e300, std::numeric_limits<double>::infinity(), -1e300 }) {
        SCOPED_TRACE(seconds);
        GNAudioConvertSecondsToSMPTE(&time, seconds, 2);
        EXPECT_LT(time.hours, 24);
        EXPECT_GT(time.hours, -24);
        EXPECT_LT(time.frames, 30);
    }
    // The struct still holds the last result from the loop, so NaN has to overwrite the frames as
    // well, unlike an unknown rate type.
    GNAudioConvertSecondsToSMPTE(&time, std::numeric_limits<double>::quiet_NaN(), 3);
    EXPECT_EQ(smpteText(time), "00:00:00:00");
}
