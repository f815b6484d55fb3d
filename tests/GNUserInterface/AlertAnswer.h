#pragma once

#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "tests/GNUserInterface/ClickControl.h"
#include "tests/GNUserInterface/TimerSteps.h"

#include <cstdint>
#include <functional>
#include <string>

// The button (0, 1 or 2) of the alert shown now, or null.
inline GNControl* alertButton(int32_t index)
{
    GNWindow* alert = GNAlertPanel::getCurrentAlertWindow();
    if (!alert || !alert->getRootView() || alert->getRootView()->getSubviews()->getCount() == 0)
        return nullptr;
    auto* panel = static_cast<GNView*>(alert->getRootView()->getSubviews()->getObjectAtIndex(0));
    GNList* buttons = panel->getSubviews();
    for (int32_t i = 0; buttons && i < buttons->getCount(); ++i) {
        auto* button = dynamic_cast<GNControl*>(buttons->getObjectAtIndex(i));
        if (button && button->getTag() == index + 1)
            return button;
    }
    return nullptr;
}

// Clicks the middle of a button of the alert shown now, as a user would
// with the pointer; false when there is no such button.
inline bool clickAlertButton(int32_t index)
{
    return clickControl(alertButton(index));
}

namespace AlertAnswerDetail {

inline int32_t& pendingButton()
{
    static int32_t button = -1;
    return button;
}

inline int32_t& triesLeft()
{
    static int32_t tries = 0;
    return tries;
}

inline void pressWhenShown(void*)
{
    if (pendingButton() < 0)
        return;
    if (clickAlertButton(pendingButton())) {
        pendingButton() = -1;
        return;
    }
    if (--triesLeft() > 0)
        GNTimer::scheduledTimerWithFunction(&pressWhenShown, nullptr, 0, false);
}

} // namespace AlertAnswerDetail

// Presses the button (0, 1 or 2) of the next alert as a user would: a
// zero-delay timer, which fires once a loop waits (the alert's own), clicks
// it; a loop before the alert's lets it try again, a hundred times at most.
inline void answerNextAlert(int32_t index)
{
    PlatformDisplay::getDisplay()->setAnswersScripted(true);
    AlertAnswerDetail::pendingButton() = index;
    AlertAnswerDetail::triesLeft() = 100;
    GNTimer::scheduledTimerWithFunction(&AlertAnswerDetail::pressWhenShown, nullptr, 0, false);
}

// The title of the alert that `show` brings up, answered with the button
// (0, 1 or 2) as a user would; empty when none was shown.
inline std::string titleOfAlertAnsweredDuring(int32_t button, const std::function<void()>& show)
{
    std::string shownTitle;
    PlatformDisplay::getDisplay()->setAnswersScripted(true);
    TimerSteps steps;
    steps.run({ [&] {
        if (GNWindow* shown = GNAlertPanel::getCurrentAlertWindow())
            shownTitle = shown->getTitle()->getUTF8String();
        clickAlertButton(button);
    } });
    show();
    return shownTitle;
}
