// The editor application's transport: the play flags and sync settings, the
// time manager's delegate that ties every buffer to the current arrangement,
// the transport steps (play, stop, winding, bars, single-note steps), the
// current arrangement's position, play range and cycle, jog scrubbing and
// tempo tapping.

#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeValues.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVTimeMap.h"
#include "Common/Model/SVTimeMapSnapshots.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMTCReceiver.h"
#include "GNAudio/GNMTCSender.h"
#include "GNAudio/GNMidiClockReceiver.h"
#include "GNAudio/GNMidiClockSender.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/UserInterface/GNMidiPortPrefCtrl.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNTimer.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Wraps a constant C string for use as a key, notification name or action name. The callers here
// pass string literals.
GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNAudioTimeManager* timeManager()
{
    return GNAudioTimeManager::getSharedTimeManager();
}

// The cache times and start margin of render-thread playback: everything.
constexpr double kRenderThreadCacheSeconds = 3600.0;

// A null name matches nothing, so callers need no test before comparing.
bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// The ports a sync preference names: none for "None" or nothing stored.
GNList* portsForKey(const char* key, bool sources)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNObject* choice = preferences ? preferences->getObjectForKey(str(key)) : nullptr;
    if (!choice || GNMidiPortPrefCtrl::isNoneChoice(choice))
        return nullptr;
    GNList* ports = GNMidiPortPrefCtrl::getPortsForChoice(choice, sources);
    // An empty list is turned into null, which leaves callers a single test for "no port to use".
    return ports && ports->getCount() > 0 ? ports : nullptr;
}

// The component connected to every port of the preference (as their
// destination for inputs, their source for outputs) when `wanted` and the
// preference names ports; else null and the component is left unconnected.
GNMidiComponent* connectSyncComponent(GNMidiComponent* component, bool wanted, const char* key, bool inputs)
{
    GNList* ports = wanted ? portsForKey(key, inputs) : nullptr;
    if (!ports)
        return nullptr;
    for (int32_t i = 0; i < ports->getCount(); ++i) {
        auto* port = static_cast<GNMidiComponent*>(ports->getObjectAtIndex(i));
        if (inputs)
            GNMidiConnect(port, component);
        else
            GNMidiConnect(component, port);
    }
    return component;
}

// Disconnects the component from everything (it may be attached again).
void disconnectComponent(GNMidiComponent* component)
{
    if (component)
        component->removeAllConnections();
}

// The song time of a stamp, when it has one.
bool songTimeOf(GNAudioTimeStamp* stamp, double* seconds)
{
    if (!stamp || !stamp->isSongTimeValid())
        return false;
    *seconds = stamp->getSongTime();
    return true;
}

// The index of the map's entry in force at the time, trying `hint` (the
// entry of the last buffer) first: consecutive buffers mostly stay in one
// entry. Else a binary search. Audio thread; allocates nothing.
int32_t entryIndexAtTime(const SVTimeMap& map, double seconds, int32_t hint) noexcept
{
    const int32_t count = map.getCount();
    const auto holds = [&map, count, seconds](int32_t index) {
        // Entry 0 also holds for times before its own start, and the last entry has no upper end.
        // With entries at 0, 10 and 20 seconds, entry 1 holds from 10 up to but not including 20.
        return (index == 0 || map.getEntry(index).externalTime <= seconds)
            && (index + 1 >= count || map.getEntry(index + 1).externalTime > seconds);
    };
    if (hint >= 0 && hint < count && holds(hint))
        return hint;
    // Playback that runs forward leaves an entry for the one after it, so this second guess spares
    // the search at an ordinary tempo change.
    if (hint + 1 < count && hint >= 0 && holds(hint + 1))
        return hint + 1;
    // The last entry starting at or before the time; the first before them all.
    int32_t low = 1;
    int32_t high = count;
    // The loop finds the first entry after index 0 that starts later than the time. With entries
    // at 0, 10 and 20 and a time of 12, low and high go from 1 and 3 to 1 and 2, then to 2 and 2,
    // and the result is 1. For a time of -5 the search ends at low 1 and the result is 0.
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (map.getEntry(middle).externalTime <= seconds)
            low = middle + 1;
        else
            high = middle;
    }
    return low - 1;
}

// The buffer's duration in seconds on the device; 0 without a rate.
double bufferSeconds(GNAudioDevice* device, int32_t frames) noexcept
{
    const double rate = device ? device->getSampleRate() : 0.0;
    // For example, 480 frames at 48000 frames a second last 0.01 seconds.
    return rate > 0.0 ? frames / rate : 0.0;
}

} // namespace

// --- Lifecycle ---------------------------------------------------------------------------

void SVSonavireApplication::initObject()
{
    GNApplication::initObject();
    // One stamp is made here and refilled by getCurrentTimeStamp on later calls, so asking for the
    // current time allocates no stamp.
    _currentTimeStamp = GNAudioTimeStamp::allocAndInit().get();
}

void SVSonavireApplication::releaseTransportObjects()
{
    // The timers were scheduled with this application as their argument or target. They are
    // invalidated before the references go, so that none calls back into an object that is being
    // taken down.
    for (GNRef<GNTimer>* timer : { &_playbackTimer, &_stepTimer, &_jogTimer }) {
        if (*timer)
            (*timer)->invalidate();
        timer->reset();
    }
    _tempoTaps.reset();
    _lastTempoTaps.reset();
    _currentTimeStamp.reset();
}

// --- Play flags and settings -----------------------------------------------------------

void SVSonavireApplication::setPunchIn(bool on)
{
    // Punching does not concern the sync connections, hence the false. The flag is read in
    // audioTimeManagerWillStartPlaying, where the mixer receives its punch stamps.
    setFlagPosting(&_punchIn, on, "SVPunchInOutChangedNotification", false);
}

void SVSonavireApplication::setPunchOut(bool on)
{
    setFlagPosting(&_punchOut, on, "SVPunchInOutChangedNotification", false);
}

void SVSonavireApplication::setPlayOriginal(bool playOriginal)
{
    // The stop has to come before the store: audioTimeManagerDidStopPlaying clears _playOriginal,
    // so a flag set first would be lost with the playback that is ending.
    GNAudioTimeManager* manager = timeManager();
    if (manager && manager->isPlaying())
        manager->stop();
    _playOriginal.store(playOriginal, std::memory_order_release);
}

void SVSonavireApplication::setPlayDetectedPitch()
{
    // Stops first for the same reason as setPlayOriginal, as the end of a playback clears this
    // flag too. There is no argument for switching it off; stopping does that.
    GNAudioTimeManager* manager = timeManager();
    if (manager && manager->isPlaying())
        manager->stop();
    _playDetectedPitch.store(true, std::memory_order_release);
}

void SVSonavireApplication::startPlaybackFromMidiInput()
{
    // The flag is set before play() so that it already stands when the transport starts. It lasts
    // for one playback and is cleared when that stops.
    _playbackFromMidiInput.store(true, std::memory_order_release);
    play();
}

void SVSonavireApplication::setMidiChannelMode(int32_t mode)
{
    // Values other than 1 become 0, so the field holds one of two modes. The input mode is then
    // set again to its present value, which makes setMidiInMode run with the new channel mode in
    // place.
    _midiChannelMode = mode == 1 ? 1 : 0;
    setMidiInMode(_midiInMode);
}

void SVSonavireApplication::connectMidiQueueToDefaultInputs()
{
    if (!_midiQueue)
        return;
    // The old connections are dropped before the default ports are walked. The method runs again
    // whenever the port configuration changes, and without this step a port that stayed would be
    // connected twice.
    _midiQueue->removeAllConnections();
    GNList* inputs = GNMidiPort::getDefaultSourcePorts();
    for (int32_t i = 0; inputs && i < inputs->getCount(); ++i)
        GNMidiConnect(static_cast<GNMidiComponent*>(inputs->getObjectAtIndex(i)), _midiQueue.get());
}

double SVSonavireApplication::getPlaybackRate() const noexcept
{
    // Gathers the inputs and leaves the arithmetic to SVTransportArithmetic. Without an
    // arrangement a tempo factor of 1.0 goes in. The audio thread calls this for its buffers in
    // asynchronous play, so it must stay free of waiting.
    SVArrangement* arrangement = getCurrentArrangement();
    GNAudioTimeManager* manager = timeManager();
    return SVTransportArithmetic::getPlaybackRate(arrangement != nullptr, isPlayingOriginal(),
        arrangement ? arrangement->getPlayTempo() : 1.0, manager && manager->isFastForward(),
        manager && manager->isFastRewind(), getSpeedFactor());
}

void SVSonavireApplication::setPlayRangeFromHost(GNAudioTimeStamp* start, GNAudioTimeStamp* stop)
{
    GNAudioTimeManager* manager = timeManager();
    // _isSettingPlayRange marks a change of range in progress. A call made while it is set returns
    // here, which is how audioTimeManagerDidChangePlayRange can move the arrangement's position
    // without the range being written back over the transport's own.
    if (!manager || _isSettingPlayRange.load(std::memory_order_acquire) || isExporting())
        return;
    if (!manager->applicationCanSetPlayRange()) {
        GNString* state = manager->getDescription();
        GNLog("Sonavire is not allowed to set the play range. %s", state ? state->getUTF8String().c_str() : "");
        return;
    }
    // The flag surrounds the call because the time manager reports the change to its delegate.
    // With the flag set, audioTimeManagerDidChangePlayRange ignores that report instead of moving
    // the position again.
    _isSettingPlayRange.store(true, std::memory_order_release);
    manager->setPlayRange(start, stop);
    _isSettingPlayRange.store(false, std::memory_order_release);
}

void SVSonavireApplication::applySyncSettings()
{
    GNAudioTimeManager* manager = timeManager();
    // The connections are touched only in sync mode 0. In another mode the function leaves the
    // existing receivers and senders as they are.
    if (!manager || manager->getSyncMode() != 0)
        return;
    // Received clock and time code come from the sync inputs; what this
    // program sends goes to the sync outputs. Each is attached only with at
    // least one port.
    disconnectComponent(manager->getClockReceiver());
    GNOwned<GNMidiClockReceiver> clockReceiver = GNMidiClockReceiver::allocAndInit();
    // The preference key names the role of the other end: as a slave the program listens to the
    // ports stored under "SVMidiClockMaster", and as a master it sends to those under
    // "SVMidiClockSlave". With the flag off or no port stored, null is set.
    manager->setClockReceiver(connectSyncComponent(clockReceiver.get(), _isSyncSlave, "SVMidiClockMaster", true));

    disconnectComponent(manager->getClockSender());
    GNOwned<GNMidiClockSender> clockSender = GNMidiClockSender::allocAndInit();
    manager->setClockSender(connectSyncComponent(clockSender.get(), _isSyncMaster, "SVMidiClockSlave", false));

    disconnectComponent(manager->getMtcReceiver());
    GNOwned<GNMTCReceiver> mtcReceiver = GNMTCReceiver::allocAndInit();
    // The hours setting is applied to a receiver that was really attached; otherwise the time
    // manager is told that it has none.
    if (GNMidiComponent* attached = connectSyncComponent(mtcReceiver.get(), _isSyncSlave, "SVMTCMaster", true)) {
        manager->setMtcReceiver(attached);
        mtcReceiver->setIgnoresHours(_smpteIgnoresHours);
    } else {
        manager->setMtcReceiver(nullptr);
    }

    disconnectComponent(manager->getMtcSender());
    GNOwned<GNMTCSender> mtcSender = GNMTCSender::allocAndInit();
    if (GNMidiComponent* attached = connectSyncComponent(mtcSender.get(), _isSyncMaster, "SVMTCSlave", false)) {
        manager->setMtcSender(attached);
        mtcSender->setFrameRateType(_smpteType);
    } else {
        manager->setMtcSender(nullptr);
    }
}

