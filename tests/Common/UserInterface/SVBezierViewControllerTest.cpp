// The "Bezier" window: its scroll view with a 700 x 700 surface and 60-pixel
// rulers, zooms that scale both directions of the surface, the drawings of
// surface and rulers, and a new window at every show.
#include "Common/UserInterface/SVBezierHorizRulerView.h"
#include "Common/UserInterface/SVBezierVertiRulerView.h"
#include "Common/UserInterface/SVBezierView.h"
#include "Common/UserInterface/SVBezierViewController.h"

#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNRulerView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Drawing = RecordingGraphicsContext::Drawing;

// Builds a real window for each test and reaches the scroll view through the surface it encloses.
// The view and scrollView pointers are plain and belong to the window, so they serve only until
// the controller builds another one.
class BezierWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The window of the default style lives in the application's frame window.
        ASSERT_TRUE(application->createFrameWindow(0, 0, 1200, 1000, 1));
        controller = SVBezierViewController::allocAndInit();
        controller->createWindow();
        view = controller->getBezierView();
        ASSERT_NE(view, nullptr);
        scrollView = dynamic_cast<GNScrollView*>(view->getEnclosingScrollView());
        ASSERT_NE(scrollView, nullptr);
    }
    void TearDown() override
    {
        // close is called only while the controller has a window. The controller is then released
        // before the base fixture takes the application down.
        if (controller->getWindow())
            controller->close();
        controller.reset();
        WindowTest::TearDown();
    }
    // Reads the frame anew at each call, so it follows a zoom made just before.
    GNSize size() { return view->getFrame().size; }

    GNRef<SVBezierViewController> controller;
    SVBezierView* view = nullptr;
    GNScrollView* scrollView = nullptr;
};

TEST_F(BezierWindowTest, WindowHoldsTheSurfaceInAScrollViewWithSixtyPixelRulers)
{
    GNWindow* window = controller->getWindow();
    EXPECT_EQ(std::string(window->getTitle()->getUTF8String()), "Bezier");
    EXPECT_EQ(window->getContentSize().width, 800);
    EXPECT_EQ(window->getContentSize().height, 800);
    EXPECT_EQ(size().width, 700);
    EXPECT_EQ(size().height, 700);
    auto* horizontal = dynamic_cast<SVBezierHorizRulerView*>(scrollView->getHorizontalRulerView());
    auto* vertical = dynamic_cast<SVBezierVertiRulerView*>(scrollView->getVerticalRulerView());
    ASSERT_NE(horizontal, nullptr);
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(horizontal->getRulerThickness(), 60);
    EXPECT_EQ(vertical->getRulerThickness(), 60);
    // A new window shows no melody until one is set.
    EXPECT_EQ(view->getMelody(), nullptr);
}

