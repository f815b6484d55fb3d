/*
 * Keeps a track's melody, mixer track, renderer and chain of play segments in step. Edits go
 * through the underscore setters, which, except for _setArrangement, register their inverse for
 * undo and then announce a change; the public methods add the wiring around them. Wave segments
 * are linked into _playChain, whose head publishPlayChain hands to the renderer, and the mixer
 * track plays that renderer. The audio thread may be walking the chain, so a link is complete
 * before it is published, and a removal waits for the buffer in progress. Loading fills the fields
 * in initWithCoder; awakeFromCoder then does the wiring.
 */
#include "Common/Model/SVTrack.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

// The strings here must match the selector names passed to registerUndoWithSelector below;
// renaming a setter means changing both.
GN_DEFINE_CLASS(SVTrack, GNModelObject)
{
    // Undo replays every edit through these.
    declaration.method("_setArrangement", &SVTrack::_setArrangement)
        .method("_setMixerTrack", &SVTrack::_setMixerTrack)
        .method("_setMelody", &SVTrack::_setMelody)
        .method("_addWaveSegmentToPlayChain", &SVTrack::_addWaveSegmentToPlayChain)
        .method("_removeWaveSegmentFromPlayChain", &SVTrack::_removeWaveSegmentFromPlayChain);
}

namespace {

constexpr const char* kClassName = "SVTrack";

// detach() takes the kind out of its temporary holder, so it outlives this call. Each caller keeps
// the result in a function static and so makes its kind once.
GNModelObjectChangeKind* kindNamed(const char* name)
{
    return GNModelObjectChangeKind::createWithName(name).detach();
}

} // namespace

// The same pointer comes back on every call, so a receiver can tell kinds apart by comparing
// pointers, as modelObjectDidChange does.
GNModelObjectChangeKind* SVTrack::getMixerTrackWasExchangedKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("mixerTrackWasExchangedKind");
    return kind;
}

GNModelObjectChangeKind* SVTrack::getMelodyWasExchangedKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("melodyWasExchangedKind");
    return kind;
}

GNModelObjectChangeKind* SVTrack::getPlayChainDidChangeKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("playChainDidChangeKind");
    return kind;
}

void SVTrack::initObject()
{
    GNModelObject::initObject();
    // The renderer must exist before any setter runs: _setArrangement and publishPlayChain use it
    // without a null check.
    _renderer = SVSonavireProcessor::allocAndInit();
}

void SVTrack::releaseObjects()
{
    // A connected sender is held by its connections: it goes with the track.
    disconnectMidiSender();
    // The mixer track may outlive this track, so it must not keep it as an observer.
    if (_mixerTrack)
        _mixerTrack->removeChangeObserver(this);
    // Nothing reads the chain once the renderer has let go of it.
    if (_renderer) {
        _renderer->setFirstSegment(nullptr);
        _renderer->setPlaySettings(nullptr);
        // A buffer that began with the old head may still be on the chain. The wait comes before
        // the melody is let go, because that may release the segments the buffer is reading.
        GNAudioTimeManager::getSharedTimeManager()->waitForBufferInProgress();
    }
    _playChain = nullptr;
    if (_melody && _melody->getTrack() == this)
        _melody->setTrack(nullptr);
    _melody.reset();
    _renderer.reset();
    _mixerTrack.reset();
    _archivedMelodies.reset();
    GNModelObject::releaseObjects();
}

GNModelObject* SVTrack::getSuperobject()
{
    return _arrangement.get();
}

GNList* SVTrack::getSubobjects()
{
    return _melody ? GNList::createWithObjects(_melody.get()) : GNList::create();
}

// --- By-name setters ------------------------------------------------------------------

void SVTrack::_setArrangement(SVArrangement* arrangement)
{
    _arrangement = arrangement;
    _renderer->setPlaySettings(arrangement ? arrangement->getPlaySettings() : nullptr);
}

void SVTrack::_setMixerTrack(GNAudioMixerTrack* mixerTrack)
{
    // Registered before the assignment, while _mixerTrack is still the old one. Undo calls this
    // same setter with it, which in turn registers the newer one for redo.
    registerUndoWithSelector("_setMixerTrack", "v@", _mixerTrack.get());
    _mixerTrack = mixerTrack;
    didChange(getMixerTrackWasExchangedKind());
}

void SVTrack::_setMelody(SVMelody* melody)
{
    registerUndoWithSelector("_setMelody", "v@", _melody.get());
    // The old link is cleared before the new one is set, so passing the current melody again still
    // leaves it linked to this track. A melody that already points to another track keeps that
    // link.
    if (_melody && _melody->getTrack() == this)
        _melody->setTrack(nullptr);
    _melody = melody;
    if (melody)
        melody->setTrack(this);
    didChange(getMelodyWasExchangedKind());
}

