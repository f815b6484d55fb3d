// The level meter: the fall, clamp and peak-hold arithmetic as tables of
// pushed values, the redisplays it asks for, channels at and past the last
// one, and the overload light under the mouse.
#include "GNAudio/UserInterface/GNAudioMeterView.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts the redisplays its subviews ask for.
class RedisplayCounter : public GNView {
    GN_DECLARE_CLASS(RedisplayCounter)
public:
    // Counts and does nothing more. GNView's own version is not called, so a request goes no
    // further up from here, and the view and rectangle are ignored.
    void setSubviewNeedsDisplayInRect(GNView*, GNRect) override { ++asked; }
    // Not set back by anything: a test starts with a new counter or compares with a value it read
    // just before.
    int32_t asked = 0;
};

}  // namespace

// The definition stands outside the unnamed namespace and still finds the class, since names from
// an unnamed namespace are visible in the scope around it.
GN_DEFINE_CLASS(RedisplayCounter, GNView) { }

namespace {

class GNAudioMeterViewTest : public WindowTest {
protected:
    // A meter of the height inside a counter, inside a shown window.
    void makeMeter(float height)
    {
        window = makeTopLevelWindow(40, 400);
        counter = RedisplayCounter::allocAndInit().detach();
        counter->setFrame(0, 0, 40, 400);
        window->getRootView()->addSubview(counter);
        window->makeKeyAndOrderFront();
        replaceMeter(height);
    }

    // A new meter of the height in place of the present one.
    void replaceMeter(float height)
    {
        // On the first call there is no meter yet. Later the old one leaves the view tree before
        // the fixture gives up its own reference; its successor starts with level and peak mark at
        // zero, so cases don't affect each other.
        if (meter) {
            meter->removeFromSuperview();
            meter->release();
        }
        // detach() hands the reference to the fixture, which must release it here at the next
        // replacement or in TearDown.
        meter = GNAudioMeterView::allocAndInit().detach();
        meter->setFrame(10, 10, 12, height);
        counter->addSubview(meter);
    }

    // Each pointer is checked because a test that never calls makeMeter leaves all three null.
    void TearDown() override
    {
        if (meter)
            meter->release();
        if (counter)
            counter->release();
        if (window) {
            window->orderOut();
            window->release();
        }
        WindowTest::TearDown();
    }

    GNEvent* pressAt(float x, float y, int32_t button)
    {
        // The point is given in the meter's own coordinates and converted for the event, so {5,
        // 60} stays inside the meter wherever the window stands.
        GNPoint screen = meter->convertPointToScreen(GNPoint { x, y });
        return GNEvent::createMouseEvent(GNEventTypeMouseDown, screen.x, screen.y, 1, button, 0);
    }

