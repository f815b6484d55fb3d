#pragma once

#include "GNAudio/UserInterface/GNAudioMixerControllerComponent.h"
#include "GNFoundation/GNWeak.h"

class GNAudioMixerTrack;
class GNAudioMixerTrackController;

// A component of a channel strip: it knows its strip (not retained), and
// through it the track and the mixer window. User-interface thread only.
class GNAudioMixerTrackControllerComponent : public GNAudioMixerControllerComponent {
    GN_DECLARE_CLASS(GNAudioMixerTrackControllerComponent)
public:
    void setStrip(GNAudioMixerTrackController* strip);
    GNAudioMixerTrackController* getStrip() const;
    // The strip's track, or null.
    GNAudioMixerTrack* getTrack() const;
    GNAudioMixerController* getMixerController() override;

private:
    GNWeak<GNAudioMixerTrackController> _strip;
};
