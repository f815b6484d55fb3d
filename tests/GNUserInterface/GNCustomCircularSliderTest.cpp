/*
 * Tests a circular slider through simulated pointer input and through the drawing calls it makes.
 * The first fixture shows the knob in a window; its tests press, move and release through the
 * display, then check the final value and the action flags gathered by the recorder. The second
 * fixture installs a recording appearance, draws a slider straight into a context and compares the
 * recorded lines. Rows of a pointer table share one knob, so each row sets range, value and
 * recorder afresh.
 */
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNCustomCircularSlider.h"
#include "GNUserInterface/GNCustomSlider.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsAppearance.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/ShownWindowFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The native look, writing down the bezels and knobs it is asked to paint.
class KnobRecordingLook : public GNWindowsAppearance {
    GN_DECLARE_CLASS(KnobRecordingLook)
public:
    void drawControlBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t borderStyle,
        int32_t state, bool enabled, int32_t highlighted, bool focused) override
    {
        // Recorded before the native drawing runs, so calls keeps the order in which the slider
        // asked.
        calls.push_back("bezel " + std::to_string(controlType));
        GNWindowsAppearance::drawControlBezel(context, controlType, rect, borderStyle, state, enabled, highlighted,
            focused);
    }
    void drawControlKnob(GNGraphicsContext* context, int32_t controlType, GNRect rect, float value, float proportion,
        bool enabled, int32_t highlighted, bool spare) override
    {
        char line[64];
        // Two decimals absorb float rounding and let the lines be compared as exact text: (0.7 -
        // 0.4) / (1 - 0.4) is written as 0.50.
        std::snprintf(line, sizeof line, "knob %d %.2f %.2f", controlType, static_cast<double>(value),
            static_cast<double>(proportion));
        calls.push_back(line);
        GNWindowsAppearance::drawControlKnob(context, controlType, rect, value, proportion, enabled, highlighted, spare);
    }
    std::vector<std::string> calls;
};

GN_DEFINE_CLASS(KnobRecordingLook, GNWindowsAppearance) { }

namespace {

using Flags = std::vector<int32_t>;

// A step relative to the previous pointer position. Positive dy points down, so { 0, -30 } is 30
// up.
struct Move {
    float dx;
    float dy;
};

// A shown window of 300 x 300 with a knob of 40 x 40 at (100, 100). Drags
// start at the knob's middle and stay inside the window.
class GNCustomCircularSliderTest : public ShownWindowTest {
protected:
    GNCustomCircularSliderTest()
        : ShownWindowTest(300, 300)
    {
    }

    void SetUp() override
    {
        ShownWindowTest::SetUp();
        knob = addControl(GNCustomCircularSlider::create(), 100, 100, 40, 40);
        show();
    }

    // Presses at the middle with the modifiers held, moves by each step in
    // turn and releases.
    void drag(uint32_t modifiers, const std::vector<Move>& moves)
    {
        float x = 20, y = 20;
        pointAt(knob, x, y);
        // The modifiers are set before the press and cleared after the release, so the whole
        // gesture runs under them. Without the reset, Shift from one row would still be held in
        // the next.
        display->setModifierState(modifiers);
        display->pressButton(1);
        for (const Move& move : moves) {
            x += move.dx;
            y += move.dy;
            pointAt(knob, x, y);
        }
        display->releaseButton(1);
        display->setModifierState(0);
        dispatchPending();
    }

    GNCustomCircularSlider* knob = nullptr;
};

} // namespace

TEST_F(GNCustomCircularSliderTest, StartsContinuousWithTheKeyEquivalentZero)
{
    EXPECT_TRUE(knob->isContinuous());
    EXPECT_FALSE(knob->isHighlighted());
    // Asserted because the next line dereferences it. A stored equivalent of 0 is not the same as
    // none, which the plain custom slider reports as null.
    ASSERT_NE(knob->getKeyEquivalentRecord(), nullptr);
    EXPECT_EQ(*knob->getKeyEquivalentRecord(), 0);
    EXPECT_EQ(GNCustomSlider::create()->getKeyEquivalentRecord(), nullptr);
    EXPECT_TRUE(knob->isKindOfClassWithName("GNSlider"));
}