void SVSonavireApplication::setFlagPosting(bool* flag, bool on, const char* notificationName, bool appliesSync)
{
    // Setting the value a flag already has does nothing: no reconnecting and no notification.
    // Observers are told only about real changes.
    if (on == *flag)
        return;
    *flag = on;
    // The sync components are rebuilt before the notification is posted, so an observer that looks
    // at them finds those that belong to the new flag.
    if (appliesSync)
        applySyncSettings();
    GNNotificationCenter::getDefaultCenter()->postNotification(str(notificationName), this, nullptr, GNPostNow, 0);
}

void SVSonavireApplication::setSyncMaster(bool master)
{
    // The true makes setFlagPosting rebuild the sync connections as well, since the flag decides
    // whether clock and time code senders are attached.
    setFlagPosting(&_isSyncMaster, master, "SVSyncMasterChangedNotification", true);
}

void SVSonavireApplication::setSyncSlave(bool slave)
{
    setFlagPosting(&_isSyncSlave, slave, "SVSyncSlaveChangedNotification", true);
}

bool SVSonavireApplication::stopPlaybackAndAudioDevice()
{
    // A false result means that playback is running and this application may not stop it; the
    // device is then left running too. Otherwise both are stopped, playback before the device, and
    // true is returned even if neither was active. restartAudioDevice starts the device again.
    GNAudioTimeManager* manager = timeManager();
    if (manager && manager->isPlaying()) {
        if (!manager->applicationCanControlTransport()) {
            if (auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication()))
                application->showAlert(GNGetLocalizedString("Open", "Application"),
                    GNGetLocalizedString(
                        "This operation cannot be performed while playing back. Please stop playing and try again.",
                        "Application"),
                    GNGetLocalizedString("OK", "Application"), nullptr, nullptr);
            return false;
        }
        manager->stop();
    }
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    if (device && device->isRunning())
        device->stop();
    return true;
}

void SVSonavireApplication::restartAudioDevice()
{
    // Has no effect on a device that is already running, so it may follow
    // stopPlaybackAndAudioDevice whatever that found.
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    if (device && !device->isRunning())
        device->run();
}

void SVSonavireApplication::playbackTimerFired(void* argument)
{
    auto* application = static_cast<SVSonavireApplication*>(argument);
    GNAudioTimeManager* manager = timeManager();
    if (!application || !manager)
        return;
    // While playing, the segments are refreshed around the time the audio thread published last.
    if (manager->isPlaying()) {
        application->updatePlaySegmentsForTime(application->getCurrentTimeStamp());
        return;
    }
    // With the time manager's own timer enabled, a standing transport needs no refresh. With it
    // disabled, as in render-thread playback, the host may start at a moment not known here, so
    // the segments around the play range's start are kept ready, or those around 0 without one.
    if (manager->isPlaybackTimerEnabled())
        return;
    GNAudioTimeStamp* start = manager->getPlayRangeStart();
    application->updatePlaySegmentsForTime(start ? start : GNAudioTimeStamp::timeStampWithSongTime(0.0));
}

void SVSonavireApplication::enterRenderThreadPlayback()
{
    GNAudioTimeManager* manager = timeManager();
    if (!manager)
        return;
    // This must come before the new timer is made, because switchTimeManagerTimer invalidates and
    // drops whatever _playbackTimer holds.
    switchTimeManagerTimer(manager, false);
    _playbackTimer
        = GNTimer::scheduledTimerWithFunction(&SVSonavireApplication::playbackTimerFired, this, 0.25, true);
    // The host starts the transport on its own thread, which must find the
    // segments streaming already: all of them are near.
    SVPreferences::setCacheReadAheadTime(kRenderThreadCacheSeconds);
    // Readahead and both sides of the file cache are given the same hour. The values stay in force
    // until leaveRenderThreadPlayback applies the preferences again.
    GNSoundFile::setCacheTimeAfterPosition(kRenderThreadCacheSeconds);
    GNSoundFile::setCacheTimeBeforePosition(kRenderThreadCacheSeconds);
    // Refreshes at once instead of waiting up to 0.25 seconds for the timer's first call, in case
    // the host starts before that.
    updatePlaySegmentsForTime(manager->getPlayRangeStart());
}

void SVSonavireApplication::leaveRenderThreadPlayback()
{
    GNAudioTimeManager* manager = timeManager();
    if (!manager)
        return;
    // Gives timing back to the time manager and drops the timer made by enterRenderThreadPlayback.
    // A later start schedules a new one when it runs on the main thread.
    switchTimeManagerTimer(manager, true);
    SVPreferences::getSharedPreferences()->applyCacheDuration();
}

void SVSonavireApplication::switchTimeManagerTimer(GNAudioTimeManager* manager, bool on)
{
    // The timer and the two queueing settings belong together and are switched as one. The
    // application's own timer is dropped in both directions, so the caller or the next start of
    // playback has to make the one it needs.
    manager->setPlaybackTimerEnabled(on);
    manager->setQueuesHostStart(on);
    manager->setQueuesHostStop(on);
    if (_playbackTimer) {
        _playbackTimer->invalidate();
        _playbackTimer.reset();
    }
}

// --- Time-manager delegate ---------------------------------------------------------------

GNFilePath* SVSonavireApplication::createAudioFolder(GNFilePath* documentPath)
{
    // Builds a path and touches no disk: a document "Song" gives a folder named "Song Audio"
    // beside it. The folder itself is made in audioTimeManagerGetRecordingDirectory.
    GNFilePath* directory = documentPath ? documentPath->getDirectory() : nullptr;
    if (!directory)
        return nullptr;
    return directory->getPathToFileWithName(
        GNString::createWithFormat("%@ Audio", documentPath->getLastPathComponentWithoutExtension()));
}

GNObject* SVSonavireApplication::audioTimeManagerGetRecordingDirectory(GNAudioTimeManager*)
{
    GNDocument* document = getCurrentDocument();
    GNFilePath* file = document ? document->getFilePath() : nullptr;
    // An arrangement that has a file records next to that file. An unsaved one has no place of its
    // own and falls through to the default directory from the preferences.
    if (getCurrentArrangement() && file) {
        GNFilePath* folder = createAudioFolder(file);
        GN_ASSERT_TEXT(folder, "audioFolder");
        // A plain file of the folder's name blocks the folder. The user is told, and null is
        // returned rather than the default directory.
        if (folder->isFile()) {
            showAlert(GNGetLocalizedString("Recording", "Application"),
                GNString::createWithFormatString(
                    GNGetLocalizedString("We already have a file called %@ next to the arrangement. Please save the "
                                         "arrangement under a different name or into a different folder.",
                        "Application"),
                    folder->getLastPathComponent()),
                GNGetLocalizedString("OK", "Application"), nullptr, nullptr);
            return nullptr;
        }
        // An existing folder is reused, so recordings of one arrangement gather in the same place.
        if (!folder->isDirectory())
            folder->createDirectory();
        return folder;
    }
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    return preferences ? preferences->getObjectForKey(str("SVDefaultRecordingDirectory")) : nullptr;
}

// The time track's conversions read its published map: any thread.
double SVSonavireApplication::audioTimeManagerGetSongTimeForBeat(GNAudioTimeManager* manager, double beat)
{
    SVArrangement* arrangement = getCurrentArrangement();
    // Without an arrangement there is no time track to ask, and the delegate's default conversion
    // answers.
    return arrangement ? arrangement->getTimeTrack()->getTimeForQuarters(beat)
                       : GNAudioTimeManagerDelegate::audioTimeManagerGetSongTimeForBeat(manager, beat);
}

double SVSonavireApplication::audioTimeManagerGetBeatForSongTime(GNAudioTimeManager* manager, double seconds)
{
    SVArrangement* arrangement = getCurrentArrangement();
    // The reverse of audioTimeManagerGetSongTimeForBeat, with the same default when there is no
    // arrangement.
    return arrangement ? arrangement->getTimeTrack()->getQuartersForTime(seconds)
                       : GNAudioTimeManagerDelegate::audioTimeManagerGetBeatForSongTime(manager, seconds);
}

double SVSonavireApplication::audioTimeManagerGetSyncOffset(GNAudioTimeManager*)
{
    SVArrangement* arrangement = getCurrentArrangement();
    if (!arrangement)
        return 0.0;
    // The offset is the time at which the first entry of the time map starts. The reader holds the
    // published map while the entry is read. moveCurrentPositionBy counts from the same origin.
    SVTimeMapSnapshots::Reader map(arrangement->getTimeTrack()->getTimeMapSnapshots());
    return map->getEntry(0).externalTime;
}

