/*
 * Mixes tracks and aux buses into the output channels, keeps the model of tracks, slots and gains
 * with undo, and records the mixdown. Audio runs in passes counted by _passCounter: a pass reads
 * the published Plan, not the lists, and takes the tracks, the groups, the buses, the file player
 * and the outputs in that order. Model changes edit the lists, publish a new plan and wait out a
 * running pass before they release what it could read. Where a new plan is not enough, a
 * structural edit makes passes give up meanwhile. Track recordings are switched under a counter of
 * their own.
 */
#include "GNAudio/GNAudioMixer.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioFilePlayer.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerDelegate.h"
#include "GNAudio/GNAudioMixerEqualizer.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The undo steps in this class name their inverse call by these strings, so a method used there
// has to be registered here under the same name.
GN_DEFINE_CLASS(GNAudioMixer, GNAudioProcessor)
{
    declaration.version(4)
        .method("_addTrack", &GNAudioMixer::addTrack)
        .method("_insertTrackAtIndex", &GNAudioMixer::_insertTrackAtIndex)
        .method("_removeTrack", &GNAudioMixer::_removeTrack)
        .method("_setTrackOrder", &GNAudioMixer::_setTrackOrder)
        .method("_setGainForOutputChannelAtIndex", &GNAudioMixer::_setGainForOutputChannelAtIndex)
        .method("_addAux", &GNAudioMixer::_addAux)
        .method("_insertAuxAtIndex", &GNAudioMixer::_insertAuxAtIndex)
        .method("_removeAux", &GNAudioMixer::_removeAux)
        .method("setMainOutChannel", &GNAudioMixer::setMainOutChannel)
        .method("setPermanentlyProcessedTrack", &GNAudioMixer::setPermanentlyProcessedTrack)
        .method("_setNumberofInserts", &GNAudioMixer::_setNumberofInserts)
        .method("_setNumberOfEqualizers", &GNAudioMixer::_setNumberOfEqualizers)
        .method("setMasterGainFloatValue", &GNAudioMixer::setMasterGainFloatValue);
}

// What the pass reads of the mixer's structure: the tracks in mixing order
// and the aux buses in order. Made on the user-interface thread and
// published whole; the lists of the mixer hold the objects.
struct GNAudioMixer::Plan {
    // Bare pointers: an object taken out of a list must be kept alive until publishPlan has waited
    // for the pass that may still hold the old plan.
    std::vector<GNAudioMixerTrack*> tracks;
    std::vector<GNAudioMixerAux*> auxes;
};

namespace {

constexpr const char* kClassName = "GNAudioMixer";
// Written with the archive and compared in initWithCoder, which refuses a higher one. A change in
// the sequence of encoded values needs a new number here and a branch there.
constexpr int32_t kClassVersion = 4;

// The mixer whose pass runs on this thread, so that a wait from inside the
// pass returns at once instead of waiting for itself.
thread_local const GNAudioMixer* tPassOf = nullptr;

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNModelObjectChangeKind* makeKind(const char* name)
{
    // detach gives up the owning reference without releasing it, so the kind lives as long as the
    // static pointer that the getters keep.
    return GNModelObjectChangeKind::createWithName(name).detach();
}

GNObject* preference(const char* key)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // Callers pass the answer through dynamic_cast, so that no preferences, no value and a value
    // of the wrong type all come out as null.
    return preferences ? preferences->getObjectForKey(staticString(key)) : nullptr;
}

float* gainsOf(GNStorage* gains) noexcept
{
    return static_cast<float*>(gains->getBytes());
}

float loadGain(GNStorage* gains, int32_t index) noexcept
{
    // atomic_ref lets a pass read a gain in plain storage while another thread writes it. The
    // storage itself must not move meanwhile, which is why updateOutputChannelGains resizes it
    // inside a structural edit.
    return std::atomic_ref<float>(gainsOf(gains)[index]).load(std::memory_order_relaxed);
}

void storeGain(GNStorage* gains, int32_t index, float gain) noexcept
{
    std::atomic_ref<float>(gainsOf(gains)[index]).store(gain, std::memory_order_relaxed);
}

bool isGroupTrack(GNObject* object)
{
    auto* track = dynamic_cast<GNAudioMixerTrack*>(object);
    return track && track->getType() == GNAudioMixerGroupTrack;
}

} // namespace

GNString* GNAudioMixerGetWillStartProcessingNotification()
{
    return staticString("GNAudioMixerWillStartProcessingNotification");
}

GNString* GNAudioMixerGetDidStopProcessingNotification()
{
    return staticString("GNAudioMixerDidStopProcessingNotification");
}

GNString* GNAudioMixerGetWillResumeProcessingNotification()
{
    return staticString("GNAudioMixerWillResumeProcessingNotification");
}

GNString* GNAudioMixerGetDidPauseProcessingNotification()
{
    return staticString("GNAudioMixerDidPauseProcessingNotification");
}

// Each getter makes its kind at the first call and answers the same object from then on, so kinds
// can be compared by pointer.
#define GN_MIXER_KIND(getter, name)                                      \
    GNModelObjectChangeKind* GNAudioMixer::getter()                      \
    {                                                                    \
        static GNModelObjectChangeKind* const kind = makeKind(name);     \
        return kind;                                                     \
    }
GN_MIXER_KIND(getAudioDeviceChangeKind, "audioDeviceChangeKind")
GN_MIXER_KIND(getInputChannelCountChangeKind, "inputChannelCountChangeKind")
GN_MIXER_KIND(getOutputChannelCountChangeKind, "outputChannelCountChangeKind")
GN_MIXER_KIND(getGainChangeKind, "gainChangeKind")
GN_MIXER_KIND(getTracksChangeKind, "tracksChangeKind")
GN_MIXER_KIND(getAuxsChangeKind, "auxsChangeKind")
GN_MIXER_KIND(getInsertsChangeKind, "insertsChangeKind")
GN_MIXER_KIND(getEqualizersChangeKind, "equalizersChangeKind")
GN_MIXER_KIND(getRecordingModeChangeKind, "recordingModeChangeKind")
GN_MIXER_KIND(getMainOutChangeKind, "mainOutChangeKind")
#undef GN_MIXER_KIND

// --- The pass and the edits ---------------------------------------------------------------------

