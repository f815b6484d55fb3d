#pragma once

#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"

#include <string>
#include <vector>

// A target that writes down every action "recordAction" it gets: the
// action's modifier flags and the sending control's float value, integer
// value and title. Included once by a test program (it defines the class).
class ActionRecorder : public GNResponder {
    GN_DECLARE_CLASS(ActionRecorder)
public:
    void recordAction(GNAction* action)
    {
        flags.push_back(action->getModifierFlags());
        auto* control = dynamic_cast<GNControl*>(action->getSender());
        floatValues.push_back(control ? control->getFloatValue() : 0);
        intValues.push_back(control ? control->getIntValue() : 0);
        GNString* title = control ? control->getTitle() : nullptr;
        titles.push_back(title ? title->getUTF8String() : std::string());
    }

    int count() const { return static_cast<int>(flags.size()); }
    void clear()
    {
        flags.clear();
        floatValues.clear();
        intValues.clear();
        titles.clear();
    }

    std::vector<int32_t> flags;
    std::vector<float> floatValues;
    std::vector<int32_t> intValues;
    std::vector<std::string> titles;
};

GN_DEFINE_CLASS(ActionRecorder, GNResponder)
{
    declaration.method("recordAction", &ActionRecorder::recordAction);
}