void SVSonavireApplication::audioTimeManagerWillProcessBuffer(GNAudioTimeManager* manager, int32_t frameCount)
{
    SVArrangement* arrangement = getCurrentArrangement();
    // The cursor flag is set near the end of audioTimeManagerWillStartPlaying and cleared on
    // stopping. Buffers outside that span leave the stamp alone, as the state used below may not
    // be ready.
    if (!_hasTimeTrackCursor.load(std::memory_order_acquire) || !arrangement || !manager->isPlaying())
        return;
    GNAudioTimeStamp* stamp = manager->getTimeStamp();
    SVTimeTrack* track = arrangement->getTimeTrack();
    if (!stamp || !track)
        return;
    // The mixer was made when the arrangement became current.
    GNAudioMixer* mixer = arrangement->getMixerIfAny();
    // The mixer's device has precedence over the time manager's. Its rate gives the buffer's
    // length t and, further down, its input latency.
    GNAudioDevice* device = mixer && mixer->getDevice() ? mixer->getDevice() : manager->getDevice();
    const double t = bufferSeconds(device, frameCount);
    // The published map, read only when a buffer needs more than the entry
    // kept from the last one. The publication is counted before the map is
    // read: a map published meanwhile counts as a change next time.
    const SVTimeMapSnapshots& snapshots = track->getTimeMapSnapshots();
    const uint32_t publication = snapshots.getPublicationCount();
    // The reader is made on first need and then lives to the end of the callback. That keeps
    // references into the map valid for the whole buffer and lets every lookup in it see the same
    // map.
    std::optional<SVTimeMapSnapshots::Reader> reader;
    const auto published = [&]() -> const SVTimeMap& {
        if (!reader)
            reader.emplace(snapshots);
        return reader->getMap();
    };
    // The entry in force: the kept one while it holds, else found from the
    // one of the last buffer and kept.
    const auto entryAt = [&](double seconds) -> const SVBarTimeValues& {
        KeptTimeEntry& kept = _keptTimeEntry;
        // The kept entry is good only for the same snapshots object, the same publication and a
        // time from `from` up to but not including `until`. Switching the arrangement or editing
        // the tempo breaks one of the first two conditions.
        if (kept.valid && kept.maps == &snapshots && kept.publication == publication && seconds >= kept.from
            && seconds < kept.until)
            return kept.values;
        const SVTimeMap& map = published();
        _lastEntryIndex = entryIndexAtTime(map, seconds, _lastEntryIndex);
        const SVBarTimeValues& entry = map.getEntry(_lastEntryIndex);
        // An entry with more than one individual beat points to further data in the map, so it is
        // returned in place and not kept. In a kept copy that pointer is nulled, because it must
        // not be followed once the reader is gone.
        kept.valid = entry.individualBeatCount <= 1;
        if (!kept.valid)
            return entry;
        const int32_t count = map.getCount();
        kept.values = entry;
        kept.values.individualBeats = nullptr;
        kept.values.individualBeatCount = 0;
        // The first and last entries are given open ends, in line with entryIndexAtTime: times
        // before the first entry use it, and the last one holds for ever.
        kept.from = _lastEntryIndex == 0 ? -std::numeric_limits<double>::infinity() : entry.externalTime;
        kept.until = _lastEntryIndex + 1 < count ? map.getEntry(_lastEntryIndex + 1).externalTime
                                                 : std::numeric_limits<double>::infinity();
        kept.maps = &snapshots;
        kept.publication = publication;
        return kept.values;
    };
    GNAudioTimeStamp* last = manager->getLastPlayedStamp();
    double lastSongTime = 0.0;
    // False for the first buffer of a playback without an earlier stamp, or when that stamp has no
    // song time. Each mode below has its own way to find a start in that case.
    const bool hasLast = songTimeOf(last, &lastSongTime);
    // isScrubbing() overrides the transport's mode. A jog during normal play can thus scrub and go
    // back without restarting the transport.
    const int32_t mode = isScrubbing() ? GNAudioTimeManager::PlayModeScrubbing : manager->getPlayMode();
    double latency = 0.0;

    if (mode == GNAudioTimeManager::PlayModeAsynchronous) {
        const double rate = getPlaybackRate();
        // The increment is the song time this buffer covers: a buffer of 0.01 seconds at rate 2
        // covers 0.02 seconds.
        const double increment = t * rate;
        latency = device ? device->getInputLatency() * rate : 0.0;
        double start = 0.0;
        // Each buffer starts where the last one ended, by adding the increment stored for that
        // one. A rate changed in between therefore leaves no gap and no overlap. The first buffer
        // takes the play range's start, or 0 without one.
        if (hasLast)
            start = lastSongTime + manager->getSongTimeIncrement();
        else
            songTimeOf(manager->getPlayRangeStart(), &start);
        double cycleStart = 0.0;
        double cycleStop = 0.0;
        // The cycle applies only when the play range has no end and both cycle ends have song
        // times. A range with an end plays through to it.
        if (manager->getCycleMode() == 1 && !manager->getPlayRangeStop()
            && songTimeOf(manager->getCycleStart(), &cycleStart) && songTimeOf(manager->getCycleStop(), &cycleStop)
            && SVTransportArithmetic::crossesCycleEnd(start, increment, cycleStart, cycleStop)) {
            start = SVTransportArithmetic::wrapIntoCycle(start, increment, cycleStart, cycleStop);
            // The clock goes back with the song time, due where the wrap's
            // buffer starts; without a system time the clock sends nothing.
            auto* sender = dynamic_cast<GNMidiClockSender*>(manager->getClockSender());
            if (sender && stamp->isSystemTimeValid()) {
                GNAudioTimeStamp* cycleStartStamp = manager->getCycleStart();
                // The clock is moved by beat, so a cycle start known only by its time gets its
                // beat from the map first. It is stored in the stamp and need not be worked out
                // again at the next wrap.
                if (!cycleStartStamp->isBeatValid())
                    cycleStartStamp->setBeat(published().getQuartersForTime(cycleStart));
                sender->relocate(cycleStartStamp->getBeat(), stamp->getSystemTime());
            }
        }
        stamp->setSongTime(start);
        manager->setSongTimeIncrement(increment);
    } else if (mode == GNAudioTimeManager::PlayModeScrubbing) {
        // The target is the running song time, which jog events move from another thread. The
        // buffers follow it by steps from stepScrub instead of jumping to it.
        const double target = getRunningSongTime();
        // The exchange takes the restart request and clears it in one step, so a request is
        // handled once and one made meanwhile is not lost. The scrub state itself is changed here,
        // on the thread that uses it.
        if (_scrubRestarts.exchange(false, std::memory_order_acq_rel)) {
            _scrub.velocity = 0.0;
            _scrub.smoothedTarget = target;
        }
        double start = target;
        // After a first buffer the start continues from the last end, even when the target has
        // moved far away. Without a last stamp the scrub begins on the target with both rates at
        // 1.0.
        if (hasLast) {
            start = lastSongTime + manager->getSongTimeIncrement();
        } else {
            _scrub.rate = 1.0;
            _scrub.previousRate = 1.0;
        }
        const double increment = SVTransportArithmetic::stepScrub(_scrub, start, target);
        stamp->setSongTime(start);
        manager->setSongTimeIncrement(increment);
        const int32_t tempo
            = SVTransportArithmetic::stepScrubTempo(_scrub, increment, t, entryAt(start).getTempoAtTime(start));
        // A tempo of 0 or less leaves the one set before.
        if (tempo > 0)
            manager->setTempo(tempo);
    } else if (mode == GNAudioTimeManager::PlayModeSynchronous) {
        auto* clock = dynamic_cast<GNMidiClockReceiver*>(manager->getClockReceiver());
        auto* timeCode = dynamic_cast<GNMTCReceiver*>(manager->getMtcReceiver());
        const double systemTime = stamp->isSystemTimeValid() ? stamp->getSystemTime() : 0.0;
        if (clock || timeCode) {
            // Asks where the external source will be when this buffer ends. A MIDI clock takes
            // precedence over time code when both are attached; it gives beats, which the map
            // turns into seconds.
            const double end = clock ? published().getTimeForQuarters(clock->getBeatAtSystemTime(systemTime + t))
                                     : timeCode->getSongTimeAtSystemTime(systemTime + t);
            // The start continues from the last buffer. For the first one it is reckoned back from
            // the end by the increment that audioTimeManagerWillStartPlaying set to one device
            // buffer.
            const double start = hasLast ? lastSongTime + manager->getSongTimeIncrement()
                                         : end - manager->getSongTimeIncrement();
            stamp->setSongTime(start);
            // Stretching the increment to meet the end corrects drift within one buffer. With a
            // start of 5.000 and an end of 5.011, a buffer of 0.010 seconds covers 0.011 seconds
            // of song.
            manager->setSongTimeIncrement(end - start);
            if (t > 0.0) {
                // The map's tempo is scaled by song time over real time: 0.011 over 0.010 turns
                // 120 into 132. A source that stands still or runs backwards gives zero or less,
                // and the tempo then stays as it was.
                const double tempo = entryAt(start).getTempoAtTime(start) * ((end - start) / t);
                if (std::isfinite(tempo) && tempo > 0.0)
                    manager->setTempo(tempo);
            }
        } else if (stamp->isBeatValid() && !stamp->isSongTimeValid()) {
            // Without a receiver, a stamp that arrives with a beat alone gets its song time from
            // the map. The increment is the distance from the last buffer, or the plain buffer
            // length when the time did not move forward.
            stamp->setSongTime(published().getTimeForQuarters(stamp->getBeat()));
            const double songTime = stamp->getSongTime();
            manager->setSongTimeIncrement(hasLast && lastSongTime < songTime ? songTime - lastSongTime : t);
        }
        latency = device ? device->getInputLatency() : 0.0;
    }

    // Whichever of song time and beat is still lacking is derived from the other, so the code
    // below can rely on both. The beat comes from the entry in force, the song time from the whole
    // map.
    if (stamp->isSongTimeValid() && !stamp->isBeatValid())
        stamp->setBeat(entryAt(stamp->getSongTime()).getQuartersForTime(stamp->getSongTime()));
    else if (stamp->isBeatValid() && !stamp->isSongTimeValid())
        stamp->setSongTime(published().getTimeForQuarters(stamp->getBeat()));
    GN_ASSERT_TEXT(stamp->isSongTimeValid(), "timeStamp->isSongTimeValid()");
    const double songTime = stamp->getSongTime();
    // The environment receives the tempo and signature of the entry at the buffer's start; a
    // change inside the buffer shows with the next one.
    if (GNAudioTimeEnvironment* environment = manager->getTimeEnvironment()) {
        const SVBarTimeValues& entry = entryAt(songTime);
        environment->setTempo(entry.tempo);
        environment->setSignature(entry.signatureNum, entry.signatureDenom);
    }
    // The four values are how other threads learn the position, as the stamp belongs to the audio
    // thread. In asynchronous play the latency is scaled by the rate: at song time 10.0 with 0.005
    // seconds of latency and rate 2, the audible time is 9.99.
    _audibleSongTime.store(songTime - latency, std::memory_order_release);
    _currentSongTime.store(songTime, std::memory_order_release);
    _currentBeat.store(stamp->getBeat(), std::memory_order_release);
    // -1 stands for "no system time". getCurrentTimeStamp and recordTempoTap test for a value of
    // at least 0 before using it.
    _currentSystemTime.store(stamp->isSystemTimeValid() ? stamp->getSystemTime() : -1.0, std::memory_order_release);
    // An export renders faster than the playback timer looks: each buffer
    // starts and stops the segments around its own time.
    if (isExporting())
        updatePlaySegmentsForTime(stamp);
}