// Counts a pass in and out; also when the pass raises.
class GNAudioMixer::Pass {
public:
    explicit Pass(GNAudioMixer* mixer) noexcept
        : _mixer(mixer)
        , _previous(tPassOf)
    {
        // The counter is odd while a pass runs: 6 becomes 7 on entry and 8 on exit. Passes of one
        // mixer must not overlap, since a second one would make the count even while the first
        // still works.
        _mixer->_passCounter.fetch_add(1, std::memory_order_seq_cst);
        tPassOf = mixer;
    }
    ~Pass()
    {
        // Cleared before the counter turns even, because an editor that waits for the count may
        // delete the plan at once.
        _mixer->_passPlan = nullptr;
        tPassOf = _previous;
        _mixer->_passCounter.fetch_add(1, std::memory_order_seq_cst);
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // Whether the pass may work: the mixer runs and no edit holds the flag.
    // Read after the pass counted itself in, so an editor that set the flag
    // before sees this pass, and one that sets it later waits for it.
    bool mayWork() noexcept
    {
        if (!_mixer->_mixerRunning.load(std::memory_order_seq_cst))
            return false;
        if (_mixer->_editing.load(std::memory_order_seq_cst)) {
            _mixer->_skippedBuffers.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        // Loaded after the pass has counted itself in. A plan exchanged earlier is the one read
        // here; one exchanged later makes publishPlan wait for this pass, so the loaded plan lives
        // until the pass ends.
        _mixer->_passPlan = _mixer->_plan.load(std::memory_order_seq_cst);
        if (!_mixer->_passPlan)
            return false;
        _mixer->takeRecordingSwitches(_mixer->_passPlan);
        // Read once for the whole pass, so that a transport that starts or stops in the middle of
        // a buffer does not split the decisions made in it.
        _mixer->_passTransportPlaying = GNAudioTimeManager::getSharedTimeManager()->isPlaying();
        return true;
    }

private:
    GNAudioMixer* _mixer;
    // The mixer whose pass ran on this thread before, put back at the end, so that one mixer's
    // pass may contain another's.
    const GNAudioMixer* _previous;
};

GNAudioMixer::StructuralEdit::StructuralEdit(GNAudioMixer* mixer)
    : _mixer(mixer)
{
    // The depth lets edits nest: the outermost one raises the flag and waits, the inner ones find
    // the passes already out. The flag has to be up before the wait, or a pass could begin right
    // after it and read what is being changed.
    if (_mixer->_editingDepth++ == 0) {
        _mixer->_editing.store(true, std::memory_order_seq_cst);
        _mixer->waitForProcessing();
    }
}

GNAudioMixer::StructuralEdit::~StructuralEdit()
{
    if (--_mixer->_editingDepth == 0)
        _mixer->_editing.store(false, std::memory_order_seq_cst);
}

void GNAudioMixer::waitForProcessing()
{
    if (tPassOf == this)
        return;
    // An even count means that no pass runs. From an odd one the wait lasts until the count
    // differs, not until it is even: from 7 both 8 and 9 end it, because a pass that began later
    // has already seen what was published before the wait.
    const uint32_t seen = _passCounter.load(std::memory_order_seq_cst);
    if ((seen & 1u) == 0)
        return;
    GNAudioClock* clock = GNAudioClock::getClock();
    const double start = clock->getTime();
    while (_passCounter.load(std::memory_order_seq_cst) == seen) {
        if (clock->getTime() - start > kWaitLimit) {
            GNLog("GNAudioMixer: a buffer did not end within %g seconds; the edit goes on without waiting for it.",
                kWaitLimit);
            return;
        }
        clock->waitStep();
    }
}

void GNAudioMixer::publishPlan()
{
    // A plan is not altered once it is published; a change of the lists builds a new one. The old
    // plan is deleted after the wait, and objects that left the lists can then be finished, as
    // _removeTrack does.
    auto* plan = new Plan;
    plan->tracks.reserve(static_cast<size_t>(_tracks->getCount()));
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        plan->tracks.push_back(static_cast<GNAudioMixerTrack*>(_tracks->getObjectAtIndex(i)));
    plan->auxes.reserve(static_cast<size_t>(_auxes->getCount()));
    for (int32_t i = 0; i < _auxes->getCount(); ++i)
        plan->auxes.push_back(static_cast<GNAudioMixerAux*>(_auxes->getObjectAtIndex(i)));
    Plan* old = _plan.exchange(plan, std::memory_order_seq_cst);
    if (old)
        waitForProcessing();
    delete old;
}

GNAudioMixerTrack* const* GNAudioMixer::getProcessingTracks(int32_t* count) const noexcept
{
    // Meant for use during a pass: outside one _passPlan is null, and the answer is a null pointer
    // with a count of 0.
    const Plan* plan = _passPlan;
    *count = plan ? static_cast<int32_t>(plan->tracks.size()) : 0;
    return plan ? plan->tracks.data() : nullptr;
}

// --- Life cycle ---------------------------------------------------------------------------------

GNAudioMixer::GNAudioMixer()
    : _punchIn(std::numeric_limits<double>::quiet_NaN())
    , _punchOut(std::numeric_limits<double>::quiet_NaN())
{
    for (int32_t c = 0; c < kMaxOutputChannels; ++c) {
        _outputLevels[c].store(0.0f, std::memory_order_relaxed);
        _outputPeakHolds[c].store(0.0f, std::memory_order_relaxed);
    }
}

GNAudioMixer::~GNAudioMixer()
{
    delete _plan.exchange(nullptr);
}

void GNAudioMixer::initObject()
{
    GNAudioProcessor::initObject();
    _tracks = GNList::allocAndInit();
    _auxes = GNList::allocAndInit();
    _visibleTracks = GNList::allocAndInit();
    _outputGains = GNStorage::allocAndInit();
    _outputGains->setRefersToElements(false);
    _outputGains->setElementSize(sizeof(float));
    _outputGains->setEncoding(GNStorage::EncodingFloat32);
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter()) {
        center->addObserver(this, GNAudioTimeManagerGetWillStartPlayingNotification(), nullptr);
        center->addObserver(this, GNAudioTimeManagerGetDidStopPlayingNotification(), nullptr);
        center->addObserver(this, GNPreferences::getDidChangeNotificationName(), nullptr);
        center->addObserver(this, staticString("GNAudioProcessorPanelDidBecomeKeyNotification"), nullptr);
        center->addObserver(this, GNAudioDeviceGetDefaultDeviceDidChangeNotification(), nullptr);
    }
    // The member is an atomic bare pointer that a pass can load. detach hands it the reference,
    // which setFilePlayer and releaseObjects later give up by hand.
    _filePlayer.store(GNAudioFilePlayer::allocAndInit().detach(), std::memory_order_release);
    // There is no device and no gain yet, so applyMainOutPreference takes the number of outputs as
    // unknown and accepts any even channel; setDevice checks the pair again.
    applyMainOutPreference(preference("GNAudioMixerDefaultMainOut"));
    if (auto* playing = dynamic_cast<GNNumber*>(preference("GNAudioMixerIsPlayingThrough")))
        _playingThrough.store(playing->getBoolValue(), std::memory_order_relaxed);
    if (auto* gain = dynamic_cast<GNNumber*>(preference("GNAudioMixerDefaultMasterGain")))
        _defaultMasterGain = gain->getFloatValue();
    // In this sync mode the preference just read is overridden: new output channels start at a
    // gain of 1.
    if (GNAudioTimeManager::getSharedTimeManager()->getSyncMode() == GNAudioTimeManager::SyncModeBridgeClient)
        _defaultMasterGain = 1.0f;
    // An empty plan is published too, because mayWork turns a pass away as long as there is none.
    publishPlan();
}

void GNAudioMixer::releaseObjects()
{
    // The observers go first, so that no notification reaches a mixer that is half released.
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    // Disconnecting waits for the pass in progress and stops the mixer, and must therefore come
    // before the release of anything a pass reads.
    if (_device)
        disconnectDevice();
    _device.reset();
    if (GNAudioFilePlayer* player = _filePlayer.exchange(nullptr, std::memory_order_acq_rel)) {
        if (player->isRunning())
            player->stop();
        player->release();
    }
    for (int32_t i = 0; i < _tracks->getCount(); ++i) {
        auto* track = static_cast<GNAudioMixerTrack*>(_tracks->getObjectAtIndex(i));
        if (track->isPrepared())
            track->finishProcessing();
        // A track that has been given to another mixer in the meantime keeps its link.
        if (track->getMixer() == this)
            track->_setMixer(nullptr);
    }
    for (int32_t i = 0; i < _auxes->getCount(); ++i) {
        auto* aux = static_cast<GNAudioMixerAux*>(_auxes->getObjectAtIndex(i));
        if (aux->isPrepared())
            aux->releaseAux();
        if (aux->getMixer() == this)
            aux->_setMixer(nullptr);
    }
    delete _plan.exchange(nullptr);
    // Closed while the mixer is still whole: a failure to close is reported into
    // _recordingFailure, which is released further down.
    if (getRecordingSoundFile())
        closeRecordingFile();
    _recordingPath.reset();
    _recordingDirectory.reset();
    _punchInStamp.reset();
    _punchOutStamp.reset();
    _recordingFailure.reset();
    _permanentlyProcessedTrack.reset();
    _tracks.reset();
    _visibleTracks.reset();
    _auxes.reset();
    _outputGains.reset();
    _inputChannelNames.reset();
    _stereoOutputChannelNames.reset();
    _outputChannelNames.reset();
    _delegateObject.reset();
    _delegate = nullptr;
    GNAudioProcessor::releaseObjects();
}

bool GNAudioMixer::hasSubobjects()
{
    return true;
}

GNList* GNAudioMixer::getSubobjects()
{
    GNList* list = GNList::create();
    list->addObjectsFromList(_tracks);
    list->addObjectsFromList(_auxes);
    return list;
}

void GNAudioMixer::modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind)
{
    // Changes of objects in neither list are dropped; the others are passed on as changes of the
    // mixer, so its observers hear of its tracks and buses.
    if (!object || (!_tracks->containsObjectIdenticalTo(object) && !_auxes->containsObjectIdenticalTo(object)))
        return;
    // Output names hold group-track titles.
    if (kind == GNAudioMixerTrack::getTitleChangeKind())
        updateChannelStrings();
    didChange(kind);
}

// --- Tracks -------------------------------------------------------------------------------------------

GNAudioMixerTrack* GNAudioMixer::getTrackAtIndex(int32_t index)
{
    return index >= 0 && index < _tracks->getCount() ? static_cast<GNAudioMixerTrack*>(_tracks->getObjectAtIndex(index))
                                                     : nullptr;
}

int32_t GNAudioMixer::getNumberOfVisibleTracks()
{
    return _visibleTracks->getCount();
}

GNAudioMixerTrack* GNAudioMixer::getVisibleTrackAtIndex(int32_t index)
{
    return index >= 0 && index < _visibleTracks->getCount()
        ? static_cast<GNAudioMixerTrack*>(_visibleTracks->getObjectAtIndex(index))
        : nullptr;
}

bool GNAudioMixer::isAnyTrackSolo()
{
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (getTrackAtIndex(i)->isSolo())
            return true;
    return false;
}

void GNAudioMixer::clearAllSolos()
{
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        getTrackAtIndex(i)->setIsSolo(false);
}

void GNAudioMixer::rebuildVisibleTracks()
{
    // Built anew from _tracks, so the visible tracks keep the mixing order. Whatever inserts,
    // removes or reorders tracks has to call this afterwards.
    _visibleTracks->removeAllObjects();
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (!getTrackAtIndex(i)->isInvisible())
            _visibleTracks->addObject(getTrackAtIndex(i));
}

void GNAudioMixer::updateVisibleTracks()
{
    rebuildVisibleTracks();
}

void GNAudioMixer::updateTrackCounts()
{
    // Insertion and removal have to call this; reordering need not, because the counts stay the
    // same.
    _trackCount = _tracks->getCount();
    _auxCount = _auxes->getCount();
}

void GNAudioMixer::addTrack(GNAudioMixerTrack* track)
{
    _insertTrackAtIndex(track, _tracks->getCount());
}

void GNAudioMixer::_insertTrackAtIndex(GNAudioMixerTrack* track, int32_t index)
{
    if (!track || _tracks->containsObjectIdenticalTo(track))
        return;
    const bool group = track->getType() == GNAudioMixerGroupTrack;
    if (group && getNumberOfGroupTracks() >= kMaxGroupTracks) {
        GNLog("GNAudioMixer: a mixer holds at most %d group tracks.", kMaxGroupTracks);
        return;
    }
    // Undo of an insertion is _removeTrack, which in turn registers an insertion at the index it
    // found, so the two serve each other for redo. A refused track has returned above and leaves
    // no undo step.
    registerUndoWithSelector("_removeTrack", "v@", static_cast<GNObject*>(track));
    track->_setMixer(this);
    track->updateAuxSends();
    track->updateInsertSlots();
    track->updateEqualizerSlots();
    // Ready before the pass can see it: the next buffer processes it.
    if (isRunning())
        track->prepareForProcessing();
    // A negative index inserts at the front and one past the end appends.
    _tracks->insertObjectAtIndex(track, std::clamp(index, 0, _tracks->getCount()));
    updateTrackCounts();
    publishPlan();
    if (group)
        updateChannelStrings();
    rebuildVisibleTracks();
    didChange(getTracksChangeKind());
}

void GNAudioMixer::removeTrack(GNAudioMixerTrack* track)
{
    _removeTrack(track);
}

