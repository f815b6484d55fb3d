/*
 * Lets a strip's component find its track and mixer window by asking the strip each time, so a new
 * track on the strip reaches its components without further calls.
 */
#include "GNAudio/UserInterface/GNAudioMixerTrackControllerComponent.h"

#include "GNAudio/UserInterface/GNAudioMixerTrackController.h"
#include "GNFoundation/GNClassDescription.h"

GN_DEFINE_CLASS(GNAudioMixerTrackControllerComponent, GNAudioMixerControllerComponent)
{
}

GNAudioMixerTrack* GNAudioMixerTrackControllerComponent::getTrack() const
{
    // The weak reference gives null once the strip is gone, so callers must check the result.
    GNAudioMixerTrackController* strip = _strip.get();
    return strip ? strip->getTrack() : nullptr;
}

GNAudioMixerController* GNAudioMixerTrackControllerComponent::getMixerController()
{
    GNAudioMixerTrackController* strip = _strip.get();
    return strip ? strip->getMixerController() : nullptr;
}

void GNAudioMixerTrackControllerComponent::setStrip(GNAudioMixerTrackController* strip)
{
    _strip = strip;
}

GNAudioMixerTrackController* GNAudioMixerTrackControllerComponent::getStrip() const
{
    return _strip.get();
}
