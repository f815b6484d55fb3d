/*
 * Switches one player between rendering sound files, left to its base class, and rendering a whole
 * arrangement through that arrangement's mixer. The user-interface thread sets everything up
 * inside an ExchangeScope and publishes the mixer pointer last; process on the audio thread picks
 * its path by that pointer. While a mixer is published, process advances the private song time and
 * stores it atomically, and a repeating timer reads it to keep the play segments around it
 * current. The end of the notes travels the other way, as a flag that process sets and the timer
 * step turns into a notification.
 */
#include "Common/Model/SVArrangementPlayer.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelodyMidiSender.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNModelObject.h"

GN_DEFINE_CLASS(SVArrangementPlayer, GNAudioFilePlayer)
{
    declaration.method("setSuperobject", &SVArrangementPlayer::setSuperobject);
}

// Marks an exchange under way and waits until the audio thread has left
// process, at most kHandOverTimeout of the audio clock; the exchange ends
// with the scope.
class SVArrangementPlayer::ExchangeScope {
public:
    // The order is what makes the handshake work: this side sets _settingUp and then reads
    // _processing, while process sets _processing and then reads _settingUp. With sequentially
    // consistent operations at least one side sees the other's flag, so either process leaves
    // early or this loop waits for it. Weaker ordering would let both miss each other.
    explicit ExchangeScope(SVArrangementPlayer* player)
        : _player(player)
    {
        _player->_settingUp.store(true, std::memory_order_seq_cst);
        GNAudioClock* clock = GNAudioClock::getClock();
        const double limit = clock->getTime() + kHandOverTimeout;
        while (_player->_processing.load(std::memory_order_seq_cst)) {
            // The limit keeps a stuck audio thread from freezing the user interface. After it, the
            // exchange goes ahead although a buffer may still be running.
            if (clock->getTime() > limit) {
                GNLog("SVArrangementPlayer: a buffer did not end within %.1f s; the arrangement is exchanged "
                      "without waiting.",
                    kHandOverTimeout);
                break;
            }
            clock->waitStep();
        }
    }
    // Scopes do not nest: the flag is a plain bool, so the end of an inner scope would reopen
    // process while an outer exchange is still going on.
    ~ExchangeScope() { _player->_settingUp.store(false, std::memory_order_seq_cst); }
    ExchangeScope(const ExchangeScope&) = delete;
    ExchangeScope& operator=(const ExchangeScope&) = delete;

private:
    SVArrangementPlayer* _player;
};

SVArrangementPlayer::~SVArrangementPlayer() = default;

void SVArrangementPlayer::initObject()
{
    GNAudioFilePlayer::initObject();
    _songTime = GNAudioTimeStamp::allocAndInit();
    _refreshStamp = GNAudioTimeStamp::allocAndInit();
}

// Without a lock, so a first call from two threads could race. setUpArrangementPlayback calls it
// before publishing the mixer, which is why process can use _timeManager without a null check.
GNAudioTimeManager* SVArrangementPlayer::getPrivateTimeManager()
{
    if (!_timeManager) {
        _timeManager = GNAudioTimeManager::allocAndInit();
        // A private transport: it tells nobody when it starts or stops.
        _timeManager->setNotifiesOnStart(false);
        _timeManager->setNotifiesOnStop(false);
    }
    return _timeManager;
}

void SVArrangementPlayer::releaseObjects()
{
    // The timer goes first because its callback holds this player as a bare pointer and uses the
    // arrangement and the stamps released below.
    if (_refreshTimer) {
        GNSoundFile::stopRepeatingTimer(_refreshTimer);
        _refreshTimer.reset();
    }
    if (_arrangement) {
        {
            // The scope only has to cover the clearing of the pointer. Once it ends, process finds
            // no mixer and takes the base's path, so the arrangement can be stopped and released
            // outside it.
            ExchangeScope exchange(this);
            _playingMixer.store(nullptr, std::memory_order_seq_cst);
        }
        stopArrangement(true);
        _arrangement.reset();
    }
    _previewSource.reset();
    _timeManager.reset();
    _songTime.reset();
    _refreshStamp.reset();
    GNAudioFilePlayer::releaseObjects();
}

double SVArrangementPlayer::getSongTime() const
{
    return _currentSongTime.load(std::memory_order_acquire);
}

// --- Exchange -----------------------------------------------------------------------------

void SVArrangementPlayer::setPreviewSource(GNObject* source)
{
    if (source == _previewSource.get())
        return;
    _previewSource = source;
}

void SVArrangementPlayer::setSoundFileWithRange(GNSoundFile* soundFile, int64_t rangeStart, int64_t rangeLength,
    int64_t position)
{
    // Holds the new file while the arrangement and the preview source are let go, in case one of
    // them was its last owner.
    GNRef<GNSoundFile> kept = soundFile;
    setArrangement(nullptr);
    _previewSource.reset();
    GNAudioFilePlayer::setSoundFileWithRange(soundFile, rangeStart, rangeLength, position);
}