bool SVTrack::isInPlayChain(SVPlaySegStruct* playSegment) const
{
    for (SVPlaySegStruct* s = _playChain; s; s = s->getNext())
        if (s == playSegment)
            return true;
    return false;
}

// Follows every change of the chain, even one that leaves the head as it was, because observers
// are told here too. While disconnected the renderer is given null, so edits to the chain stay
// unheard.
void SVTrack::publishPlayChain()
{
    _renderer->setFirstSegment(_playChainConnected ? _playChain : nullptr);
    didChange(getPlayChainDidChangeKind());
}

void SVTrack::setPlayChainConnected(bool connected)
{
    if (connected == _playChainConnected)
        return;
    // Set before publishPlayChain, which reads the flag to choose between the chain and null.
    _playChainConnected = connected;
    if (connected) {
        // A running engine prepared the chain it had: segments that joined
        // meanwhile are prepared before the audio thread reaches them.
        if (_renderer->isRunning())
            for (SVPlaySegStruct* s = _playChain; s; s = s->getNext())
                s->prepareForPlayback();
        publishPlayChain();
        return;
    }
    // The renderer loses the head before the segments stop, so a new buffer does not start on a
    // segment that is being stopped.
    publishPlayChain();
    // Stopping waits for the buffer in progress: after it no buffer walks
    // the chain any more.
    for (SVPlaySegStruct* s = _playChain; s; s = s->getNext())
        s->stop(true);
}

void SVTrack::_addWaveSegmentToPlayChain(SVWaveSegment* segment)
{
    SVPlaySegStruct* added = segment ? segment->getPlaySegment() : nullptr;
    // Undoing an add that changed nothing must not unlink what was there.
    if (!added || isInPlayChain(added))
        return;
    // Registered only once it is certain that the segment will be linked, so each undo step
    // matches a real change. The remove method registers the add in the same way.
    registerUndoWithSelector("_removeWaveSegmentFromPlayChain", "v@", segment);
    // A running engine prepared its chain already: a segment joining it is
    // prepared before the audio thread can reach it.
    if (_renderer->isRunning())
        added->prepareForPlayback();
    // A new segment goes in behind the head, so the renderer's head changes only for an empty
    // chain. Adding 1, 2 and 3 in turn gives 1, then 1-2, then 1-3-2: chain order is not the order
    // of adding. Undoing a removal does not restore the old place either: take 1 out of 1-3-2 and
    // add it back, and the chain is 3-1-2.
    if (!_playChain) {
        added->setNext(nullptr);
        _playChain = added;
    } else {
        // The new link is whole before the chain reaches it.
        added->setNext(_playChain->getNext());
        _playChain->setNext(added);
    }
    publishPlayChain();
}

void SVTrack::_removeWaveSegmentFromPlayChain(SVWaveSegment* segment)
{
    SVPlaySegStruct* removed = segment ? segment->getPlaySegment() : nullptr;
    if (!removed || !isInPlayChain(removed))
        return;
    registerUndoWithSelector("_addWaveSegmentToPlayChain", "v@", segment);
    if (_playChain == removed) {
        _playChain = removed->getNext();
    } else {
        SVPlaySegStruct* before = _playChain;
        // Needs no end-of-chain test: the segment is known to be linked and is not the head, so
        // some segment precedes it.
        while (before->getNext() != removed)
            before = before->getNext();
        before->setNext(removed->getNext());
    }
    // The shortened chain is published before the wait below; otherwise a buffer starting after
    // the wait could still begin at the removed head.
    publishPlayChain();
    // A buffer that reached the segment before it was unlinked may still
    // walk on from it: only once that buffer is over may its link change or
    // the segment go.
    GNAudioTimeManager::getSharedTimeManager()->waitForBufferInProgress();
    removed->setNext(nullptr);
}

// --- Mixer track ------------------------------------------------------------------------

GNAudioMixerTrack* SVTrack::getMixerTrack()
{
    // The first call is an edit: it registers an undo step and announces the exchange. Code that
    // only wants to look uses getMixerTrackIfAny.
    if (!_mixerTrack) {
        GNRef<GNAudioMixerTrack> made = GNAudioMixerTrack::allocAndInit();
        installMixerTrack(made);
    }
    return _mixerTrack;
}