TEST_F(GNCustomCircularSliderTest, PointerTravelTurnsTheKnobWithinItsRange)
{
    // flags holds the expected actions in order: 1 for the first move of a continuous drag, 2 for
    // later moves, 3 for the release. With continuity off, or without a move, a single 0 comes at
    // the end.
    struct Case {
        const char* what;
        float min;
        float max;
        float start;
        bool continuous;
        uint32_t modifiers;
        std::vector<Move> moves;
        float expected;
        Flags flags;
    };
    // A travel of 100 covers the whole range: the result is start + (dx - dy) / 100 * (max - min),
    // held within the limits. In 0.4..1, 10 left and 10 down from 0.9 give 0.9 - 0.2 * 0.6 = 0.78.
    // With Shift, 50 right adds 0.05 instead of 0.5. Actions are sent even when the value stays
    // put, as at the limits.
    const Case kCases[] = {
        { "50 right cross half the range", 0, 1, 0.2f, true, 0, { { 50, 0 } }, 0.7f, { 1, 3 } },
        { "30 up in 0..2 raise by 0.6", 0, 2, 0.5f, true, 0, { { 0, -30 } }, 1.1f, { 1, 3 } },
        { "left and down lower it", 0.4f, 1, 0.9f, true, 0, { { -10, 0 }, { 0, 10 } }, 0.78f, { 1, 2, 3 } },
        { "at the maximum, right and up keep it there", -1, 1, 1, true, 0, { { 20, 0 }, { 20, -20 } }, 1,
            { 1, 2, 3 } },
        { "at the minimum, left and down keep it there", -1, 1, -1, true, 0, { { -20, 0 }, { -20, 20 } }, -1,
            { 1, 2, 3 } },
        { "100 right and 100 down cancel out", 0, 1, 0.4f, true, 0, { { 100, 100 } }, 0.4f, { 1, 3 } },
        { "the fine-tuning modifier divides by ten", 0, 1, 0.2f, true, PlatformModifierShift, { { 50, 0 } }, 0.25f,
            { 1, 3 } },
        { "without continuity one action with flags 0", 0, 1, 0.2f, false, 0, { { 20, 0 }, { 30, 0 } }, 0.7f,
            { 0 } },
        { "a press without a move sends 0 at the end", 0, 1, 0.3f, true, 0, {}, 0.3f, { 0 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The limits go in before the value, so the start is set against this row's range and not
        // the one left by the row before.
        knob->setMinFloatValue(c.min);
        knob->setMaxFloatValue(c.max);
        knob->setFloatValue(c.start);
        knob->setContinuous(c.continuous);
        recorder->flags.clear();
        drag(c.modifiers, c.moves);
        EXPECT_NEAR(knob->getFloatValue(), c.expected, 1e-5f);
        EXPECT_EQ(recorder->flags, c.flags);
        EXPECT_FALSE(knob->isHighlighted());
    }
}

TEST_F(GNCustomCircularSliderTest, TheResetModifierPutsTheDefaultBack)
{
    struct Case {
        const char* what;
        bool hasDefault;
        bool altOnPress;
        bool altDuringDrag;
        float expected;
        Flags flags;
    };
    // From 0.9 in 0..1, the default 0.25; a drag goes 10 right (+0.1).
    const Case kCases[] = {
        { "an Alt-click resets and starts no drag", true, true, false, 0.25f, { 0 } },
        { "without a default the Alt-click drags", false, true, false, 1.0f, { 1, 3 } },
        { "Alt pressed during a drag resets", true, false, true, 0.25f, { 1, 2, 3 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        knob->setMinFloatValue(0);
        knob->setMaxFloatValue(1);
        knob->setDefaultObjectValue(c.hasDefault ? GNNumber::createWithFloat(0.25f) : nullptr);
        knob->setFloatValue(0.9f);
        recorder->flags.clear();
        pointAt(knob, 20, 20);
        display->setModifierState(c.altOnPress ? PlatformModifierAlt : 0);
        display->pressButton(1);
        // This move happens in every row. After a reset on the press it must do nothing, so the
        // value stays 0.25 and the only flag is 0.
        pointAt(knob, 30, 20);
        if (c.altDuringDrag) {
            // The pointer rests here, so the 2 in this row's flags comes from Alt, between 1 for
            // the move and 3 for the release.
            display->setModifierState(PlatformModifierAlt);
            display->pressKey(PlatformKeyAlt);
        }
        display->releaseButton(1);
        display->setModifierState(0);
        if (c.altDuringDrag)
            display->releaseKey(PlatformKeyAlt);
        dispatchPending();
        EXPECT_NEAR(knob->getFloatValue(), c.expected, 1e-5f);
        EXPECT_EQ(recorder->flags, c.flags);
    }
}

TEST_F(GNCustomCircularSliderTest, ADisabledKnobIgnoresThePress)
{
    knob->setFloatValue(0.5f);
    knob->setEnabled(false);
    drag(0, { { 30, 0 } });
    // Compared exactly, since a disabled knob must leave the value untouched.
    EXPECT_EQ(knob->getFloatValue(), 0.5f);
    EXPECT_TRUE(recorder->flags.empty());
}

namespace {

class GNCustomSliderDrawingTest : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        previous = GNAppearance::getCurrentAppearance();
        look = KnobRecordingLook::create();
        // The current appearance is shared state. TearDown puts the previous one back, or later
        // tests would draw with this recorder.
        GNAppearance::setCurrentAppearance(look);
    }

    void TearDown() override
    {
        GNAppearance::setCurrentAppearance(previous);
        DrawingTest::TearDown();
    }

    // Draws without a window, on a context the size of the slider's bounds. Clearing first keeps
    // earlier sliders' lines out of the result, which is returned as a copy.
    std::vector<std::string> paint(GNSlider* slider)
    {
        look->calls.clear();
        GNRect bounds = slider->getBounds();
        contextOn(static_cast<int32_t>(bounds.size.width), static_cast<int32_t>(bounds.size.height));
        slider->drawRect(bounds);
        finishDrawing();
        return look->calls;
    }

    GNAppearance* previous = nullptr;
    KnobRecordingLook* look = nullptr;
};

} // namespace

TEST_F(GNCustomSliderDrawingTest, KnobsPaintAsTheirOwnTypesWithTheirPositions)
{
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        bool circular;
        float width;
        float height;
        float min;
        float max;
        float value;
        Lines expected;
    };
    // The position is (value - min) / (max - min): 0.5 in -1..1 gives 0.75, and 0.5 in 0..2 gives
    // 0.25. The tall slider reports one minus that, 0.75. The last number is 0 for the range
    // symmetric about zero and 1 in the other rows.
    const Case kCases[] = {
        { "a range symmetric about zero is drawn from the centre", true, 40, 40, -1, 1, 0.5f,
            { "bezel 15", "knob 15 0.75 0.00" } },
        { "0..1 is drawn from the start", true, 40, 40, 0, 1, 0.5f, { "bezel 15", "knob 15 0.50 1.00" } },
        { "0.4..1 is not symmetric", true, 40, 40, 0.4f, 1, 0.7f, { "bezel 15", "knob 15 0.50 1.00" } },
        { "a wide volume slider runs to the right", false, 120, 20, 0, 2, 0.5f,
            { "bezel 16", "knob 16 0.25 1.00" } },
        { "a tall volume slider runs upward", false, 20, 120, 0, 2, 0.5f, { "bezel 16", "knob 16 0.75 1.00" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Both branches are cast so that the conditional yields one pointer type.
        GNSlider* slider = c.circular ? static_cast<GNSlider*>(GNCustomCircularSlider::create())
                                      : static_cast<GNSlider*>(GNCustomSlider::create());
        slider->setFrame(0, 0, c.width, c.height);
        slider->setMinFloatValue(c.min);
        slider->setMaxFloatValue(c.max);
        slider->setFloatValue(c.value);
        EXPECT_EQ(paint(slider), c.expected);
    }
}
