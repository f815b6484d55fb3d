// The melody's MIDI output: its settings' effects, the debounced rebuild of
// the events its track's sender plays, and the idle pass that starts it.
#include "Common/Model/SVMelody.h"

#include "Common/Model/SVMelodyMidiSender.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <cstring>

GNList* SVMelody::getMelodiesWaitingForMidiUpdate()
{
    // Kept for the life of the process; a melody leaves it as it goes.
    static GNList* waiting = [] {
        GNList* list = GNList::allocAndInit().detach();
        // The list holds bare pointers, so waiting here does not keep a melody alive. A melody
        // must therefore call leaveMidiWaitingList before it is destroyed.
        list->disableRetaining();
        return list;
    }();
    return waiting;
}

// Only notes that the events are out of date and queues the melody once, however often it is
// called. No timer starts here; that is left to requestMidiEventUpdate.
void SVMelody::markMidiEventsStale()
{
    _midiEventsAreCurrent = false;
    GNList* waiting = getMelodiesWaitingForMidiUpdate();
    if (!waiting->containsObjectIdenticalTo(this))
        waiting->addObject(this);
}

void SVMelody::requestWaitingMidiEventUpdates()
{
    GNList* waiting = getMelodiesWaitingForMidiUpdate();
    // Each request takes its melody off the list.
    for (int32_t i = waiting->getCount() - 1; i >= 0; --i) {
        // Walking backwards keeps the remaining indices valid when a request removes its own
        // melody. The check covers a request that shortens the list by more than one entry.
        if (i >= waiting->getCount())
            continue;
        static_cast<SVMelody*>(waiting->getObjectAtIndex(i))->requestMidiEventUpdate();
    }
}

// Each request for stale events restarts the quiet period, and a single timer serves them all.
// With sending off, the melody leaves the list but stays marked stale, so switching sending on
// later still leads to a rebuild.
void SVMelody::requestMidiEventUpdate()
{
    if (_shouldSendMidi && !_midiEventsAreCurrent) {
        _lastMidiChangeTime = GNAudioGetTime();
        if (!_midiUpdateTimer)
            _midiUpdateTimer
                = GNSoundFile::startRepeatingTimer(&SVMelody::midiUpdateTimerTick, this, kMidiUpdateInterval);
    }
    leaveMidiWaitingList();
}

void SVMelody::leaveMidiWaitingList()
{
    GNList* waiting = getMelodiesWaitingForMidiUpdate();
    if (waiting->containsObjectIdenticalTo(this))
        waiting->removeObjectIdenticalTo(this);
}

void SVMelody::midiUpdateTimerTick(void* melody)
{
    static_cast<SVMelody*>(melody)->midiUpdateTimerFired();
}

void SVMelody::midiUpdateTimerFired()
{
    // The timer keeps ticking until kMidiRebuildDelay has passed without a new request, so a run
    // of edits ends in one rebuild.
    if (GNAudioGetTime() - _lastMidiChangeTime <= kMidiRebuildDelay)
        return;
    // Holds the melody through the rest of this call, even if stopping the timer or rebuilding
    // drops another reference to it. The timer stops before the rebuild, so a change made
    // meanwhile can start a new one.
    GNRef<SVMelody> kept = this;
    stopMidiUpdateTimer();
    rebuildMidiEvents();
}

void SVMelody::stopMidiUpdateTimer()
{
    if (!_midiUpdateTimer)
        return;
    // The member is cleared before the stop call, so code reached from there already sees no
    // timer, while the local reference keeps the object alive until the call is done.
    GNRef<GNObject> timer = _midiUpdateTimer;
    _midiUpdateTimer.reset();
    GNSoundFile::stopRepeatingTimer(timer);
}