// The first note stands for the whole melody; a missing note, segment or wave counts as not
// stereo. Callers act only on true, so a mixer track that is already stereo is not turned back to
// mono.
bool SVTrack::melodyIsStereo() const
{
    if (!_melody || _melody->getNotes()->getCount() == 0)
        return false;
    auto* first = static_cast<SVMelodyNote*>(_melody->getNotes()->getObjectAtIndex(0));
    SVWaveSegment* segment = first->getWaveSegment();
    SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    return wave && wave->isStereo();
}

void SVTrack::installMixerTrack(GNAudioMixerTrack* mixerTrack)
{
    if (_mixerTrack) {
        _mixerTrack->removeChangeObserver(this);
        // The old mixer track is unhooked only if it still plays this track's renderer, and not
        // when the same one is installed again.
        if (_mixerTrack != mixerTrack && _mixerTrack->getSourceProcessor() == _renderer.get())
            _mixerTrack->setOutProcessor(nullptr);
    }
    _setMixerTrack(mixerTrack);
    if (!mixerTrack)
        return;
    if (melodyIsStereo())
        mixerTrack->setChannelFormat(GNAudioStereo);
    mixerTrack->addChangeObserver(this);
    mixerTrack->setTitle(getName());
    // The mixer track plays what the renderer renders.
    mixerTrack->setOutProcessor(_renderer);
}

// --- Melody and name ----------------------------------------------------------------------

void SVTrack::setMelody(SVMelody* melody)
{
    if (melody == _melody.get())
        return;
    // Past this check the track had no melody and the new one is not null, since equal pointers,
    // two nulls included, returned above.
    if (_melody)
        GNFatalError("Removing a living melody from a track not implemented!");
    _setMelody(melody);
    // A melody that already has notes brings its own segments in through takeIntoTrack; one
    // without notes has whatever segments it lists linked directly.
    if (melody && melody->getNotes()->getCount() > 0)
        melody->takeIntoTrack();
    else
        addAllWaveSegmentsToPlayChain();
    // Catches up a mixer track installed before the melody, whose format and title could not yet
    // follow it.
    if (_mixerTrack) {
        if (melodyIsStereo())
            _mixerTrack->setChannelFormat(GNAudioStereo);
        _mixerTrack->setTitle(getName());
    }
}

GNString* SVTrack::indexedName(const char* format) const
{
    // The index is the only value the translated text formats.
    GNString* localized = GNGetLocalizedString(format, "Arrangement");
    // The first track gets number 1. Without an arrangement getIndex gives -1, so the number is 0.
    return GNString::createWithFormat(localized->getCString(), getIndex() + 1);
}

void SVTrack::createDefaultMelody()
{
    GNRef<SVMelody> melody = SVMelody::allocAndInit();
    // The number is fixed in the name here, so the track should already be in its arrangement. The
    // name is set before setMelody, which passes it on to the mixer track.
    melody->setInitialName(indexedName("Track %d"));
    setMelody(melody);
}

GNString* SVTrack::getName()
{
    if (_melody && _melody->getName())
        return _melody->getName();
    // Worked out anew on each call, so this fallback follows the track when its index changes.
    return indexedName("Track %d");
}

int32_t SVTrack::getIndex() const
{
    SVArrangement* arrangement = _arrangement.get();
    if (!arrangement)
        return -1;
    return arrangement->getTracks()->getIndexOfObjectIdenticalTo(const_cast<SVTrack*>(this));
}

void SVTrack::rename(GNString* name)
{
    // The name lives in the melody; without one the new name is not kept.
    if (_melody)
        _melody->setName(name);
}

// --- Play chain ------------------------------------------------------------------------------

void SVTrack::addAllWaveSegmentsToPlayChain()
{
    if (!_melody)
        return;
    // A track woken before its melody sees the melody's list as a damaged
    // archive held it: only segments join; the melody, once awake, keeps
    // only those and has them added again.
    GNRef<GNList> segments = GNList::createWithList(_melody->getAllWaveSegments());
    // Segments that are already linked are skipped by _addWaveSegmentToPlayChain, so a repeated
    // call adds only the missing ones.
    for (int32_t i = 0; i < segments->getCount(); ++i)
        if (auto* segment = dynamic_cast<SVWaveSegment*>(segments->getObjectAtIndex(i)))
            _addWaveSegmentToPlayChain(segment);
}

void SVTrack::dismantle()
{
    disconnectMidiSender();
    if (_melody) {
        // The loop runs over a copy, because segments leave the melody's own list while it runs.
        GNRef<GNList> segments = GNList::createWithList(_melody->getAllWaveSegments());
        for (int32_t i = segments->getCount() - 1; i >= 0; --i)
            if (auto* segment = dynamic_cast<SVWaveSegment*>(segments->getObjectAtIndex(i)))
                segment->removeFromMelody();
    }
    if (_mixerTrack)
        _mixerTrack->removeChangeObserver(this);
}