void GNAudioMixer::_removeTrack(GNAudioMixerTrack* track)
{
    const int32_t index = track ? _tracks->getIndexOfObjectIdenticalTo(track) : -1;
    if (index < 0)
        return;
    // The list may hold the last reference, and the track is still needed for the calls after its
    // removal.
    GNRef<GNAudioMixerTrack> keep = track;
    registerUndoWithSelector("_insertTrackAtIndex", "v@i", static_cast<GNObject*>(track), index);
    // A removed track cannot stay the permanently processed one. That role gets an undo step of
    // its own, so that undo can give it back.
    if (_permanentlyProcessedTrack.get() == track) {
        registerUndoWithSelector("setPermanentlyProcessedTrack", "v@", static_cast<GNObject*>(track));
        _permanentlyProcessedTrack.reset();
        track->updateAudible();
    }
    _tracks->removeObjectAtIndex(index);
    updateTrackCounts();
    // Once the pass in progress has left it, nothing reads it any more.
    publishPlan();
    if (track->isPrepared())
        track->finishProcessing();
    track->_setMixer(nullptr);
    rebuildVisibleTracks();
    if (track->getType() == GNAudioMixerGroupTrack)
        updateChannelStrings();
    didChange(getTracksChangeKind());
}

void GNAudioMixer::_setTrackOrder(GNList* tracks)
{
    // The copy of the order is made only where an undo step takes it.
    if (receivesUndoRegistrations())
        registerUndoWithSelector("_setTrackOrder", "v@", static_cast<GNObject*>(GNList::createWithList(_tracks)));
    // Only this mixer's tracks, each once; a track the list leaves out keeps
    // its place after the others, so that no track is lost.
    GNOwned<GNList> order = GNList::allocAndInit();
    if (tracks)
        for (int32_t i = 0; i < tracks->getCount(); ++i) {
            GNObject* track = tracks->getObjectAtIndex(i);
            // With tracks A, B and C, an order of C, A, A and a foreign X gives C, A here, and the
            // loop below appends B.
            if (_tracks->containsObjectIdenticalTo(track) && !order->containsObjectIdenticalTo(track))
                order->addObject(track);
        }
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        order->addObjectIfAbsent(_tracks->getObjectAtIndex(i));
    // The list is replaced as a whole; a running pass goes on with the order in its plan, and the
    // next pass takes the new one.
    _tracks = order.get();
    publishPlan();
    rebuildVisibleTracks();
    didChange(getTracksChangeKind());
}

void GNAudioMixer::setTrackOrder(GNList* tracks)
{
    _setTrackOrder(tracks);
}

GNList* GNAudioMixer::getTracksOfType(int32_t type)
{
    GNList* list = GNList::create();
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (getTrackAtIndex(i)->getType() == type)
            list->addObject(getTrackAtIndex(i));
    return list;
}

GNList* GNAudioMixer::getGroupTracks()
{
    return getTracksOfType(GNAudioMixerGroupTrack);
}

int32_t GNAudioMixer::getNumberOfGroupTracks()
{
    return getGroupTracks()->getCount();
}

GNList* GNAudioMixer::getInstrumentTracks()
{
    return getTracksOfType(GNAudioMixerInstrumentTrack);
}

int32_t GNAudioMixer::getNumberOfInstrumentTracks()
{
    return getInstrumentTracks()->getCount();
}

GNAudioMixerTrack* GNAudioMixer::getGroupTrackWithTitle(GNString* title)
{
    if (!title)
        return nullptr;
    // Titles need not be unique: the first match in mixing order is answered.
    for (int32_t i = 0; i < _tracks->getCount(); ++i) {
        GNAudioMixerTrack* track = getTrackAtIndex(i);
        if (track->getType() == GNAudioMixerGroupTrack && track->getTitle() && track->getTitle()->isEqual(title))
            return track;
    }
    return nullptr;
}

GNList* GNAudioMixer::getTracksRoutedToGroupTrack(GNAudioMixerTrack* track)
{
    GNList* list = GNList::create();
    if (!track)
        return list;
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (getTrackAtIndex(i)->getOutGroupTrack() == track)
            list->addObject(getTrackAtIndex(i));
    return list;
}

void GNAudioMixer::setPermanentlyProcessedTrack(GNAudioMixerTrack* track)
{
    if (track == _permanentlyProcessedTrack.get())
        return;
    registerUndoWithSelector("setPermanentlyProcessedTrack", "v@", static_cast<GNObject*>(_permanentlyProcessedTrack.get()));
    GNRef<GNAudioMixerTrack> old = _permanentlyProcessedTrack;
    // The member changes before either track works out its audible state again, so neither is
    // judged by the old choice. The local reference keeps the old track alive until then.
    _permanentlyProcessedTrack = track;
    if (track)
        track->updateAudible();
    if (old)
        old->updateAudible();
}

// --- Aux buses and slot counts ----------------------------------------------------------------------

GNAudioMixerAux* GNAudioMixer::getAuxAtIndex(int32_t index)
{
    return index >= 0 && index < _auxes->getCount() ? static_cast<GNAudioMixerAux*>(_auxes->getObjectAtIndex(index))
                                                    : nullptr;
}

int32_t GNAudioMixer::getIndexOfAux(GNAudioMixerAux* aux)
{
    return _auxes->getIndexOfObjectIdenticalTo(aux);
}

void GNAudioMixer::_addAux(GNAudioMixerAux* aux)
{
    _insertAuxAtIndex(aux, _auxes->getCount());
}

void GNAudioMixer::_insertAuxAtIndex(GNAudioMixerAux* aux, int32_t index)
{
    if (!aux || _auxes->containsObjectIdenticalTo(aux))
        return;
    registerUndoWithSelector("_removeAux", "v@", static_cast<GNObject*>(aux));
    const int32_t at = std::clamp(index, 0, _auxes->getCount());
    // Every track's sends shift: no pass may read them meanwhile.
    performStructuralEdit([&] {
        // Send n of a track belongs to bus n, so each track gets a send where the bus goes in:
        // inserting at 1 into three buses moves the sends of buses 1 and 2 to 2 and 3.
        for (int32_t i = 0; i < _tracks->getCount(); ++i)
            getTrackAtIndex(i)->insertAuxSendAtIndex(at);
        aux->_setMixer(this);
        // Prepared before publishPlan puts the bus where a pass can find it.
        if (isRunning())
            aux->prepareAux();
        _auxes->insertObjectAtIndex(aux, at);
        updateTrackCounts();
        publishPlan();
    });
    didChange(getAuxsChangeKind());
}

void GNAudioMixer::_removeAux(GNAudioMixerAux* aux)
{
    const int32_t index = aux ? _auxes->getIndexOfObjectIdenticalTo(aux) : -1;
    if (index < 0)
        return;
    GNRef<GNAudioMixerAux> keep = aux;
    registerUndoWithSelector("_insertAuxAtIndex", "v@i", static_cast<GNObject*>(aux), index);
    performStructuralEdit([&] {
        // The sends and the bus leave within one edit; otherwise a pass could pair the later buses
        // with the sends of their neighbours.
        for (int32_t i = 0; i < _tracks->getCount(); ++i)
            getTrackAtIndex(i)->removeAuxSendAtIndex(index);
        _auxes->removeObjectAtIndex(index);
        updateTrackCounts();
        publishPlan();
        // Released after the plan without the bus is published, so no later pass can reach it.
        if (aux->isPrepared())
            aux->releaseAux();
        aux->_setMixer(nullptr);
    });
    didChange(getAuxsChangeKind());
}

void GNAudioMixer::setSlotCount(bool equalizers, int32_t count)
{
    int32_t& member = equalizers ? _equalizerCount : _insertCount;
    // The old count goes into the undo step before it is overwritten: member is a reference to one
    // of the two counts, so this line and the next act on the same variable.
    registerUndoWithSelector(equalizers ? "_setNumberOfEqualizers" : "_setNumberofInserts", "vi", member);
    member = std::max(0, count);
    // Each track brings its chain into line with the new count before observers hear of the
    // change.
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        getTrackAtIndex(i)->updateProcessingChain();
    didChange(equalizers ? getEqualizersChangeKind() : getInsertsChangeKind());
}

void GNAudioMixer::_setNumberofInserts(int32_t count)
{
    setSlotCount(false, count);
}

void GNAudioMixer::_setNumberOfEqualizers(int32_t count)
{
    setSlotCount(true, count);
}

void GNAudioMixer::addSlot(bool equalizers)
{
    // Every track appends an empty slot first; the count takes it in after.
    for (int32_t i = 0; i < _tracks->getCount(); ++i) {
        if (equalizers)
            getTrackAtIndex(i)->addEqualizer();
        else
            getTrackAtIndex(i)->addInsert();
    }
    setSlotCount(equalizers, (equalizers ? _equalizerCount : _insertCount) + 1);
}

void GNAudioMixer::removeSlot(bool equalizers)
{
    const int32_t count = equalizers ? _equalizerCount : _insertCount;
    if (count == 0)
        return;
    // The reverse of addSlot: the count drops before the tracks give up a slot, where addSlot
    // gives the tracks theirs before it raises the count.
    setSlotCount(equalizers, count - 1);
    for (int32_t i = 0; i < _tracks->getCount(); ++i) {
        if (equalizers)
            getTrackAtIndex(i)->removeLastEmptyEqualizer();
        else
            getTrackAtIndex(i)->removeLastEmptyInsert();
    }
}

void GNAudioMixer::addInsertSlot()
{
    addSlot(false);
}

void GNAudioMixer::removeInsertSlot()
{
    removeSlot(false);
}

void GNAudioMixer::addEqualizerSlot()
{
    addSlot(true);
}

void GNAudioMixer::removeEqualizerSlot()
{
    removeSlot(true);
}

