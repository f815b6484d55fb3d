/*
 * Runs modal alerts against a scripted display and checks their layout, the answers they return
 * and what becomes of input meant for other windows. runAlertPanel does not return until the alert
 * has ended, so a test hands its clicks, keys and readings to whileAlertIsUp first and then makes
 * the call. The steps run from the alert's own loop and leave their findings in locals captured by
 * reference, which are compared once the answer is back. The layout tests need no loop and call
 * computeLayout directly. The last test runs in a process of its own, because the failure it
 * provokes ends the process.
 */
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformSystemScheme.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/TimerSteps.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Raises while it paints; counts the events that reach it.
class FailingView : public GNView {
    GN_DECLARE_CLASS(FailingView)
public:
    void drawRect(GNRect) override { GNException::raiseWithFormat("GNTestException", "drawing failed"); }
    bool handleEvent(GNEvent*) override
    {
        ++events;
        return true;
    }
    // Stays 0 as long as the "Runloop Error" alert keeps input from the failing window.
    int events = 0;
};

} // namespace

GN_DEFINE_CLASS(FailingView, GNView) { }

namespace {

class GNAlertPanelTest : public WindowTest {
protected:
    // Steps that run inside the alert's loop.
    void whileAlertIsUp(std::vector<std::function<void()>> steps)
    {
        // Has to be called before the alert is run, as runAlertPanel comes back only when a step,
        // or a key it sends, has ended the alert. The steps keep references to the caller's
        // locals, so none may be left waiting when those go out of scope.
        display->setAnswersScripted(true);
        _timerSteps.run(std::move(steps));
    }

    static std::string titleOf(GNControl* control)
    {
        return control && control->getTitle() ? control->getTitle()->getUTF8String() : std::string();
    }

