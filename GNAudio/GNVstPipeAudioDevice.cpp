/*
 * Connects the program's mixer to a host at the other end of a pipe. Incoming records are sorted
 * by kind: track input goes to one mixer track, a track set-up becomes bit masks for the time
 * manager, and the rest goes to the base. In the other direction collectChannelBlocks lists the
 * mixer channels to send, and workIdle sends notices between records. Arriving audio unlocks the
 * transport, and workHostStopped locks it. setHostRecordState rearranges the mixer's channels on
 * the user-interface thread.
 */
#include "GNAudio/GNVstPipeAudioDevice.h"

#include "GNAudio/GNAudioClientRecord.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNVstPipeRecord.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNProcessBridge.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNUndoManager.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformThread.h"

#include <algorithm>
#include <cstring>
#include <mutex>

GN_DEFINE_CLASS(GNVstPipeAudioDevice, GNAudioPipeClientDevice) { }

namespace {

std::u16string unicodeOf(GNString* text)
{
    return text ? std::u16string(text->getCharacters(), static_cast<size_t>(text->getLength())) : std::u16string();
}

} // namespace

bool GNVstPipeAudioDevice::isHostRunning()
{
    return GNProcessBridge::isRunning(kWorkerChannel);
}

GNVstPipeAudioDevice::GNVstPipeAudioDevice() = default;
GNVstPipeAudioDevice::~GNVstPipeAudioDevice() = default;

void GNVstPipeAudioDevice::initObject()
{
    GNAudioPipeClientDevice::initObject();
    GNAudioProcessor::setBufferSize(readPreferredBufferSize());
    setOutputChannelCountDirectly(kChannelCount);
}

void GNVstPipeAudioDevice::setDocumentPath(GNString* path)
{
    std::u16string text = unicodeOf(path);
    // The text is converted before the lock is taken, so the worker waits only for a comparison
    // and a copy. A null path becomes an empty text.
    std::lock_guard<std::mutex> guard(getMessageLock());
    if (text != _documentPath)
        _documentPath = text;
}

// --- The device ------------------------------------------------------------------------------

int32_t GNVstPipeAudioDevice::getClientSyncMode() const
{
    return GNAudioTimeManager::SyncModeBridgeClient;
}

void GNVstPipeAudioDevice::willStartThreads()
{
    // A new run starts as if no playback had been announced, so a program already playing on its
    // own sends its notice again.
    _acknowledgedOwnPlayback = false;
    const std::string program = PlatformProcess::getProgramPath();
    _executablePath = unicodeOf(GNString::createWithBytesAndEncoding(program.data(),
        static_cast<int32_t>(program.size()), GNStringEncodingUTF8));
}

bool GNVstPipeAudioDevice::bypassesMixerInput()
{
    return true;
}

double GNVstPipeAudioDevice::getInputLatency()
{
    return GNAudioDevice::getInputLatency();
}

GNString* GNVstPipeAudioDevice::getName()
{
    return GNGetLocalizedString("VST Bridge");
}

// --- The worker ------------------------------------------------------------------------------

void GNVstPipeAudioDevice::workIdle(GNProcessBridge& bridge)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const bool ownPlayback
        = manager->isPlaying() && manager->getPlayMode() != GNAudioTimeManager::PlayModeSynchronous;
    // Compares with what was last answered, not with what was last sent, so a notice without an
    // answer is tried again on the next idle call. Until then the return below holds the start-up
    // record back.
    if (ownPlayback != _acknowledgedOwnPlayback) {
        std::vector<uint8_t> notice = GNAudioClientRecord::makeShortRecord(1, 0);
        GNAudioClientRecord::writeInt(notice.data() + 20, ownPlayback ? 1 : 0);
        if (sendAndAwait(bridge, notice.data(), notice.size()))
            _acknowledgedOwnPlayback = ownPlayback;
        else
            PlatformThread::sleepMilliseconds(kIdleSleepMilliseconds);
        return;
    }
    sendStartUpWhenDue(bridge);
}

GNAudioPipeClientDevice::StartUpState GNVstPipeAudioDevice::getStartUpState()
{
    // The executable path is set in willStartThreads and is read without the lock; the document
    // path can change while the worker runs and is copied under it.
    StartUpState state { hasOpenDocument(), {}, _executablePath };
    std::lock_guard<std::mutex> guard(getMessageLock());
    state.stringA = _documentPath;
    return state;
}