void GNAudioMixer::updateSpareSlots()
{
    // The aim is one bus without a processor as a spare. If there is none, a new bus is appended;
    // surplus ones go from the end, so that with a used bus and two empty ones the last is
    // removed.
    GNOwned<GNList> empty = GNList::allocAndInit();
    for (int32_t i = 0; i < _auxes->getCount(); ++i)
        if (!getAuxAtIndex(i)->getProcessor())
            empty->addObject(getAuxAtIndex(i));
    if (empty->getCount() == 0)
        _insertAuxAtIndex(GNAudioMixerAux::create(), _auxes->getCount());
    // Works on the collected list, because _removeAux changes _auxes while the loop runs. One
    // entry is left over as the spare.
    while (empty->getCount() > 1) {
        _removeAux(static_cast<GNAudioMixerAux*>(empty->getLastObject()));
        empty->removeLastObject();
    }
    // The fullest track decides for the whole mixer. Filled slots are counted wherever they lie,
    // so a gap between two processors does not add to the number.
    int32_t insertsUsed = 0;
    int32_t equalizersUsed = 0;
    for (int32_t t = 0; t < _tracks->getCount(); ++t) {
        GNAudioMixerTrack* track = getTrackAtIndex(t);
        int32_t used = 0;
        for (int32_t i = 0; i < _insertCount; ++i)
            if (track->getInsertAtIndex(i) && track->getInsertAtIndex(i)->getProcessor())
                ++used;
        insertsUsed = std::max(insertsUsed, used);
        used = 0;
        for (int32_t i = 0; i < _equalizerCount; ++i)
            if (track->getEqualizerAtIndex(i) && track->getEqualizerAtIndex(i)->getProcessor())
                ++used;
        equalizersUsed = std::max(equalizersUsed, used);
    }
    // One slot beyond the fullest track is the aim: with 3 in use, a count of 3 grows to 4, 4
    // stays and 5 shrinks to 4. A call moves the count by one, so a larger surplus takes several
    // calls.
    if (insertsUsed >= _insertCount)
        addInsertSlot();
    else if (insertsUsed < _insertCount - 1)
        removeInsertSlot();
    if (equalizersUsed >= _equalizerCount)
        addEqualizerSlot();
    else if (equalizersUsed < _equalizerCount - 1)
        removeEqualizerSlot();
}

// --- Main out, gains and names ------------------------------------------------------------------------

bool GNAudioMixer::isMainOutChannel(int32_t channel) const
{
    const int32_t first = getMainOutChannel();
    return first <= channel && channel < first + _mainOutChannelCount;
}

void GNAudioMixer::setMainOutChannel(int32_t firstChannel, int32_t count)
{
    // The pair starts at an even, zero-based channel: 2 stands for the outputs shown as "3-4".
    GN_ASSERT_TEXT((firstChannel % 2) == 0, "(firstIndex % 2) == 0");
    GN_ASSERT_TEXT(firstChannel >= 0, "firstIndex >= 0");
    GN_ASSERT_TEXT(count == 2, "channelCount == 2");
    // The getter still answers the old pair here, so the step has to be registered before the
    // store.
    registerUndoWithSelector("setMainOutChannel", "vii", getMainOutChannel(), _mainOutChannelCount);
    _mainOutChannel.store(firstChannel, std::memory_order_relaxed);
    _mainOutChannelCount = count;
    didChange(getMainOutChangeKind());
}

GNString* GNAudioMixer::getMainOutChannelStringValue()
{
    return GNString::createWithFormat("%d-%d", getMainOutChannel() + 1, getMainOutChannel() + 2);
}

void GNAudioMixer::setMainOutChannelStringValue(GNString* string)
{
    GN_ASSERT_TEXT(string, "string");
    // "3-4" splits into two parts, and the first less 1 gives channel 2. The second number is not
    // looked at, and a string without exactly two parts changes nothing.
    GNList* parts = string->getComponentsSeparatedByString(staticString("-"));
    if (parts->getCount() == 2)
        setMainOutChannel(static_cast<GNString*>(parts->getObjectAtIndex(0))->getIntValue() - 1, 2);
}

void GNAudioMixer::applyMainOutPreference(GNObject* value)
{
    auto* number = dynamic_cast<GNNumber*>(value);
    if (!number)
        return;
    // An odd, negative or missing pair falls back to the first pair.
    const int32_t channel = number->getIntValue();
    const int32_t outputs = _device ? _device->getOutputChannelCount() : getOutputChannelGainCount();
    // Zero outputs means that the number is not known yet, and the pair is then accepted. With 8
    // outputs, 6 is the highest first channel, since 7 must exist as well.
    const bool valid = channel >= 0 && channel % 2 == 0 && (outputs == 0 || channel + 1 < outputs);
    if (!valid)
        GNLog("GNAudioMixer: the main out %d does not name a pair of outputs; the first pair is used.", channel);
    // Stored directly: unlike setMainOutChannel, this leaves no undo step and posts no change.
    _mainOutChannel.store(valid ? channel : 0, std::memory_order_relaxed);
}

int32_t GNAudioMixer::getOutputChannelGainCount() const
{
    return _outputGains ? _outputGains->getCount() : 0;
}

float GNAudioMixer::getGainForOutputChannelAtIndex(int32_t index) const
{
    // A channel without a stored gain answers the gain that updateOutputChannelGains would give it
    // when it is added.
    if (index < 0 || index >= getOutputChannelGainCount())
        return _defaultMasterGain;
    return loadGain(_outputGains, index);
}

void GNAudioMixer::_setGainForOutputChannelAtIndex(float gain, int32_t index)
{
    if (index < 0 || index >= getOutputChannelGainCount())
        return;
    registerUndoOnce("_setGainForOutputChannelAtIndex", "vfi", getGainForOutputChannelAtIndex(index), index);
    storeGain(_outputGains, index, gain);
    didChange(getGainChangeKind());
}

void GNAudioMixer::setGainForOutputChannelAtIndex(float gain, int32_t index)
{
    _setGainForOutputChannelAtIndex(gain, index);
}

float GNAudioMixer::getMasterGainFloatValue() const
{
    const int32_t first = getMainOutChannel();
    // The mean of the pair: gains of 0.5 and 1.0 read as 0.75.
    return (getGainForOutputChannelAtIndex(first) + getGainForOutputChannelAtIndex(first + 1)) * 0.5f;
}

void GNAudioMixer::setMasterGainFloatValue(float gain)
{
    registerUndoOnce("setMasterGainFloatValue", "vf", getMasterGainFloatValue());
    // Only channels the device has: the pair may lie partly beyond them.
    const int32_t first = getMainOutChannel();
    for (int32_t channel = first; channel < first + 2; ++channel)
        if (channel >= 0 && channel < getOutputChannelGainCount())
            storeGain(_outputGains, channel, gain);
    didChange(getGainChangeKind());
}

GNList* GNAudioMixer::getInputChannelStrings()
{
    // Before updateChannelStrings has run there is no list, and callers get an empty one in place
    // of null.
    return _inputChannelNames ? _inputChannelNames.get() : GNList::create();
}

GNList* GNAudioMixer::getStereoOutputChannelStrings()
{
    return _stereoOutputChannelNames ? _stereoOutputChannelNames.get() : GNList::create();
}

GNList* GNAudioMixer::getOutputChannelStrings()
{
    return _outputChannelNames ? _outputChannelNames.get() : GNList::create();
}

int32_t GNAudioMixer::getChannelIndexForString(GNString* name)
{
    if (!name)
        return -1;
    // "3" and "3-4" both give 2, the zero-based first channel; without a name the answer is -1.
    GNList* parts = name->getComponentsSeparatedByString(staticString("-"));
    return parts->getCount() > 0 ? static_cast<GNString*>(parts->getObjectAtIndex(0))->getIntValue() - 1 : -1;
}

int32_t GNAudioMixer::getChannelCountForString(GNString* name)
{
    // The number of parts is the number of channels: "3" gives 1 and "3-4" gives 2.
    return name ? name->getComponentsSeparatedByString(staticString("-"))->getCount() : 0;
}

GNString* GNAudioMixer::getStringForChannels(int32_t firstChannel, int32_t count)
{
    // The reverse of the two methods above: first channel 2 and a count of 2 give "3-4". Counts
    // other than 1 and 2 have no text.
    if (count == 1)
        return GNString::createWithFormat("%d", firstChannel + 1);
    if (count == 2)
        return GNString::createWithFormat("%d-%d", firstChannel + 1, firstChannel + 2);
    return GNString::getEmptyString();
}

namespace {

// "1", "2", ... then the pairs "1-2", "3-4", ... of every odd channel number
// whose first channel exists.
void addChannelNames(GNList* names, GNList* pairs, int32_t count)
{
    for (int32_t n = 1; n <= count; ++n)
        names->addObject(GNString::createWithFormat("%d", n));
    // With 5 channels the pairs are "1-2", "3-4" and "5-6": the last begins on an existing channel
    // and reaches one beyond it. The mixing code copes with such a half pair.
    for (int32_t n = 1; n - 1 < count; n += 2) {
        GNString* pair = GNString::createWithFormat("%d-%d", n, n + 1);
        names->addObject(pair);
        if (pairs)
            pairs->addObject(pair);
    }
}

} // namespace

void GNAudioMixer::updateChannelStrings()
{
    // New lists are made and the old ones are not emptied, so a list already handed to a caller
    // stays as it was. The output names run from "Main" through single channels and pairs to the
    // titles of the group tracks.
    _outputChannelNames = GNList::allocAndInit();
    _stereoOutputChannelNames = GNList::allocAndInit();
    _inputChannelNames = GNList::allocAndInit();
    _outputChannelNames->addObject(staticString("Main"));
    if (_device) {
        GNOwned<GNList> names = GNList::allocAndInit();
        addChannelNames(names, _stereoOutputChannelNames, getOutputChannelGainCount());
        _outputChannelNames->addObjectsFromList(names);
        addChannelNames(_inputChannelNames, nullptr, _device->getInputChannelCount());
    }
    for (int32_t i = 0; i < _tracks->getCount(); ++i) {
        GNAudioMixerTrack* track = getTrackAtIndex(i);
        if (track->getType() == GNAudioMixerGroupTrack && track->getTitle())
            _outputChannelNames->addObject(track->getTitle());
    }
}

void GNAudioMixer::setOutputChannelCount(int32_t count)
{
    // Remembered also while a device is set, but the device's own count is used as long as there
    // is one.
    _ownOutputChannelCount = std::max(0, count);
    if (!_device)
        updateOutputChannelGains();
}

