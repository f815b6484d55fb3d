// The instrument's tool-tip formatters: fader positions shown in decibels,
// octaves in cents, and a linear mapping of the sliders' 0 to 1 onto -1 to
// +1 in front of another formatter.
#include "Orvo/OVCentFormatter.h"
#include "Orvo/OVDecibelFormatter.h"
#include "Orvo/OVScaledFormatter.h"

#include "GNAudio/GNAudioBase.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNPerCentFormatter.h"
#include "GNFoundation/GNString.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Returns a std::string so that EXPECT_EQ against a C string compares characters, not pointers.
std::string shown(GNFormatter* formatter, float value)
{
    return textOf(formatter->getStringForFloatValue(value));
}

// A scaled formatter as the main window makes it: 0 to 1 onto -1 to +1.
OVScaledFormatter* sliderMapping(GNFormatter* wrapped)
{
    // With these settings a value v becomes -1 + (v - 0) / 1 * 2, so 0.75 reaches the wrapped
    // formatter as +0.5.
    OVScaledFormatter* scaled = OVScaledFormatter::create();
    scaled->setSourceOrigin(0);
    scaled->setSourceSpan(1);
    scaled->setTargetOrigin(-1);
    scaled->setTargetSpan(2);
    scaled->setFormatter(wrapped);
    return scaled;
}

// A value and the text it shows as.
struct TextCase {
    // The input when a text is checked, and the expected result when a text is read back.
    float value;
    const char* text;
};

void expectTexts(GNFormatter* formatter, std::initializer_list<TextCase> cases)
{
    for (const TextCase& c : cases) {
        // All cases share one expectation, so the trace tells which of them failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shown(formatter, c.value), c.text);
    }
}

// Reads each text back and allows a small tolerance, because a shown text is already rounded:
// "-6.02 db" stands for about -6.0206.
void expectReadings(GNFormatter* formatter, std::initializer_list<TextCase> cases)
{
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(formatter->getFloatValueForString(str(c.text)), c.value, 1e-4f);
    }
}

using OVFormattersTest = PoolTest;

} // namespace

TEST_F(OVFormattersTest, EachIsRegisteredUnderItsNameWithItsBase)
{
    struct Case {
        GNClassDescription* description;
        const char* name;
        const char* superclass;
    };
    const Case cases[] = {
        { OVDecibelFormatter::classDescription(), "OVDecibelFormatter", "GNDecibelFormatter" },
        { OVCentFormatter::classDescription(), "OVCentFormatter", "GNNumberFormatter" },
        { OVScaledFormatter::classDescription(), "OVScaledFormatter", "GNNumberFormatter" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(c.description->getClassname()), c.name);
        // Stops the test here on null, since the next check calls through this pointer.
        ASSERT_NE(c.description->getSuperclassDescription(), nullptr);
        EXPECT_EQ(textOf(c.description->getSuperclassDescription()->getClassname()), c.superclass);
    }
}

TEST_F(OVFormattersTest, CentsShowOctavesTimes1200WithASignAndReadBack)
{
    OVCentFormatter* cents = OVCentFormatter::create();
    // An octave is 1200 cents, so 0.00049 gives 0.588 and rounds up to 1.
    expectTexts(cents, {
        { 0.5f, "+600 cent" },       // half an octave up
        { -1.0f, "-1200 cent" },     // an octave down
        { 1.0f / 12, "+100 cent" },  // a semitone
        { 0.00049f, "+1 cent" },     // 0.588 cents: whole cents, rounded
    });
    // The unit and the plus may be missing when reading: "300" gives 300 / 1200 = 0.25.
    expectReadings(cents, {
        { 0.5f, "+600 cent" },
        { -1.0f, "-1200 cent" },
        { 0.25f, "300" },  // without the unit
    });
}

TEST_F(OVFormattersTest, DecibelsShowTheGainOfTheFaderPositionAndReadBackAPosition)
{
    OVDecibelFormatter* decibels = OVDecibelFormatter::create();
    // The position is computed from the gain, so the expected text doesn't depend on the shape of
    // the fader curve: 20 * log10(0.5) is -6.02.
    const float halfGain = GNAudioFaderPositionFromGain(0.5f);
    // One table serves both directions, so "OFF" must also read back as position 0.
    const std::initializer_list<TextCase> cases {
        { 1.0f, "0.00 db" },      // unity gain
        { halfGain, "-6.02 db" },  // half the gain
        { 0.0f, "OFF" },          // silence
    };
    expectTexts(decibels, cases);
    expectReadings(decibels, cases);
    // The main window puts a plus before raised gains.
    decibels->setPositivePrefix(str("+"));
    // 20 * log10(1.995) is 5.9989, which two decimals show as 6.00.
    EXPECT_EQ(shown(decibels, GNAudioFaderPositionFromGain(1.995f)), "+6.00 db");
    EXPECT_NEAR(decibels->getFloatValueForString(str("+6.00 db")), GNAudioFaderPositionFromGain(1.995f), 1e-4f);
}

