#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <vector>

// Writes down the flags and the slider's value of every action it gets.
class SliderTarget : public GNResponder {
    GN_DECLARE_CLASS(SliderTarget)
public:
    void sliderMoved(GNAction* action)
    {
        flags.push_back(action->getModifierFlags());
        values.push_back(action->getFloatValue());
    }
    std::vector<int32_t> flags;
    std::vector<float> values;
};

GN_DEFINE_CLASS(SliderTarget, GNResponder)
{
    declaration.method("sliderMoved", &SliderTarget::sliderMoved);
}

namespace {

using Flags = std::vector<int32_t>;

float halve(float value, int32_t direction)
{
    return direction == 0 ? value / 2 : value * 2;
}

// A shown window of 300 x 200 with a horizontal slider (20, 20, 200 x 22)
// and a vertical one (250, 20, 22 x 150), both 0 ... 1 and sending
// "sliderMoved" to one target. In the current look a slider's track is its
// bounds less 1 on every side and its knob a square of the track's
// thickness (20): the horizontal knob's x is 1 + 178 t.
class GNSliderTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 200);
        target = SliderTarget::create();
        horizontal = slider(20, 20, 200, 22);
        vertical = slider(250, 20, 22, 150);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        window->orderOut();
        window->release();
        WindowTest::TearDown();
    }

    GNSlider* slider(float x, float y, float width, float height)
    {
        GNSlider* made = GNSlider::create();
        made->setFrame(x, y, width, height);
        made->setActionName(str("sliderMoved"));
        made->setResponder(target);
        window->getRootView()->addSubview(made);
        return made;
    }

    // A click at the point with the modifiers held.
    void click(GNView* view, float x, float y, uint32_t modifiers = 0)
    {
        pointAt(view, x, y);
        display->setModifierState(modifiers);
        display->pressButton(1);
        display->releaseButton(1);
        display->setModifierState(0);
        dispatchPending();
    }

    GNWindow* window = nullptr;
    SliderTarget* target = nullptr;
    GNSlider* horizontal = nullptr;
    GNSlider* vertical = nullptr;
};

} // namespace

TEST_F(GNSliderTest, ADragSendsItsPhasesWhenContinuousAndOneChangeOtherwise)
{
    for (bool continuous : { true, false }) {
        SCOPED_TRACE(continuous ? "continuous" : "not continuous");
        horizontal->setContinuous(continuous);
        horizontal->setFloatValue(0.5f);
        target->flags.clear();
        // The knob spans 90 ... 109; the press at 100 grabs it 10 from its
        // left edge, so a pointer at x puts the knob at x - 10.
        pointAt(horizontal, 100, 11);
        display->pressButton(1);
        for (int x : { 110, 120, 130 })
            pointAt(horizontal, static_cast<float>(x), 11);
        display->releaseButton(1);
        dispatchPending();
        EXPECT_EQ(target->flags, continuous ? (Flags { 1, 2, 2, 3 }) : (Flags { 0 }));
        EXPECT_FLOAT_EQ(horizontal->getFloatValue(), (130.0f - 10 - 1) / 178);
        EXPECT_FALSE(horizontal->isHighlighted());
    }
}

