#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponder.h"

class GNAudioMixerController;
class GNList;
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
    // The eight aux returns; past eight aux buses the first eight show.
    static constexpr int32_t kAuxReturnCount = 8;
    GNList* getAuxReturnComponents() const { return _auxControllers; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNWeak<GNAudioMixerController> _mixerController;
    GNRef<GNList> _auxControllers;
    GNRef<GNAudioMixerMasterIOController> _ioController;
    GNRef<GNView> _masterView;
};