bool SVTrack::isSilenced()
{
    GNAudioMixerTrack* track = _mixerTrack;
    // Recording is tested before mute and solo, so a muted track that records is not silenced.
    if (!track || track->isRecording() || track->isRecordingInput() || track->isRecordingOutput())
        return false;
    if (track->isMuted() || track->isApplicationMuted())
        return true;
    GNAudioMixer* mixer = track->getMixer();
    // With B soloed and A not, A is silent and B is heard. A track both muted and soloed is
    // silent, because mute was tested first.
    return mixer && !track->isSolo() && mixer->isAnyTrackSolo();
}

void SVTrack::updatePlaySegmentsForTime(GNAudioTimeStamp* stamp)
{
    // A silenced track still calls each segment, with a null stamp, instead of skipping it.
    GNAudioTimeStamp* passed = isSilenced() ? nullptr : stamp;
    for (SVPlaySegStruct* s = _playChain; s; s = s->getNext())
        s->updateForPlayPosition(passed);
}

// --- Recordings ---------------------------------------------------------------------------------

namespace {

// The song time a recording started at, or false without any.
bool recordingStartTime(GNAudioTimeStamp* stamp, SVArrangement* arrangement, double speed, double* time)
{
    // The sources are tried from the most direct to the most derived; the first usable one wins
    // and time is left untouched when none is.
    if (stamp->isSongTimeValid()) {
        *time = stamp->getSongTime();
        return true;
    }
    SVTimeTrack* timeTrack = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (stamp->isBeatValid() && timeTrack) {
        *time = timeTrack->getTimeForQuarters(stamp->getBeat());
        return true;
    }
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNAudioTimeStamp* start = manager->getPlayStartStamp();
    GNAudioTimeStamp* own = manager->getTimeStamp();
    // Only a warning: the calculation below does not use this stamp.
    if (!own || !own->isSystemTimeValid())
        GNLog("Recoding system time is not available. Inserting the sound file will ignore latencies.");
    // The system time elapsed since play start, scaled by the play speed, is added to the song
    // time at play start. With start at song time 10 and system time 100, a stamp at 104 and speed
    // 1.5, the result is 10 + 1.5 * 4 = 16.
    if (stamp->isSystemTimeValid() && start && start->isSystemTimeValid() && start->isSongTimeValid()) {
        *time = start->getSongTime() + speed * (stamp->getSystemTime() - start->getSystemTime());
        return true;
    }
    return false;
}

} // namespace

void SVTrack::insertRecordedFiles(int32_t gridQuanta, bool keepTimeTrack)
{
    GNAudioMixerTrack* mixerTrack = _mixerTrack;
    if (!mixerTrack)
        return;
    // Marks where this call's recordings begin, so those placed by earlier calls do not have their
    // notes inserted again.
    const size_t alreadyPlaced = _recordedFiles.size();
    SVArrangement* arrangement = _arrangement.get();
    const double speed = arrangement ? arrangement->getPlayTempo() : 1.0;
    GNAudioMixer* mixer = mixerTrack->getMixer();
    while (GNSoundFile* file = mixerTrack->dequeueRecording()) {
        GNRef<GNSoundFile> recording = file;
        auto* stamp = dynamic_cast<GNAudioTimeStamp*>(
            file->getChunks()->getObjectForKey(GNString::createStaticWithConstCString("recordingTime")));
        // Null both when the chunk is missing and when it holds another type.
        if (!stamp)
            continue;
        double time = 0.0;
        if (!recordingStartTime(stamp, arrangement, speed, &time)) {
            GNLog("Cannot insert audio file. No recording time stamp available.");
            continue;
        }
        double length = file->getDuration();
        double offset = 0.0;
        GNAudioTimeStamp* punchIn = mixer ? mixer->getPunchInTimeStamp() : nullptr;
        GNAudioTimeStamp* punchOut = mixer ? mixer->getPunchOutTimeStamp() : nullptr;
        // The end is cut first, while length still counts from the unshifted time. A recording at
        // 10 of length 8 with punch range 12 to 15 first gets length 15 - 10 = 5; then offset 2,
        // time 12 and length 3, so it plays from 12 to 15.
        if (punchOut && punchOut->isSongTimeValid() && punchOut->getSongTime() < time + length)
            length = punchOut->getSongTime() - time;
        if (punchIn && punchIn->isSongTimeValid() && punchIn->getSongTime() > time) {
            offset = punchIn->getSongTime() - time;
            time = punchIn->getSongTime();
            length -= offset;
        }
        _recordedFiles.push_back({ recording, time, length, offset, gridQuanta, keepTimeTrack });
    }
    // Each new recording is detected and its notes go where it was recorded.
    for (size_t i = alreadyPlaced; i < _recordedFiles.size() && _melody; ++i) {
        // This reference is valid only as long as nothing is appended to _recordedFiles during the
        // insertion.
        const SVRecordedFileInsertion& placed = _recordedFiles[i];
        if (GNFilePath* path = placed.soundFile->getFilePath())
            SVMelody::insertSoundFileNotes(path, _melody, true, false, false, placed.gridQuanta, placed.keepTimeTrack,
                placed.time, placed.length, placed.fileOffset);
    }
}

