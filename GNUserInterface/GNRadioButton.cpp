#include "GNUserInterface/GNRadioButton.h"

#include "GNUserInterface/GNAppearance.h"

GN_DEFINE_CLASS(GNRadioButton, GNButton) { }

GNRadioButton::GNRadioButton()
{
    _controlType = GNControlTypeRadioButton;
    _toggleValueOnSendingAction = true;
}

void GNRadioButton::drawRect(GNRect)
{
    // The ring takes no focus ring of its own.
    drawCheckMarkButton(GNControlTypeRadioButton, false);
}
