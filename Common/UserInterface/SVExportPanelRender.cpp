// The export's render: the arrangement's mixer records the chosen tracks (or
// its stereo mix) while the transport plays the range, offline on a null
// device driven by this thread, or in real time on the current device. Every
// change made for it is undone afterwards, on success, failure and cancel.
#include "Common/UserInterface/SVExportPanel.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "GNAudio/GNAudioClientDevice.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDecibelFormatter.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kSyncModeIgnoringRequests = 4;
// A real-time render is polled this often: progress redraws at least five
// times a second and Cancel acts within 100 ms.
constexpr double kRealtimePollSeconds = 0.02;

GNAudioMixerTrack* mixerTrackIn(GNList* tracks, int32_t index)
{
    return static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(index));
}

// The first note start and last note end of the track's melody; 0 and 0
// without notes.
void noteRangeOfTrack(SVArrangement* arrangement, GNAudioMixerTrack* mixerTrack, double* start, double* end)
{
    SVTrack* track = arrangement->getTrackForMixerTrack(mixerTrack);
    SVMelody* melody = track ? track->getMelody() : nullptr;
    if (melody && melody->getNotes() && melody->getNotes()->getCount() > 0) {
        *start = melody->getStartTime();
        *end = melody->getEndTime();
    } else {
        *start = 0.0;
        *end = 0.0;
    }
}

void removeFile(GNFilePath* path)
{
    if (path && path->isFile())
        path->deleteFile();
}

} // namespace

bool SVExportPanel::runRenderLoop(double start, double end, int32_t frames)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNAudioMixer* mixer = _arrangement->getMixer();
    const double range = end - start;
    // The frames the mixer has recorded, which the rendering thread counts
    // atomically: the current time stamp is the rendering thread's own
    // while it renders.
    auto showProgress = [&] {
        const double recorded = static_cast<double>(mixer->getFramesRecorded());
        setProgress(static_cast<float>(std::clamp(recorded / std::max(frames, 1), 0.0, 1.0)));
    };
    if (_nullDevice) {
        // Buffer after buffer until the mixer has recorded the frames (it
        // stops by itself then); the transport's stop at the range end does
        // not cut the last buffer short.
        const int64_t bufferSize = std::max(_nullDevice->getBufferSize(), 1);
        const int64_t buffers = (frames + bufferSize - 1) / bufferSize + 1;
        for (int64_t b = 0; b < buffers && mixer->getFramesRecorded() < frames; ++b) {
            _nullDevice->renderNextBuffer();
            showProgress();
            if (isCancelRequested() || (manager->isPlaying() && manager->isStopRequestedByHost()))
                return false;
        }
        return true;
    }
    // The device's own thread renders; this one watches until the mixer has
    // recorded the frames (the transport's stop at the range end does not
    // cut the last buffer short), a little longer than the range lasts at
    // most; a device that stopped ends it.
    GNAudioClock* clock = GNAudioClock::getClock();
    GNAudioDevice* device = mixer->getDevice();
    const double deadline = clock->getTime() + range / _arrangement->getPlayTempo() + 2.0;
    while (mixer->getFramesRecorded() < frames && device && device->isRunning() && clock->getTime() < deadline) {
        const double until = clock->getTime() + kRealtimePollSeconds;
        while (clock->getTime() < until)
            clock->waitStep();
        showProgress();
        if (isCancelRequested() || manager->isStopRequestedByHost())
            return false;
    }
    // A device that stopped or fell behind left the files short.
    return mixer->getFramesRecorded() >= frames;
}

void SVExportPanel::startCapturingMelodyDefinitions(GNList* tracks, GNAudioMixerTrack* only, double seconds)
{
    _capturedWaves.clear();
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i) {
        GNAudioMixerTrack* mixerTrack = mixerTrackIn(tracks, i);
        SVTrack* track = _arrangement->getTrackForMixerTrack(mixerTrack);
        if ((only && only != mixerTrack) || !track || !track->getMelody() || !track->getRenderer()
            || !track->getMelody()->hasOnlyDetectedSourceWaves())
            continue;
        GNRef<SVSourceWave> wave(SVSourceWave::create());
        wave->setDuration(seconds);
        track->getRenderer()->setCaptureTarget(wave);
        _capturedWaves.emplace_back(i, wave);
    }
}

