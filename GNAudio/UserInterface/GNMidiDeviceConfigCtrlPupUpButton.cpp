/*
 * Records which button opened its menu last. popUpMenu writes a single weak reference shared by
 * the whole class, and getLastMenuButton reads it back.
 */
#include "GNAudio/UserInterface/GNMidiDeviceConfigCtrlPupUpButton.h"

#include "GNFoundation/GNWeak.h"

GN_DEFINE_CLASS(GNMidiDeviceConfigCtrlPupUpButton, GNPullDownButton) { }

namespace {

// A weak reference: a button freed since its menu closed answers null.
GNWeak<GNMidiDeviceConfigCtrlPupUpButton>& lastMenuButton()
{
    static GNWeak<GNMidiDeviceConfigCtrlPupUpButton> button;
    return button;
}

} // namespace

GNMidiDeviceConfigCtrlPupUpButton::GNMidiDeviceConfigCtrlPupUpButton() = default;
GNMidiDeviceConfigCtrlPupUpButton::~GNMidiDeviceConfigCtrlPupUpButton() = default;

void GNMidiDeviceConfigCtrlPupUpButton::popUpMenu()
{
    // Set before the menu opens, so the answer is already right if an item is chosen while the
    // call below still runs.
    lastMenuButton() = this;
    GNPullDownButton::popUpMenu();
}

GNMidiDeviceConfigCtrlPupUpButton* GNMidiDeviceConfigCtrlPupUpButton::getLastMenuButton()
{
    return lastMenuButton().get();
}