void GNAudioMixer::updateOutputChannelGains()
{
    int32_t count = _device ? _device->getOutputChannelCount() : _ownOutputChannelCount;
    if (count > kMaxOutputChannels) {
        GNLog("GNAudioMixer: %d output channels; only the first %d are mixed, the others stay silent.", count,
            kMaxOutputChannels);
        count = kMaxOutputChannels;
    }
    // The pass reads the gains in place.
    performStructuralEdit([&] {
        // Channels that stay keep their gains: going from 2 to 4 outputs appends two at the
        // default gain, and going back drops the last two.
        while (_outputGains->getCount() < count)
            _outputGains->addElement(&_defaultMasterGain);
        while (_outputGains->getCount() > count)
            _outputGains->removeLastElement();
    });
    updateChannelStrings();
}

// --- Device and the rest ------------------------------------------------------------------------------

void GNAudioMixer::disconnectDevice()
{
    waitForProcessing();
    GNRef<GNAudioDevice> old = _device;
    // The links are cut on both sides, and just where they still point to each other, so a device
    // that has been given another input processor in the meantime is not disturbed.
    if (old && old->getInputProcessor() == this)
        old->setInputProcessor(nullptr);
    if (getOutputProcessor() == old.get())
        setOutputProcessor(nullptr);
    if (isRunning())
        stop();
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (GNAudioProcessor* source = getTrackAtIndex(i)->getSourceProcessor())
            source->setOutputProcessor(nullptr);
}

void GNAudioMixer::connectDevice()
{
    updateOutputChannelGains();
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (GNAudioProcessor* source = getTrackAtIndex(i)->getSourceProcessor())
            source->setOutputProcessor(nullptr);
    // prepareToRun sizes its buffers by the buffer size, so a running mixer is stopped before it
    // takes the device's values. It runs again before it is connected, so a running device does
    // not pull from an unprepared mixer.
    if (_device->isRunning()) {
        if (isRunning())
            stop();
        setBufferSize(_device->getBufferSize());
        setSampleRate(_device->getSampleRate());
        run();
    }
    GNAudioProcessorConnect(this, _device);
}

void GNAudioMixer::setDevice(GNAudioDevice* device)
{
    if (device == _device.get())
        return;
    // Held from here to the end of the method, so that device processing does not meet links that
    // are half changed. The local struct gives the lock back also when a call in between raises.
    GNAudioDevice::lockProcessing();
    struct Unlock {
        ~Unlock() { GNAudioDevice::unlockProcessing(); }
    } unlock;
    if (_device)
        disconnectDevice();
    _device = device;
    if (device) {
        // The pair must exist on the new device.
        if (auto* preferred = dynamic_cast<GNNumber*>(preference("GNAudioMixerDefaultMainOut")))
            if (device->getOutputChannelCount() < preferred->getIntValue())
                _mainOutChannel.store(0, std::memory_order_relaxed);
        // Both channels of the pair must exist: with 4 outputs a first channel of 2 stays, while 4
        // falls back to 0.
        if (getMainOutChannel() + 1 >= device->getOutputChannelCount())
            _mainOutChannel.store(0, std::memory_order_relaxed);
        connectDevice();
    } else {
        updateChannelStrings();
    }
    didChange(getAudioDeviceChangeKind());
}

bool GNAudioMixer::isDeviceRunning()
{
    return _device && _device->isRunning();
}

bool GNAudioMixer::isProcessingActive() const
{
    return !followsTransport() || GNAudioTimeManager::getSharedTimeManager()->isPlaying();
}

void GNAudioMixer::setFilePlayer(GNAudioFilePlayer* player)
{
    GNAudioFilePlayer* old = getFilePlayer();
    if (player == old)
        return;
    // The new player gets the mixer's rate and buffer size and is started before its pointer is
    // stored, since a pass may play it from that moment on.
    if (player) {
        player->retain();
        if (isRunning()) {
            if (player->isRunning())
                player->stop();
            player->setSampleRate(getSampleRate());
            player->setBufferSize(getBufferSize());
            player->setOutputChannelFormat(GNAudioStereo);
            player->setInputChannelFormat(0);
            player->run();
        }
    }
    _filePlayer.store(player, std::memory_order_seq_cst);
    if (old) {
        // A pass that loaded the old pointer may still be playing from it, so the old player is
        // stopped after the wait. autorelease leaves it usable for a caller that has just asked
        // for it.
        waitForProcessing();
        if (old->isRunning())
            old->stop();
        old->autorelease();
    }
}

void GNAudioMixer::setDelegate(GNObject* object)
{
    // The two members are set together: _delegateObject holds the object that _delegate points
    // into. An object that is no delegate clears both.
    _delegate = dynamic_cast<GNAudioMixerDelegate*>(object);
    _delegateObject = _delegate ? object : nullptr;
}

GNAudioMixerDelegate* GNAudioMixer::getDelegate() const
{
    return _delegate;
}

float GNAudioMixer::getOutputLevelAtIndex(int32_t channel)
{
    if (channel < 0 || channel >= kMaxOutputChannels)
        return 0.0f;
    // Reading takes the level away: the exchange sets it to 0, so the next reading shows what came
    // after this one. Two readers of the same channel would take peaks from each other.
    return _outputLevels[channel].exchange(0.0f, std::memory_order_relaxed);
}

float GNAudioMixer::getOutputPeakHoldAtIndex(int32_t channel) const
{
    if (channel < 0 || channel >= kMaxOutputChannels)
        return 0.0f;
    // Unlike the level, the hold survives being read; resetPeakHolds and prepareToRun set it back.
    return _outputPeakHolds[channel].load(std::memory_order_relaxed);
}

void GNAudioMixer::resetLevels()
{
    for (int32_t c = 0; c < kMaxOutputChannels; ++c)
        _outputLevels[c].store(0.0f, std::memory_order_relaxed);
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        getTrackAtIndex(i)->clearLevel();
}

void GNAudioMixer::resetPeakHolds()
{
    for (int32_t c = 0; c < kMaxOutputChannels; ++c)
        _outputPeakHolds[c].store(0.0f, std::memory_order_relaxed);
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        getTrackAtIndex(i)->clearPeakHold();
}

bool GNAudioMixer::hasOutputClipped() const
{
    // Full scale itself does not count as clipped: the peak has to exceed 1.
    return getMaximumOutputPeak() > 1.0f;
}

bool GNAudioMixer::isAnyTrackClipping()
{
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (getTrackAtIndex(i)->hasClipped())
            return true;
    return false;
}

float GNAudioMixer::getMaximumOutputPeak() const
{
    float peak = 0.0f;
    // Holds beyond the present outputs are left out, as they may stem from a device with more
    // channels.
    const int32_t count = std::min(getOutputChannelGainCount(), kMaxOutputChannels);
    for (int32_t c = 0; c < count; ++c)
        peak = std::max(peak, _outputPeakHolds[c].load(std::memory_order_relaxed));
    return peak;
}

void GNAudioMixer::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (!name) {
        GNAudioProcessor::handleNotification(notification);
        return;
    }
    // A mixer without a device does not take one up because the default changed.
    if (name->isEqual(GNAudioDeviceGetDefaultDeviceDidChangeNotification())) {
        // The old device is disconnected first: it keeps no link to the mixer.
        if (_device)
            setDevice(GNAudioDevice::getCurrentDevice());
        return;
    }
    if (name->isEqual(GNAudioTimeManagerGetWillStartPlayingNotification())
        || name->isEqual(GNAudioTimeManagerGetDidStopPlayingNotification())) {
        // Start and stop both let the tracks switch their recordings. At a stop the mode is turned
        // off as well, and setRecordingMode then closes the mixdown file.
        updateTrackRecordings();
        // A transport stop ends every recording mode.
        if (name->isEqual(GNAudioTimeManagerGetDidStopPlayingNotification()) && getRecordingMode() != GNAudioMixerRecordingOff)
            setRecordingMode(GNAudioMixerRecordingOff);
        return;
    }
    if (name->isEqual(GNPreferences::getDidChangeNotificationName())) {
        GNDictionary* info = notification->getUserInfo();
        // The user info names the preference that changed; other keys end here without effect.
        auto* key = info ? dynamic_cast<GNString*>(info->getObjectForKey(staticString("key"))) : nullptr;
        if (key && key->isEqualToCString("GNAudioMixerDefaultMainOut"))
            applyMainOutPreference(preference("GNAudioMixerDefaultMainOut"));
        else if (key && key->isEqualToCString("GNAudioMixerDefaultInput"))
            if (auto* channel = dynamic_cast<GNNumber*>(preference("GNAudioMixerDefaultInput")))
                applyDefaultInputPreference(channel->getIntValue());
        return;
    }
    if (name->isEqualToCString("GNAudioProcessorPanelDidBecomeKeyNotification")) {
        // The sender is a processor panel of the user-interface layer, which
        // this library does not link: its processor is read by key.
        GNObject* panel = notification->getSender();
        auto* edited = panel ? dynamic_cast<GNAudioProcessor*>(panel->getValueForKey(staticString("processor"))) : nullptr;
        // The first track in mixing order that uses the panel's processor becomes the permanently
        // processed one. Without a processor the loop does not run, and the previous choice stays.
        for (int32_t i = 0; edited && i < _tracks->getCount(); ++i)
            if (GNAudioMixerTrack* track = getTrackAtIndex(i); track->usesProcessor(edited)) {
                setPermanentlyProcessedTrack(track);
                break;
            }
        return;
    }
    GNAudioProcessor::handleNotification(notification);
}

void GNAudioMixer::applyDefaultInputPreference(int32_t channel)
{
    for (int32_t i = 0; i < _tracks->getCount(); ++i) {
        GNAudioMixerTrack* track = getTrackAtIndex(i);
        if (track->getType() != GNAudioMixerAudioTrack)
            continue;
        // Integer division rounds down to a multiple of the count: channel 5 gives a stereo track
        // inputs 4 and 5 and another track input 5. Negative channels count as 0.
        const int32_t count = track->getChannelFormat() == GNAudioStereo ? 2 : 1;
        track->setInChannels(std::max(0, channel) / count * count, count);
    }
}