void SVSonavireApplication::audioTimeManagerWillStartPlaying(GNAudioTimeManager* manager)
{
    // Prepares what the buffer callback reads, then opens it with _hasTimeTrackCursor, and
    // refreshes the segments last. Without an arrangement nothing is prepared, and the callback
    // stays idle.
    SVArrangement* arrangement = getCurrentArrangement();
    if (!arrangement)
        return;
    GNAudioMixer* mixer = arrangement->getMixerIfAny();
    GNAudioDevice* device = mixer && mixer->getDevice() ? mixer->getDevice() : manager->getDevice();
    // No buffer converts meanwhile: the playing flag comes after this.
    _keptTimeEntry.valid = false;
    // Published without waiting when this thread is the device's own, inside
    // its buffer: the time manager lets the old one go after that buffer.
    manager->setTimeEnvironment(GNAudioTimeEnvironment::allocAndInit().get());
    // A cycle is suspended while the arrangement records and is remembered for
    // audioTimeManagerDidStopPlaying. _isSettingCycleMode keeps audioTimeManagerDidChangeCycleMode
    // from taking this for a user's change and switching off the arrangement's loop.
    if (manager->getCycleMode() == 1 && isArrangementRecording()) {
        _isSettingCycleMode = true;
        manager->setCycleMode(0);
        _isSettingCycleMode = false;
        _cycleSuspendedForRecording = true;
    }
    if (mixer) {
        // Punching follows the cycle's ends only in a playback of its own.
        const bool punching = manager->getSyncMode() == 0
            && manager->getPlayMode() != GNAudioTimeManager::PlayModeScrubbing;
        // A null stamp is passed for an end that is not punched, which also clears one left from
        // an earlier playback.
        mixer->setPunchInTimeStamp(punching && _punchIn ? manager->getCycleStart() : nullptr);
        mixer->setPunchOutTimeStamp(punching && _punchOut ? manager->getCycleStop() : nullptr);
    }
    if (manager->getPlayMode() == GNAudioTimeManager::PlayModeScrubbing) {
        _scrub.velocity = 0.0;
        // When the start happens within a change of play range, the range is moved to the running
        // song time and its end removed, so that scrubbing can go past the old end.
        if (_isSettingPlayRange.load(std::memory_order_acquire)) {
            _scrub.smoothedTarget = getRunningSongTime();
            GN_ASSERT_TEXT(manager->applicationCanSetPlayRange(), "timeManager->applicationCanSetPlayRange()");
            if (GNAudioTimeStamp* start = manager->getPlayRangeStart())
                start->setSongTime(getRunningSongTime());
            manager->setPlayRangeStop(nullptr);
        }
    }
    // Gives the first buffer an increment to work with; synchronous play subtracts it from the end
    // to find its start. A preferred size of 480 frames at 48000 gives 0.01 seconds.
    if (device && device->getSampleRate() > 0.0)
        manager->setSongTimeIncrement(device->getPreferredBufferSize() / device->getSampleRate());
    GNAudioTimeStamp* start = manager->getPlayRangeStart();
    double startTime = 0.0;
    // Publishes the start before a buffer has run, so a reader in between sees the new position
    // and not where the last playback ended.
    if (songTimeOf(start, &startTime)) {
        _audibleSongTime.store(startTime, std::memory_order_release);
        _currentSongTime.store(startTime, std::memory_order_release);
        if (!start->isBeatValid())
            start->setBeat(arrangement->getTimeTrack()->getQuartersForTime(startTime));
    }
    // The system time of the last playback must not be paired with the new song time, so it counts
    // as missing until a buffer publishes one.
    _currentSystemTime.store(-1.0, std::memory_order_release);
    // The scrub state starts anew, with its smoothed target on the running position. Left at its
    // default, the follower would first have to travel to that position.
    _scrub = SVTransportArithmetic::ScrubState {};
    _scrub.smoothedTarget = getRunningSongTime();
    // The release store comes after the scrub state and published times are set. The buffer
    // callback loads the flag with acquire, so once it sees true it sees those values too.
    _hasTimeTrackCursor.store(true, std::memory_order_release);
    auto* clock = dynamic_cast<GNMidiClockReceiver*>(manager->getClockReceiver());
    if (manager->recordsMidiClock() && clock)
        clock->setRecording(true);
    // The tap list is made here, so taps are collected only in a playback started with tapping on.
    // The cycle is switched off because a wrap would send the song time of successive taps
    // backwards; endTappingRun puts the saved mode back.
    if (_isTempoTapping) {
        _tempoTaps = GNList::create();
        _tempoTapPosition = 0;
        _savedCycleMode = manager->getCycleMode();
        _isSettingCycleMode = true;
        manager->setCycleMode(0);
        _isSettingCycleMode = false;
    }
    arrangement->resetTrackProcessors();
    // Starts the segments around the start position at once. The timer made below would first look
    // at them after 0.25 seconds.
    updatePlaySegmentsForTime(start);
    // A client device's thread starts no timer: timers belong to the
    // user-interface thread.
    if (manager->isPlaybackTimerEnabled() && !_playbackTimer && GNThread::getCurrentThread()->isMainThread())
        _playbackTimer = GNTimer::scheduledTimerWithFunction(&SVSonavireApplication::playbackTimerFired, this, 0.25,
            true);
}

void SVSonavireApplication::audioTimeManagerDidStopPlaying(GNAudioTimeManager* manager)
{
    // Takes back the suspension made at the start. The flag tells a cycle suspended for recording
    // from one that was off anyway.
    if (manager->getCycleMode() == 0 && _cycleSuspendedForRecording && isArrangementRecording()) {
        _isSettingCycleMode = true;
        manager->setCycleMode(1);
        _isSettingCycleMode = false;
        _cycleSuspendedForRecording = false;
    }
    if (manager->isPlaybackTimerEnabled() && _playbackTimer) {
        _playbackTimer->invalidate();
        _playbackTimer.reset();
    }
    // Held until the range and the play flags are cleared, so that
    // audioTimeManagerDidChangePlayRange does not move the arrangement's position in answer to the
    // changes below.
    _isSettingPlayRange.store(true, std::memory_order_release);
    double stopTime = 0.0;
    // The last buffer can reach past the range's end. The audible time is pulled back to that end:
    // with a stop at 8.0 and an audible time of 8.006, it becomes 8.0.
    if (songTimeOf(manager->getPlayRangeStop(), &stopTime) && stopTime < getAudibleSongTime())
        _audibleSongTime.store(stopTime, std::memory_order_release);
    // The buffer callback converts no more: no cursor outlives the playback.
    _hasTimeTrackCursor.store(false, std::memory_order_release);
    auto* clock = dynamic_cast<GNMidiClockReceiver*>(manager->getClockReceiver());
    if (manager->recordsMidiClock() && clock) {
        // The copy is taken before recording is switched off and is left with the time manager.
        // handlePlaybackStopped applies it to the arrangement afterwards.
        manager->setRecordedMidiClock(clock->createRecordingCopy());
        clock->setRecording(false);
    }
    // The end belongs to the playback that is over. Left in place, it would also keep the next one
    // from cycling, since audioTimeManagerWillProcessBuffer wraps only without a range end.
    if (manager->getPlayRangeStop()) {
        if (manager->applicationCanSetPlayRange()) {
            manager->setPlayRangeStop(nullptr);
        } else {
            GNString* state = manager->getDescription();
            GNLog("SVSonavireApplication::audioTimeManagerDidStopPlaying(): Cannot set play range stop time. %s",
                state ? state->getUTF8String().c_str() : "");
        }
    }
    // These settings last for one playback. Whoever wants one for the next must set it after the
    // stop, as setPlayOriginal and setPlayDetectedPitch do.
    manager->setFastRewind(false);
    manager->setFastForward(false);
    _isScrubbing.store(false, std::memory_order_release);
    _playOriginal.store(false, std::memory_order_release);
    _playDetectedPitch.store(false, std::memory_order_release);
    _playbackFromMidiInput.store(false, std::memory_order_release);
    _isSettingPlayRange.store(false, std::memory_order_release);
    updatePlaySegmentsForTime(nullptr);
    // Stopping can be reported on a thread other than the main one, where the menu item must not
    // be touched.
    if (GNThread::getCurrentThread()->isMainThread())
        updateFollowCursorItem();
}

void SVSonavireApplication::audioTimeManagerDidChangeCycleRange(GNAudioTimeManager* manager)
{
    // Changes this application makes itself are bracketed by _isSettingCycleMode and need no
    // answer; only those from elsewhere are carried over to the arrangement.
    if (_isSettingCycleMode)
        return;
    GNAudioTimeStamp* start = manager->getCycleStart();
    GNAudioTimeStamp* stop = manager->getCycleStop();
    // An end given just as a beat gets its song time here, since the arrangement's play range is
    // kept in seconds.
    for (GNAudioTimeStamp* stamp : { start, stop })
        if (stamp && stamp->isBeatValid() && !stamp->isSongTimeValid())
            stamp->setSongTime(audioTimeManagerGetSongTimeForBeat(manager, stamp->getBeat()));
    double startTime = 0.0;
    double stopTime = 0.0;
    if (!songTimeOf(start, &startTime) || !songTimeOf(stop, &stopTime)) {
        GNLog("SVSonavireApplication::audioTimeManagerDidChangeCycleRange() got cycle range with insufficient time "
              "information (ignoring).");
        return;
    }
    // While this is set, playRangeDidChange does not send the range back to the time manager it
    // has just come from.
    _isApplyingCycleRange = true;
    setPlayRange(startTime, stopTime, 0);
    stopCurrentPlaySegments();
    _isApplyingCycleRange = false;
}

void SVSonavireApplication::audioTimeManagerDidChangeCycleMode(GNAudioTimeManager* manager)
{
    if (_isSettingCycleMode)
        return;
    // The arrangement's loop follows the transport's cycle. The flag keeps setLoopState from
    // setting the same cycle on the time manager again.
    _isApplyingCycleRange = true;
    setLoopState(manager->getCycleMode() == 1);
    _isApplyingCycleRange = false;
}

void SVSonavireApplication::audioTimeManagerDidChangePlayRange(GNAudioTimeManager* manager)
{
    double start = 0.0;
    // Ignored while a range change of this application is under way, while playing, and when the
    // start has no song time or there is no arrangement to move.
    if (_isSettingPlayRange.load(std::memory_order_acquire) || !songTimeOf(manager->getPlayRangeStart(), &start)
        || !getCurrentArrangement() || manager->isPlaying())
        return;
    // The position follows the transport; the transport's range, end
    // included, stays as it is.
    _isSettingPlayRange.store(true, std::memory_order_release);
    setCurrentPosition(start);
    _isSettingPlayRange.store(false, std::memory_order_release);
}

void SVSonavireApplication::updatePlaySegmentsForTime(GNAudioTimeStamp* stamp)
{
    // A null stamp is passed when no position applies, as at the end of a playback. Without an
    // arrangement the call has no effect.
    if (SVArrangement* arrangement = getCurrentArrangement())
        arrangement->updatePlaySegmentsForTime(stamp);
}

GNAudioTimeStamp* SVSonavireApplication::getCurrentTimeStamp()
{
    GNAudioTimeManager* manager = timeManager();
    // Null while stopped. Otherwise the same object is returned by each call with new contents, so
    // a caller that needs the values later has to copy them.
    if (!manager || !manager->isPlaying() || !_currentTimeStamp)
        return nullptr;
    // The user-interface thread's copy of the values the audio thread
    // published last; the audio thread never writes this object.
    _currentTimeStamp->invalidate();
    _currentTimeStamp->setSongTime(_currentSongTime.load(std::memory_order_acquire));
    _currentTimeStamp->setBeat(_currentBeat.load(std::memory_order_acquire));
    const double systemTime = _currentSystemTime.load(std::memory_order_acquire);
    // The stamp was invalidated above, so leaving the system time out marks it as not valid
    // instead of showing an old one.
    if (systemTime >= 0.0)
        _currentTimeStamp->setSystemTime(systemTime);
    return _currentTimeStamp;
}

double SVSonavireApplication::getCurrentTimeStampSongTime()
{
    // Unlike getCurrentTimeStamp this also answers when stopped, with the time stored last.
    return _currentSongTime.load(std::memory_order_acquire);
}

// --- Transport steps --------------------------------------------------------------------

void SVSonavireApplication::startPlayback(bool playing)
{
    if (!getCurrentArrangement())
        return;
    if (playing) {
        play();
        return;
    }
    GNAudioTimeManager* manager = timeManager();
    // The stop needs permission to control the transport. For the start, play() leads to
    // startTimeManagerPlayback, which asks for itself.
    if (manager && manager->isPlaying() && manager->applicationCanControlTransport())
        manager->stop();
}

void SVSonavireApplication::startPlayingWithMode(int32_t mode)
{
    if (GNAudioTimeManager* manager = timeManager())
        manager->startPlayingWithMode(mode);
}

void SVSonavireApplication::play()
{
    // In single-note mode no transport is started; a chain of timed steps runs through the notes
    // instead.
    if (_singleNoteStepMode)
        playSingleNoteStep();
    else
        startTimeManagerPlayback();
}