void SVMelody::rebuildMidiEvents()
{
    SVTrack* track = getTrack();
    if (!track)
        return;
    // The reversed range asks for all notes of the melody.
    GNList* events = createMidiSendEvents(0, -1);
    SVMelodyMidiSender* sender = track->getMidiSender();
    // The sender hands its table over itself, waiting for a buffer it is
    // sending; the melody's list is only read here.
    if (events) {
        _midiEvents = events;
        if (sender)
            sender->setEvents(events, getTimeTrack());
        _midiEventsAreCurrent = true;
    } else {
        _midiEvents.reset();
        if (sender)
            sender->setEvents(nullptr, nullptr);
        // Without events the state stays stale, so the next request tries again, for example once
        // notes have been detected.
        _midiEventsAreCurrent = false;
    }
}

// --- Settings ---------------------------------------------------------------------------

void SVMelody::setShouldSendMidiIfDetected(bool flag)
{
    // The same condition under which events can be made at all. Otherwise the call changes
    // nothing, whether it would switch sending on or off.
    if (hasOnlyDetectedSourceWaves())
        _setShouldSendMidi(flag);
}

namespace {

// Object equality, both null counting as equal.
bool sameObject(GNObject* current, GNObject* value)
{
    if (!current || !value)
        return current == value;
    return current == value || current->isEqual(value);
}

} // namespace

// An equal identifier is dropped here, because the reaction to the setter in midiSettingDidChange
// disconnects the sender and would interrupt its output for nothing.
void SVMelody::setMidiSendPortIdentifierIfChanged(GNString* identifier)
{
    if (!sameObject(_midiSendPortIdentifier, identifier))
        _setMidiSendPortIdentifier(identifier);
}

void SVMelody::setMidiSendReWireIdentifierIfChanged(GNString* identifier)
{
    if (!sameObject(_midiSendReWireIdentifier, identifier))
        _setMidiSendReWireIdentifier(identifier);
}

void SVMelody::setMidiSendInstrumentTrackIfChanged(GNAudioMixerTrack* track)
{
    if (!sameObject(_midiSendInstrumentTrack, track))
        _setMidiSendInstrumentTrack(track);
}

// Chooses the reaction by the setter's name, which must match the strings here exactly; a name
// found in no group just marks the events stale. Destination changes touch only the connection and
// leave the events as they are.
void SVMelody::midiSettingDidChange(const char* setter)
{
    auto is = [setter](const char* name) { return std::strcmp(setter, name) == 0; };
    SVTrack* track = getTrack();
    if (is("_setShouldSendMidi")) {
        // When sending is switched on this starts the timer for stale events; when it is switched
        // off it only takes the melody off the waiting list.
        requestMidiEventUpdate();
        if (track) {
            if (_shouldSendMidi)
                track->connectMidiSender();
            else
                track->disconnectMidiSender();
        }
        return;
    }
    if (is("_setMidiSendPortIdentifier") || is("_setMidiSendReWireIdentifier")
        || is("_setMidiSendInstrumentTrack")) {
        if (track) {
            // The old connection goes first, so the new one is made with the changed destination.
            // A melody that does not send is left disconnected.
            track->disconnectMidiSender();
            if (_shouldSendMidi)
                track->connectMidiSender();
        }
        return;
    }
    // The curves follow their settings when they are read; invalidating them
    // here queues the segments, so the idle pass brings them up to date.
    const bool pitchBend = is("_setPitchBendRange");
    const bool envelope = is("_setEnvelopeMapLowLimit") || is("_setEnvelopeMapHighLimit")
        || is("_setEnvelopeMapPower") || is("_setStartEnvelopeFactor");
    if (pitchBend || envelope) {
        for (int32_t i = 0; i < _allWaveSegments->getCount(); ++i) {
            auto* segment = static_cast<SVWaveSegment*>(_allWaveSegments->getObjectAtIndex(i));
            // Segments without play data have no curve to invalidate, and asking them for one is
            // avoided.
            if (!segment->isPlayDataAllocated())
                continue;
            if (pitchBend && segment->getPlayData(SVWaveSegment::PitchBendCurve))
                segment->invalidatePitchBendData(nullptr);
            if (envelope && segment->getPlayData(SVWaveSegment::EnvelopeCurve))
                segment->invalidateEnvelopeData(nullptr);
        }
    }
    markMidiEventsStale();
}
