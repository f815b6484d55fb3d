/*
 * Makes a plain button a check box by setting three inherited fields in the constructor and
 * replacing the drawing.
 */
#include "GNUserInterface/GNSwitchButton.h"

#include "GNUserInterface/GNAppearance.h"

GN_DEFINE_CLASS(GNSwitchButton, GNButton) { }

GNSwitchButton::GNSwitchButton()
{
    _controlType = GNControlTypeSwitchButton;
    _type = 1;
    _toggleValueOnSendingAction = true;
}

void GNSwitchButton::drawRect(GNRect)
{
    drawCheckMarkButton(GNControlTypeSwitchButton, isFocusedForDrawing());
}