void GNVstPipeAudioDevice::workRecord(GNProcessBridge& bridge, const uint8_t* record, size_t size)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    switch (GNVstPipeRecord::intAt(record, size, 0)) {
    case GNVstPipeRecord::KindAudioBlock:
        manager->setTransportLocked(false);
        GNAudioPipeClientDevice::workRecord(bridge, record, size);
        break;
    case GNVstPipeRecord::KindTrackInput:
        manager->setTransportLocked(false);
        workTrackInput(record, size);
        break;
    case GNVstPipeRecord::KindTrackSetUp: workTrackSetUp(record, size); break;
    default: GNAudioPipeClientDevice::workRecord(bridge, record, size); break;
    }
}

void GNVstPipeAudioDevice::workHostStopped()
{
    forgetLastPlaying();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    manager->setTransportLocked(true);
    manager->requestStop();
}

int32_t GNVstPipeAudioDevice::collectChannelBlocks(ChannelBlock* blocks, int32_t room, const int32_t** trackCounts)
{
    auto* mixer = dynamic_cast<GNAudioMixer*>(getInputProcessor());
    // A result of -1 means no mixer, as against 0 for a mixer with nothing to send; *trackCounts
    // is then left unset.
    if (!mixer)
        return -1;
    // Cleared on each call, so a track that has since been muted or removed reports 0 and not its
    // former count.
    std::fill(std::begin(_trackCounts), std::end(_trackCounts), 0);
    *trackCounts = _trackCounts;
    const int32_t bufferFrames = getBufferSize();
    // One more than the limit because track 0 is skipped: the loop covers tracks 1 to 31.
    const int32_t trackCount = std::min(mixer->getTrackCount(), kTrackLimit + 1);
    int32_t count = 0;
    // Each track's output channels while it exists and is not muted.
    for (int32_t index = 1; index < trackCount; ++index) {
        GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
        if (!track || track->isMuted())
            continue;
        if (index <= kCountedTracks)
            _trackCounts[index - 1] = track->getOutChannelCount();
        int32_t first = 0;
        int32_t frames = bufferFrames;
        if (GNAudioProcessor* source = track->getSourceProcessor())
            source->getProcessingRange(&first, &frames);
        // One block per output channel: a stereo track at channel 4 adds blocks for 4 and 5 with
        // the same frame range. The list ends when room is used up.
        for (int32_t channel = 0; channel < track->getOutChannelCount() && count < room; ++channel)
            blocks[count++] = { track->getOutChannel() + channel, first, frames };
    }
    return count;
}

bool GNVstPipeAudioDevice::readTempoEntries(const uint8_t* record, size_t size,
    std::vector<GNAudioClientRecord::TempoEntry>* entries, bool* last)
{
    return GNVstPipeRecord::readTempoEntries(record, size, entries, last);
}

void GNVstPipeAudioDevice::workTrackInput(const uint8_t* record, size_t size)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    auto* mixer = dynamic_cast<GNAudioMixer*>(getInputProcessor());
    if (!mixer || !mixer->isRunning() || getLastPlaying() == 0 || !manager->isPlaying())
        return;
    // The record counts tracks from 0 and leaves out the mixer's track 0: a 4 in the record means
    // track 5.
    GNAudioMixerTrack* track = mixer->getTrackAtIndex(GNVstPipeRecord::intAt(record, size, 52) + 1);
    if (!track)
        return;
    const float* samples[kChannelCount];
    int32_t blockCount = 0;
    int32_t frames = 0;
    // kChannelCount is both the length of samples and the block limit, so the pointers cannot run
    // over the array.
    if (!GNVstPipeRecord::readInputBlocks(record, size, kChannelCount, getBufferSize(), samples, &blockCount, &frames)) {
        GNLog("VST pipe: track input whose blocks do not fit its record ignored");
        return;
    }
    handOverSampleRate(GNVstPipeRecord::doubleAt(record, size, 40));
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setBeat(GNVstPipeRecord::doubleAt(record, size, 16));
    const double songTime = GNVstPipeRecord::doubleAt(record, size, 32);
    if (songTime != GNVstPipeRecord::kNoSongTime)
        stamp->setSongTime(songTime);
    // The pointers lead into the record itself and hold only as long as its bytes do. The cast
    // drops const just to fit the parameter type.
    handOverHostInput(const_cast<float**>(samples), frames, track->getOutChannel(), blockCount, stamp);
}