    GNWindow* window = nullptr;
    RedisplayCounter* counter = nullptr;
    GNAudioMeterView* meter = nullptr;
};

// One pushed value and what the meter shows after it.
struct Push {
    float value;
    float level;
    // In pixels: level / 1.3 * height, cut to the view. A level of 0.9 in 130 pixels gives 90, and
    // 2.0 gives 130.
    int32_t bar;
    // In pixels, the longest bar so far. The push lists are shorter than the hold of the mark, so
    // it doesn't fall in them.
    int32_t peak;
};

// The pushes of a case go in order to one new meter, so each expected row depends on the rows
// before it.
struct BallisticsCase {
    const char* name;
    float height;
    std::vector<Push> pushes;
};

TEST_F(GNAudioMeterViewTest, LevelsRiseAtOnceFallLinearlyAndAreClamped)
{
    // In the first case 0.9 followed by 0.0 gives 0.85, then 0.5 gives 0.80. The next push of 0.8
    // is above the 0.75 that a further fall would reach, so the level stays at 0.8.
    const std::vector<BallisticsCase> cases = {
        { "a rise shows at once, a lower value only lowers by 0.05", 130,
            { { 0.2f, 0.2f, 20, 20 }, { 0.9f, 0.9f, 90, 90 }, { 0.0f, 0.85f, 85, 90 }, { 0.5f, 0.8f, 80, 90 },
                { 0.8f, 0.8f, 80, 90 }, { 1.0f, 1.0f, 100, 100 } } },
        { "5.0 is stored as 2.0 and the bar fills the view", 130,
            { { 5.0f, 2.0f, 130, 130 }, { 0.0f, 1.95f, 130, 130 } } },
        { "full scale is 1.3 whatever the height", 260, { { 1.3f, 1.3f, 260, 260 }, { 0.65f, 1.25f, 250, 260 } } },
        { "a negative value leaves the level at zero", 130, { { -0.5f, 0.0f, 0, 0 }, { 0.1f, 0.1f, 10, 10 } } },
        { "the level never falls below zero", 200, { { 0.03f, 0.03f, 4, 4 }, { 0.0f, 0.0f, 0, 4 } } },
    };
    makeMeter(130);
    for (const BallisticsCase& c : cases) {
        SCOPED_TRACE(c.name);
        replaceMeter(c.height);
        for (size_t i = 0; i < c.pushes.size(); ++i) {
            const Push& push = c.pushes[i];
            SCOPED_TRACE(i);
            meter->setLevel(push.value, 0);
            EXPECT_NEAR(meter->getLevelOfChannel(0), push.level, 1e-5f);
            // Truncation of a product of floats may land a pixel below.
            EXPECT_NEAR(meter->getBarLengthOfChannel(0), push.bar, 1);
            EXPECT_NEAR(meter->getPeakMarkOfChannel(0), push.peak, 1);
        }
    }
}

// 0.9 / 0.05 is 18 steps. Rounding in the repeated subtraction can leave a tiny rest that takes
// one more refresh, hence the range of 18 to 19.
TEST_F(GNAudioMeterViewTest, AFallFromNinetyPercentTakesEighteenRefreshes)
{
    makeMeter(130);
    // Two heights show that the fall is measured in level and not in pixels: both take the same
    // number of refreshes.
    for (float height : { 130.0f, 77.0f }) {
        SCOPED_TRACE(height);
        replaceMeter(height);
        meter->setLevel(0.9f, 0);
        int32_t refreshes = 0;
        // The limit of 100 ends the loop if the level stops falling, so that the test fails
        // instead of hanging.
        while (meter->getLevelOfChannel(0) > 0.0f && refreshes < 100) {
            meter->setLevel(0.0f, 0);
            ++refreshes;
        }
        EXPECT_GE(refreshes, 18);
        EXPECT_LE(refreshes, 19);
        EXPECT_EQ(meter->getBarLengthOfChannel(0), 0);
    }
}

TEST_F(GNAudioMeterViewTest, ThePeakMarkHoldsTwentyRefreshesThenFallsAPixelEach)
{
    makeMeter(130);
    meter->setLevel(0.9f, 0);
    // Read from the meter and not assumed to be 90, because truncation may give 89; the later
    // checks are relative to it.
    const int32_t mark = meter->getPeakMarkOfChannel(0);
    ASSERT_GE(mark, 89);
    // The rise's refresh and 19 more keep the mark.
    for (int32_t i = 1; i < GNAudioMeterView::kPeakHoldRefreshes; ++i) {
        meter->setLevel(0.0f, 0);
        ASSERT_EQ(meter->getPeakMarkOfChannel(0), mark) << "refresh " << i;
    }
    // The hold is used up now. The bar has dropped far below the mark by this time, so nothing
    // pushes the mark up while it falls one pixel per refresh.
    for (int32_t i = 1; i <= 5; ++i) {
        meter->setLevel(0.0f, 0);
        EXPECT_EQ(meter->getPeakMarkOfChannel(0), mark - i);
    }
    // A rise above the falling mark holds it again.
    meter->setLevel(1.0f, 0);
    const int32_t raised = meter->getPeakMarkOfChannel(0);
    EXPECT_GE(raised, 99);
    for (int32_t i = 1; i < GNAudioMeterView::kPeakHoldRefreshes; ++i)
        meter->setLevel(0.0f, 0);
    EXPECT_EQ(meter->getPeakMarkOfChannel(0), raised);
    // The first refresh past the renewed hold moves the mark again, which shows that the rise
    // restarted the full count.
    meter->setLevel(0.0f, 0);
    EXPECT_EQ(meter->getPeakMarkOfChannel(0), raised - 1);
}

TEST_F(GNAudioMeterViewTest, ItRedisplaysOncePerRefreshAndOnlyWhenAPixelMoved)
{
    makeMeter(130);
    const float values[3] = { 0.5f, 0.7f, 0.9f };
    // Three channels change in one call, and the meter asks for one redisplay, not three.
    meter->setLevels(values, 0, 3);
    EXPECT_EQ(counter->asked, 1);
    // The same values again: no bar and no mark moves.
    meter->setLevels(values, 0, 3);
    EXPECT_EQ(counter->asked, 1);
    // A change smaller than a pixel moves nothing.
    meter->setLevel(0.5f + 0.001f, 0);
    EXPECT_EQ(counter->asked, 1);
    // A tracked channel that is not drawn still counts as a change.
    meter->setLevel(1.2f, 2);
    EXPECT_EQ(counter->asked, 2);
    // Pushes to channels 0 and 2 left channel 1 alone: 0.7 of 1.3 in 130 pixels is 70.
    EXPECT_EQ(meter->getBarLengthOfChannel(1), 70);

    // The light asks for a redisplay when its state changes; setting the state it already has asks
    // for nothing.
    meter->setOverloaded(true);
    EXPECT_EQ(counter->asked, 3);
    meter->setOverloaded(true);
    EXPECT_EQ(counter->asked, 3);
    meter->setOverloaded(false);
    EXPECT_EQ(counter->asked, 4);
}

TEST_F(GNAudioMeterViewTest, ChannelsPastTheLastAreIgnored)
{
    makeMeter(130);
    const float values[10] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f };
    // Channels 250 ... 254 are taken, 255 ... 259 are not (nor written).
    meter->setLevels(values, 250, 10);
    EXPECT_NEAR(meter->getLevelOfChannel(250), 0.1f, 1e-6f);
    EXPECT_NEAR(meter->getLevelOfChannel(254), 0.5f, 1e-6f);
    EXPECT_EQ(meter->getLevelOfChannel(255), 0.0f);
    // The accepted channels above have already asked for a redisplay, so the ignored calls are
    // measured from here.
    const int32_t asked = counter->asked;
    meter->setLevel(1.0f, 255);
    meter->setLevel(1.0f, -1);
    meter->setLevels(values, 3, 0);
    meter->setLevels(nullptr, 0, 3);
    EXPECT_EQ(counter->asked, asked);
    // The null array was offered for channels 0 to 2, and -1 and 255 must not wrap round to
    // another channel, so channel 0 still reads zero.
    EXPECT_EQ(meter->getLevelOfChannel(0), 0.0f);
}

