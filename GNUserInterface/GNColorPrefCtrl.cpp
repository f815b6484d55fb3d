/*
 * Shows one colour preference as a label with a colour well and keeps the two sides in step.
 * updateControl carries the stored value into the well, and colorDidChange carries the well's
 * colour back when its action arrives. The well's setColor sends no action, so loading a value
 * does not store it again.
 */
#include "GNUserInterface/GNColorPrefCtrl.h"

#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorWell.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPreferencesPanel.h"

GN_DEFINE_CLASS(GNColorPrefCtrl, GNPreferenceController)
{
    declaration.method("GNColorPrefCtrlAction", &GNColorPrefCtrl::colorDidChange);
}

GNColorPrefCtrl::GNColorPrefCtrl() = default;

GNColorPrefCtrl::~GNColorPrefCtrl() = default;

void GNColorPrefCtrl::releaseObjects()
{
    _label.reset();
    _colorWell.reset();
    GNPreferenceController::releaseObjects();
}

GNColorWell* GNColorPrefCtrl::getColorWell()
{
    return _colorWell;
}

GNSize GNColorPrefCtrl::getSize(float width, float)
{
    return GNSize { width, 20 };
}

void GNColorPrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    GNPreferenceController::createControls(panel, frame);
    float x = frame.origin.x;
    float y = frame.origin.y;
    float height = frame.size.height;
    float labelWidth = panel->getLabelWidth();

    _label = GNLabel::allocAndInit();
    _label->setFrame(x, y + 3, labelWidth, height);
    if (getTitle())
        _label->setTitle(getTitle());
    addControl(_label);

    _colorWell = GNColorWell::allocAndInit();
    // The well starts 6 past the label: with x 10 and a label 100 wide, at 116.
    _colorWell->setFrame(x + labelWidth + 6, y, 30, height);
    _colorWell->setActionName(GNString::createWithCString("GNColorPrefCtrlAction"));
    // The action goes straight to this controller, under the name declared at the top.
    _colorWell->setResponder(this);
    addControl(_colorWell);
    updateControl();
}

void GNColorPrefCtrl::removeControls()
{
    removeControl(_label);
    removeControl(_colorWell);
    GNPreferenceController::removeControls();
}

void GNColorPrefCtrl::updateControl()
{
    // A stored value that is missing or no colour casts to null and clears the well.
    if (_colorWell)
        _colorWell->setColor(dynamic_cast<GNColor*>(getPreferenceValue()));
}

void GNColorPrefCtrl::colorDidChange(GNAction*)
{
    if (_colorWell)
        setPreferenceValue(_colorWell->getObjectValue());
}