TEST_F(OVFormattersTest, TheSlidersRangeMapsOntoMinusOneToOneBeforeTheWrappedFormatter)
{
    OVScaledFormatter* cents = sliderMapping(OVCentFormatter::create());
    GNPerCentFormatter* percent = GNPerCentFormatter::create();
    // The mapping hands over -1 to +1, so the limits are set to that range and both ends show in
    // full.
    percent->setMinValue(-1);
    percent->setMaxValue(1);
    OVScaledFormatter* share = sliderMapping(percent);
    expectTexts(cents, {
        { 0.0f, "-1200 cent" },  // the bottom: -1
        { 0.75f, "+600 cent" },  // +0.5
        { 1.0f, "+1200 cent" },  // the top: +1
    });
    expectTexts(share, { { 0.0f, "-100 %" }, { 0.5f, "0 %" }, { 1.0f, "100 %" } });
}

TEST_F(OVFormattersTest, WithoutAWrappedFormatterTheMappedValueShowsInItsOwnSettings)
{
    OVScaledFormatter* scaled = OVScaledFormatter::create();
    // A new one maps nothing: origins 0, spans 1, precision 0.
    EXPECT_EQ(scaled->getSourceSpan(), 1.0f);
    EXPECT_EQ(scaled->getTargetSpan(), 1.0f);
    // With origins 0 and spans 1 the mapping gives 0 + (7 - 0) / 1 * 1, the value itself.
    EXPECT_EQ(shown(scaled, 7.0f), "7");
    scaled->setSourceOrigin(10);
    scaled->setSourceSpan(20);
    scaled->setTargetOrigin(100);
    // A negative span turns the direction round: source 10 to 30 runs from 100 down to 50.
    scaled->setTargetSpan(-50);
    EXPECT_EQ(shown(scaled, 20.0f), "75");  // halfway: 100 - 25
    // (11 - 10) / 20 is 0.05, and 100 - 0.05 * 50 is 97.5, which needs one decimal to show.
    scaled->setPrecision(1);
    EXPECT_EQ(shown(scaled, 11.0f), "97.5");
}

TEST_F(OVFormattersTest, TheWrappedFormatterIsHeldOnceAndTextIsNeverReadBack)
{
    OVScaledFormatter* scaled = OVScaledFormatter::create();
    OVCentFormatter* cents = OVCentFormatter::create();
    // Counts are compared with this starting value, so the test doesn't rely on how many
    // references a new formatter has.
    const int32_t before = cents->getRetainCount();
    scaled->setFormatter(cents);
    EXPECT_EQ(cents->getRetainCount(), before + 1);
    // Setting the same formatter again must leave the count balanced, neither adding a reference
    // nor losing the one held.
    scaled->setFormatter(cents);
    EXPECT_EQ(cents->getRetainCount(), before + 1);
    scaled->setFormatter(nullptr);
    EXPECT_EQ(cents->getRetainCount(), before);
    EXPECT_EQ(scaled->getFormatter(), nullptr);

    // Cents can read this text themselves, so the exception raised below comes from the scaled
    // formatter and not from a missing wrapped one.
    scaled->setFormatter(cents);
    const Raised raised = raisedBy([&] { scaled->getFloatValueForString(str("+600 cent")); });
    EXPECT_EQ(raised.name, "GNNotImplementedException");
    // rfind from position 0 matches only at the very start, which makes this a prefix check; the
    // number that follows is left open so that edits to the formatter's source don't break the
    // test.
    EXPECT_EQ(raised.reason.rfind("Function at line ", 0), 0u) << raised.reason;
    EXPECT_NE(raised.reason.find(" not implemented yet in "), std::string::npos) << raised.reason;
    EXPECT_NE(raised.reason.find("OVScaledFormatter"), std::string::npos) << raised.reason;
}