void SVSonavireApplication::playSingleNoteStep()
{
    _stepFactor = 4.0;
    // A step asked for by hand replaces the one that is pending, so two chains cannot run side by
    // side.
    if (_stepTimer) {
        _stepTimer->invalidate();
        _stepTimer.reset();
    }
    SVDazuView* view = getCurrentDazuView();
    if (!view)
        return;
    const double duration = view->selectAdjacentNote(false, true, false);
    // The timer fires once and sends the action that performTransportAction turns into another
    // call of this method, so the steps continue by themselves. A duration of 0.5 seconds waits 2
    // seconds at the factor of 4. The chain ends when the duration is practically zero, or when
    // stopPlayback drops the timer.
    if (duration > 0.0001)
        _stepTimer = GNTimer::scheduledTimerWithAction(str("SVPlaySingleNoteStepAction"), this,
            duration * _stepFactor, false);
}

void SVSonavireApplication::startTimeManagerPlayback()
{
    GNAudioTimeManager* manager = timeManager();
    // A transport that already plays is left alone, so repeated calls do not restart it.
    if (!manager || !manager->applicationCanControlTransport() || manager->isPlaying())
        return;
    manager->startPlayback();
}

void SVSonavireApplication::handArrangementToTransport()
{
    SVArrangement* arrangement = getCurrentArrangement();
    GNAudioTimeManager* manager = timeManager();
    if (!arrangement || !manager || manager->isPlaying())
        return;
    // The arrangement's position, play range and loop may have changed
    // without the application (a view set them): the transport starts where
    // the arrangement stands and cycles over its play range.
    currentPositionDidChange();
    playRangeDidChange();
    // The loop comes from the arrangement here, so the time manager's report of the change must
    // not be carried back to it.
    _isSettingCycleMode = true;
    manager->setCycleMode(arrangement->getLoopMode() ? 1 : 0);
    _isSettingCycleMode = false;
}

void SVSonavireApplication::stopPlayback()
{
    // Ends a chain of single-note steps, which runs without the time manager and would otherwise
    // go on.
    if (_stepTimer) {
        _stepTimer->invalidate();
        _stepTimer.reset();
    }
    GNAudioTimeManager* manager = timeManager();
    if (manager && manager->isPlaying()) {
        if (manager->applicationCanControlTransport())
            manager->stop();
        // While playing, stopping is all that happens, and without permission not even that. The
        // jump back below is for a transport already at rest.
        return;
    }
    SVArrangement* arrangement = getCurrentArrangement();
    if (!arrangement)
        return;
    // A stop at rest returns to the play range's start when that lies before the position: range
    // start 4 and position 10 give 4. A further stop at 4 finds no earlier range start and goes to
    // the earliest note.
    const double position = arrangement->getPlayRangeStart() < arrangement->getCurrentPosition()
        ? arrangement->getPlayRangeStart()
        : arrangement->getEarliestNoteStartTime();
    setCurrentPosition(position);
}

namespace {

// Fast forward (rewind false) or fast rewind switched on or off: on starts a
// standing transport, off stops it again when winding started it.
void setWinding(SVSonavireApplication* application, bool rewind, bool on, bool* wasPlaying)
{
    GNAudioTimeManager* manager = timeManager();
    if (!manager || !application->getCurrentDocument())
        return;
    const bool current = rewind ? manager->isFastRewind() : manager->isFastForward();
    // A repeated request for the same state returns before *wasPlaying is written. Otherwise a
    // second "on" would record the playback that winding itself had started, and "off" would not
    // stop it.
    if (current == on)
        return;
    auto set = [manager, rewind](bool flag) {
        if (rewind)
            manager->setFastRewind(flag);
        else
            manager->setFastForward(flag);
    };
    if (on) {
        // Winding needs the right to set the play range, and either a transport that already runs
        // or the right to start one.
        if (manager->applicationCanSetPlayRange() && (manager->isPlaying() || manager->applicationCanControlTransport())) {
            *wasPlaying = manager->isPlaying();
            set(true);
            if (!*wasPlaying) {
                // Under a foreign sync mode the transport is started in mode 0; otherwise it takes
                // the ordinary start.
                if (manager->getSyncMode() != 0)
                    application->startPlayingWithMode(0);
                else
                    application->startTimeManagerPlayback();
            }
        }
        return;
    }
    set(false);
    // Only a transport that stood still before winding is stopped. If playback ended meanwhile,
    // audioTimeManagerDidStopPlaying has cleared both winding flags, and the test above has
    // already returned.
    if (!*wasPlaying && manager->applicationCanControlTransport())
        manager->stop();
}

} // namespace

void SVSonavireApplication::setFastForward(bool on)
{
    // Both directions share _wasPlayingBeforeWinding, the state to go back to when winding ends.
    setWinding(this, false, on, &_wasPlayingBeforeWinding);
}

void SVSonavireApplication::setFastRewind(bool on)
{
    setWinding(this, true, on, &_wasPlayingBeforeWinding);
}

namespace {

// Steps the arrangement's position to the start of another bar: `offset`
// bars from the bar the position lies in (bar -1 before the first).
void stepBars(SVSonavireApplication* application, int32_t offset)
{
    SVArrangement* arrangement = application->getCurrentArrangement();
    GNAudioTimeManager* manager = timeManager();
    if (!arrangement || !manager)
        return;
    const bool wasPlaying = manager->isPlaying();
    // Without the right to stop the transport, the position stays where it is.
    if (wasPlaying && !manager->applicationCanControlTransport())
        return;
    // The transport has to stand still while the position changes, because
    // currentPositionDidChange does nothing during playback. It is started again at the end.
    if (wasPlaying)
        manager->stop();
    SVTimeTrack* track = arrangement->getTimeTrack();
    const int32_t bar = track->getBarNumberAtTime(arrangement->getCurrentPosition());
    // Bars of the time track count from 1; its bar numbers from 0.
    int32_t target = bar + 1 + offset;
    // With bar number 3 a step forward gives bar 5 counted from 1, and a step back gives bar 3.
    // From bar number 0 a step back would give 0, which does not exist in that count, so -1 is
    // used.
    if (offset < 0 && bar == 0)
        target = -1;
    application->setCurrentPositionWithFlag(track->getTimeForBarBeatTick(target, 1, 1, 0), true);
    if (wasPlaying && manager->applicationCanControlTransport())
        application->startTimeManagerPlayback();
}

} // namespace

void SVSonavireApplication::gotoNextBar()
{
    stepBars(this, 1);
}

void SVSonavireApplication::gotoPreviousBar()
{
    stepBars(this, -1);
}

void SVSonavireApplication::advanceRunningSongTime(double seconds)
{
    // Moves just the running song time, which scrubbing follows as its target. The arrangement's
    // own position stays as it is.
    setRunningSongTime(getRunningSongTime() + seconds);
}

bool SVSonavireApplication::isArrangementRecording()
{
    SVArrangement* arrangement = getCurrentArrangement();
    // getMixer is asked here, not getMixerIfAny as in the buffer callback.
    GNAudioMixer* mixer = arrangement ? arrangement->getMixer() : nullptr;
    return mixer && mixer->getRecordingMode() == 3;
}

bool SVSonavireApplication::canStartRecording()
{
    GNAudioTimeManager* manager = timeManager();
    // Recording can be started here only in sync mode 0.
    return manager && manager->getSyncMode() == 0;
}

// --- Current arrangement -------------------------------------------------------------------

GNDocument* SVSonavireApplication::getCurrentDocument()
{
    auto* controller = dynamic_cast<GNViewController*>(_currentController);
    // Null when there is no current controller or it is of another kind.
    return controller ? controller->getDocument() : nullptr;
}

SVDazuView* SVSonavireApplication::getCurrentDazuView() const
{
    // Narrower than getCurrentDocument: there may be a current document and still no view of this
    // kind.
    auto* controller = dynamic_cast<SVDazuViewController*>(_currentController);
    return controller ? controller->getDazuView() : nullptr;
}

GNAudioMixer* SVSonavireApplication::getCurrentMixer()
{
    GN_ASSERT_TEXT(this, "this != 0");
    SVArrangement* arrangement = getCurrentArrangement();
    // With an arrangement the mixer is made on demand; the buffer callback uses getMixerIfAny
    // instead. Without one the application's default mixer is returned.
    return arrangement ? arrangement->createMixer() : _defaultMixer.get();
}

void SVSonavireApplication::setCurrentPosition(double seconds)
{
    setCurrentPositionWithFlag(seconds, false);
}

void SVSonavireApplication::setCurrentPositionWithFlag(double seconds, bool scroll)
{
    SVArrangement* arrangement = getCurrentArrangement();
    // Infinite and undefined times are refused before they can reach the arrangement, the atomics
    // and the transport's stamps.
    if (!arrangement || !std::isfinite(seconds))
        return;
    arrangement->_setArrCurrentPos(seconds);
    // The arrangement is changed first because currentPositionDidChange reads the position back
    // from it. The view follows last and scrolls only on request.
    currentPositionDidChange();
    if (SVDazuView* view = getCurrentDazuView()) {
        view->updatePlayCursor();
        if (scroll)
            view->scrollToTime(seconds);
    }
}

void SVSonavireApplication::moveCurrentPositionBy(double seconds)
{
    SVArrangement* arrangement = getCurrentArrangement();
    if (!arrangement)
        return;
    GNAudioTimeManager* manager = timeManager();
    // A running transport is stopped first, as the new position would not reach it while playing.
    if (manager && manager->isPlaying() && manager->applicationCanControlTransport())
        stopPlayback();
    SVTimeMapSnapshots::Reader map(arrangement->getTimeTrack()->getTimeMapSnapshots());
    // The seconds count from the start of the time map, not from the present position. With a
    // first entry at 1.5, a value of 2 leads to 3.5 wherever the position was.
    // moveCurrentPositionByOffset is the relative form.
    setCurrentPositionWithFlag(map->getEntry(0).externalTime + seconds, true);
}

void SVSonavireApplication::moveCurrentPositionByOffset(double seconds)
{
    // Counts from the present position: at 3.5 an offset of 0.5 gives 4.0. The view does not
    // scroll.
    if (SVArrangement* arrangement = getCurrentArrangement())
        setCurrentPosition(arrangement->getCurrentPosition() + seconds);
}

void SVSonavireApplication::setPlayRange(double start, double end, int32_t grid)
{
    if (SVArrangement* arrangement = getCurrentArrangement()) {
        // The arrangement may change the range it is given, as the grid goes in with it.
        // playRangeDidChange therefore reads the ends back from the arrangement before passing
        // them on.
        arrangement->setPlayRange(true, start, end, grid);
        playRangeDidChange();
    }
}

void SVSonavireApplication::setCycleRange(double start, double end)
{
    if (getCurrentArrangement())
        setPlayRangeFromHost(GNAudioTimeStamp::timeStampWithSongTime(start),
            GNAudioTimeStamp::timeStampWithSongTime(end));
}

void SVSonavireApplication::setLoopState(bool on)
{
    SVArrangement* arrangement = getCurrentArrangement();
    if (!arrangement)
        return;
    arrangement->setLoopState(on);
    GNAudioTimeManager* manager = timeManager();
    // Skipped when the change came from the time manager. Otherwise the range is sent before the
    // mode, so a cycle that is switched on has the arrangement's present ends from the start.
    if (!_isApplyingCycleRange && manager) {
        _isSettingCycleMode = true;
        manager->setCycleRange(GNAudioTimeStamp::timeStampWithSongTime(arrangement->getPlayRangeStart()),
            GNAudioTimeStamp::timeStampWithSongTime(arrangement->getPlayRangeEnd()));
        manager->setCycleMode(on ? 1 : 0);
        _isSettingCycleMode = false;
    }
    // Segments already streaming were chosen under the old loop state; the next refresh chooses
    // anew.
    stopCurrentPlaySegments();
}