// Callers clear _playingMixer within an exchange first, so that the audio thread is no longer
// inside the mixer stopped here. With dismantle false the arrangement stays ready to be started
// again.
void SVArrangementPlayer::stopArrangement(bool dismantle)
{
    GNAudioMixer* mixer = _arrangement ? _arrangement->getMixerIfAny() : nullptr;
    if (mixer && mixer->isRunning())
        mixer->stop();
    if (_arrangement) {
        // The tracks' senders follow the shared transport again, and no note
        // they started keeps sounding.
        _arrangement->setMidiTimeManager(nullptr);
        GNList* tracks = _arrangement->getTracks();
        for (int32_t i = 0; i < tracks->getCount(); ++i)
            if (SVMelodyMidiSender* sender = static_cast<SVTrack*>(tracks->getObjectAtIndex(i))->getMidiSender())
                sender->sendClosingMessages();
    }
    if (_arrangement && dismantle)
        _arrangement->dismantle();
}

void SVArrangementPlayer::setArrangement(SVArrangement* arrangement)
{
    if (arrangement && arrangement->getMixerIfAny()
        && arrangement->getMixerIfAny()->getFilePlayer() == this) {
        GNLog("SVArrangementPlayer: an arrangement cannot be played by its own mixer's player.");
        return;
    }
    // Keeps the new arrangement alive while the file and the old arrangement are released, either
    // of which might have been what held it.
    GNRef<SVArrangement> kept = arrangement;
    // Any sound file stops.
    GNAudioFilePlayer::setSoundFileWithRange(nullptr, 0, 0, 0);
    // Lasts to the end of the method, so process sees the old state or the complete new one, never
    // a mixer with the previous tempo or end time. Buffers that come due meanwhile return without
    // being written to.
    ExchangeScope exchange(this);
    _playingMixer.store(nullptr, std::memory_order_seq_cst);
    // The same arrangement only stops: dismantled, it would have no wave
    // segments left to play when it starts again.
    if (_arrangement)
        stopArrangement(arrangement != _arrangement.get());
    if (arrangement != _arrangement.get())
        _arrangement = arrangement;
    if (_arrangement)
        setUpArrangementPlayback();
}

void SVArrangementPlayer::setUpArrangementPlayback()
{
    SVArrangement* arrangement = _arrangement;
    const double tempo = arrangement->getPlayTempo();
    const double rate = getSampleRate();
    const int32_t frames = getBufferSize();
    // Made before the mixer is published: the audio thread reads it from then on.
    GNAudioTimeManager* timeManager = getPrivateTimeManager();
    _songTime->setSongTime(0.0);
    // Song seconds per buffer: at tempo 1.5 with 480 frames at 48000 Hz this is 1.5 * 480 / 48000
    // = 0.015. A rate of zero gives 0 instead of a division by zero. process works it out again
    // for each buffer from its real frame count.
    timeManager->setSongTimeIncrement(rate > 0.0 ? tempo * frames / rate : 0.0);
    timeManager->setCurrentTimeStamp(_songTime);
    // The melodies that send MIDI follow this player's song time.
    arrangement->setMidiTimeManager(timeManager);

    arrangement->resetTrackProcessors();
    GNList* tracks = arrangement->getTracks();
    // Each renderer and its segments are switched from the shared transport to the private one; a
    // renderer left out would follow a song time this player does not move.
    for (int32_t i = 0; i < tracks->getCount(); ++i) {
        SVSonavireProcessor* renderer = static_cast<SVTrack*>(tracks->getObjectAtIndex(i))->getRenderer();
        renderer->setTimeSource(timeManager);
        renderer->setTimeSourceForSegments(timeManager);
    }
    if (SVTimeTrack* timeTrack = arrangement->getTimeTrack()) {
        timeTrack->getClickRenderer()->setTimeSource(timeManager);
        timeTrack->getClickRenderer()->setTimeSourceForSegments(timeManager);
    }
    arrangement->resetTrackProcessors();

    const double earliest = arrangement->getEarliestNoteStartTime();
    const double latest = arrangement->getLatestNoteEndTime();
    timeManager->setPlayRangeStart(GNAudioTimeStamp::timeStampWithSongTime(0.0));
    timeManager->setCycleMode(arrangement->getLoopMode() ? 1 : 0);
    timeManager->setCycleRange(GNAudioTimeStamp::timeStampWithSongTime(earliest),
        GNAudioTimeStamp::timeStampWithSongTime(latest));
    if (!timeManager->isPlaying() && !timeManager->isGoingToPlay()) {
        timeManager->play(GNAudioTimeManager::PlayModeAsynchronous);
        timeManager->finishStarting();
    }
    // The stamp stood at 0 while the transport was started; now it jumps to the first note, so
    // playback begins there without leading silence. Both the stamp and its atomic copy are set,
    // because the refresh step reads only the copy.
    _songTime->setSongTime(earliest);
    _currentSongTime.store(earliest, std::memory_order_release);
    // Starts the segments around the first note right away, as the refresh timer would otherwise
    // come to them only after its first interval.
    arrangement->updatePlaySegmentsForTime(_songTime);

    GNAudioMixer* mixer = arrangement->getMixer();
    prepareMixer(mixer);

    _playTempo.store(tempo, std::memory_order_relaxed);
    _latestNoteEnd.store(latest, std::memory_order_relaxed);
    // Cleared for each start, so that a replay reports its end again and a mark left from the
    // previous arrangement is not posted for this one.
    _endReached.store(false, std::memory_order_relaxed);
    _endPending.store(false, std::memory_order_relaxed);
    // Published last: the audio thread renders the mixer from the next
    // buffer after the exchange ends.
    _playingMixer.store(mixer, std::memory_order_seq_cst);
    startRefreshTimer();
}