void GNVstPipeAudioDevice::workTrackSetUp(const uint8_t* record, size_t size)
{
    int32_t active = 0;
    int32_t stereo = 0;
    for (int32_t t = 0; t < 32; ++t) {
        // One byte per track: 0 is off, 1 is active, above 1 is active in stereo. Bytes 1, 2, 0
        // give active 3 and stereo 2. Bytes past the record's end count as 0, so a short record
        // leaves those tracks out.
        const uint8_t byte = 16 + static_cast<size_t>(t) < size ? record[16 + t] : 0;
        if (byte != 0)
            active |= 1 << t;
        if (byte > 1)
            stereo |= 1 << t;
    }
    GNAudioTimeManager::getSharedTimeManager()->requestBridgeRecordState(active, stereo,
        GNVstPipeRecord::intAt(record, size, 80));
}

// --- The plug-in's track set-up (user-interface thread) ---------------------------------------

void GNVstPipeAudioDevice::setHostRecordState(int32_t active, int32_t stereo, int32_t record)
{
    auto* mixer = dynamic_cast<GNAudioMixer*>(getInputProcessor());
    if (!mixer || !mixer->isRunning() || !hasOpenDocument())
        return;
    const int32_t trackCount = std::min(mixer->getTrackCount(), 32 + 1);
    // The first channel not yet given out, shared by both passes. With active 7 and stereo 2,
    // track 2 gets channels 0 and 1, track 1 gets 2, track 3 gets 3, and the tracks left over are
    // muted on 4.
    int32_t next = 0;
    bool anyRecords = false;
    // Runs a change with the track's undo registration off, so that a set-up from the host cannot
    // be undone step by step by the user. The manager is fetched once, so the one switched off is
    // the one switched on again; without a manager the change still runs.
    auto withoutUndo = [](GNAudioMixerTrack* track, auto change) {
        GNUndoManager* undoManager = track->getUndoManager();
        if (undoManager)
            undoManager->disableUndoRegistration();
        change();
        if (undoManager)
            undoManager->enableUndoRegistration();
    };
    // Stereo tracks first, then mono ones, each while channels are left.
    for (const bool stereoPass : { true, false }) {
        const int32_t width = stereoPass ? 2 : 1;
        // The last stereo pair can start at 28 and fills 28 and 29; mono tracks go on up to
        // channel 30. So next ends at 31 at most, which leaves a channel for the muted tracks.
        const int32_t limit = stereoPass ? 30 : 31;
        for (int32_t index = 1; index < trackCount; ++index) {
            const int32_t bit = 1 << (index - 1);
            if ((active & bit) == 0 || ((stereo & bit) != 0) != stereoPass)
                continue;
            GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
            if (!track)
                continue;
            if (next >= limit) {
                // Out of the set, the track is muted by the loop further down.
                active &= ~bit;
                continue;
            }
            const bool records = (record & bit) != 0;
            withoutUndo(track, [&] {
                track->setIsMuted(false);
                if (track->getOutChannel() != next || track->getOutChannelCount() != width)
                    track->setOutChannels(next, width);
                if (track->getInChannel() != next || track->getInChannelCount() != width)
                    track->setInChannels(next, width);
                track->setChannelFormat(stereoPass ? GNAudioStereo : GNAudioMono);
                track->setIsRecording(records);
            });
            anyRecords = anyRecords || records;
            next += width;
        }
    }
    for (int32_t index = 1; index < trackCount; ++index) {
        if ((active & (1 << (index - 1))) != 0)
            continue;
        GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
        if (!track)
            continue;
        withoutUndo(track, [&] {
            // Done even for a track that is muted already, so that it does not keep a channel now
            // given to an active one.
            track->setOutChannels(next, 1);
            if (!track->isMuted()) {
                track->setIsMuted(true);
                track->setIsRecording(false);
            }
        });
    }
    const int32_t mode = anyRecords ? GNAudioMixerRecordTrackInputs : GNAudioMixerRecordingOff;
    if (mixer->getRecordingMode() != mode)
        mixer->setRecordingMode(mode);
}