TEST_F(GNSliderTest, ModifierClicksStepResetAndJump)
{
    struct Case {
        const char* what;
        bool onVertical;
        float start;
        float x;
        float y;
        uint32_t modifiers;
        bool hasDefault;
        float expected;
        Flags flags;
    };
    // The vertical slider runs upward: at 0.5 its knob spans y 65 ... 84.
    const Case kCases[] = {
        { "Shift left of the knob steps down", false, 0.5f, 30, 11, PlatformModifierShift, false,
            0.45f, { 0 } },
        { "Shift right of the knob steps up", false, 0.5f, 190, 11, PlatformModifierShift, false,
            0.55f, { 0 } },
        { "Shift below a vertical knob steps down", true, 0.5f, 11, 140, PlatformModifierShift,
            false, 0.45f, { 0 } },
        { "Shift above a vertical knob steps up", true, 0.5f, 11, 10, PlatformModifierShift, false,
            0.55f, { 0 } },
        { "a step stops at the end", false, 0.98f, 198, 11, PlatformModifierShift, false, 1.0f,
            { 0 } },
        { "Alt resets to the default", false, 0.8f, 30, 11, PlatformModifierAlt, true, 0.25f,
            { 0 } },
        // Without a default value the Alt-click is a click: the knob jumps
        // so that its middle is under the pointer (x 61 puts its left edge
        // at 51, t = 51 / 178, the track's width less the knob's).
        { "Alt without a default jumps", false, 0.8f, 61, 11, PlatformModifierAlt, false,
            51.0f / 178, { 0 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSlider* slider = c.onVertical ? vertical : horizontal;
        slider->setDefaultObjectValue(c.hasDefault ? GNNumber::createWithFloat(0.25f) : nullptr);
        slider->setFloatValue(c.start);
        target->flags.clear();
        click(slider, c.x, c.y, c.modifiers);
        EXPECT_NEAR(slider->getFloatValue(), c.expected, 1e-5f);
        EXPECT_EQ(target->flags, c.flags);
    }
}

TEST_F(GNSliderTest, ShiftDuringADragSwitchesToRelativeMovementForTheRestOfIt)
{
    horizontal->setFloatValue(0.5f);
    pointAt(horizontal, 100, 11);
    display->pressButton(1);
    // Absolute: the knob follows the pointer.
    pointAt(horizontal, 110, 11);
    // With Shift: 10 pixels move a tenth of 10 / 178.
    display->setModifierState(PlatformModifierShift);
    pointAt(horizontal, 120, 11);
    // Without Shift the movement stays relative, now at full speed.
    display->setModifierState(0);
    pointAt(horizontal, 130, 11);
    display->releaseButton(1);
    dispatchPending();
    float afterAbsolute = (110.0f - 10 - 1) / 178;
    float expected = afterAbsolute + 10.0f / 178 / 10 + 10.0f / 178;
    EXPECT_NEAR(horizontal->getFloatValue(), expected, 1e-5f);
    ASSERT_EQ(target->values.size(), 4u);
    EXPECT_NEAR(target->values[0], afterAbsolute, 1e-5f);
}

TEST_F(GNSliderTest, WheelNotchesStepAndStopAtTheEnd)
{
    horizontal->setFloatValue(0.9f);
    pointAt(horizontal, 50, 11);
    for (int notch = 0; notch < 3; ++notch)
        display->turnWheel(120);
    dispatchPending();
    EXPECT_EQ(horizontal->getFloatValue(), 1.0f);
    EXPECT_EQ(target->flags, (Flags { 0, 0, 0 }));
    ASSERT_EQ(target->values.size(), 3u);
    EXPECT_NEAR(target->values[0], 0.95f, 1e-5f);

    // A disabled slider takes no wheel.
    horizontal->setEnabled(false);
    display->turnWheel(-120);
    dispatchPending();
    EXPECT_EQ(horizontal->getFloatValue(), 1.0f);
}

TEST_F(GNSliderTest, ValuesGoThroughTheScalingFunctionAndTheRange)
{
    GNSlider* slider = GNSlider::create();
    EXPECT_EQ(slider->getControlType(), GNControlTypeSlider);
    EXPECT_TRUE(slider->isContinuous());
    EXPECT_EQ(slider->getMinValue(), -32000);
    slider->setFloatValue(0.25f);
    EXPECT_EQ(slider->getNormalizedValue(), 0.25f);

    slider->setScalingFunction(&halve);
    slider->setFloatValue(1.0f);
    EXPECT_EQ(slider->GNControl::getFloatValue(), 0.5f);
    EXPECT_EQ(slider->getFloatValue(), 1.0f);
    slider->setNormalizedValue(0.75f);
    EXPECT_EQ(slider->getNormalizedValue(), 0.75f);
    EXPECT_EQ(slider->getFloatValue(), 1.5f);
    slider->setMinFloatValue(0.5f);
    slider->setObjectValue(nullptr);
    EXPECT_EQ(slider->getFloatValue(), halve(halve(0.5f, 0), 1));
    slider->setObjectValue(GNString::createWithCString("0.75"));
    EXPECT_EQ(slider->GNControl::getFloatValue(), 0.375f);
    auto* number = dynamic_cast<GNNumber*>(slider->getObjectValue());
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->getFloatValue(), 0.75f);

    // Integer bounds become float bounds; float bounds truncate.
    slider->setMaxValue(10);
    EXPECT_EQ(slider->getMaxFloatValue(), 10.0f);
    slider->setMaxFloatValue(-2.5f);
    EXPECT_EQ(slider->getMaxValue(), -2);

    // Mended: an empty range answers 0 instead of dividing by zero.
    slider->setMinFloatValue(3);
    slider->setMaxFloatValue(3);
    EXPECT_EQ(slider->getNormalizedValue(), 0.0f);
}

TEST_F(GNSliderTest, OrientationFollowsTheBounds)
{
    struct Case {
        float width;
        float height;
        bool horizontal;
    };
    const Case kCases[] = { { 100, 20, true }, { 20, 100, false }, { 30, 30, false } };
    GNSlider* slider = GNSlider::create();
    for (const Case& c : kCases) {
        slider->setFrame(0, 0, c.width, c.height);
        EXPECT_EQ(slider->isHorizontal(), c.horizontal);
        EXPECT_EQ(slider->isVertical(), !c.horizontal);
        EXPECT_EQ(slider->isInverted(), !c.horizontal);
    }
}