void SVArrangementPlayer::prepareMixer(GNAudioMixer* mixer)
{
    if (mixer->isRunning())
        mixer->stop();
    // The shared transport may be stopped while this player sounds, so the mixer must not wait for
    // it.
    mixer->setFollowsTransport(false);
    mixer->setBufferSize(getBufferSize());
    mixer->setSampleRate(getSampleRate());
    mixer->setOutputChannelFormat(GNAudioStereo);
    mixer->setInputChannelFormat(GNAudioStereo);
    mixer->setOutputChannelCount(2);
    mixer->run();
}

void SVArrangementPlayer::prepareToRun()
{
    GNAudioFilePlayer::prepareToRun();
    // The device's buffer size or rate may have changed since the set-up.
    if (GNAudioMixer* mixer = _arrangement ? _arrangement->getMixerIfAny() : nullptr) {
        // _playingMixer stays published here; the scope alone keeps process out while the mixer is
        // stopped, resized and run again.
        ExchangeScope exchange(this);
        prepareMixer(mixer);
    }
}

// --- Refresh timer ---------------------------------------------------------------------------

void SVArrangementPlayer::startRefreshTimer()
{
    if (!_refreshTimer)
        _refreshTimer = GNSoundFile::startRepeatingTimer(&SVArrangementPlayer::refreshTimerFired, this,
            kRefreshInterval);
}

void SVArrangementPlayer::refreshTimerFired(void* player)
{
    static_cast<SVArrangementPlayer*>(player)->refreshPlaySegments();
}

void SVArrangementPlayer::refreshPlaySegments()
{
    // Keeps the player alive to the end of the step, even if something called from here drops the
    // last other reference to it.
    GNRef<SVArrangementPlayer> kept = this;
    // The audio thread owns the renderers' stamp: this step reads the time
    // it publishes into a stamp of its own.
    _refreshStamp->setSongTime(getSongTime());
    if (_arrangement)
        _arrangement->updatePlaySegmentsForTime(_refreshStamp);
    // Reading and clearing in one atomic operation means a mark set by the audio thread at the
    // same moment is either taken now or left for the next step, not lost.
    if (_endPending.exchange(false, std::memory_order_acq_rel))
        GNDistributedNotificationCenter::getSharedCenter()->postNotification(getDidPlayRangeNotificationName(), this,
            nullptr, GNPostWhenIdle, 0);
}

// --- Audio thread ----------------------------------------------------------------------------

bool SVArrangementPlayer::isPlayingInRange()
{
    return _arrangement || GNAudioFilePlayer::isPlayingInRange();
}

void SVArrangementPlayer::process(float** inputs, float** outputs, int32_t frameCount)
{
    // Has to come before the look at _settingUp, and each way out has to clear it again; a return
    // that forgot to would make later exchanges wait for the whole timeout.
    _processing.store(true, std::memory_order_seq_cst);
    if (_settingUp.load(std::memory_order_seq_cst)) {
        _processing.store(false, std::memory_order_seq_cst);
        return;
    }
    GNAudioProcessor* mixer = _playingMixer.load(std::memory_order_seq_cst);
    if (!mixer) {
        GNAudioFilePlayer::process(inputs, outputs, frameCount);
        _processing.store(false, std::memory_order_seq_cst);
        return;
    }
    const double rate = getSampleRate();
    const double increment = rate > 0.0 ? _playTempo.load(std::memory_order_relaxed) * frameCount / rate : 0.0;
    _timeManager->setSongTimeIncrement(increment);
    // Runs before the song time moves on, so the renderers read the time at which this buffer
    // starts. The MIDI events below are taken from the same stretch, start to start plus
    // increment.
    mixer->process(nullptr, outputs, frameCount);
    const double buffer = rate > 0.0 ? frameCount / rate : 0.0;
    SVMelodyMidiSender::sendEventsOfTimeManager(_timeManager, _songTime->getSongTime(),
        _songTime->getSongTime() + increment, GNAudioGetTime(), buffer);
    const double songTime = _songTime->getSongTime() + increment;
    _songTime->setSongTime(songTime);
    _currentSongTime.store(songTime, std::memory_order_release);
    // _endReached stays set until the next set-up, so the mark is made once although the song time
    // goes on past the last note. Posting is left to the refresh step, since a notification has no
    // place on the audio thread.
    if (songTime > _latestNoteEnd.load(std::memory_order_relaxed) && !_endReached.load(std::memory_order_relaxed)) {
        _endReached.store(true, std::memory_order_relaxed);
        _endPending.store(true, std::memory_order_release);
    }
    _processing.store(false, std::memory_order_seq_cst);
}
