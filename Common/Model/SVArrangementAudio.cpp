// The arrangement's audio objects: its mixer with the player, the aux bus,
// the click channel and one channel per track; the play segments told where
// the transport is; resets, preview muting and recorded files.
#include "Common/Model/SVArrangement.h"

#include "Common/Model/SVArrangementPlayer.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"

namespace {

SVTrack* trackAt(GNList* list, int32_t index)
{
    return static_cast<SVTrack*>(list->getObjectAtIndex(index));
}

} // namespace

GNString* SVArrangement::getClickStateDidChangeNotificationName()
{
    return GNString::createStaticWithConstCString("ArrangementClickStateDidChangeNotification");
}

GNAudioMixer* SVArrangement::createMixer()
{
    if (_mixer)
        return _mixer;
    _mixer = GNAudioMixer::allocAndInit();
    _mixer->setFilePlayer(SVArrangementPlayer::allocAndInit().get());
    _mixer->setSuperobject(this);
    _mixer->_addAux(GNAudioMixerAux::allocAndInit().get());
    if (_timeTrack)
        _mixer->addTrack(_timeTrack->getMixerTrack());
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        _mixer->addTrack(trackAt(_tracks, i)->getMixerTrack());
    // Observed once its aux and tracks are in: the changes that put them
    // there reach this arrangement as the mixer's superobject already, and as
    // an observer it would only hear them again, each in a notification of
    // its own, while a mixer without a device has nothing to tell a bridge.
    _mixer->addChangeObserver(this);
    return _mixer;
}

SVArrangementPlayer* SVArrangement::getPlayer() const
{
    return _mixer ? dynamic_cast<SVArrangementPlayer*>(_mixer->getFilePlayer()) : nullptr;
}

void SVArrangement::updateMixerTrackOrder()
{
    if (!_mixer)
        return;
    GNList* order = GNList::create();
    if (_timeTrack)
        order->addObject(_timeTrack->getMixerTrack());
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        order->addObject(trackAt(_tracks, i)->getMixerTrack());
    _mixer->setTrackOrder(order);
}

void SVArrangement::updatePlaySegmentsForTime(GNAudioTimeStamp* stamp)
{
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        trackAt(_tracks, i)->updatePlaySegmentsForTime(stamp);
    if (_timeTrack)
        _timeTrack->getClickPlaySegment()->updateForPlayPosition(stamp);
}

void SVArrangement::resetTrackProcessors()
{
    for (int32_t i = 0; i < _tracks->getCount(); ++i) {
        SVTrack* track = trackAt(_tracks, i);
        if (track->getMixerTrackIfAny())
            track->getRenderer()->resetPlayState();
    }
    // The click's channel is in use while a mixer plays it.
    if (_timeTrack && _timeTrack->getMixerTrackIfAny() && _timeTrack->getMixerTrackIfAny()->getMixer())
        _timeTrack->getClickRenderer()->resetPlayState();
}

void SVArrangement::activateTracks()
{
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        trackAt(_tracks, i)->setPlayChainConnected(true);
}

void SVArrangement::deactivateTracks()
{
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        trackAt(_tracks, i)->setPlayChainConnected(false);
}

void SVArrangement::muteTracksNotInList(GNList* tracks)
{
    for (int32_t i = 0; i < _tracks->getCount(); ++i) {
        SVTrack* track = trackAt(_tracks, i);
        if (GNAudioMixerTrack* mixerTrack = track->getMixerTrackIfAny())
            mixerTrack->setIsApplicationMuted(tracks && !tracks->containsObjectIdenticalTo(track));
    }
}

GNList* SVArrangement::getRecordingTracks() const
{
    GNList* recording = GNList::create();
    for (int32_t i = 0; i < _tracks->getCount(); ++i) {
        SVTrack* track = trackAt(_tracks, i);
        if (track->getMixerTrackIfAny() && track->getMixerTrackIfAny()->hasFinishedRecordings())
            recording->addObject(track);
    }
    return recording;
}

bool SVArrangement::hasRecordings() const
{
    return getRecordingTracks()->getCount() > 0;
}

void SVArrangement::insertRecordedFiles(int32_t gridQuanta, bool keepTimeTrack)
{
    GNList* tracks = getRecordingTracks();
    const bool keep = keepTimeTrack && tracks->getCount() == 1;
    for (int32_t i = 0; i < tracks->getCount(); ++i)
        trackAt(tracks, i)->insertRecordedFiles(gridQuanta, keep);
}

void SVArrangement::setClickState(bool on)
{
    if (!_timeTrack)
        return;
    _timeTrack->getClickPlaySegment()->setDataReady(on);
    postNotification(getClickStateDidChangeNotificationName());
}

bool SVArrangement::getClickState() const
{
    return _timeTrack && _timeTrack->getClickPlaySegment()->isDataReady();
}

void SVArrangement::tellBridgeDevice(GNModelObject* object, GNModelObjectChangeKind* kind)
{
    auto* bridge = _mixer ? dynamic_cast<GNBridgeAudioDevice*>(_mixer->getDevice()) : nullptr;
    if (!bridge)
        return;
    if (object == _mixer.get() && kind == GNAudioMixer::getTracksChangeKind())
        bridge->sendTrackCount();
    else if (dynamic_cast<GNAudioMixerTrack*>(object) && kind == GNAudioMixerTrack::getTitleChangeKind())
        bridge->sendTrackNames();
}
