#pragma once

#include "Common/UserInterface/SVRemoteMixerMackieCtrl.h"

// The setup window of a Logic Control surface: the Mackie window under its
// own title. User-interface thread only.
class SVRemoteMixerLogicCtrl : public SVRemoteMixerMackieCtrl {
    GN_DECLARE_CLASS(SVRemoteMixerLogicCtrl)
public:
    SVRemoteMixerLogicCtrl();
    ~SVRemoteMixerLogicCtrl() override;

protected:
    const char* getWindowTitle() override;  // "Logic Control Setup"
};
