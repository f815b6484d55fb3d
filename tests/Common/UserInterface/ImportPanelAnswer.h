#pragma once

#include "Common/UserInterface/SVImportPanel.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"

#include <chrono>
#include <string>

// Answers the import panel that runs next: chooses "At the Current
// Position" when asked, then fires the button ("OK" or "Cancel").
// A zero-delay timer looks for the panel's window, "Import Audio Files";
// while another loop runs first (an open panel's) it looks again, for a
// minute at most. Lives until the panel has run.
class ImportPanelAnswer {
public:
    ImportPanelAnswer(const char* button, bool atCurrentPosition)
        : _button(button)
        , _atCurrentPosition(atCurrentPosition)
    {
        GNTimer::scheduledTimerWithFunction(&step, this, 0, false);
    }
    bool answered() const { return _answered; }

private:
    // The control of the window's views: a button by title, or the matrix
    // of the insert places.
    static GNControl* find(GNView* view, const std::string& title, bool matrix)
    {
        GNList* subviews = view ? view->getSubviews() : nullptr;
        for (int32_t i = 0; subviews && i < subviews->getCount(); ++i) {
            auto* subview = static_cast<GNView*>(subviews->getObjectAtIndex(i));
            if (auto* control = dynamic_cast<GNControl*>(subview)) {
                if (matrix && dynamic_cast<GNControlMatrix*>(control))
                    return control;
                if (!matrix && !dynamic_cast<GNControlMatrix*>(control) && control->getTitle()
                    && control->getTitle()->getUTF8String() == title)
                    return control;
            }
            if (GNControl* found = find(subview, title, matrix))
                return found;
        }
        return nullptr;
    }

    static void step(void* argument)
    {
        auto* self = static_cast<ImportPanelAnswer*>(argument);
        // The panel's window by its title: another test's panel may linger.
        GNWindow* modal = nullptr;
        GNList* windows = GNWindow::getOpenWindows();
        for (int32_t i = 0; windows && i < windows->getCount() && !modal; ++i) {
            auto* window = static_cast<GNWindow*>(windows->getObjectAtIndex(i));
            if (window->isVisible() && window->getTitle() && window->getTitle()->getUTF8String() == "Import Audio Files")
                modal = window;
        }
        GNView* root = modal ? modal->getRootView() : nullptr;
        auto* places = dynamic_cast<GNControlMatrix*>(find(root, "", true));
        GNControl* button = places ? find(root, self->_button, false) : nullptr;
        if (!button) {
            // Another loop (the open panel's) may run first: look again.
            if (std::chrono::steady_clock::now() < self->_giveUp)
                GNTimer::scheduledTimerWithFunction(&step, self, 0, false);
            else if (modal)
                GNApplication::getApplication()->stopModal(1);  // no hang: the test fails on answered()
            return;
        }
        // The controls fire as a click fires them: a hidden window of an
        // earlier test at the same place on the headless screen must not
        // take the pointer.
        if (self->_atCurrentPosition) {
            places->setIntValue(SVImportPanel::InsertAtCurrentPosition);
            places->sendAction();
        }
        button->sendAction();
        self->_answered = true;
    }

    std::string _button;
    bool _atCurrentPosition;
    std::chrono::steady_clock::time_point _giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool _answered = false;
};