bool SVSonavireApplication::getLoopState() const
{
    SVArrangement* arrangement = getCurrentArrangement();
    return arrangement && arrangement->getLoopMode();
}

void SVSonavireApplication::currentPositionDidChange()
{
    SVArrangement* arrangement = getCurrentArrangement();
    GNAudioTimeManager* manager = timeManager();
    // While playing, the audio thread publishes the position, and overwriting it here would make
    // it jump.
    if (!arrangement || !manager || manager->isPlaying())
        return;
    const double position = arrangement->getCurrentPosition();
    setRunningSongTime(position);
    _audibleSongTime.store(position, std::memory_order_release);
    // The null leaves the range without an end, so playback runs on from the position and is free
    // to cycle.
    setPlayRangeFromHost(GNAudioTimeStamp::timeStampWithSongTime(position), nullptr);
}

void SVSonavireApplication::playRangeDidChange()
{
    SVArrangement* arrangement = getCurrentArrangement();
    GNAudioTimeManager* manager = timeManager();
    if (!arrangement || !manager)
        return;
    // Unlike the position, the range is passed on during playback too. It is left out when the
    // time manager itself reported it.
    if (!_isApplyingCycleRange) {
        _isSettingCycleMode = true;
        manager->setCycleRange(GNAudioTimeStamp::timeStampWithSongTime(arrangement->getPlayRangeStart()),
            GNAudioTimeStamp::timeStampWithSongTime(arrangement->getPlayRangeEnd()));
        _isSettingCycleMode = false;
    }
    stopCurrentPlaySegments();
}

bool SVSonavireApplication::stopCurrentPlaySegments()
{
    GNAudioTimeManager* manager = timeManager();
    // The result tells whether the transport was playing. At rest nothing is stopped.
    if (!manager || !manager->isPlaying())
        return false;
    // The segments streaming for the old range stop; the next refresh
    // starts those near the new position.
    if (auto* document = dynamic_cast<SVArrangementDocument*>(getCurrentDocument()))
        document->stopAllPlaySegments();
    else
        updatePlaySegmentsForTime(nullptr);  // a current arrangement without a document
    return true;
}

// --- Jog scrubbing and tempo tapping ----------------------------------------------------------

void SVSonavireApplication::setSyncTimeFromDevice(bool on)
{
    GNAudioTimeManager* manager = timeManager();
    if (!manager || !manager->isPlaying())
        return;
    // Clearing the flag is enough to leave scrubbing: the next buffer uses the transport's own
    // mode again and continues from the last song time.
    if (!on) {
        _isScrubbing.store(false, std::memory_order_release);
        return;
    }
    // The song time the audio thread published last (its stamps are its own).
    double position = 0.0;
    // Before a buffer has played, the play range's start serves as the position, or 0 without one.
    if (!manager->getPlayedSongTime(&position))
        songTimeOf(manager->getPlayRangeStart(), &position);
    setRunningSongTime(position);
    // The audio thread resets its follower when it takes the flag over.
    _scrubRestarts.store(true, std::memory_order_release);
    // Stored last with release. When the audio thread sees scrubbing on, the target and the
    // restart request above are in place.
    _isScrubbing.store(true, std::memory_order_release);
}

void SVSonavireApplication::stopTimer()
{
    if (!_jogTimer)
        return;
    GNAudioTimeManager* manager = timeManager();
    // When playback has ended by other means, the timer has no more work, and
    // audioTimeManagerDidStopPlaying has cleared the scrubbing flag already.
    if (!manager || !manager->isPlaying()) {
        _jogTimer->invalidate();
        _jogTimer.reset();
    }
    // The wheel sends no event when it comes to rest, so a pause of more than 0.2 seconds counts
    // as its end. After an event at 10.00 a call at 10.15 changes nothing, and one at 10.25 ends
    // the scrubbing.
    if (GNAudioClock::getClock()->getTime() > _jog.lastTime + 0.2) {
        setSyncTimeFromDevice(false);
        // Tested again because the timer may have been dropped a few lines above.
        if (_jogTimer) {
            _jogTimer->invalidate();
            _jogTimer.reset();
        }
    }
}

void SVSonavireApplication::jogTimerFired(void* application)
{
    // The timer hands back the application it was scheduled with, and the check itself is done in
    // stopTimer.
    static_cast<SVSonavireApplication*>(application)->stopTimer();
}

void SVSonavireApplication::handleJogWheel(int32_t ticks, double eventTime, double scale)
{
    double delta = 0.0;
    // stepJog keeps the wheel's state in _jog and works out the distance. Only the result Moved
    // goes on to use delta.
    switch (SVTransportArithmetic::stepJog(_jog, ticks, eventTime, scale, &delta)) {
    case SVTransportArithmetic::JogResult::Invalid:
        // Reported once only, since a wheel that sends bad values would otherwise fill the log.
        if (!_reportedBadJog)
            GNLog("SVSonavireApplication::handleJogWheel(): ignoring a jog event with scale %g at time %g.", scale,
                eventTime);
        _reportedBadJog = true;
        return;
    case SVTransportArithmetic::JogResult::Ignored:
        return;
    case SVTransportArithmetic::JogResult::Moved:
        break;
    }
    GNAudioTimeManager* manager = timeManager();
    const bool playing = manager && manager->isPlaying();
    // Covers both a transport started for scrubbing and one switched to it by an earlier event. In
    // either case only the target moves, and the audio thread follows it.
    if (playing && (manager->getPlayMode() == GNAudioTimeManager::PlayModeScrubbing || isScrubbing())) {
        advanceRunningSongTime(delta);
    } else if (playing) {
        // The first event while playing only switches to scrubbing.
        setSyncTimeFromDevice(true);
        // One repeating timer serves the whole gesture; stopTimer drops it after the pause.
        if (!_jogTimer)
            _jogTimer = GNTimer::scheduledTimerWithFunction(&SVSonavireApplication::jogTimerFired, this, 0.05, true);
    } else {
        // With the transport at rest the wheel moves the arrangement's position directly.
        moveCurrentPositionByOffset(delta);
    }
}

void SVSonavireApplication::recordTempoTap(int32_t quanta, double tapSystemTime)
{
    SVArrangement* arrangement = getCurrentArrangement();
    GNAudioTimeManager* manager = timeManager();
    if (!arrangement || !manager)
        return;
    arrangement->createMixer();
    // A tap counts only in a playback that began with tapping on, as the list is made at its
    // start, and only in play mode 0. A value of 0 quanta is ignored.
    if (!_tempoTaps || !manager->isPlaying() || manager->getPlayMode() != 0 || quanta == 0)
        return;
    GNAudioDevice* device = manager->getDevice();
    const double bufferLength = device && device->getSampleRate() > 0.0
        ? device->getPreferredBufferSize() / device->getSampleRate()
        : 0.0;
    // The last buffer's times as the audio thread published them (its
    // stamps are its own while it plays).
    const double systemTime = _currentSystemTime.load(std::memory_order_acquire);
    // The arrangement's position is the fallback when no buffer time is known. The tap is then
    // still recorded, with a line in the log.
    double songTime = arrangement->getCurrentPosition();
    if (systemTime >= 0.0 && bufferLength > 0.0) {
        // The last buffer's song time is paired with its system time, so the tap can be placed by
        // its own system time instead of being rounded to a buffer.
        songTime = SVTransportArithmetic::getTapSongTime(getCurrentTimeStampSongTime(), systemTime, tapSystemTime,
            bufferLength, manager->getSongTimeIncrement());
    } else {
        GNLog("handleTempoTapping: no valid time stamp!");
    }
    GNAudioTimeStamp* tap = GNAudioTimeStamp::timeStampWithSongTime(songTime);
    // The beat is taken before the position moves on, so the first tap lies on beat 0 and its
    // quanta say how far away the next one is. Three quarter taps are placed at 0, 3072 and 6144
    // quanta.
    tap->setBeat(_tempoTapPosition / static_cast<double>(SVBarTimeValues::kQuantaPerQuarter));
    _tempoTaps->addObject(tap);
    _tempoTapPosition += quanta;
}

bool SVSonavireApplication::isRecordingExternalTempo()
{
    GNAudioTimeManager* manager = timeManager();
    // Tapping counts from the moment it is switched on, even before a playback collects taps.
    return _isTempoTapping || (manager && manager->recordsMidiClock());
}

void SVSonavireApplication::stopRecordingExternalTempo()
{
    GNAudioTimeManager* manager = timeManager();
    if (manager && manager->recordsMidiClock())
        manager->setRecordsMidiClock(false);
    // The run is cancelled: its taps never reach the tempo map.
    endTappingRun();
}

void SVSonavireApplication::endTappingRun()
{
    // Worked out before the fields are cleared. It limits the restoring of the cycle mode to a
    // tapping run; the notification goes out in either case.
    const bool wasTapping = _isTempoTapping || _tempoTaps;
    _tempoTaps.reset();
    _isTempoTapping = false;
    GNAudioTimeManager* manager = timeManager();
    if (manager && wasTapping) {
        // The bracket keeps audioTimeManagerDidChangeCycleMode from handing the restored mode to
        // the arrangement as a change of loop.
        _isSettingCycleMode = true;
        manager->setCycleMode(_savedCycleMode);
        _isSettingCycleMode = false;
    }
    GNNotificationCenter::getDefaultCenter()->postNotification(
        str("SVRecordingExternalTempoEnabledChangedNotification"), this, nullptr, GNPostNow, 0);
}

void SVSonavireApplication::applyTempoTaps()
{
    if (!_tempoTaps)
        return;
    SVArrangement* arrangement = getCurrentArrangement();
    GNAudioTimeManager* manager = timeManager();
    // An empty list changes no tempo, but the run is still ended below.
    if (arrangement && _tempoTaps->getCount() > 0) {
        const bool scrubbed = manager && manager->getPlayMode() == GNAudioTimeManager::PlayModeScrubbing;
        arrangement->applyRecordedTimeStamps(scrubbed ? 1 : 0, 1.0, 1.0, _tempoTaps, scrubbed ? 4 : 3);
        // Taken before endTappingRun resets _tempoTaps, which would leave nothing to keep. Taps
        // from a scrubbed playback are not kept.
        if (!scrubbed)
            _lastTempoTaps = _tempoTaps.get();
        if (GNUndoManager* undo = arrangement->getUndoManager())
            undo->setActionName(GNGetLocalizedString("Changing Tempo", "Application"));
    }
    endTappingRun();
}

// --- Actions ---------------------------------------------------------------------------------