void GNAudioMixer::didChangeConfiguration(GNAudioProcessor* origin, GNModelObjectChangeKind* changeKind)
{
    GNString* name = changeKind ? changeKind->getName() : nullptr;
    // Changes that reach the mixer from processors other than its own device are not its business
    // here.
    if (!name || origin != _device.get())
        return;
    if (name->isEqualToCString("inputChannelCountChangeKind")) {
        // Called for the inputs too, because it ends in updateChannelStrings, which lists the
        // device's input channels.
        updateOutputChannelGains();
        didChange(getInputChannelCountChangeKind());
    } else if (name->isEqualToCString("outputChannelCountChangeKind")) {
        updateOutputChannelGains();
        didChange(getOutputChannelCountChangeKind());
    }
}

// --- Recording -------------------------------------------------------------------------------------------

bool GNAudioMixer::setRecordingMode(int32_t mode)
{
    _recordingMode.store(mode, std::memory_order_relaxed);
    bool started = updateTrackRecordings();
    // The mixdown file is open just while recording is active in this mode. A mode chosen
    // beforehand leaves the opening to startRecording, and leaving the mode closes the file.
    if (isRecordingActive() && mode == GNAudioMixerRecordMixdown) {
        if (!getRecordingSoundFile())
            started &= openRecordingFile();
    } else if (getRecordingSoundFile()) {
        closeRecordingFile();
    }
    didChange(getRecordingModeChangeKind());
    return started;
}

bool GNAudioMixer::startRecording()
{
    // The count goes back to 0 before the flag is stored with release order, so a pass that sees
    // the flag measures the recording limit from the new start.
    _framesRecorded.store(0, std::memory_order_relaxed);
    _recordingActive.store(true, std::memory_order_release);
    if (getRecordingMode() == GNAudioMixerRecordMixdown)
        return getRecordingSoundFile() || openRecordingFile();
    if (getRecordingSoundFile())
        closeRecordingFile();
    return true;
}

void GNAudioMixer::stopRecording()
{
    // Cleared first, so that passes beginning now write nothing; closeRecordingFile then waits for
    // the one in progress.
    _recordingActive.store(false, std::memory_order_release);
    if (getRecordingSoundFile())
        closeRecordingFile();
}

bool GNAudioMixer::updateTrackRecordings(GNAudioMixerTrack* track)
{
    // Counts the switch out also when a track's switch raises.
    struct Switching {
        // Odd while the tracks are being switched, in the manner of _passCounter.
        // takeRecordingSwitches uses it to tell a complete set of switches from one that is half
        // made.
        std::atomic<uint32_t>& counter;
        explicit Switching(std::atomic<uint32_t>& c)
            : counter(c)
        {
            counter.fetch_add(1, std::memory_order_seq_cst);
        }
        ~Switching() { counter.fetch_add(1, std::memory_order_seq_cst); }
    };
    // Collects the tracks whose recording ended. The references keep them alive until their files
    // can be finished, which has to wait until no pass writes to them.
    std::vector<GNRef<GNAudioMixerTrack>> ended;
    bool started = true;
    {
        Switching switching(_recordingSwitch);
        // Without a track given, the whole mixer is switched as one set, so that the tracks begin
        // and end in the same buffer.
        if (track) {
            started = track->switchRecording(ended);
        } else {
            for (int32_t i = 0; i < _tracks->getCount(); ++i)
                started &= getTrackAtIndex(i)->switchRecording(ended);
        }
    }
    if (!ended.empty()) {
        // A pass that began before the switch may still write the old files.
        waitForProcessing();
        for (const GNRef<GNAudioMixerTrack>& endedTrack : ended)
            endedTrack->finishRecording();
    }
    return started;
}

void GNAudioMixer::takeRecordingSwitches(const Plan* plan) noexcept
{
    const uint32_t before = _recordingSwitch.load(std::memory_order_seq_cst);
    // The switches are read from every track first and take effect afterwards, provided the
    // counter has not moved in between. Taking them one by one could start some tracks a buffer
    // earlier than others.
    if ((before & 1u) == 0) {
        for (GNAudioMixerTrack* track : plan->tracks)
            track->readRecordingSwitch();
        if (_recordingSwitch.load(std::memory_order_seq_cst) == before) {
            for (GNAudioMixerTrack* track : plan->tracks)
                track->takeRecordingSwitch();
            _recordingSwitchTaken = before;
            _passRecords = true;
            return;
        }
    }
    // Switches are being set: the passes go on with the ones they had, as
    // long as those are the ones set just before. Older ones may name files
    // that this switch replaces: this pass then records on no track, which
    // keeps the tracks in step too.
    const uint32_t setBefore = (before & 1u) != 0 ? before - 1 : before;
    // With the counter at 5, set 4 is the one just before: a pass that took 4 goes on recording,
    // while one that last took 2 records nothing in this buffer.
    _passRecords = _recordingSwitchTaken == setBefore;
}

void GNAudioMixer::reportRecordingFailure(GNString* line)
{
    GNLog("%s", line->getCString());
    // Kept as text for later callers; the next file that opens without error clears it.
    _recordingFailure = line;
}

void GNAudioMixer::setRecordingPath(GNFilePath* path)
{
    _recordingPath = path;
}

void GNAudioMixer::setRecordingDirectory(GNFilePath* folder)
{
    _recordingDirectory = folder;
}

int32_t GNAudioMixer::getSoundFileFormat() const
{
    // A stored 0 means that this mixer has no format of its own and the preference decides; 9999
    // does the same for the sample format below.
    return _soundFileFormat == 0 ? getDefaultSoundFileFormat() : _soundFileFormat;
}

int32_t GNAudioMixer::getSoundFileSampleFormat() const
{
    return _soundFileSampleFormat == 9999 ? getDefaultSoundFileSampleFormat() : _soundFileSampleFormat;
}

int32_t GNAudioMixer::getDefaultSoundFileFormat()
{
    // The names read as the sound-file types' names are: "WAV", "AIF", "SND"
    // or "AU", "II" or "2"; anything else is WAVE.
    const GNSoundFileFormat format
        = GNSoundFile::getFileFormatForTypeName(dynamic_cast<GNString*>(preference("GNAudioMixerDefaultSoundFileFormat")));
    return format != 0 ? format : GNSoundFileFormatWAVE;
}

int32_t GNAudioMixer::getDefaultSoundFileSampleFormat()
{
    if (!GNPreferences::getSharedPreferences())
        return GNAudioSampleFormatInt16;
    if (auto* format = dynamic_cast<GNNumber*>(preference("GNAudioMixerDefaultSoundFileSampleFormat")))
        return format->getIntValue();
    // Consulted when the other preference has no number. It is read as a bit count: 24 gives a
    // 24-bit integer format, 32 a floating-point one, and a missing or other value 16-bit
    // integers.
    auto* bits = dynamic_cast<GNNumber*>(preference("GNAudioMixerDefaultSoundFileChannelFormat"));
    switch (bits ? bits->getIntValue() : 0) {
    case 8: return GNAudioSampleFormatInt8;
    case 24: return GNAudioSampleFormatInt24;
    case 32: return GNAudioSampleFormatFloat32;
    default: return GNAudioSampleFormatInt16;
    }
}

void GNAudioMixer::setPunchTimeStamp(GNAudioTimeStamp* stamp, bool punchIn)
{
    if (stamp && !stamp->isSongTimeValid()) {
        GNLog("GNAudioMixer::%s(): song time is required to be valid.",
            punchIn ? "setPunchInTimeStamp" : "setPunchOutTimeStamp");
        stamp = nullptr;
    }
    // The stamp itself stays with the model, while its time is copied into an atomic that the
    // punch tests can read without touching the object. NaN stands for a point that is not set, as
    // a stamp without valid song time also gives.
    const double songTime = stamp ? stamp->getSongTime() : std::numeric_limits<double>::quiet_NaN();
    (punchIn ? _punchInStamp : _punchOutStamp) = stamp;
    (punchIn ? _punchIn : _punchOut).store(songTime, std::memory_order_relaxed);
}

void GNAudioMixer::setPunchInTimeStamp(GNAudioTimeStamp* stamp)
{
    setPunchTimeStamp(stamp, true);
}

void GNAudioMixer::setPunchOutTimeStamp(GNAudioTimeStamp* stamp)
{
    setPunchTimeStamp(stamp, false);
}

bool GNAudioMixer::hasPunchRange() const noexcept
{
    const double in = _punchIn.load(std::memory_order_relaxed);
    const double out = _punchOut.load(std::memory_order_relaxed);
    // Two points make a range if the second lies more than 0.1 after the first: in at 4.0 and out
    // at 4.05 is none, and nothing is held back. A single point makes a range that is open on its
    // other side.
    if (!std::isnan(in) && !std::isnan(out))
        return out - in > 0.1;
    return !std::isnan(in) || !std::isnan(out);
}

bool GNAudioMixer::isOutsidePunchRange(double songTime) const noexcept
{
    if (!hasPunchRange())
        return false;
    const double in = _punchIn.load(std::memory_order_relaxed);
    const double out = _punchOut.load(std::memory_order_relaxed);
    // The tolerance widens the range at both ends. A point that is not set excludes nothing on its
    // side.
    return (!std::isnan(in) && in - kPunchTolerance > songTime) || (!std::isnan(out) && songTime > out + kPunchTolerance);
}

bool GNAudioMixer::recordsOffline()
{
    return _device && _device->isProcessingOffline();
}

