#include "Common/UserInterface/SVAppearance.h"

#include "Common/UserInterface/RKColorTable.h"
#include "GNUserInterface/GNColor.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

namespace {

using SVAppearanceTest = PoolTest;

// Entries of the note colour table: the hue curve from (1 − i / n) − 0.02
// through asin, worked out by hand from the standard HSB conversion.
struct NoteColour {
    float fraction;
    float red, green, blue;
};

const NoteColour kNoteColours[] = {
    { 0.0f, 0.5f, 0, 0 },                   // entry 0: overwritten with dark red
    { 0.5f, 0.90355f, 0.61537f, 0.39344f }, // c 0.48: hue 0.0725, saturation 0.565
    { 0.99f, 0.99483f, 0.99983f, 0.97460f }, // c clamped to 0.001: nearly white
};

TEST_F(SVAppearanceTest, NoteColourTableFollowsTheHueCurve)
{
    SVAppearance* appearance = SVAppearance::create();
    // Made empty; the first lookup builds it.
    EXPECT_EQ(appearance->getColorTable()->getColorCount(), 100);
    EXPECT_FALSE(appearance->getColorTable()->createsColors());
    for (const NoteColour& c : kNoteColours) {
        SCOPED_TRACE(c.fraction);
        GNColor* colour = appearance->getNoteColorAtFraction(c.fraction);
        ASSERT_NE(colour, nullptr);
        EXPECT_NEAR(colour->getRed(), c.red, 1e-3);
        EXPECT_NEAR(colour->getGreen(), c.green, 1e-3);
        EXPECT_NEAR(colour->getBlue(), c.blue, 1e-3);
    }
    EXPECT_TRUE(appearance->getColorTable()->createsColors());
}

} // namespace