namespace {

// Ties a tapping action to the distance in quanta from its tap to the next one.
struct TapAction {
    const char* name;
    int32_t quanta;
};

// The distances halve from 6144 down to 768. The last action has 0, for which recordTempoTap
// records nothing.
constexpr TapAction kTapActions[] = { { "SVTempoTappingHalfBeatAction", 6144 },
    { "SVTempoTappingQuarterBeatAction", 3072 }, { "SVTempoTappingEighthBeatAction", 1536 },
    { "SVTempoTappingSixteenthBeatAction", 768 }, { "SVTempoTappingNextNoteAction", 0 } };

// The time of a tap: the action's "GNAudioSystemTimeKey", else now.
double systemTimeOfAction(GNAction* action)
{
    // An action that carries the time of its event is placed by that. The clock read here is later
    // by whatever time the action took to arrive.
    GNDictionary* arguments = action->getArguments();
    auto* time = arguments ? dynamic_cast<GNNumber*>(arguments->getObjectForKey(str("GNAudioSystemTimeKey"))) : nullptr;
    return time ? time->getDoubleValue() : GNAudioClock::getClock()->getTime();
}

// The "keyPressed" argument when present, else the opposite of `current`.
bool windingState(GNAction* action, bool current)
{
    // A key sends its state, so winding lasts as long as it is held. A button without the argument
    // toggles.
    GNDictionary* arguments = action->getArguments();
    auto* pressed = arguments ? dynamic_cast<GNNumber*>(arguments->getObjectForKey(str("keyPressed"))) : nullptr;
    return pressed ? pressed->getBoolValue() : !current;
}

} // namespace

bool SVSonavireApplication::performTransportAction(GNAction* action)
{
    // True means that the name belongs to the transport, even when the present state allowed
    // nothing to be done. False leaves the action to the caller.
    GNString* name = action ? action->getName() : nullptr;
    if (!name)
        return false;
    GNAudioTimeManager* manager = timeManager();
    // True only with a time manager, which is why the branches that test canControl use manager
    // without a further check.
    const bool canControl = manager && manager->applicationCanControlTransport();
    if (isNamed(name, "SVStartPlayingAction")) {
        if (getCurrentArrangement() && canControl && !manager->isPlaying()) {
            // The position, range and loop have to reach the time manager before play(), as it
            // refuses them in part once it is playing.
            handArrangementToTransport();
            play();
        }
        return true;
    }
    if (isNamed(name, "SVStopPlayingAction")) {
        if (getCurrentArrangement() && canControl)
            stopPlayback();
        return true;
    }
    if (isNamed(name, "SVTogglePlayingAction")) {
        // The action is still claimed when nothing can be toggled, so it goes no further.
        if (!getCurrentArrangement() || !canControl)
            return true;
        // As a ReWire client the program follows the host's time, so it starts synchronously and
        // does not impose the arrangement's position or cycle first.
        if (manager->isPlaying())
            stopPlayback();
        else if (manager->getSyncMode() == GNAudioTimeManager::SyncModeReWireClient)
            startPlayingWithMode(GNAudioTimeManager::PlayModeSynchronous);
        else {
            handArrangementToTransport();
            play();
        }
        return true;
    }
    if (isNamed(name, "SVPausePlayingAction"))
        return true;
    if (isNamed(name, "SVToggleSyncHostTransportAction")) {
        // No menu item shows it: the time manager's flag is where it starts.
        if (manager)
            manager->setFollowsHostTransport(!manager->followsHostTransport());
        return true;
    }
    if (isNamed(name, "SVTakeLoopModeAction")) {
        if (SVArrangement* arrangement = getCurrentArrangement())
            setLoopState(!arrangement->getLoopMode());
        return true;
    }
    if (isNamed(name, "SVPerformFastForewindAction")) {
        setFastForward(windingState(action, manager && manager->isFastForward()));
        return true;
    }
    if (isNamed(name, "SVPerformFastRewindAction")) {
        setFastRewind(windingState(action, manager && manager->isFastRewind()));
        return true;
    }
    if (isNamed(name, "SVGotoNextBarAction")) {
        gotoNextBar();
        return true;
    }
    if (isNamed(name, "SVGotoPreviousBarAction")) {
        gotoPreviousBar();
        return true;
    }
    if (isNamed(name, "SVPlaySingleNoteStepAction")) {
        playSingleNoteStep();
        return true;
    }
    if (isNamed(name, "SVToggleScrubStateAction")) {
        if (!manager)
            return true;
        // Ends a playback that was started for scrubbing. One in another mode is stopped and
        // replaced by a scrubbing one.
        if (manager->isPlaying() && manager->getPlayMode() == GNAudioTimeManager::PlayModeScrubbing) {
            stopPlayback();
        } else {
            if (manager->isPlaying())
                manager->stop();
            startPlayingWithMode(GNAudioTimeManager::PlayModeScrubbing);
        }
        return true;
    }
    if (isNamed(name, "SVScrubByValueDifferenceAction")) {
        GNDictionary* arguments = action->getArguments();
        auto* number = arguments ? dynamic_cast<GNNumber*>(arguments->getObjectForKey(str("value"))) : nullptr;
        // Rounds to the nearest whole number, with halves going up: 63.5 becomes 64 and 63.4
        // becomes 63. A missing argument counts as 0.
        const int32_t value = number ? static_cast<int32_t>(std::floor(number->getDoubleValue() + 0.5)) : 0;
        int32_t step = value - _lastScrubValue;
        // The step is the difference from the last value, so 64 followed by 67 gives 3. A repeated
        // value has no difference, and its half of the range then decides the direction: 0 again
        // gives -1, 127 again gives 1. A control resting at its limit can so keep turning.
        if (step == 0)
            step = value < 64 ? -1 : 1;
        _lastScrubValue = value;
        handleJogWheel(step, GNAudioClock::getClock()->getTime(), 15.0);
        return true;
    }
    if (isNamed(name, "SVTakeTimeFromTempoTappingAction")) {
        // Takes effect with the next start of playback, where the list for the taps is made.
        _isTempoTapping = !_isTempoTapping;
        _externalTempoStretchMode = 0;
        // Its item shows the state, so that the other outside-tempo items
        // stay disabled while tapping; the taps move the beat lines.
        if (GNMenuItem* item = getMainMenu() ? getMainMenu()->findItemWithActionName(name) : nullptr)
            item->setIsChecked(_isTempoTapping);
        if (getCurrentDazuView())
            setBackgroundTempoEditing(true);
        GNNotificationCenter::getDefaultCenter()->postNotification(
            str("SVRecordingExternalTempoEnabledChangedNotification"), this, nullptr, GNPostNow, 0);
        return true;
    }
    for (const TapAction& tap : kTapActions) {
        if (isNamed(name, tap.name)) {
            recordTempoTap(tap.quanta, systemTimeOfAction(action));
            return true;
        }
    }
    for (int32_t mode = 0; mode <= 4; ++mode) {
        // The names are built from the mode number, so modes 0 to 4 need no table. A further mode
        // needs the loop's limit raised and its name added to validateTransportAction.
        if (name->isEqual(GNString::createWithFormat("SVSetMidiMode%dAction", mode))) {
            setMidiInMode(mode);
            return true;
        }
    }
    if (isNamed(name, "SVSetMidiChannelMode0Action") || isNamed(name, "SVSetMidiChannelMode1Action")) {
        setMidiChannelMode(isNamed(name, "SVSetMidiChannelMode1Action") ? 1 : 0);
        return true;
    }
    if (isNamed(name, "SVToggleSyncMasterAction") || isNamed(name, "SVToggleSyncSlaveAction")) {
        const bool master = isNamed(name, "SVToggleSyncMasterAction");
        const bool current = master ? _isSyncMaster : _isSyncSlave;
        // Asks only when sync is being switched on and neither clock nor time code has a port. One
        // of the two is enough to go ahead. Slaves look for source ports, masters for
        // destinations.
        if (!current && !portsForKey(master ? "SVMidiClockSlave" : "SVMidiClockMaster", !master)
            && !portsForKey(master ? "SVMTCSlave" : "SVMTCMaster", !master)) {
            const int32_t answer = showAlert(
                GNGetLocalizedString(master ? "Send MIDI Sync" : "Receive MIDI Sync", "Application"),
                GNGetLocalizedString(
                    master ? "Please Select a MIDI Port for Sync Output" : "Please Select a MIDI Port for Sync Input",
                    "Application"),
                GNGetLocalizedString("Open Port Settings", "Application"),
                GNGetLocalizedString("Cancel", "Application"), nullptr);
            if (answer == 0) {
                GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
                panel->showPanel();
                panel->selectGroup(GNGetLocalizedString("MIDI Ports", "Preferences"));
            }
        }
        // The flag is switched whatever the answer was. applySyncSettings attaches nothing for a
        // preference that names no port.
        if (master)
            setSyncMaster(!_isSyncMaster);
        else
            setSyncSlave(!_isSyncSlave);
        return true;
    }
    if (isNamed(name, "SVTakeArrangementPortamentoAction")) {
        const int32_t tag = action->getTag();
        // Tag 0 gives 1 millisecond, tag 2 gives 100, and other tags give 30. The tag is also the
        // item's index in the menu, which places the check mark below.
        const double seconds = tag == 0 ? 0.001 : tag == 2 ? 0.1 : 0.03;
        for (int32_t i = 0; _portamentoMenu && i < _portamentoMenu->getNumberOfItems(); ++i)
            _portamentoMenu->getItemAtIndex(i)->setIsChecked(i == tag);
        if (SVArrangement* arrangement = getCurrentArrangement()) {
            arrangement->_setArrPortamentoTime(static_cast<float>(seconds));
            if (GNUndoManager* undo = arrangement->getUndoManager())
                undo->setActionName(GNGetLocalizedString("Portamento Change", "Application"));
        }
        return true;
    }
    // The floating transport bar's tempo, signature and stretch controls act
    // on the current melody window, which the bar's own chain never passes;
    // an action the window hands back along its chain ends here.
    if (isNamed(name, "SVTransportBarSetTempoAction") || isNamed(name, "SVTransportBarSetNumeratorAction")
        || isNamed(name, "SVTransportBarSetDenominatorAction")
        || isNamed(name, "SVToggleIsNoteAdaptionToTempoActiveAction")) {
        static bool handing = false;
        auto* melodyWindow = dynamic_cast<SVDazuViewController*>(_currentController);
        // The flag is set while the window handles the action. If the window's chain brings the
        // same action back here, it is claimed without being handed over again, which would
        // otherwise go round without end.
        if (melodyWindow && !handing) {
            // The destructor clears the flag when the block is left, so no separate reset is
            // needed after performAction.
            struct Handing {
                Handing() { handing = true; }
                ~Handing() { handing = false; }
            } scope;
            melodyWindow->performAction(action);
        }
        return true;
    }
    if (isNamed(name, "SVTogglePunchInAction") || isNamed(name, "SVTogglePunchOutAction")) {
        if (isNamed(name, "SVTogglePunchInAction"))
            setPunchIn(!_punchIn);
        else
            setPunchOut(!_punchOut);
        return true;
    }
    if (isNamed(name, "SVActivateClickAction")) {
        if (SVArrangement* arrangement = getCurrentArrangement())
            arrangement->setClickState(!arrangement->getClickState());
        return true;
    }
    return false;
}

