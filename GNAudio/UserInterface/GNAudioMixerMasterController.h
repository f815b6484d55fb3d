#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponder.h"

class GNAudioMixerController;
class GNAudioMixerMasterIOController;
class GNView;

// The master section right of the strips: the main-out faders, meters and
// routing, lined up with the strips' input/output sections.
// User-interface thread only.
class GNAudioMixerMasterController : public GNResponder {
    GN_DECLARE_CLASS(GNAudioMixerMasterController)
public:
    GNAudioMixerMasterController();
    ~GNAudioMixerMasterController() override;

    void setMixerController(GNAudioMixerController* controller);
    GNAudioMixerController* getMixerController() const;
    void attachMasterView(GNView* superview);
    // Lays the section out in its container and refreshes it.
    void updateMasterSection();
    GNView* getMasterStripView() const { return _masterView; }
    // The components' controls let go of them.
    void disconnectMasterSection();
    GNAudioMixerMasterIOController* getInputOutputComponent() const { return _ioController; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNWeak<GNAudioMixerController> _mixerController;
    GNRef<GNAudioMixerMasterIOController> _ioController;
    GNRef<GNView> _masterView;
};