// --- Changes -----------------------------------------------------------------------------------

void SVTrack::modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind)
{
    if (object && object == _mixerTrack.get()) {
        if (kind == GNAudioMixerTrack::getChannelFormatChangeKind() && _melody) {
            GNList* segments = _melody->getAllWaveSegments();
            for (int32_t i = 0; i < segments->getCount(); ++i)
                static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i))->updateStereoFlag();
        } else if (kind == GNAudioMixerTrack::getTitleChangeKind()) {
            GNString* title = _mixerTrack->getTitle();
            // Ends the echo between the two names: a title that this track set itself equals
            // getName() and renames nothing.
            if (title && !title->isEqual(getName()))
                rename(title);
        }
    }
    GNModelObject::modelObjectDidChange(object, kind);
}

// --- Archive ------------------------------------------------------------------------------------

void SVTrack::encodeWithCoder(GNCoder* coder)
{
    GNModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(kClassName, kArchiveVersion);
    // The fields are written in the order initWithCoder reads them. The arrangement is written as
    // a reference because it is the superobject. The renderer and the chain are not written; they
    // are set up again on loading.
    coder->encodeObjectReference(_arrangement.get());
    coder->encodeObject(_melody);
    coder->encodeObject(_mixerTrack);
}

void SVTrack::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    const int32_t v = coder->getVersionForClassname(kClassName);
    // Refused before any field is read, so the track keeps the state it had.
    if (v > kArchiveVersion || v < 0) {
        coder->setErrorMessage(GNString::createWithFormat(
            "SVTrack: the archive is of version %d; this program reads versions 0 to %d.", v, kArchiveVersion));
        return;
    }
    _archivedVersion = v;
    if (_mixerTrack)
        _mixerTrack->removeChangeObserver(this);
    _melody.reset();
    _mixerTrack.reset();
    // Fields are assigned directly rather than through the setters, so decoding them registers no
    // undo and announces no change.
    _arrangement = dynamic_cast<SVArrangement*>(coder->decodeObject());
    GNObject* melody = coder->decodeObject();
    // The same slot holds a list of melodies in versions 0 and 1 and a single melody from version
    // 2 on.
    if (v < 2)
        _archivedMelodies = dynamic_cast<GNList*>(melody);
    else
        _melody = dynamic_cast<SVMelody*>(melody);
    // Versions 0 to 2 have an integer here. It is read and dropped so that the coder stands at the
    // right place for what follows.
    if (v < 3)
        coder->decodeInt();
    // Present from version 4 on. A track from an older archive gets its mixer track when
    // getMixerTrack first asks for one.
    if (v > 3)
        _mixerTrack = dynamic_cast<GNAudioMixerTrack*>(coder->decodeObject());
    if (_mixerTrack)
        _mixerTrack->addChangeObserver(this);
}

void SVTrack::awakeFromCoder(GNObject* coder)
{
    GNModelObject::awakeFromCoder(coder);
    if (_archivedVersion < 2 && _archivedMelodies) {
        // A track holds one melody, so only the first of an old list is taken and the rest are let
        // go.
        if (_archivedMelodies->getCount() > 0)
            _melody = dynamic_cast<SVMelody*>(_archivedMelodies->getObjectAtIndex(0));
        _archivedMelodies.reset();
    }
    if (_melody) {
        _melody->setTrack(this);
        addAllWaveSegmentsToPlayChain();
    } else {
        // Also reached when the archived object was not a melody, since the cast then gave null.
        createDefaultMelody();
    }
    if (_mixerTrack) {
        _mixerTrack->setTitle(getName());
        _mixerTrack->setOutProcessor(_renderer);
    }
    // initWithCoder stored the arrangement without _setArrangement, so the renderer gets its play
    // settings only here.
    if (SVArrangement* arrangement = _arrangement.get())
        _renderer->setPlaySettings(arrangement->getPlaySettings());
}