void SVExportPanel::finishMelodyDefinitions(GNList* tracks, bool write, double start, double end)
{
    // The arrangement's global pitch is the ratio the renderers play at.
    const double pitchFactor = _arrangement->getPitch();
    const double timeFactor = _arrangement->getPlayTempo();
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i) {
        GNAudioMixerTrack* mixerTrack = mixerTrackIn(tracks, i);
        // An exported file is no take of the track: nothing stays queued
        // for the arrangement to insert as a recording.
        GNRef<GNSoundFile> recording;
        while (GNSoundFile* file = mixerTrack->dequeueRecording())
            if (!recording)
                recording = file;
        auto captured = std::find_if(_capturedWaves.begin(), _capturedWaves.end(),
            [i](const auto& entry) { return entry.first == i; });
        if (captured == _capturedWaves.end())
            continue;
        SVTrack* track = _arrangement->getTrackForMixerTrack(mixerTrack);
        SVSonavireProcessor* renderer = track ? track->getRenderer() : nullptr;
        const int32_t lastFilled = renderer ? renderer->getLastCapturedFrame() : -1;
        if (renderer)
            renderer->setCaptureTarget(nullptr);
        SVSourceWave* wave = captured->second.get();
        if (!write || !recording || !recording->getFilePath() || !track)
            continue;
        if (!SVSourceWave::takeNotesFromRenderedTrack(lastFilled, wave, recording->getFilePath(), track->getMelody(),
                pitchFactor, start, end, timeFactor))
            continue;
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        if (pool->canWriteSvdFileForSourceWave(wave))
            pool->writeSvdFile(wave);
    }
    _capturedWaves.clear();
}

void SVExportPanel::offerGainsBelowClipping(GNList* tracks, bool stereoMix, int32_t sampleFormat)
{
    GNAudioMixer* mixer = _arrangement->getMixer();
    // A float file keeps what exceeded full scale; an integer file clipped it.
    const bool floatFile = sampleFormat == GNAudioSampleFormatFloat32;
    if (stereoMix) {
        const float peak = mixer->getMaximumOutputPeak();
        if (!(peak > 1.0f))
            return;
        GNString* question = nullptr;
        if (floatFile) {
            question = getExportText("The exported signal exceeded 0 db. As it was exported to a float file, it was not "
                                     "clipped. Would you like Sonavire to reset the master volume in order to keep it "
                                     "below 0 db if you export again?");
        } else {
            GNRef<GNDecibelFormatter> formatter = GNRef<GNDecibelFormatter>::adopt(
                GNDecibelFormatter::allocAndInit().detach());
            formatter->setPrecision(2);
            formatter->setUnit(GNString::createWithCString("db"));
            // The peak as it is, however far beyond full scale.
            formatter->setMaxValue(peak);
            question = GNString::createWithFormatString(
                getExportText("The exported signal did clip at %@. Would you like Sonavire to reset the master "
                              "volume in order to prevent from clipping if you export again?"),
                formatter->getStringForFloatValue(peak));
        }
        if (askExportQuestion(question))
            mixer->setMasterGainFloatValue(mixer->getMasterGainFloatValue() / peak * 0.999f);
        return;
    }
    std::vector<GNAudioMixerTrack*> clipped;
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i)
        if (mixerTrackIn(tracks, i)->hasClipped())
            clipped.push_back(mixerTrackIn(tracks, i));
    if (clipped.empty())
        return;
    GNString* question = getExportText(floatFile
            ? "The exported signal exceeded 0 db. As it was exported to a float file, it was not clipped. Would you "
              "like Sonavire to reset the volume of the respective tracks to keep it below 0 db if you export again? "
              "Note that this will modify your current mix."
            : "The exported signal did clip. Would you like Sonavire to reset the volume of the clipping tracks to "
              "prevent from clipping if you export again? Note that this will modify your current mix.");
    if (!askExportQuestion(question))
        return;
    for (GNAudioMixerTrack* track : clipped)
        track->setGainFloatValue(track->getGainFloatValue() / track->getPeakHold() * 0.999f);
}