    TimerSteps _timerSteps;
};

TEST_F(GNAlertPanelTest, LongMessagesGrowTheAlertByLinesOfTheFont)
{
    GNFont* font = GNAlertPanel::getAlertFont();
    ASSERT_NE(font, nullptr);
    float line = font->getHeight();
    ASSERT_GT(line, 0);
    GNString* const titles[3] = { str("OK"), nullptr, nullptr };
    // The baseline for the cases: one short line with the same button, so differences from it come
    // from the message alone, whatever the font's metrics are.
    GNAlertPanelLayout plain = GNAlertPanel::computeLayout(str("Short."), titles, font);
    struct Case {
        const char* what;
        std::string message;
        int32_t extraLines;
        int32_t grownLines;
    };
    // The first extra line fits the height already there, so the alert grows by one line less than
    // it has extra: 120 characters make 2 extra lines and grow it by 1, three line feeds make 3
    // and grow it by 2. The line feed case has 20 + 1 + 19 = 40 characters, below 50, so its one
    // extra line comes from the line feed.
    const Case kCases[] = {
        { "49 characters", std::string(49, 'a'), 0, 0 },
        { "50 characters are one extra line, still room", std::string(50, 'a'), 1, 0 },
        { "40 characters and a line feed", std::string(20, 'a') + "\n" + std::string(19, 'a'), 1, 0 },
        { "120 characters grow by one line", std::string(120, 'a'), 2, 1 },
        { "three line feeds grow by two", "one\ntwo\nthree\nfour", 3, 2 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNAlertPanelLayout layout = GNAlertPanel::computeLayout(str(c.message.c_str()), titles, font);
        float grown = line * static_cast<float>(c.grownLines);
        EXPECT_EQ(layout.extraLines, c.extraLines);
        EXPECT_FLOAT_EQ(layout.extraHeight, grown);
        EXPECT_FLOAT_EQ(layout.contentSize.width, plain.contentSize.width);
        EXPECT_FLOAT_EQ(layout.contentSize.height, plain.contentSize.height + grown);
        EXPECT_EQ(layout.iconRect.origin.x, 16);
        EXPECT_EQ(layout.iconRect.origin.y, 14);
        EXPECT_EQ(layout.messageRect.origin.x, 60);
        EXPECT_FLOAT_EQ(layout.messageRect.size.height, 30 + grown);
        // The button row moves down by as much as the message grows: with a line height of 15, two
        // grown lines put it at 60 + 30 = 90.
        EXPECT_FLOAT_EQ(layout.buttonRects[0].origin.y, 60 + grown);
        EXPECT_EQ(layout.buttonRects[0].size.height, 22);
        // Everything stays inside the alert.
        EXPECT_LE(layout.messageRect.origin.x + layout.messageRect.size.width, layout.contentSize.width);
        EXPECT_LE(layout.buttonRects[0].origin.y + 22, layout.contentSize.height);
    }
}

TEST_F(GNAlertPanelTest, TheButtonRowIsCentredAndEachButtonFitsItsTitle)
{
    GNFont* font = GNAlertPanel::getAlertFont();
    ASSERT_NE(font, nullptr);
    const char* longTitle = "Reset to Automatic Detection";
    // Measured with the alert's font and not written as a number, because the width depends on the
    // font found at run time.
    float longWidth = font->getSizeOfString(str(longTitle)).width + 20;
    ASSERT_GT(longWidth, 66);
    struct Case {
        const char* what;
        const char* titles[3];
        float widths[3];   // 0: absent
        float gaps[2];     // after the first and after the second button
        float rowWidth;    // the widths and gaps the row is centred with
    };
    // The empty second title of the last case counts as absent, yet both gaps remain: 4 + 4 = 8
    // lies between the first and the third button, and the row is 66 + 66 + 8 = 140 wide. The 20
    // added to a long title is already in longWidth.
    const Case kCases[] = {
        { "two characters give the smallest button", { "OK", nullptr, nullptr }, { 66, 0, 0 }, { 0, 0 }, 66 },
        { "a long title is its text and 20", { longTitle, nullptr, nullptr }, { longWidth, 0, 0 }, { 0, 0 }, longWidth },
        { "two buttons 4 apart", { "OK", longTitle, nullptr }, { 66, longWidth, 0 }, { 4, 0 }, 66 + longWidth + 4 },
        { "three buttons", { "Yes", "No", "Cancel" }, { 66, 66, 66 }, { 4, 4 }, 66 * 3 + 8 },
        { "a third alone is laid out for three", { "OK", "", "Drop" }, { 66, 0, 66 }, { 8, 0 }, 66 * 2 + 8 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNString* const titles[3] = { c.titles[0] ? str(c.titles[0]) : nullptr,
            c.titles[1] ? str(c.titles[1]) : nullptr, c.titles[2] ? str(c.titles[2]) : nullptr };
        GNAlertPanelLayout layout = GNAlertPanel::computeLayout(str("A message."), titles, font);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(layout.buttonRects[i].size.width, c.widths[i]) << "button " << i;
        float first = layout.buttonRects[0].origin.x;
        // Rounded down to a whole pixel: a row of 140 in a content width of 285 would start at 72,
        // not 72.5.
        EXPECT_FLOAT_EQ(first, std::floor((layout.contentSize.width - c.rowWidth) / 2));
        if (c.widths[1] > 0)
            EXPECT_FLOAT_EQ(layout.buttonRects[1].origin.x, first + c.widths[0] + c.gaps[0]);
        // For a third button alone the second's width and gap are both 0, so it starts 66 + 8 = 74
        // after the first.
        if (c.widths[2] > 0)
            EXPECT_FLOAT_EQ(layout.buttonRects[2].origin.x, first + c.widths[0] + c.gaps[0] + c.widths[1] + c.gaps[1]);
    }

    // A dialog unit is a quarter of the average character width and an
    // eighth of the font's height; the alert is 190 by 48 of them unless its
    // parts need more.
    GNSize unit = GNAlertPanel::getDialogUnitSize(font);
    EXPECT_GT(unit.width, 0);
    EXPECT_FLOAT_EQ(unit.height, std::ceil(font->getHeight()) / 8);
    GNString* const one[3] = { str("OK"), nullptr, nullptr };
    GNAlertPanelLayout layout = GNAlertPanel::computeLayout(str("A message."), one, font);
    EXPECT_GE(layout.contentSize.width, std::round(190 * unit.width));
    EXPECT_GE(layout.contentSize.height, std::round(48 * unit.height));
}

TEST_F(GNAlertPanelTest, TheAlertAnswersTheButtonPressedAndNothingElseEndsIt)
{
    struct Case {
        const char* what;
        const char* titles[3];
        // The button clicked and the answer expected, except with a third title and no second one:
        // both are then 2, the button's tag, though it is the second one shown.
        int32_t pressed;
        Strings shown;
    };
    const Case kCases[] = {
        { "the first", { nullptr, nullptr, nullptr }, 0, { "OK" } },
        { "the second", { "Redetect Sound File", "Don't Open", nullptr }, 1, { "Redetect Sound File", "Don't Open" } },
        { "the third", { "Choose Sound File", "Cancel", "Drop notes" }, 2, { "Choose Sound File", "Cancel", "Drop notes" } },
        { "a third alone", { "", nullptr, "Drop notes" }, 1, { "OK", "Drop notes" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNWindow* shown = nullptr;
        std::string windowTitle;
        Strings buttons;
        bool defaultFirst = false;
        bool firstResponder = false;
        // Starts at -1, a value the loop is not expected to give, so a step that never ran shows
        // up in the checks.
        int32_t alertNesting = -1;
        bool stayedUp = false;
        whileAlertIsUp({
            [&] {
                shown = GNAlertPanel::getCurrentAlertWindow();
                // A failed assertion returns from this step only and not from the test; the alert
                // is still up then.
                ASSERT_NE(shown, nullptr);
                windowTitle = shown->getTitle()->getUTF8String();
                for (int32_t i = 0; i < 3; ++i) {
                    if (GNControl* button = alertButton(i))
                        buttons.push_back(titleOf(button));
                }
                auto* first = dynamic_cast<GNButton*>(alertButton(0));
                defaultFirst = first && first->isDefaultButton();
                firstResponder = shown->getFirstResponder() == first;
                alertNesting = application->getAlertNesting();
                // Neither Escape nor the close box end it.
                display->pressKey(PlatformKeyEscape, 27);
                display->releaseKey(PlatformKeyEscape);
                display->closeByUser(shown->getWindowHandle());
            },
            [&] {
                // Looked at in a step of its own, after the key and the close request have gone
                // in; only then is the alert ended by a click.
                stayedUp = GNAlertPanel::getCurrentAlertWindow() == shown && shown->isVisible();
                // "a third alone" has its third button under tag 3.
                clickAlertButton(c.titles[2] && !c.titles[1] ? 2 : c.pressed);
            },
        });
        GNString* titles[3] = { c.titles[0] ? str(c.titles[0]) : nullptr, c.titles[1] ? str(c.titles[1]) : nullptr,
            c.titles[2] ? str(c.titles[2]) : nullptr };
        int32_t answer = GNApplication::runAlertPanel(nullptr, str("Something happened."), titles[0], titles[1], titles[2]);
        EXPECT_EQ(answer, c.titles[2] && !c.titles[1] ? 2 : c.pressed);
        // Without a title of its own the alert takes the application's.
        EXPECT_EQ(windowTitle, application->getTitle()->getUTF8String());
        EXPECT_EQ(buttons, c.shown);
        EXPECT_TRUE(defaultFirst);
        EXPECT_TRUE(firstResponder);
        EXPECT_EQ(alertNesting, 1);
        EXPECT_TRUE(stayedUp);
        EXPECT_EQ(GNAlertPanel::getCurrentAlertWindow(), nullptr);
        EXPECT_FALSE(shown && shown->isVisible());
        EXPECT_EQ(application->getAlertNesting(), 0);
        EXPECT_EQ(application->getModalNesting(), 0);
    }
}

// Return, the main key's or the keypad's, answers the first (default)
// button, as the platform's own dialogs do, also after a Tab. A Return with
// Control held is not an answer.
TEST_F(GNAlertPanelTest, ReturnAnswersTheDefaultButton)
{
    struct Case {
        const char* what;
        bool keypad;
        int32_t tabs;
        bool control;
        int32_t answer;  // 2: the key was not taken and the third button was clicked
    };
    const Case kCases[] = {
        { "Return answers the default button", false, 0, false, 0 },
        { "the keypad's Enter too", true, 0, false, 0 },
        { "a Tab before it changes nothing", false, 1, false, 0 },
        { "Control-Return is no answer", false, 0, true, 2 },
        { "nor Control-Enter", true, 0, true, 2 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        whileAlertIsUp({
            [&] {
                for (int32_t i = 0; i < c.tabs; ++i) {
                    display->pressKey(PlatformKeyTab, U'\t');
                    display->releaseKey(PlatformKeyTab);
                }
                // Control goes down before Return and comes up after it, so Return arrives with
                // the modifier held.
                if (c.control)
                    display->pressKey(PlatformKeyControl);
                display->pressKey(PlatformKeyReturn, 13, false, c.keypad);
                display->releaseKey(PlatformKeyReturn, c.keypad);
                if (c.control)
                    display->releaseKey(PlatformKeyControl);
            },
            [] {
                // Clicks only if the key left the alert up. The third button's 2 cannot be
                // mistaken for the 0 of the default button, and the click keeps runAlertPanel from
                // waiting forever.
                if (GNAlertPanel::getCurrentAlertWindow())
                    clickAlertButton(2);
            },
        });
        int32_t answer = GNApplication::runAlertPanel(str("Short Cut"), str("The key is already used. Change anyway?"),
            str("Yes"), str("No"), str("Cancel"));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(GNAlertPanel::getCurrentAlertWindow(), nullptr);
        // The second step, left waiting when the key ended the alert.
        dispatchPending();
    }
}

// A press outside the alert is refused with a beep and changes nothing the
// user sees: the window pressed is neither raised over the alert nor given
// the keys, a child's close box does not close it, so the alert stays in
// front and Return still answers it.
TEST_F(GNAlertPanelTest, APressOutsideTheAlertLeavesItInFrontWithTheKeys)
{
    // Around the middle of the screen, where the alert shows: the frame
    // with a child window, and a window of its own over them.
    ASSERT_TRUE(application->createFrameWindow(600, 350, 720, 380, 1));
    const PlatformWindowHandle frame = application->getFrameWindow();
    GNOwned<GNWindow> child = GNWindow::allocAndInit();
    child->setContentSize(GNSize { 300, 120 });
    child->createNativeWindowWithStyleMask(GNWindowStyleClosable);
    child->makeKeyAndOrderFront();
    GNRef<GNWindow> plain = GNRef<GNWindow>::adopt(makeTopLevelWindow(320, 180));
    plain->setContentFrame(800, 450, 320, 180);
    plain->makeKeyAndOrderFront();
    dispatchPending();
    const PlatformWindowHandle childHandle = child->getWindowHandle();
    PlatformPixelRect childFrame;
    display->getWindowFrame(childHandle, &childFrame);
    // The child's title bar lies above its frame's y by the top inset. With insets of 24 at the
    // top and 3 at the side, the close box case gets (24 - 6 - 1) / 2 = 8 and aims at -24 + 3 + 8
    // = -13, so 13 pixels above that y, and 10 in from the right edge.
    PlatformWindowInsets insets = display->getWindowInsets(childHandle);
    const int32_t bar = display->getMenuBarHeight(frame);
    GNPoint inChild = child->convertContentToScreen(GNPoint { 20, 20 });
    struct Case {
        const char* what;
        PlatformWindowHandle pressed;
        int32_t x;
        int32_t y;
    };
    // The fixed points follow from the frames set above: 810, 460 is 10 in from the corner of the
    // plain window at 800, 450; x = 1300 is 20 short of 600 + 720 = 1320, the frame's right edge,
    // and y = 700 is 30 above 350 + 380 = 730, its lower one. Move a window and its points have to
    // move with it.
    const Case kCases[] = {
        { "a window under the alert", plain->getWindowHandle(), 810, 460 },
        { "the frame's menu bar", frame, 1300, 350 + bar / 2 },
        { "the frame's area", frame, 1300, 700 },
        { "the frame's child", childHandle, static_cast<int32_t>(inChild.x), static_cast<int32_t>(inChild.y) },
        { "the child's close box", childHandle, 600 + childFrame.x + childFrame.width - 10,
            350 + bar + childFrame.y - insets.top + insets.left + (insets.top - 2 * insets.left - 1) / 2 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The window to be pressed is in front when the alert starts, so the alert has to take the
        // front and the keys from it.
        display->activateWindow(c.pressed);
        PlatformWindowHandle alert = 0;
        PlatformWindowHandle inFront = 0;
        PlatformWindowHandle focus = 0;
        int32_t beeps = -1;
        whileAlertIsUp({
            [&] {
                alert = GNAlertPanel::getCurrentAlertWindow()->getWindowHandle();
                // The count may already hold beeps of earlier cases, so the start is noted here
                // and the next step turns it into a difference: 5 before and 6 after give 1.
                beeps = display->getBeepCount();
                display->movePointer(c.x, c.y);
                display->pressButton(1);
                display->releaseButton(1);
            },
            [&] {
                PlatformPixelRect shown;
                display->getWindowFrame(alert, &shown);
                // Asks what lies at the middle of the alert, as a window raised over it would be
                // found there instead.
                inFront = display->getWindowAtPoint(shown.x + shown.width / 2, shown.y + shown.height / 2);
                focus = display->getFocus();
                beeps = display->getBeepCount() - beeps;
                display->pressKey(PlatformKeyReturn, 13);
                display->releaseKey(PlatformKeyReturn);
            },
            [&] {
                // Covered, the alert could not be clicked either: it is
                // ended from here, answering what no button answers.
                if (GNAlertPanel::getCurrentAlertWindow())
                    application->stopModal(3);
            },
        });
        int32_t answer = GNApplication::runAlertPanel(str("Audio Device"), str("No device available."), nullptr,
            nullptr, nullptr);
        EXPECT_NE(alert, 0u);
        EXPECT_EQ(inFront, alert);
        EXPECT_EQ(focus, alert);
        EXPECT_EQ(beeps, 1);
        EXPECT_EQ(answer, 0) << "Return did not reach the alert";
        EXPECT_TRUE(display->isWindowVisible(childHandle));
        dispatchPending();
    }
    plain->orderOut();
    child->orderOut();
}

TEST_F(GNAlertPanelTest, AnAlertWithoutTheApplicationFailsWithMinusOne)
{
    // The pointer is cleared with the release, so nothing later uses an application this test no
    // longer holds.
    application->release();
    application = nullptr;
    LogCapture log;
    EXPECT_EQ(GNApplication::runAlertPanel(str("Title"), str("Message"), nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(log.contains("Create Alertpanel Failed"));
}

// An exception while a window paints: the "Runloop Error" alert paints and
// takes its click while the failing window takes no events; then the
// process ends with exit code 1.
TEST_F(GNAlertPanelTest, APaintingFailureShowsTheRunloopErrorAlertAndEndsTheProcess)
{
    // The statement runs in a child process, so only its exit code and what it writes to stderr
    // come back. The steps therefore print what they find, and the pattern asks for the three
    // texts in that order. Should the alert return, exit code 7 makes the test fail.
    EXPECT_EXIT(
        {
            GNOwned<GNWindow> failing(makeTopLevelWindow(200, 100));
            GNRef<FailingView> view = FailingView::allocAndInit();
            view->setFrame(0, 0, 200, 100);
            failing->addView(view);
            whileAlertIsUp({
                [&] {
                    GNWindow* alert = GNAlertPanel::getCurrentAlertWindow();
                    if (!alert || !alert->getTitle()->isEqualToCString("Runloop Error"))
                        return;
                    // The alert has painted its icon's yellow triangle.
                    auto store = display->composeWindow(alert->getWindowHandle());
                    // Without a picture the pixel is 0 and does not pass for yellow. The mask
                    // drops the top byte; 0xFFCC00 would pass with red 255, green 204 and blue 0,
                    // while white fails on its blue.
                    uint32_t pixel = store ? store->getPixel(24, 40) & 0xFFFFFFu : 0;
                    if ((pixel >> 16 & 0xFF) > 200 && (pixel >> 8 & 0xFF) > 150 && (pixel & 0xFF) < 100)
                        fprintf(stderr, "alert painted\n");
                    // A click in the failing window reaches nothing.
                    GNPoint inside = failing->convertContentToScreen(GNPoint { 50, 50 });
                    display->movePointer(static_cast<int32_t>(inside.x), static_cast<int32_t>(inside.y));
                    display->pressButton(1);
                    display->releaseButton(1);
                },
                [&] {
                    // Checked one step after the click, so that an event let through would have
                    // been counted.
                    if (view->events == 0)
                        fprintf(stderr, "failing window blocked\n");
                    GNControl* quit = alertButton(0);
                    if (quit && titleOf(quit) == "Quit")
                        fprintf(stderr, "clicking Quit\n");
                    clickAlertButton(0);
                },
            });
            failing->makeKeyAndOrderFront();
            dispatchPending();
            fprintf(stderr, "the alert returned\n");
            exit(7);
        },
        testing::ExitedWithCode(1), "alert painted.*failing window blocked.*clicking Quit");
}

} // namespace
