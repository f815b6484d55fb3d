/*
 * Checks how the colour panel turns colours into four bytes and back, and what a modal run of the
 * panel hands to its caller. runColorPanel doesn't return until the panel is answered, so each
 * answer is queued with `steps` before the call and acts on the open panel from inside it. The
 * last test covers the case where there is no application to run a modal panel at all.
 */
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorPanel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/TimerSteps.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Bytes = GNColorPanel::Bytes;

class GNColorPanelTest : public WindowTest {
protected:
    // Runs the queued functions while the panel's modal loop is going, when the test body itself
    // is stuck in runColorPanel.
    TimerSteps steps;
};

} // namespace

TEST_F(GNColorPanelTest, ColoursOpenAsTruncatedBytesAndComeBackDividedBy255)
{
    struct Case {
        const char* what;
        GNColor* color;
        Bytes bytes;
    };
    // Converting a NaN to an integer is undefined in C++, so the panel has to settle this case
    // before it converts.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A component is multiplied by 255 and cut off, so 0.5 gives 127.5 and then 127. The way back
    // divides by 255, and the product of the next conversion must not land just below the byte, or
    // truncation would lose one each time.
    const Case kCases[] = {
        { "no colour is opaque black", nullptr, { 0, 0, 0, 255 } },
        { "halves truncate to 127", GNColor::getColorWithRGBA(0.5f, 0.5f, 0.5f, 0.5f), { 127, 127, 127, 127 } },
        { "whole components are 255", GNColor::getColorWithRGB(1, 0, 1), { 255, 0, 255, 255 } },
        { "an alpha above 1 is 255", GNColor::getColorWithRGBA(0.2f, 0.4f, 0.6f, 1.5f),
            { 51, 102, 153, 255 } },
        { "a NaN alpha is 0", GNColor::getColorWithRGBA(0, 0, 0, nan), { 0, 0, 0, 0 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GNColorPanel::getBytesOfColor(c.color), c.bytes);
        // Bytes make a colour that gives the same bytes back.
        EXPECT_EQ(GNColorPanel::getBytesOfColor(GNColorPanel::getColorOfBytes(c.bytes)), c.bytes);
    }
}

TEST_F(GNColorPanelTest, ThePanelAnswersWhatItsScriptConfirms)
{
    struct Case {
        const char* what;
        std::function<void(GNColorPanel*)> answer;
        bool chosen;
        Bytes bytes;
    };
    // The rows differ in how the panel is answered: by its own methods, or by a real key press
    // that has to reach it through the window.
    const Case kCases[] = {
        { "OK answers the colour shown", [](GNColorPanel* panel) { panel->confirmColor(nullptr); }, true,
            { 10, 20, 30, 255 } },
        { "a colour set, then Return", [this](GNColorPanel* panel) {
             // Setting the bytes doesn't answer the panel. It stays open until Return confirms it.
             panel->setBytes(Bytes { 1, 2, 3, 4 });
             display->pressKey(PlatformKeyReturn, 13);
             display->releaseKey(PlatformKeyReturn);
         },
            true, { 1, 2, 3, 4 } },
        { "Cancel answers nothing", [](GNColorPanel* panel) { panel->cancelColor(nullptr); }, false, {} },
    };
    GNWindow* owner = makeTopLevelWindow(400, 300);
    owner->makeKeyAndOrderFront();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNRect ownerFrame = owner->getFrame();
        GNRect panelFrame {};
        // The references captured here stay valid because the step has to run within runColorPanel
        // below, in the same pass of the loop. The frame is noted now since the panel is gone once
        // the call returns.
        steps.run({ [&] {
            GNColorPanel* panel = GNColorPanel::getCurrentColorPanel();
            ASSERT_NE(panel, nullptr);
            panelFrame = panel->findWindow()->getFrame();
            c.answer(panel);
        } });
        Bytes chosen {};
        bool answered = GNColorPanel::runColorPanel(owner, GNColor::getColorWithRGB(10 / 255.0f, 20 / 255.0f,
            30 / 255.0f), &chosen);
        // After a cancel there is no chosen colour, so the bytes are compared only for the rows
        // that confirm.
        EXPECT_EQ(answered, c.chosen);
        if (c.chosen)
            EXPECT_EQ(chosen, c.bytes);
        // Centred over its owner.
        EXPECT_NEAR(panelFrame.origin.x + panelFrame.size.width / 2, ownerFrame.origin.x + ownerFrame.size.width / 2, 1);
        EXPECT_NEAR(panelFrame.origin.y + panelFrame.size.height / 2, ownerFrame.origin.y + ownerFrame.size.height / 2,
            1);
        // A finished run must leave neither a current panel nor a modal window behind, whichever
        // way it was answered.
        EXPECT_EQ(GNColorPanel::getCurrentColorPanel(), nullptr);
        EXPECT_EQ(application->getModalWindow(), nullptr);
    }
    owner->orderOut();
    owner->release();
}

TEST_F(GNColorPanelTest, WithoutTheApplicationThePanelAnswersNothing)
{
    application->release();
    // The fixture's member is cleared so that nothing uses the released application later on.
    application = nullptr;
    LogCapture log;
    // The nines would show any write: a run that answers false must leave the caller's bytes as
    // they were.
    Bytes chosen { 9, 9, 9, 9 };
    EXPECT_FALSE(GNColorPanel::runColorPanel(nullptr, nullptr, &chosen));
    EXPECT_EQ(chosen, (Bytes { 9, 9, 9, 9 }));
    EXPECT_TRUE(log.contains("The colour panel needs the application"));
}
