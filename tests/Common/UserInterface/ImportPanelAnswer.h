#pragma once

#include "Common/UserInterface/SVImportPanel.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/ClickControl.h"

#include <string>

// Answers the import panel that runs next as a user would: chooses "At the
// Current Position" when asked, then clicks the button ("OK" or "Cancel").
// A zero-delay timer looks for the panel; while another loop runs first (an
// open panel's) it looks again, a hundred times at most. Lives until the
// panel has run.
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
    static GNControl* control(SVImportPanel* panel, const char* name)
    {
        return dynamic_cast<GNControl*>(panel->getNameTable()->getObjectForKey(GNString::createWithCString(name)));
    }

    static void step(void* argument)
    {
        auto* self = static_cast<ImportPanelAnswer*>(argument);
        GNWindow* modal = GNApplication::getApplication()->getModalWindow();
        auto* panel = modal ? dynamic_cast<SVImportPanel*>(modal->getWindowController()) : nullptr;
        if (!panel) {
            if (--self->_triesLeft > 0)
                GNTimer::scheduledTimerWithFunction(&step, self, 0, false);
            return;
        }
        if (self->_atCurrentPosition)
            if (auto* places = dynamic_cast<GNControlMatrix*>(control(panel, "InsertMode")))
                clickControl(places->getControlWithTag(SVImportPanel::InsertAtCurrentPosition));
        self->_answered = clickControl(control(panel, self->_button.c_str()));
    }

    std::string _button;
    bool _atCurrentPosition;
    int _triesLeft = 100;
    bool _answered = false;
};