bool GNAudioMixer::openRecordingFile()
{
    if (getRecordingSoundFile())
        closeRecordingFile();
    if (!_recordingPath) {
        reportRecordingFailure(staticString("Mixer: Cannot record, no path set."));
        return false;
    }
    if (!_device) {
        reportRecordingFailure(staticString("Mixer: Cannot record, no device set."));
        return false;
    }
    GNOwned<GNSoundFile> file = GNSoundFile::allocAndInit();
    // Carries the message out of the handler, so that the method returns after GN_ENDHANDLER and
    // not from inside the frame.
    GNString* failure = nullptr;
    GN_DURING
        file->openForWriting(_recordingPath, getSoundFileFormat(), GNAudioStereo, _device->getSampleRate(),
            getSoundFileSampleFormat(), _splitsStereo, nullptr);
    GN_HANDLER
        GNString* reason = localException->getReason();
        failure = GNString::createWithFormat("Mixer: Cannot record, can't open soundfile for writing. %@",
            reason ? reason : GNString::getEmptyString());
    GN_ENDHANDLER
    if (failure) {
        reportRecordingFailure(failure);
        return false;
    }
    // Recording in real time goes through write buffers made here in advance. Offline there are
    // none, and recordMixdown appends to the file directly.
    if (!recordsOffline()) {
        const int32_t preferred = _device->getPreferredBufferSize();
        // The device's preferred size is used for the blocks; if it names none, the mixer's own
        // size takes its place, and at least 1.
        file->openWriteBuffers(preferred > 0 ? preferred : std::max(getBufferSize(), 1), 10.0);
    }
    _recordingFailure.reset();
    // Published last, when the file is open and its buffers exist: from this store on a pass may
    // write to it. The atomic pointer now owns the reference.
    _mixdownFile.store(file.detach(), std::memory_order_release);
    return true;
}

void GNAudioMixer::closeRecordingFile()
{
    // Taking the pointer out first hides the file from later passes. It also makes a second call
    // harmless, since that one finds null.
    GNSoundFile* file = _mixdownFile.exchange(nullptr, std::memory_order_acq_rel);
    if (!file)
        return;
    // The pass in progress may still be appending.
    waitForProcessing();
    // Takes over the reference that openRecordingFile detached, so the file is released at the end
    // of the method even when close raises.
    GNRef<GNSoundFile> closing = GNRef<GNSoundFile>::adopt(file);
    GN_DURING
        closing->close();
    GN_HANDLER
        GNString* reason = localException->getReason();
        reportRecordingFailure(GNString::createWithFormat("Mixer: The recording could not be completed. %@",
            reason ? reason : GNString::getEmptyString()));
    GN_ENDHANDLER
}

void GNAudioMixer::processHostInput(float** buffers, int32_t frameCount, int32_t channel, int32_t channelCount,
    GNAudioTimeStamp* stamp)
{
    // Input counts as a pass of its own, so edits and the closing of files wait for it as they do
    // for the rendering.
    Pass pass(this);
    if (!pass.mayWork())
        return;
    for (GNAudioMixerTrack* track : _passPlan->tracks)
        if (track->recordsInputChannel(channel))
            track->receiveHostInput(buffers, frameCount, channel, channelCount, stamp);
}

// --- Processing ----------------------------------------------------------------------------------------

bool GNAudioMixer::canProcessInPlace()
{
    return true;
}

bool GNAudioMixer::acceptsDeviceInput()
{
    return true;
}

bool GNAudioMixer::archivesOutputProcessor()
{
    // The link to the output side is made by setDevice and connectDevice, so it is not stored with
    // the mixer.
    return false;
}

bool GNAudioMixer::archivesInputProcessor()
{
    return false;
}

bool GNAudioMixer::needsInputBuffers()
{
    // process ignores its input argument: the sound comes from the tracks, which receive device
    // input separately.
    return false;
}

void GNAudioMixer::prepareToRun()
{
    GNAudioProcessor::prepareToRun();
    if (_device) {
        // Set before run by the chain's start or connectDevice.
    }
    // Sized here so that a pass need not allocate: with 512 frames _scratch holds 1024 floats, two
    // channels one after the other, and _silence 512. process clamps its frame count to the same
    // buffer size.
    _scratch.assign(static_cast<size_t>(std::max(getBufferSize(), 1)) * 2, 0.0f);
    _silence.assign(static_cast<size_t>(std::max(getBufferSize(), 1)), 0.0f);
    if (GNAudioFilePlayer* player = getFilePlayer()) {
        // Restarted so that the player takes on the new rate and buffer size and makes its rings
        // for them.
        if (player->isRunning())
            player->stop();
        player->setSampleRate(getSampleRate());
        player->setBufferSize(getBufferSize());
        player->setOutputChannelFormat(GNAudioStereo);
        player->setInputChannelFormat(0);
        player->run();
    }
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        getTrackAtIndex(i)->prepareForProcessing();
    for (int32_t i = 0; i < _auxes->getCount(); ++i)
        getAuxAtIndex(i)->prepareAux();
    for (int32_t c = 0; c < kMaxOutputChannels; ++c)
        _outputPeakHolds[c].store(0.0f, std::memory_order_relaxed);
    // Set last: until then mayWork turns passes away, so none meets a track or bus that is half
    // prepared.
    _mixerRunning.store(true, std::memory_order_seq_cst);
}

void GNAudioMixer::releaseBuffers()
{
    // The reverse of prepareToRun: new passes are turned away and the one in progress is waited
    // for before tracks, buses and player lose their buffers.
    _mixerRunning.store(false, std::memory_order_seq_cst);
    waitForProcessing();
    if (GNAudioFilePlayer* player = getFilePlayer())
        if (player->isRunning())
            player->stop();
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (getTrackAtIndex(i)->isPrepared())
            getTrackAtIndex(i)->finishProcessing();
    for (int32_t i = 0; i < _auxes->getCount(); ++i)
        getAuxAtIndex(i)->releaseAux();
    GNAudioProcessor::releaseBuffers();
}

void GNAudioMixer::processDeviceInput(float** inputBuffers, int32_t frameCount, double, GNAudioChannelFormat channelFormat,
    GNAudioProcessor*)
{
    GNAudioProcessor* device = getOutputProcessor();
    if ((device && device->bypassesMixerInput()) || !inputBuffers)
        return;
    Pass pass(this);
    if (!pass.mayWork())
        return;
    const int32_t channels = GNAudioGetChannelCount(channelFormat);
    for (int32_t c = 0; c < channels; ++c)
        for (GNAudioMixerTrack* track : _passPlan->tracks) {
            if (!track->recordsInputChannel(c))
                continue;
            const int32_t count = track->getInChannelCount();
            // The track gets pointers into the device's own blocks, starting at channel c. Both
            // channels of a pair must exist: with 4 channels a pair at 3 is left out, since 3 + 2
            // exceeds 4.
            if ((count == 1 || count == 2) && c + count <= channels)
                track->receiveDeviceInput(inputBuffers + c, count, frameCount);
        }
}

void GNAudioMixer::renderOutput(float** outputs, int32_t frameCount)
{
    process(nullptr, outputs, frameCount);
}

void GNAudioMixer::orderGroupTracks(const Plan* plan) noexcept
{
    // The groups are sorted into a fixed table in every pass, without allocating, so a changed
    // routing counts from the next pass on.
    int32_t count = 0;
    for (GNAudioMixerTrack* track : plan->tracks)
        if (track->getType() == GNAudioMixerGroupTrack && count < kMaxGroupTracks)
            _groupOrder[count++] = track;
    // Every group track after the group tracks routed into it. A cycle,
    // which the model refuses but a damaged archive may hold, stops the
    // search at the position after as many swaps as there are entries.
    for (int32_t p = 0; p < count; ++p) {
        // A position is settled when no later entry feeds the group in it. After a swap the group
        // that has moved here is tested in its turn, because others may feed that one.
        for (int32_t swaps = 0; swaps <= count; ++swaps) {
            int32_t feeder = -1;
            for (int32_t q = p + 1; q < count; ++q)
                if (_groupOrder[q]->getOutGroupTrack() == _groupOrder[p]) {
                    feeder = q;
                    break;
                }
            if (feeder < 0)
                break;
            // If A is routed into B and the table reads B, A, then A is found behind B and changes
            // places with it, so that A is processed first.
            std::swap(_groupOrder[p], _groupOrder[feeder]);
        }
    }
}

int32_t GNAudioMixer::passMainOutChannel(int32_t outputCount) const noexcept
{
    const int32_t first = getMainOutChannel();
    // With 4 outputs, first channels 0 to 2 are used as they are and 3 falls back to 0. The choice
    // holds for this pass; the stored main out is left as it is.
    return first < 0 || first > outputCount - 2 ? 0 : first;
}

void GNAudioMixer::mixOutputs(const Plan* plan, float** outputs, int32_t outputCount, int32_t frameCount) noexcept
{
    for (int32_t c = 0; c < outputCount; ++c) {
        float* output = outputs[c];
        if (!output)
            continue;
        // Tracks and buses add to what the block already holds, so it has to be cleared
        // beforehand, and the output gain is applied after the last of them.
        for (GNAudioMixerTrack* track : plan->tracks)
            if (track->feedsOutputChannel(c))
                track->mixIntoOutput(output, c, frameCount);
        for (GNAudioMixerAux* aux : plan->auxes)
            if (aux->feedsMainOutChannel(c))
                aux->mixAuxReturn(output, c, frameCount);
        const float gain = loadGain(_outputGains, c);
        // The stored level goes into the measurement, so peaks of several buffers add up to one
        // maximum until getOutputLevelAtIndex takes it. Nothing is written while the level stays
        // the same.
        const float level = _outputLevels[c].load(std::memory_order_relaxed);
        const float peak = GNAudioScaleMeasuring(output, gain, frameCount, level);
        if (peak != level) {
            _outputLevels[c].store(peak, std::memory_order_relaxed);
            if (peak > _outputPeakHolds[c].load(std::memory_order_relaxed))
                _outputPeakHolds[c].store(peak, std::memory_order_relaxed);
        }
    }
}