TEST_F(GNAudioMeterViewTest, ALeftClickSwitchesTheLightOffAndGoesNoFurther)
{
    makeMeter(130);
    struct ClickCase {
        const char* name;
        bool lit;
        float x, y;
        int32_t button;
        bool litAfter;
        bool taken;
    };
    const ClickCase cases[] = {
        { "left click on a lit meter", true, 5, 60, 1, false, true },
        { "left click on an unlit meter", false, 5, 60, 1, false, true },
        { "right click on a lit meter", true, 5, 60, 2, true, false },
        { "left click outside the bounds", true, 5, 140, 1, true, false },
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting up the light may itself ask for a redisplay, so the count is read after it.
        meter->setOverloaded(c.lit);
        const int32_t asked = counter->asked;
        const bool taken = meter->handleEvent(pressAt(c.x, c.y, c.button));
        EXPECT_EQ(meter->isOverloaded(), c.litAfter);
        if (c.taken)
            EXPECT_TRUE(taken);
        // One redisplay if the click changed the light, none otherwise: a left click on an unlit
        // meter is taken but redraws nothing.
        EXPECT_EQ(counter->asked - asked, c.lit != c.litAfter ? 1 : 0);
    }
}

TEST_F(GNAudioMeterViewTest, InterfaceDefinitionsMakeTheMeterByName)
{
    // The class is found by its name as a string, and the cast proves that the object really is a
    // meter. The caller owns it and releases it below.
    GNObject* made = createObjectWithClassName("GNAudioMeterView");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<GNAudioMeterView*>(made), nullptr);
    made->release();
}

}  // namespace