// Whichever zoom button is pressed, width and height change together.
TEST_F(BezierWindowTest, EveryZoomButtonScalesBothDirections)
{
    struct Case {
        const char* name;
        std::function<void(SVBezierView*)> zoom;
        float factor;
    };
    // The factors are the square root of 2 and its inverse. From 700 x 500, zooming in gives about
    // 989.95 x 707.11 and zooming out about 494.97 x 353.55.
    const Case cases[] = {
        { "in vertically", [](SVBezierView* v) { v->zoomInVertically(); }, 1.4142137f },
        { "in horizontally", [](SVBezierView* v) { v->zoomInHorizontally(); }, 1.4142137f },
        { "out vertically", [](SVBezierView* v) { v->zoomOutVertically(); }, 0.707107f },
        { "out horizontally", [](SVBezierView* v) { v->zoomOutHorizontally(); }, 0.707107f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the same size so the factors don't add up. The sides differ, so a
        // mix-up of width and height would show.
        view->setFrameSize(700, 500);
        c.zoom(view);
        EXPECT_NEAR(size().width, 700 * c.factor, 0.01);
        EXPECT_NEAR(size().height, 500 * c.factor, 0.01);
    }
}

TEST_F(BezierWindowTest, TwoZoomInsDoubleTheSurfaceAndAZoomOutTakesOneBack)
{
    view->zoomInHorizontally();
    view->zoomInVertically();
    // Each step multiplies by the square root of 2, so two make exactly 2: 700 becomes 1400,
    // within rounding.
    EXPECT_NEAR(size().width, 1400, 0.5);
    EXPECT_NEAR(size().height, 1400, 0.5);
    // Taking the measured width keeps the rounding of the first two zooms out of the next check.
    // It serves for the height too, as the surface is square.
    const float before = size().width;
    view->zoomOutVertically();
    EXPECT_NEAR(size().width, before * 0.707107f, 0.01);
    EXPECT_NEAR(size().height, before * 0.707107f, 0.01);
}

// Builds the expected value through GNColor and its ARGB conversion, so the tests don't have to
// spell out how a level such as 0.9 is rounded to a byte.
uint32_t grey(float level)
{
    return GNColorToARGB(GNColor::getColorWithRGB(level, level, level));
}

TEST_F(BezierWindowTest, SurfaceDrawsWhiteWithADiagonalFromLowerLeftToUpperRight)
{
    view->setFrameSize(300, 200);
    RecordingGraphicsContext* context = RecordingGraphicsContext::create();
    // Drawing reaches the recorder only between lockFocus and unlockFocus, so drawRect has to
    // stand inside the pair.
    context->lockFocus();
    view->drawRect(view->getBounds());
    context->unlockFocus();
    const std::vector<Drawing> fills = context->drawingsOf("fillRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].color, grey(1));
    EXPECT_EQ(fills[0].rect().size.width, 300);
    const std::vector<Drawing> lines = context->drawingsOf("drawLine");
    ASSERT_EQ(lines.size(), 1u);
    // The values are x and y of the start, then of the end. With y growing downwards, (0, 200) is
    // the lower left corner of the 300 x 200 surface and (300, 0) the upper right.
    EXPECT_EQ(lines[0].values, (std::vector<float> { 0, 200, 300, 0 }));
    EXPECT_EQ(lines[0].color, grey(0.5f));
}

// Each ruler's frame is one pixel short on the side towards the surface.
TEST_F(BezierWindowTest, RulersFrameThemselvesShortOfTheSurfaceSide)
{
    struct Case {
        const char* name;
        GNView* ruler;
        float widthLoss;
        float heightLoss;
    };
    const Case cases[] = { { "horizontal", scrollView->getHorizontalRulerView(), 0, 1 },
        { "vertical", scrollView->getVerticalRulerView(), 1, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rulers get the same size, so only the lost pixel tells them apart: the horizontal
        // one frames 120 x 59, the vertical one 119 x 60.
        c.ruler->setFrame(0, 0, 120, 60);
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        context->lockFocus();
        c.ruler->drawRect(c.ruler->getBounds());
        context->unlockFocus();
        const std::vector<Drawing> fills = context->drawingsOf("fillRect");
        const std::vector<Drawing> frames = context->drawingsOf("strokeRect");
        ASSERT_EQ(fills.size(), 1u);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(fills[0].color, grey(0.9f));
        EXPECT_EQ(frames[0].color, grey(0.2f));
        EXPECT_EQ(frames[0].rect().size.width, 120 - c.widthLoss);
        EXPECT_EQ(frames[0].rect().size.height, 60 - c.heightLoss);
    }
}

// Each show builds the window anew: zooms of the last one are gone.
TEST_F(BezierWindowTest, ShowingBuildsAFreshWindowAndBringsItForward)
{
    // Widens the surface to about 990, so that finding 700 afterwards can't be a leftover of the
    // old window.
    view->zoomInVertically();
    controller->showBezierWindow();
    EXPECT_TRUE(controller->isWindowBuilt());
    ASSERT_NE(controller->getBezierView(), nullptr);
    // The old pointer is compared by address only. After showBezierWindow the surface has to be
    // fetched from the controller again.
    EXPECT_NE(controller->getBezierView(), view);
    EXPECT_EQ(controller->getBezierView()->getFrame().size.width, 700);
    EXPECT_TRUE(controller->getWindow()->isVisible());
}

} // namespace
