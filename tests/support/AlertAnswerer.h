#pragma once

#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/support/TestHelpers.h"

#include <functional>
#include <string>
#include <vector>

// Answers every alert shown while a step runs with one button, as a user
// would press it, and keeps their messages: a zero-delay timer looks for an
// alert in each pass of the loops that run meanwhile.
class AlertAnswerer {
public:
    static std::vector<std::string> messagesDuring(int32_t button, const std::function<void()>& step)
    {
        state().active = true;
        state().button = button;
        state().messages.clear();
        GNTimer::scheduledTimerWithFunction(&look, nullptr, 0, false);
        step();
        state().active = false;
        return state().messages;
    }

private:
    struct State {
        bool active = false;
        int32_t button = 0;
        std::vector<std::string> messages;
    };
    static State& state()
    {
        static State shared;
        return shared;
    }
    static void look(void*)
    {
        if (!state().active)
            return;
        GNApplication* application = GNApplication::getApplication();
        GNWindow* alert = GNAlertPanel::getCurrentAlertWindow();
        if (alert && application && application->getModalWindow() == alert) {
            auto* panel = dynamic_cast<GNAlertPanel*>(alert->getRootView()->getSubviews()->getObjectAtIndex(0));
            state().messages.push_back(panel ? textOf(panel->getMessage()) : "<no panel>");
            application->stopModal(state().button + 1);
        }
        GNTimer::scheduledTimerWithFunction(&look, nullptr, 0, false);
    }
};
