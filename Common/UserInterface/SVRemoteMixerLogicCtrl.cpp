/*
 * Changes just the title of the inherited Mackie setup window; its contents and behaviour stay the
 * same.
 */
#include "Common/UserInterface/SVRemoteMixerLogicCtrl.h"

GN_DEFINE_CLASS(SVRemoteMixerLogicCtrl, SVRemoteMixerMackieCtrl) { }

SVRemoteMixerLogicCtrl::SVRemoteMixerLogicCtrl() = default;
SVRemoteMixerLogicCtrl::~SVRemoteMixerLogicCtrl() = default;

const char* SVRemoteMixerLogicCtrl::getWindowTitle()
{
    return "Logic Control Setup";
}