void GNAudioMixer::process(float**, float** outputs, int32_t frameCount)
{
    Pass pass(this);
    if (!pass.mayWork())
        return;
    const Plan* plan = _passPlan;
    // Limited by the gains, by the level tables and, further down, by the device, so that no index
    // runs past one of them. Without outputs the count is 0, yet tracks, groups and buses are
    // still processed.
    int32_t outputCount = outputs ? std::min(getOutputChannelGainCount(), kMaxOutputChannels) : 0;
    if (GNAudioDevice* device = _device) {
        if (!device->isRunning())
            return;
        outputCount = std::min(outputCount, device->getOutputChannelCount());
    }
    // The scratch and silence blocks hold getBufferSize frames, so a longer request must not get
    // through.
    frameCount = std::clamp(frameCount, 0, getBufferSize());
    // Worked out before the tracks run, so that the number of frames to write is fixed for the
    // whole pass.
    computeFramesToWrite(frameCount);

    // The order follows the signal: first the tracks that are not groups, then the groups with
    // feeders ahead of the groups they feed, then the buses. A stage moved forward would work on
    // what its sources held in the previous buffer.
    for (GNAudioMixerTrack* track : plan->tracks)
        if (track->getType() != GNAudioMixerGroupTrack)
            track->processBuffer(frameCount);
    orderGroupTracks(plan);
    const int32_t groups = static_cast<int32_t>(
        std::count_if(plan->tracks.begin(), plan->tracks.end(), [](GNAudioMixerTrack* track) {
            return track->getType() == GNAudioMixerGroupTrack;
        }));
    // The table holds kMaxGroupTracks entries, so the number counted in the plan is cut to that.
    for (int32_t g = 0; g < std::min(groups, kMaxGroupTracks); ++g)
        _groupOrder[g]->processBuffer(frameCount);
    for (size_t a = 0; a < plan->auxes.size(); ++a)
        plan->auxes[a]->processAux(static_cast<int32_t>(a), frameCount);

    for (int32_t c = 0; c < outputCount; ++c)
        if (outputs[c])
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frameCount));
    // The player overwrites its two blocks instead of adding to them, so it has to run before
    // mixOutputs adds the tracks on top.
    GNAudioFilePlayer* player = getFilePlayer();
    if (player && player->isRunning() && !_scratch.empty()) {
        // The pair lies inside the outputs, or at channel 0; a block the
        // device does not have is a scratch block.
        const int32_t first = passMainOutChannel(outputCount);
        float* blocks[2] = { _scratch.data(), _scratch.data() + _scratch.size() / 2 };
        for (int32_t k = 0; k < 2; ++k)
            if (first + k < outputCount && outputs[first + k])
                blocks[k] = outputs[first + k];
        player->process(blocks, blocks, frameCount);
    }
    mixOutputs(plan, outputs, outputCount, frameCount);
    // Recorded after mixOutputs, so that the file receives the samples with the output gain
    // applied.
    if (passProcessingActive())
        recordMixdown(outputs, outputCount, frameCount);
}

void GNAudioMixer::computeFramesToWrite(int32_t frameCount) noexcept
{
    // Only a pass that counts its frames writes them: a track switched on
    // while the start is announced writes nothing before the play begins.
    if (!isRecordingActive() || !passProcessingActive()) {
        _framesToWrite = 0;
        return;
    }
    // With a limit of 1000 and 900 frames recorded, a buffer of 256 writes 100. recordMixdown then
    // counts the whole buffer, the total becomes 1156, and the next buffer writes none. A limit of
    // -1 stands for no limit.
    const int32_t limit = getRecordingSampleLimit();
    const int64_t recorded = getFramesRecorded();
    if (limit == -1)
        _framesToWrite = frameCount;
    else if (recorded >= limit)
        _framesToWrite = 0;
    else
        _framesToWrite = static_cast<int32_t>(std::min<int64_t>(frameCount, limit - recorded));
}

void GNAudioMixer::recordMixdown(float** outputs, int32_t outputCount, int32_t frameCount)
{
    if (!isRecordingActive())
        return;
    GNSoundFile* file = getRecordingSoundFile();
    if (getRecordingMode() == GNAudioMixerRecordMixdown && file && _framesToWrite > 0 && !_silence.empty()) {
        // The main-out pair as the listener hears it; a channel the device
        // lacks is silence.
        const int32_t first = passMainOutChannel(outputCount);
        // Both blocks begin as silence, so a pair that reaches beyond the device's outputs still
        // gives the stereo file two channels.
        const float* blocks[2] = { _silence.data(), _silence.data() };
        for (int32_t k = 0; k < 2; ++k)
            if (first + k < outputCount && outputs[first + k])
                blocks[k] = outputs[first + k];
        if (file->hasWriteBuffers()) {
            file->enqueueSamples(blocks, _framesToWrite);
        } else if (recordsOffline()) {
            // No real-time thread renders offline: the file is written at
            // once (which allocates and writes) on the rendering thread.
            GNNoAllocationScope::Pause offline;
            file->appendSamples(blocks, _framesToWrite);
        } else {
            file->appendSamples(blocks, _framesToWrite);
        }
    }
    // Counted in every recording mode and by the whole buffer, not by the frames written: this is
    // the measure that computeFramesToWrite holds against the limit.
    _framesRecorded.fetch_add(frameCount, std::memory_order_relaxed);
}

// --- Archive --------------------------------------------------------------------------------------------

void GNAudioMixer::encodeWithCoder(GNCoder* coder)
{
    // The order of these calls is the archive's layout, and initWithCoder has to decode in the
    // same order. A further value belongs at the end, with a higher kClassVersion and a version
    // test on the reading side.
    GNAudioProcessor::encodeWithCoder(coder);
    coder->setVersionForClassname(kClassName, kClassVersion);
    _outputGains->setEncoding(GNStorage::EncodingFloat32);
    coder->encodeInt(_insertCount);
    coder->encodeObject(_tracks);
    coder->encodeObject(_auxes);
    coder->encodeObject(_outputGains);
    coder->encodeInt(_equalizerCount);
    coder->encodeInt(getMainOutChannel());
    coder->encodeInt(_mainOutChannelCount);
}

void GNAudioMixer::initWithCoder(GNCoder* coder)
{
    GNAudioProcessor::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(kClassName);
    if (version > kClassVersion) {
        coder->setErrorMessage(GNString::createWithFormat(
            "GNAudioMixer: archive version %d is newer than this program reads (4).", version));
        return;
    }
    _insertCount = std::max(0, coder->decodeInt());
    // An object of another type becomes null in the cast, and an empty list takes its place, so
    // the code after this can count on having a list.
    auto* tracks = dynamic_cast<GNList*>(coder->decodeObject());
    _tracks = tracks ? tracks : GNList::create();
    auto* auxes = dynamic_cast<GNList*>(coder->decodeObject());
    _auxes = auxes ? auxes : GNList::create();
    auto* gains = dynamic_cast<GNStorage*>(coder->decodeObject());
    // Gains with another element size are not taken over, since loadGain and storeGain treat the
    // bytes as floats; the storage that was there stays.
    if (gains && gains->getElementSize() == sizeof(float))
        _outputGains = gains;
    // Archives up to version 2 hold one more object at this point. It is decoded and dropped to
    // keep the values after it in step.
    if (version <= 2)
        coder->decodeObject();
    // Version 1 has no equalizer count, and versions before 4 have no main out; the members then
    // keep the values they had.
    if (version >= 2)
        _equalizerCount = std::max(0, coder->decodeInt());
    if (version >= 4) {
        const int32_t channel = coder->decodeInt();
        const int32_t count = coder->decodeInt();
        // A negative or odd channel becomes 0, because the rest of the class expects the pair to
        // start on an even channel.
        _mainOutChannel.store(channel >= 0 && channel % 2 == 0 ? channel : 0, std::memory_order_relaxed);
        _mainOutChannelCount = count == 2 ? 2 : _mainOutChannelCount;
    }
}

void GNAudioMixer::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNAudioProcessor::awakeFromUnarchiver(unarchiver);
    keepOnlyTracksAndAuxes();
}

void GNAudioMixer::keepOnlyTracksAndAuxes()
{
    // Only tracks and aux buses stay, each once.
    const int32_t before = _tracks->getCount() + _auxes->getCount();
    // Runs backwards, so that a removal does not shift entries still to be visited. An entry whose
    // first index is not i is a repeat and goes, which turns A, B, A into A, B.
    for (int32_t i = _tracks->getCount() - 1; i >= 0; --i) {
        auto* track = dynamic_cast<GNAudioMixerTrack*>(_tracks->getObjectAtIndex(i));
        if (!track || _tracks->getIndexOfObjectIdenticalTo(track) != i)
            _tracks->removeObjectAtIndex(i);
    }
    for (int32_t i = _auxes->getCount() - 1; i >= 0; --i) {
        auto* aux = dynamic_cast<GNAudioMixerAux*>(_auxes->getObjectAtIndex(i));
        if (!aux || _auxes->getIndexOfObjectIdenticalTo(aux) != i)
            _auxes->removeObjectAtIndex(i);
    }
    if (const int32_t dropped = before - _tracks->getCount() - _auxes->getCount(); dropped > 0)
        GNLog("GNAudioMixer: %d stored entries that are no track or aux bus, or repeat one, are left out.", dropped);
}

void GNAudioMixer::awakeFromCoder(GNObject* coder)
{
    GNAudioProcessor::awakeFromCoder(coder);
    // A keyed archive wakes no object from an unarchiver first.
    keepOnlyTracksAndAuxes();
    // Group tracks beyond the pass's table are refused as on insertion.
    int32_t groups = 0;
    // The index advances only when an entry stays, since a removal brings the next one to the same
    // place. The groups that come first in the list are the ones kept.
    for (int32_t i = 0; i < _tracks->getCount();) {
        if (isGroupTrack(_tracks->getObjectAtIndex(i)) && ++groups > kMaxGroupTracks) {
            GNLog("GNAudioMixer: a mixer holds at most %d group tracks.", kMaxGroupTracks);
            _tracks->removeObjectAtIndex(i);
            continue;
        }
        ++i;
    }
    updateTrackCounts();
    // The buses are linked to the mixer before the tracks bring their sends into line with it.
    for (int32_t i = 0; i < _auxes->getCount(); ++i)
        getAuxAtIndex(i)->_setMixer(this);
    for (int32_t i = 0; i < _tracks->getCount(); ++i) {
        GNAudioMixerTrack* track = getTrackAtIndex(i);
        track->_setMixer(this);
        track->updateAuxSends();
        track->updateProcessingChain();
    }
    rebuildVisibleTracks();
    // Published last, when links, sends and chains are in place, so that a pass does not find the
    // unarchived tracks half set up.
    publishPlan();
}