bool SVSonavireApplication::validateTransportAction(GNString* name, bool* valid)
{
    // The state of the transport is not looked at here. These actions make their own checks when
    // performed and do nothing if they cannot act.
    static constexpr const char* kAlwaysEnabled[] = { "SVPlaySingleNoteStepAction", "SVTempoTappingNextNoteAction",
        "SVTempoTappingSixteenthBeatAction", "SVTempoTappingEighthBeatAction", "SVTempoTappingQuarterBeatAction",
        "SVTempoTappingHalfBeatAction", "SVToggleScrubStateAction", "SVScrubByValueDifferenceAction",
        "SVToggleSyncSlaveAction", "SVToggleSyncMasterAction", "SVPerformFastForewindAction",
        "SVPerformFastRewindAction", "SVTakeLoopModeAction", "SVActivateClickAction", "SVGotoPreviousBarAction",
        "SVGotoNextBarAction", "SVPausePlayingAction", "SVTogglePlayingAction", "SVStopPlayingAction",
        "SVStartPlayingAction", "SVSetMidiMode4Action", "SVSetMidiMode3Action", "SVSetMidiMode2Action",
        "SVSetMidiMode1Action", "SVSetMidiMode0Action" };
    for (const char* enabled : kAlwaysEnabled) {
        if (isNamed(name, enabled)) {
            *valid = true;
            return true;
        }
    }
    // The channel mode can be chosen in input modes other than 0, 2 and 3; of the modes 0 to 4
    // that leaves 1 and 4.
    if (isNamed(name, "SVSetMidiChannelMode0Action") || isNamed(name, "SVSetMidiChannelMode1Action")) {
        *valid = _midiInMode != 0 && _midiInMode != 2 && _midiInMode != 3;
        return true;
    }
    if (isNamed(name, "SVTakeArrangementPortamentoAction")) {
        *valid = getCurrentArrangement() != nullptr;
        return true;
    }
    // Needs a melody view, as tapping also switches on the editing of the tempo in its background.
    if (isNamed(name, "SVTakeTimeFromTempoTappingAction")) {
        *valid = getCurrentDazuView() != nullptr;
        return true;
    }
    // The name is not one judged here. *valid has not been written, so the caller must not read it
    // after a false result.
    return false;
}

// --- Notifications and failures ------------------------------------------------------------------

bool SVSonavireApplication::saveCurrentDocumentAs()
{
    GNDocument* document = getCurrentDocument();
    if (!document)
        document = getWindowlessArrangementDocument();
    // With no document there is nothing to lose, and true lets a caller that wants to quit go on.
    if (!document)
        return true;
    // Keeps the document alive while the save panel and a possible alert are open.
    GNRef<GNDocument> keep(document);
    GNFilePath* chosen = GNApplication::runSavePanel(document->getFilePath(), document->getFileTypes());
    // A cancelled panel counts as not saved, which makes the callers ask their question again.
    if (!chosen)
        return false;
    if (!document->writeToFile(chosen)) {
        showAlert(GNGetLocalizedString("Save", "Application"),
            GNString::createWithFormat("%@ %@", GNGetLocalizedString("Saving failed.", "Application"),
                chosen->getLastPathComponent()),
            GNGetLocalizedString("OK", "Application"), nullptr, nullptr);
        return false;
    }
    // The path and the save mark change only after a successful write. After a failure the
    // document still points to its old file and still counts as changed.
    document->setFilePath(chosen);
    if (GNUndoManager* undo = document->getUndoManager())
        undo->setSaveMark();
    return true;
}

void SVSonavireApplication::handleDeviceFailure(GNNotification* notification)
{
    GNAudioTimeManager* manager = timeManager();
    // Playback and device are stopped before the alert, so no more audio is processed while the
    // question is open.
    if (manager && manager->isPlaying())
        manager->stop();
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    if (device && device->isRunning())
        device->stop();
    GNDictionary* info = notification->getUserInfo();
    GNObject* exception = info ? info->getObjectForKey(str("exception")) : nullptr;
    GNString* reason = nullptr;
    // The notification may carry an exception or a plain string; with neither, the message is
    // shown with an empty reason.
    if (auto* raised = dynamic_cast<GNException*>(exception))
        reason = raised->getReason();
    else if (auto* text = dynamic_cast<GNString*>(exception))
        reason = text;
    GNString* message = GNString::createWithFormatString(
        GNGetLocalizedString("Processing audio caused a fatal error. %@", "Application"), reason ? reason : str(""));
    // "Save As & Quit" quits only once the document is saved: a cancelled or
    // failed save brings the question back.
    for (;;) {
        const int32_t answer = showAlert(GNGetLocalizedString("Audio", "Application"), message,
            GNGetLocalizedString("Reload device driver", "Application"),
            GNGetLocalizedString("Save As & Quit", "Application"), nullptr);
        // An answer other than "Save As & Quit" leads on to reloading the driver.
        if (answer != 1)
            break;
        if (saveCurrentDocumentAs()) {
            terminate();
            return;
        }
    }
    if (!device)
        return;
    // The driver is unloaded first so that loading starts from the beginning, and the device runs
    // only if a driver came back.
    if (device->isDriverLoaded())
        device->unloadDriver();
    device->loadDriver();
    if (device->isDriverLoaded())
        device->run();
    // One test at the end covers both a driver that did not load and a device that did not start.
    if (!device->isRunning())
        showAlert(GNGetLocalizedString("Audio", "Application"),
            GNGetLocalizedString("Cannot reload audio device driver.", "Application"),
            GNGetLocalizedString("OK", "Application"), nullptr, nullptr);
}

void SVSonavireApplication::handlePlaybackStopped()
{
    GNAudioTimeManager* manager = timeManager();
    SVArrangement* arrangement = getCurrentArrangement();
    if (!manager)
        return;
    // Applies what the playback recorded. The clock was put there by
    // audioTimeManagerDidStopPlaying; without an arrangement it has nowhere to go.
    if (GNList* clock = manager->getRecordedMidiClock(); clock && arrangement) {
        const bool hostTime = manager->getSyncMode() != 0;
        // A host's time without a recorded clock always stretches.
        const int32_t mode = hostTime && !manager->recordsMidiClock() ? 1 : _externalTempoStretchMode;
        arrangement->applyRecordedTimeStamps(mode, 1.0, 1.0, clock, hostTime ? 2 : 0);
        // Cleared after use, so the next stop does not apply the same clock a second time.
        manager->setRecordedMidiClock(nullptr);
    }
    if (manager->recordsMidiClock()) {
        if (GNUndoManager* undo = arrangement ? arrangement->getUndoManager() : nullptr)
            undo->setActionName(GNGetLocalizedString("Changing Tempo", "Application"));
        // Recording the clock lasts for one playback. It is switched off only here, after the
        // stretch mode above has looked at it.
        manager->setRecordsMidiClock(false);
        if (arrangement)
            GNNotificationCenter::getDefaultCenter()->postNotification(
                str("SVRecordingExternalTempoEnabledChangedNotification"), this, nullptr, GNPostNow, 0);
    }
    if (_tempoTaps)
        applyTempoTaps();
}

bool SVSonavireApplication::handleTransportNotification(GNNotification* notification)
{
    GNString* name = notification->getName();
    if (isNamed(name, "GNAudioTimeManagerDidStopPlayingNotification")) {
        // The end of an export applies no recorded clock and no taps, but the notification still
        // counts as handled.
        if (!isExporting())
            handlePlaybackStopped();
        return true;
    }
    if (isNamed(name, "GNAudioDeviceBufferUnderrunNotification")) {
        // The key keeps its spelling; the English table shows it corrected.
        const int32_t answer = showAlert(GNGetLocalizedString("Audio Device", "Application"),
            GNGetLocalizedString(
                "A buffer underun occured. Please increase the buffer size to avoid underruns.", "Application"),
            GNGetLocalizedString("OK", "Application"), GNGetLocalizedString("Preferences", "Application"), nullptr);
        // The second button opens the preferences at the group with the hardware settings; "OK"
        // just closes the message.
        if (answer == 1) {
            GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
            panel->showPanel();
            panel->selectGroup(GNGetLocalizedString("Hardware", "Preferences"));
        }
        return true;
    }
    if (isNamed(name, "GNAudioDeviceProcessingExceptionNotification")) {
        handleDeviceFailure(notification);
        return true;
    }
    if (isNamed(name, "GNMidiPortDefaultConfigurationChangedNotification")) {
        // Rebuilds the queue's connections, as the default ports may be others than before.
        connectMidiQueueToDefaultInputs();
        return true;
    }
    return false;
}

void SVSonavireApplication::handleRunLoopException(GNException* exception)
{
    GNAudioTimeManager* manager = timeManager();
    if (manager && manager->isPlaying())
        manager->stop();
    GNString* exceptionName = exception ? exception->getName() : nullptr;
    GNString* reason = exception ? exception->getReason() : nullptr;
    GNString* message = GNString::createWithFormat("Runloop exception %@, reason: %@",
        exceptionName ? exceptionName : str(""), reason ? reason : str(""));
    for (;;) {
        const int32_t answer = showAlert(GNGetLocalizedString("Internal Error", "Application"), message,
            GNGetLocalizedString("Ignore", "Application"), GNGetLocalizedString("Save & Quit", "Application"),
            GNGetLocalizedString("Quit", "Application"));
        // Button 0 ignores the exception and lets the program go on, though playback has already
        // been stopped above.
        if (answer == 0)
            return;
        // "Save & Quit" ends the program only once saved; otherwise the
        // question comes back.
        if (answer == 1 && !saveCurrentDocumentAs())
            continue;
        terminateAfterFatalError();
        return;
    }
}

void SVSonavireApplication::handleLowResources(bool systemResources)
{
    // Reacts only to a shortage of system resources that isLowOnResources confirms. The current
    // view's cached images can be drawn again, so they are what is given up.
    if (!systemResources || !isLowOnResources(1))
        return;
    if (SVDazuView* view = getCurrentDazuView())
        view->invalidateAllReps();
}

void SVSonavireApplication::handleFatalError(GNString* message)
{
    GNAudioTimeManager* manager = timeManager();
    if (manager && manager->isPlaying())
        manager->stop();
    GNString* text = GNString::createWithFormatString(
        GNGetLocalizedString("%@ detected in internal inconsistency and should be restarted to avoid data loss.",
            "Application"),
        getTitle());
    // A static, because a second fatal error can arrive while the first one is saving. That inner
    // call then offers no saving and goes on to end the program, instead of trying the same save
    // again.
    static bool savingAfterFatalError = false;
    GNDocument* document = getCurrentDocument();
    if (!document || savingAfterFatalError) {
        showAlert(GNGetLocalizedString("Fatal Error", "Application"), text, GNGetLocalizedString("Quit", "Application"),
            nullptr, nullptr);
    } else if (showAlert(GNGetLocalizedString("Fatal Error", "Application"), text,
                   GNGetLocalizedString("Quit", "Application"), GNGetLocalizedString("Try to Save", "Application"),
                   nullptr)
        == 1) {
        savingAfterFatalError = true;
        // The result is not used: saved or not, the program ends below.
        saveCurrentDocumentAs();
        savingAfterFatalError = false;
    }
    // The description is stored before the process ends, for the bug
    // reporter of the next start.
    GNString* description = GNString::createWithFormat("Error: %@\n", message ? message : text);
    // Written out at once, because the process does not live to a regular saving of the
    // preferences. Without a message the text of the alert is stored.
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences()) {
        preferences->setObjectForKey(description, str("GNAssertionDescription"));
        preferences->writeToStore();
    }
    terminateAfterFatalError();
}

void SVSonavireApplication::terminateAfterFatalError()
{
    GNTerminateAfterFatalError();
}
