#pragma once

#include "GNAudio/GNAudioFilePlayer.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNAudioMixer;
class GNAudioTimeManager;
class GNAudioTimeStamp;
class SVArrangement;

// A file player that can also play a whole arrangement. Without an
// arrangement it is its base and plays sound files. Given one, it renders
// that arrangement instead: every buffer it runs the arrangement's own
// mixer and advances a private song time of its own (play tempo x buffer
// length a buffer), so that the arrangement plays from its earliest note
// whether the shared transport runs or not. Every arrangement makes one as
// its mixer's file player; a preview player hands it arrangements built
// from the files a user clicks.
//
// Threads. setArrangement, setSoundFileWithRange and the refresh step run
// on the user-interface thread, process on the audio thread. process marks
// itself busy and then looks whether an exchange is under way (then it
// leaves the buffers as they are); an exchange marks itself under way and
// then waits, yielding, until process is not busy, at most kHandOverTimeout
// of the audio clock. The end of the arrangement is only marked on the audio
// thread; the refresh step posts "GNAudioFilePlayerDidPlayRangeNotification"
// once for it, through the distributed center.
//
// The refresh step runs every kRefreshInterval seconds on the engine's
// repeating timers (GNSoundFile::startRepeatingTimer), from the first
// arrangement on, for the life of the player: it starts, stops and
// prefetches the play segments around the private song time.
class SVArrangementPlayer : public GNAudioFilePlayer {
    GN_DECLARE_CLASS(SVArrangementPlayer)
public:
    static constexpr double kRefreshInterval = 0.5;
    static constexpr double kHandOverTimeout = 0.5;

    ~SVArrangementPlayer() override;

    // Exchanges the arrangement played (null: back to playing files). Any
    // sound file stops first; the old arrangement's mixer stops and the old
    // arrangement is dismantled. The same arrangement again only stops and
    // starts again from its earliest note. An arrangement whose mixer plays
    // through this very player is refused (it would render itself).
    // User-interface thread; waits for a buffer in progress, at most
    // kHandOverTimeout.
    void setArrangement(SVArrangement* arrangement);
    SVArrangement* getArrangement() const { return _arrangement; }
    // The item whose arrangement plays (retained); the file browser compares
    // it to tell whether a click hits what already plays.
    void setPreviewSource(GNObject* source);
    GNObject* getPreviewSource() const { return _previewSource; }
    // The arrangement's play segments around the current song time are
    // started, stopped and prefetched; a marked end is posted once.
    // User-interface thread (the refresh timer's step).
    void refreshPlaySegments();

    // The private transport the arrangement's renderers read (its current
    // stamp is the audio thread's). Made when first asked for, at the latest
    // when an arrangement first plays, since many players never play; then
    // owned by the player for the rest of its life. User-interface thread.
    GNAudioTimeManager* getPrivateTimeManager();
    // Seconds of song time the last buffer reached; any thread.
    double getSongTime() const;
    bool hasRefreshTimer() const { return _refreshTimer.get() != nullptr; }

    // Drops any arrangement and the preview source first.
    void setSoundFileWithRange(GNSoundFile* soundFile, int64_t rangeStart, int64_t rangeLength,
        int64_t position) override;
    // The base's, then the arrangement's mixer takes the new buffer size and
    // rate. User-interface thread.
    void prepareToRun() override;
    // Always true with an arrangement; else the base's answer.
    bool isPlayingInRange() override;
    // With an arrangement: its mixer renders the buffer and the song time
    // moves on; else the base plays its file. Nothing while an arrangement
    // is being exchanged. Audio thread; allocates nothing, takes no lock.
    void process(float** inputs, float** outputs, int32_t frameCount) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    class ExchangeScope;

    void setUpArrangementPlayback();
    // Stopped, set to the player's buffer size and rate, two channels,
    // rendering whether the shared transport runs or not, and started.
    void prepareMixer(GNAudioMixer* mixer);
    void stopArrangement(bool dismantle);
    void startRefreshTimer();
    static void refreshTimerFired(void* player);

    GNRef<GNObject> _previewSource;
    GNRef<SVArrangement> _arrangement;
    GNRef<GNAudioTimeManager> _timeManager;
    GNRef<GNAudioTimeStamp> _songTime;  // the audio thread's, outside exchanges
    GNRef<GNAudioTimeStamp> _refreshStamp;  // the refresh step's
    std::atomic<double> _currentSongTime { 0.0 };
    GNRef<GNObject> _refreshTimer;
    // What the audio thread reads of the arrangement, published whole
    // before the exchange ends.
    std::atomic<GNAudioProcessor*> _playingMixer { nullptr };
    std::atomic<double> _playTempo { 1.0 };
    std::atomic<double> _latestNoteEnd { 1.0 };
    std::atomic<bool> _settingUp { false };
    std::atomic<bool> _processing { false };
    // Set once by the audio thread when the song time passes the latest
    // note end; the refresh step takes the pending mark and posts.
    std::atomic<bool> _endReached { false };
    std::atomic<bool> _endPending { false };
};