bool SVExportPanel::exportTracks(GNList* tracks, GNFilePath* path, int32_t fileFormat, int32_t sampleFormat,
    int32_t layout, bool stereoMix, bool individualRange, bool writeSvds, bool /*spotToProTools*/,
    double sampleRate, double start, double end)
{
    _exportStart = start;
    _exportEnd = end;
    // The render drains autorelease pools on its way: the caller's list
    // must outlive it.
    GNRef<GNList> keepTracks(tracks);
    GNRef<GNFilePath> keepPath(path);
    SVArrangement* arrangement = _arrangement.get();
    GNAudioMixer* mixer = arrangement ? arrangement->getMixer() : nullptr;
    const int32_t count = tracks ? tracks->getCount() : 0;
    if (!mixer || !path || (count == 0 && !stereoMix))
        return false;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNAudioDevice* previousDevice = mixer->getDevice();
    // Without a device nothing can render: nothing is changed.
    if (!manager || !previousDevice)
        return false;

    // The ranges and their frames, all checked before anything changes: a
    // range that records nothing or more than 32 bits of frames (play tempo
    // 0 gives an endless one) fails the export before it renders.
    const double playTempo = arrangement->getPlayTempo();
    const bool oneByOne = individualRange && count > 1;
    struct Pass {
        double start;
        double end;
        int32_t frames;
        GNAudioMixerTrack* only;  // null: every track
    };
    std::vector<Pass> passes;
    const double rateForLength = _realtime ? previousDevice->getSampleRate() : sampleRate;
    if (oneByOne) {
        for (int32_t i = 0; i < count; ++i) {
            GNAudioMixerTrack* track = mixerTrackIn(tracks, i);
            Pass pass { start, end, 0, track };
            if (arrangement->getTrackForMixerTrack(track))
                noteRangeOfTrack(arrangement, track, &pass.start, &pass.end);
            passes.push_back(pass);
        }
    } else {
        Pass pass { start, end, 0, nullptr };
        if (individualRange && count == 1)
            noteRangeOfTrack(arrangement, mixerTrackIn(tracks, 0), &pass.start, &pass.end);
        passes.push_back(pass);
    }
    for (Pass& pass : passes) {
        if (!getRecordingFrameCount(pass.start, pass.end, playTempo, rateForLength, &pass.frames))
            return false;
    }

    // 2.-4. What the render changes, each undone at the end.
    const double position = arrangement->getCurrentPosition();
    const int32_t previousCycle = manager->getCycleMode();
    const int32_t previousSync = manager->getSyncMode();
    GNAudioDevice* previousManagerDevice = manager->getDevice();
    GNRef<GNAudioDevice> keepDevice(previousDevice);
    GNRef<GNAudioDevice> keepManagerDevice(previousManagerDevice);
    GNUndoManager* undo = arrangement->getUndoManager();
    const bool undoWasEnabled = undo && !undo->isUndoRegistrationDisabled();
    if (undoWasEnabled)
        undo->disableUndoRegistration();
    mixer->setDelegate(this);
    _cancelRequested.store(false, std::memory_order_release);
    _lastProgress = 0.0f;

    GNFileType* fileType = GNSoundFile::getFileTypeForFileFormat(fileFormat);
    if (stereoMix)
        mixer->setRecordingPath(path);
    else if (count == 1)
        mixerTrackIn(tracks, 0)->setRecordingFilePath(path);
    else
        assignTrackFilePaths(tracks, path, fileType);

    if (manager->isPlaying())
        manager->stopPlaying();
    _exporting.store(true, std::memory_order_release);
    // The transport and the MIDI input hold still while the render runs.
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    if (application)
        application->setExporting(true);
    SVGetPlaySwitches().exportingAudio.store(true, std::memory_order_release);
    manager->setSyncMode(kSyncModeIgnoringRequests);
    manager->setCycleMode(0);

    // 5. Offline: the previous device rests, a null device renders. A
    // client of a ReWire 2 host or of a bridge plug-in stays connected and
    // only stops answering its host's blocks, so that the host keeps it.
    const bool wasRunning = previousDevice->isRunning();
    const bool wasLoaded = previousDevice->isDriverLoaded();
    auto* client = previousSync == GNAudioTimeManager::SyncModeReWire2Client
            || previousSync == GNAudioTimeManager::SyncModeBridgeClient
        ? dynamic_cast<GNAudioClientDevice*>(previousDevice)
        : nullptr;
    const bool clientWasProcessing = client && client->isProcessingEnabled();
    double rate = sampleRate;
    if (!_realtime) {
        if (client) {
            client->disableProcessing();
        } else {
            if (wasRunning)
                previousDevice->stop();
            if (wasLoaded)
                previousDevice->unloadDriver();
        }
        GNSoundFile::setSynchronousCacheFill(true);
        _nullDevice = GNRef<GNAudioNullDevice>::adopt(GNAudioNullDevice::allocAndInit().detach());
        _nullDevice->setSampleRate(sampleRate);
        rate = _nullDevice->getSampleRate();
        _nullDevice->loadDriver();
        mixer->setDevice(_nullDevice);
        manager->setDevice(_nullDevice);
        // The rate the null device took decides the frames.
        for (Pass& pass : passes)
            getRecordingFrameCount(pass.start, pass.end, playTempo, rate, &pass.frames);
    }

    // 6. What the mixer records, and how.
    mixer->setRecordingMode(stereoMix ? GNAudioMixerRecordMixdown : GNAudioMixerRecordTrackOutputs);
    mixer->setSoundFileFormat(fileFormat);
    mixer->setSoundFileSampleFormat(sampleFormat);
    mixer->setSoundFileSplitsStereo(layout);
    mixer->resetPeakHolds();
    GNAudioMixerTrack* click = arrangement->getTimeTrack() ? arrangement->getTimeTrack()->getMixerTrackIfAny() : nullptr;
    const bool clickWasMuted = click && click->isApplicationMuted();
    if (click)
        click->setIsApplicationMuted(true);

    // 8.-10. The passes, each while the one before succeeded.
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    bool succeeded = true;
    for (const Pass& pass : passes) {
        for (int32_t i = 0; i < count; ++i) {
            GNAudioMixerTrack* track = mixerTrackIn(tracks, i);
            track->setIsMarkedForExport(!pass.only || pass.only == track);
        }
        manager->setPlayRange(GNAudioTimeStamp::timeStampWithSongTime(pass.start),
            GNAudioTimeStamp::timeStampWithSongTime(pass.end));
        mixer->setRecordingSampleLimit(pass.frames);
        if (writeSvds && !stereoMix)
            startCapturingMelodyDefinitions(tracks, pass.only, (pass.end - pass.start) / playTempo);
        if (_nullDevice)
            _nullDevice->run();
        mixer->resetLevels();
        if (!mixer->startRecording()) {
            succeeded = false;
        } else {
            manager->startPlayback();
            // The tracks start recording when they hear of the start.
            center->fireQueuedNotifications();
            succeeded = runRenderLoop(pass.start, pass.end, pass.frames);
            if (manager->isPlaying())
                manager->stopPlaying();
            center->fireQueuedNotifications();
            mixer->stopRecording();
            if (isCancelRequested())
                succeeded = false;
        }
        finishMelodyDefinitions(tracks, succeeded, pass.start, pass.end);
        if (_nullDevice)
            _nullDevice->stop();
        if (!succeeded)
            break;
    }

    // 11., 14. What clipped may be turned down for the next export.
    if (succeeded)
        offerGainsBelowClipping(tracks, stereoMix, sampleFormat);

    // A cancelled or failed render leaves no partial files.
    if (!succeeded) {
        if (stereoMix)
            removeFile(path);
        for (int32_t i = 0; i < count; ++i)
            removeFile(mixerTrackIn(tracks, i)->getRecordingFilePath());
    }

    // 15. Everything back as it was.
    GNSoundFile::setSynchronousCacheFill(false);
    manager->setCycleMode(previousCycle);
    manager->setSyncMode(previousSync);
    mixer->setDelegate(nullptr);
    mixer->setRecordingSampleLimit(-1);
    mixer->setRecordingMode(GNAudioMixerRecordingOff);
    mixer->setRecordingPath(nullptr);
    mixer->setSoundFileSplitsStereo(0);
    if (_nullDevice) {
        mixer->setDevice(previousDevice);
        manager->setDevice(previousManagerDevice);
        if (client) {
            if (clientWasProcessing)
                client->enableProcessing();
        } else {
            if (wasLoaded)
                previousDevice->loadDriver();
            if (wasRunning)
                previousDevice->run();
        }
        _nullDevice->unloadDriver();
        _nullDevice.reset();
    }
    if (click)
        click->setIsApplicationMuted(clickWasMuted);
    for (int32_t i = 0; i < count; ++i) {
        mixerTrackIn(tracks, i)->setIsMarkedForExport(false);
        mixerTrackIn(tracks, i)->setRecordingFilePath(nullptr);
    }
    // The passes moved the transport's play range and with it the
    // position: both go back, so that Play starts where the arrangement
    // stands and where the views show it, not at the rendered range.
    if (previousSync != GNAudioTimeManager::SyncModeReWire2Client) {
        manager->setPlayRange(GNAudioTimeStamp::timeStampWithSongTime(position), nullptr);
        if (arrangement->getCurrentPosition() != position)
            arrangement->_setArrCurrentPos(position);
    }
    if (undoWasEnabled)
        undo->enableUndoRegistration();
    SVGetPlaySwitches().exportingAudio.store(false, std::memory_order_release);
    if (application)
        application->setExporting(false);
    _exporting.store(false, std::memory_order_release);

    // 16. A success is announced with the folder of what was written.
    if (succeeded) {
        GNFilePath* folder = stereoMix || count == 1 ? path->getDirectory() : path;
        GNDictionary* info = nullptr;
        if (folder && folder->isDirectory()) {
            info = GNDictionary::create();
            info->setObjectForKey(folder, GNString::createWithCString("directory"));
        }
        GNNotificationCenter::getDefaultCenter()->postNotification(
            GNString::createWithCString("SVDidExportAudioNotification"), this, info, GNPostNow, 0);
    }
    return succeeded;
}
