/*
 * Drives colour wells with clicks, key presses and direct calls, and checks their colour, their
 * small wells, their drawing and the number of actions sent. Tests that open the colour panel
 * queue steps which run while it is up; the last step of each such script confirms or cancels, so
 * the panel is gone when the results are compared. Loops that count actions clear the recorder
 * first, which keeps one case's actions out of the next. Custom colours are set through static
 * calls on the panel and are not reset here, so a new test should not expect an empty cell.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorGradient.h"
#include "GNUserInterface/GNColorPanel.h"
#include "GNUserInterface/GNColorWell.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/TimerSteps.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/GNUserInterface/ShownWindowFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = GNColorPanel::Bytes;

Bytes bytesOf(GNColor* color)
{
    return GNColorPanel::getBytesOfColor(color);
}

// A shown window of 300 x 200 with a well of 90 x 30 at (20, 20).
class GNColorWellTest : public ShownWindowTest {
protected:
    GNColorWellTest()
        : ShownWindowTest(300, 200)
    {
    }

    void SetUp() override
    {
        ShownWindowTest::SetUp();
        well = addControl(GNColorWell::create(), 20, 20, 90, 30);
        show();
    }

    // Clicks the view's middle, running the steps inside the colour panel
    // that opens.
    void clickWithPanel(GNView* view, std::vector<std::function<void()>> steps)
    {
        // The steps go in before the click because they look the panel up while it is open. Once
        // this method returns the tests expect no current panel, so a step queued after the click
        // would find none.
        steps_.run(std::move(steps));
        // Clicks are given in the view's own coordinates, so the bounds are used and not the
        // frame: the 90 x 30 well is clicked at (45, 15), wherever it sits in the window.
        GNRect bounds = view->getBounds();
        click(view, bounds.size.width / 2, bounds.size.height / 2);
        dispatchPending();
    }

    // The panel's button of the title.
    static GNButton* panelButton(const char* title)
    {
        GNColorPanel* panel = GNColorPanel::getCurrentColorPanel();
        // Without an open panel the list stays null, the loop does not run and the answer is null.
        // Callers report that as a missing button.
        GNList* subviews = panel ? panel->getSubviews() : nullptr;
        for (int32_t i = 0; subviews && i < subviews->getCount(); ++i) {
            // The cast passes over the panel's other subviews, such as anything that is not a
            // button. The first button with the title wins.
            auto* button = dynamic_cast<GNButton*>(subviews->getObjectAtIndex(i));
            if (button && button->getTitle()->getUTF8String() == title)
                return button;
        }
        return nullptr;
    }

    void clickPanelButton(const char* title)
    {
        // A failed ASSERT leaves only this method, not the test: the missing title is reported,
        // the click is skipped and the step that called goes on.
        GNButton* button = panelButton(title);
        ASSERT_NE(button, nullptr) << title;
        GNRect bounds = button->getBounds();
        click(button, bounds.size.width / 2, bounds.size.height / 2);
    }

    void clickCustomColor(int32_t index)
    {
        GNColorPanel* panel = GNColorPanel::getCurrentColorPanel();
        ASSERT_NE(panel, nullptr);
        // The panel gives the cell's rectangle in its own coordinates and the click goes to the
        // panel itself, so no subview is looked up for a custom colour.
        GNRect cell = panel->getCustomColorRect(index);
        click(panel, cell.origin.x + cell.size.width / 2, cell.origin.y + cell.size.height / 2);
    }

    GNColorWell* well = nullptr;
    TimerSteps steps_;
};

} // namespace

TEST_F(GNColorWellTest, TheColourPanelAnswersWhatTheUserConfirms)
{
    struct Case {
        const char* what;
        bool hasColor;
        std::vector<std::string> script;  // "custom N", or a button's title, or "escape"
        Bytes expected;                   // the well's colour after; alpha 0 stands for none
        int actions;
        bool sameObject;
    };
    // Cells 3 and 12 are the ones the scripts below click. Their colours differ from the well's
    // starting colour, so taking one cannot be mistaken for leaving the well alone.
    GNColorPanel::setCustomColorAtIndex(3, Bytes { 255, 0, 0, 255 });
    GNColorPanel::setCustomColorAtIndex(12, Bytes { 0, 128, 255, 255 });
    // The well starts at (0.5, 0.25, 1): bytes 127, 63, 255.
    const Case kCases[] = {
        { "OK on the colour shown sends nothing", true, { "OK" }, { 127, 63, 255, 255 }, 0, true },
        { "a custom colour confirmed is taken and sent", true, { "custom 3", "OK" }, { 255, 0, 0, 255 }, 1, false },
        { "a second row colour", true, { "custom 12", "OK" }, { 0, 128, 255, 255 }, 1, false },
        { "Cancel changes nothing", true, { "custom 3", "Cancel" }, { 127, 63, 255, 255 }, 0, true },
        { "Escape cancels", true, { "custom 3", "escape" }, { 127, 63, 255, 255 }, 0, true },
        { "a well without colour takes the black it opens with", false, { "OK" }, { 0, 0, 0, 255 }, 1, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // 0.5 * 255 is 127.5 and 0.25 * 255 is 63.75, so the expected bytes 127 and 63 come from
        // cutting the fraction off, not from rounding.
        well->setColor(c.hasColor ? GNColor::getColorWithRGB(0.5f, 0.25f, 1) : nullptr);
        // Kept to compare the object itself at the end: OK on an unchanged colour and a cancelled
        // panel must leave the very same object in the well, not an equal new one.
        GNColor* before = well->getColor();
        recorder->clear();
        Bytes shown {};
        bool wasUp = false;
        std::vector<std::function<void()>> steps;
        // This step runs ahead of the script and only looks, so the bytes it stores are those the
        // panel opened with, before a click can change them.
        steps.push_back([&] {
            GNColorPanel* panel = GNColorPanel::getCurrentColorPanel();
            wasUp = panel != nullptr;
            if (panel)
                shown = panel->getBytes();
        });
        for (const std::string& step : c.script) {
            // The step's text is captured by value, so the queued function owns what it needs when
            // it runs later.
            steps.push_back([this, step] {
                // The prefix must stand at the very start; the seven characters of "custom " are
                // then cut off, so "custom 12" clicks cell 12. Any text other than "escape" is
                // taken as a button's title.
                if (step.rfind("custom ", 0) == 0)
                    clickCustomColor(std::stoi(step.substr(7)));
                else if (step == "escape") {
                    display->pressKey(PlatformKeyEscape, 27);
                    display->releaseKey(PlatformKeyEscape);
                } else
                    clickPanelButton(step.c_str());
            });
        }
        clickWithPanel(well, std::move(steps));
        EXPECT_TRUE(wasUp);
        EXPECT_EQ(GNColorPanel::getCurrentColorPanel(), nullptr);
        // A well without colour opens the panel on opaque black. Confirming that black still
        // counts as a change, from nothing to a colour, which is why that case expects one action.
        EXPECT_EQ(shown, c.hasColor ? (Bytes { 127, 63, 255, 255 }) : (Bytes { 0, 0, 0, 255 }));
        // The next line reads bytes from the colour, so a null one has to end the test here.
        ASSERT_NE(well->getColor(), nullptr);
        EXPECT_EQ(bytesOf(well->getColor()), c.expected);
        EXPECT_EQ(recorder->count(), c.actions);
        EXPECT_EQ(well->getColor() == before, c.sameObject);
    }
}

TEST_F(GNColorWellTest, ThePanelsSlidersSetHueSaturationValueAndAlpha)
{
    well->setColor(GNColor::getColorWithRGB(1, 0, 0));
    Bytes opened {};
    Bytes afterSliders {};
    // The first step moves the sliders and the second reads the result and confirms. Both write to
    // locals of the test, which stay alive because the panel is closed before the call returns.
    clickWithPanel(well, {
        [&] {
            GNColorPanel* panel = GNColorPanel::getCurrentColorPanel();
            ASSERT_NE(panel, nullptr);
            opened = panel->getBytes();
            // Red is hue 0, saturation 1, value 1: a click at the value
            // slider's far left takes it to 0 (black), at the hue slider's
            // middle to cyan once the value is back.
            EXPECT_NEAR(panel->getSliderAtIndex(0)->getFloatValue(), 0, 1e-5f);
            // Sliders 0 to 3 are hue, saturation, value and alpha. The tolerance allows for the
            // float arithmetic between red, green, blue and hue.
            EXPECT_NEAR(panel->getSliderAtIndex(1)->getFloatValue(), 1, 1e-5f);
            EXPECT_NEAR(panel->getSliderAtIndex(2)->getFloatValue(), 1, 1e-5f);
            EXPECT_NEAR(panel->getSliderAtIndex(3)->getFloatValue(), 1, 1e-5f);
            GNSlider* hue = panel->getSliderAtIndex(0);
            GNRect bounds = hue->getBounds();
            float knobWidth = hue->getKnobRect().size.width;
            // The knob jumps so that its middle is under the pointer: half
            // its free travel plus half the knob is hue 0.5.
            float middle = (hue->getTrackRect().size.width - knobWidth) / 2 + std::floor(knobWidth / 2);
            // With a track of 100 and a knob of 11 the click would land at 44.5 + 5 = 49.5. Taking
            // the half knob off again leaves 44.5 of the 89 points of free travel, which is 0.5.
            click(hue, middle, bounds.size.height / 2);
            GNSlider* alpha = panel->getSliderAtIndex(3);
            // Two points from the left end takes alpha down to 0. Saturation and value are not
            // touched and stay at 1, so hue 0.5 gives cyan and the bytes become 0, 255, 255, 0.
            click(alpha, 2, alpha->getBounds().size.height / 2);
        },
        [&] {
            afterSliders = GNColorPanel::getCurrentColorPanel()->getBytes();
            clickPanelButton("OK");
        },
    });
    EXPECT_EQ(opened, (Bytes { 255, 0, 0, 255 }));
    EXPECT_EQ(afterSliders, (Bytes { 0, 255, 255, 0 }));
    EXPECT_EQ(bytesOf(well->getColor()), (Bytes { 0, 255, 255, 0 }));
    // The recorder is not cleared in this test, so a count of one also shows that neither setColor
    // nor the two slider moves sent an action; only OK did.
    EXPECT_EQ(recorder->count(), 1);
}

TEST_F(GNColorWellTest, AddedCustomColoursStayForTheNextPanel)
{
    well->setColor(GNColor::getColorWithRGB(0, 1, 0));
    // Cancel drops the choice for the well but not the added custom colour, which is expected in
    // cell 0.
    clickWithPanel(well, { [&] { clickPanelButton("Add to custom colours"); }, [&] { clickPanelButton("Cancel"); } });
    EXPECT_EQ(GNColorPanel::getCustomColorAtIndex(0), (Bytes { 0, 255, 0, 255 }));
    // Blue makes the next check tell: green can then come only from the custom cell, not from what
    // the well held before.
    well->setColor(GNColor::getColorWithRGB(0, 0, 1));
    clickWithPanel(well, { [&] { clickCustomColor(0); }, [&] { clickPanelButton("OK"); } });
    EXPECT_EQ(bytesOf(well->getColor()), (Bytes { 0, 255, 0, 255 }));
}

TEST_F(GNColorWellTest, BackspaceClearsTheColourAndSendsOnce)
{
    struct Case {
        const char* what;
        uint64_t key;
        char32_t character;
        bool cleared;
        int actions;
    };
    const Case kCases[] = {
        { "Backspace clears", PlatformKeyBackspace, 8, true, 1 },
        { "a letter is left to others", 'A', 'a', false, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        well->setColor(GNColor::getColorWithRGB(1, 0, 0));
        recorder->clear();
        // Keys go to the first responder, so the well must accept that role or the key presses
        // would prove nothing.
        ASSERT_TRUE(window->makeFirstResponder(well));
        display->pressKey(c.key, c.character);
        display->releaseKey(c.key);
        dispatchPending();
        EXPECT_EQ(well->getColor() == nullptr, c.cleared);
        EXPECT_EQ(recorder->count(), c.actions);
    }
}

TEST_F(GNColorWellTest, AGradientShowsOneWellPerColourAndAChoiceReplacesItInACopy)
{
    GNColorGradient* gradient = GNColorGradient::create();
    GNColor* red = GNColor::getColorWithRGB(1, 0, 0);
    GNColor* green = GNColor::getColorWithRGB(0, 1, 0);
    GNColor* blue = GNColor::getColorWithRGB(0, 0, 1);
    // Colours and positions alternate, and the null ends the list.
    gradient->addColorsAndPositions(red, 0.0, green, 0.5, blue, 1.0, nullptr);
    // An angle is set only so that the copy made later can be shown to carry it over.
    gradient->setAngle(0.5f);
    well->setColor(gradient);
    GNList* subwells = well->getSubviews();
    ASSERT_EQ(subwells->getCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        auto* subwell = dynamic_cast<GNColorWell*>(subwells->getObjectAtIndex(i));
        ASSERT_NE(subwell, nullptr);
        GNRect frame = subwell->getFrame();
        // Three colours share the width of 90, so the small wells are 30 wide and start at 0, 30
        // and 60.
        EXPECT_EQ(frame.origin.x, 30.0f * static_cast<float>(i));
        EXPECT_EQ(frame.size.width, 30.0f);
        EXPECT_EQ(frame.size.height, 30.0f);
        EXPECT_EQ(subwell->getColor(), gradient->getColorAtIndex(i));
    }

    GNColorPanel::setCustomColorAtIndex(5, Bytes { 255, 255, 0, 255 });
    // The loop above has already checked that this subview is a colour well, so the plain cast
    // holds.
    auto* middle = static_cast<GNView*>(subwells->getObjectAtIndex(1));
    clickWithPanel(middle, { [&] { clickCustomColor(5); }, [&] { clickPanelButton("OK"); } });
    auto* chosen = dynamic_cast<GNColorGradient*>(well->getColor());
    ASSERT_NE(chosen, nullptr);
    // The choice must arrive in a new gradient: the first one may be held elsewhere, and its
    // middle colour is checked below to be green still. The untouched colours are the same objects
    // in both.
    EXPECT_NE(chosen, gradient);
    EXPECT_EQ(chosen->getColorCount(), 3);
    EXPECT_EQ(chosen->getColorAtIndex(0), red);
    EXPECT_EQ(bytesOf(chosen->getColorAtIndex(1)), (Bytes { 255, 255, 0, 255 }));
    EXPECT_EQ(chosen->getColorAtIndex(2), blue);
    EXPECT_EQ(chosen->getAngle(), 0.5f);
    EXPECT_EQ(gradient->getColorAtIndex(1), green);
    EXPECT_EQ(recorder->count(), 1);

    // A plain colour after the gradient takes every small well away.
    well->setColor(red);
    // A null list and an empty one both mean that no small wells are left.
    EXPECT_EQ(well->getSubviews() ? well->getSubviews()->getCount() : 0, 0);
}

TEST_F(GNColorWellTest, TheNullValueBoxSetsBlackOrClears)
{
    GNSwitchButton* box = GNSwitchButton::create();
    box->setFrame(20, 80, 100, 18);
    // The box reaches the well through this action name with the well as responder; both are
    // needed for a click on the box to change the colour.
    box->setActionName(str("GNColorWellNullValueIndicatorAction"));
    box->setResponder(well);
    window->getRootView()->addSubview(box);
    well->setColor(GNColor::getColorWithRGB(1, 0, 0));
    // Connecting the box brings it in line at once: the well holds red, so the box reads 1, and
    // setting null afterwards turns it to 0.
    well->setNullValueIndicatorButton(box);
    EXPECT_EQ(box->getIntValue(), 1);
    well->setColor(nullptr);
    EXPECT_EQ(box->getIntValue(), 0);
    struct Case {
        const char* what;
        int32_t box;
        bool hasColor;
    };
    // The order matters: the box starts at 0 from the null colour above, the first click checks it
    // and the second undoes the first.
    const Case kCases[] = {
        { "checking sets black", 1, true },
        { "unchecking clears", 0, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        recorder->clear();
        click(box, 5, 9);
        dispatchPending();
        EXPECT_EQ(box->getIntValue(), c.box);
        EXPECT_EQ(well->getColor() != nullptr, c.hasColor);
        if (c.hasColor)
            EXPECT_EQ(bytesOf(well->getColor()), (Bytes { 0, 0, 0, 255 }));
        EXPECT_EQ(recorder->count(), 1);
    }
}

TEST_F(GNColorWellTest, ObjectValuesAreColoursOnly)
{
    GNColorGradient* gradient = GNColorGradient::create();
    struct Case {
        const char* what;
        GNObject* value;
        bool kept;
    };
    const Case kCases[] = {
        { "a colour", GNColor::getColorWithRGB(0, 1, 0), true },
        { "a gradient is a colour", gradient, true },
        { "a string clears", str("red"), false },
        { "null clears", nullptr, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Red is put back before each value, so one that was ignored would leave red behind and
        // fail, instead of passing as null.
        well->setColor(GNColor::getColorWithRGB(1, 0, 0));
        well->setObjectValue(c.value);
        EXPECT_EQ(well->getObjectValue(), c.kept ? c.value : nullptr);
    }
}

namespace {

class GNColorWellDrawingTest : public DrawingTest { };

} // namespace

TEST_F(GNColorWellDrawingTest, AWellFillsItsColourInsideASunkenEdge)
{
    struct Case {
        const char* what;
        GNColor* color;
        uint32_t inside;
    };
    constexpr uint32_t kBackground = 0xFF123456u;
    const Case kCases[] = {
        { "without colour only the edge", nullptr, kBackground },
        { "red inside", GNColor::getColorWithRGB(1, 0, 0), 0xFFFF0000u },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNColorWell* well = GNColorWell::create();
        // A 40 x 20 well less two pixels on each side leaves 36 x 16 at (2, 2), the box of pixels
        // expected below.
        well->setFrame(0, 0, 40, 20);
        well->setColor(c.color);
        // The surface is filled with the background before drawing. In the case without colour
        // that same background is looked for inside the edge, which shows the well painted nothing
        // there.
        contextOn(40, 20, kBackground);
        well->drawRect(well->getBounds());
        PlatformSurface& surface = finishDrawing();
        // Inside the two-pixel edge: the colour or the untouched background.
        EXPECT_EQ(boxOfPixels(surface, [&](uint32_t pixel) { return pixel == c.inside; }),
            (PixelBox { 2, 2, 36, 16 }));
        // The edge is drawn all round in the system's greys and black.
        for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 39, 19 }, std::pair { 1, 10 }, std::pair { 38, 10 } })
            EXPECT_NE(surface.getPixel(x, y), c.inside) << x << "," << y;
    }
}

TEST_F(GNColorWellTest, ArchivesKeepTheColour)
{
    GNColorGradient* gradient = GNColorGradient::create();
    gradient->addColorsAndPositions(GNColor::getColorWithRGB(1, 0, 0), 0.0, GNColor::getColorWithRGB(0, 0, 1), 1.0,
        nullptr);
    struct Case {
        const char* what;
        GNColor* color;
        int32_t subwells;
    };
    const Case kCases[] = {
        { "no colour", nullptr, 0 },
        { "a plain colour", GNColor::getColorWithRGB(0.25f, 0.5f, 1), 0 },
        { "a gradient and its small wells", gradient, 2 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNColorWell* made = GNColorWell::create();
        made->setFrame(0, 0, 60, 20);
        made->setColor(c.color);
        // The same class names go to both readers, so the binary and the keyed archive are held to
        // the same terms.
        std::initializer_list<const char*> classes { "GNColorWell", "GNColor", "GNColorGradient", "GNString",
            "GNNumber" };
        GNColorWell* binary = binaryRoundTrip<GNColorWell>(made, classes);
        GNColorWell* keyed = dynamic_cast<GNColorWell*>(keyValueUnarchivedGraph(keyValueArchivedGraph(made), classes));
        for (GNColorWell* read : { binary, keyed }) {
            ASSERT_NE(read, nullptr);
            if (!c.color) {
                EXPECT_EQ(read->getColor(), nullptr);
                continue;
            }
            ASSERT_NE(read->getColor(), nullptr);
            // Reading makes new objects, so the colours are compared by value and not by pointer.
            EXPECT_TRUE(read->getColor()->isEqual(c.color));
            // A gradient of two colours must come back with exactly two small wells, neither lost
            // nor doubled by reading.
            EXPECT_EQ(read->getSubviews() ? read->getSubviews()->getCount() : 0, c.subwells);
        }
    }
}
