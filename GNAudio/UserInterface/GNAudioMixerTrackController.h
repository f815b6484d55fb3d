#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponder.h"

class GNAudioMixerController;
class GNAudioMixerTrack;
class GNAudioMixerTrackControllerComponent;
class GNAudioMixerTrackIOController;
class GNList;
class GNView;

// One channel strip of the mixer window: a stack of components showing one
// track, the input/output section at the bottom. The strip is reused for
// whichever track is visible at its index. User-interface thread only.
class GNAudioMixerTrackController : public GNResponder {
    GN_DECLARE_CLASS(GNAudioMixerTrackController)
public:
    GNAudioMixerTrackController();
    ~GNAudioMixerTrackController() override;

    void setMixerController(GNAudioMixerController* controller);
    GNAudioMixerController* getMixerController() const;
    // Retained; null shows nothing.
    void setTrack(GNAudioMixerTrack* track);
    GNAudioMixerTrack* getTrack() const { return _track; }

    void attachStripView(GNView* stripsView);
    void detachStripView();
    bool isStripViewAttached();
    GNView* getStripView() const { return _trackView; }
    // The widest component's width and the sum of the shown sections' heights.
    GNSize getStripSize();
    // A new list of every component, the input/output section first.
    GNList* getAllComponents();
    GNAudioMixerTrackIOController* getInputOutputComponent() const { return _ioController; }
    // Refreshes the components from the track and lays the strip out at its
    // index in the window.
    void updateStrip();
    void scrollStripToVisible();
    // Every component's controls let go of it.
    void disconnectStrip();
    GNList* getEqualizerComponents() const { return _equalizerComponents; }
    GNList* getInsertComponents() const { return _insertComponents; }
    GNList* getAuxComponents() const { return _auxComponents; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void addComponent(GNList* components, GNAudioMixerTrackControllerComponent* component);

    GNRef<GNAudioMixerTrack> _track;
    GNWeak<GNAudioMixerController> _mixerController;
    GNRef<GNList> _equalizerComponents;
    GNRef<GNList> _insertComponents;
    GNRef<GNList> _auxComponents;
    GNRef<GNAudioMixerTrackIOController> _ioController;
    GNRef<GNView> _trackView;
};
