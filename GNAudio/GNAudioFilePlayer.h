#pragma once

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNList;
class GNSoundFile;
class GNSoundFileClient;
class GNString;

// An audio processor that plays a range of one sound file, or a sequence of
// sound files one after another, into its outputs. It reads through a
// sound-file client, so the audio thread never touches the disk: every
// output channel has a ring of 32768 frames filled from the cache, output
// channel i plays file channel i mod the file's channel count, and a file
// whose rate differs from the processor's is resampled by linear
// interpolation. It can loop its range; the next file of a sequence is
// prepared on a 0.1 s timer and taken over inside a buffer, without a gap.
//
// The user-interface thread and the audio thread hand over through two
// sequentially consistent flags: process marks itself busy and then looks
// whether a change is under way (then it plays silence) before it reads
// anything else; a change marks itself under way and then waits, yielding,
// until process is not busy. So neither ever sees the other's half-made
// state. The next file of a sequence goes from the timer to the audio thread
// through one atomic state that says which of the two owns it: the timer
// hands a prepared file over, the audio thread takes it at the end of the
// current one (a few moves, never a wait) and leaves the file it played for
// the timer, which takes the hand-over back before it looks at any of them.
//
// Notifications: "GNAudioFilePlayerDidPlayRangeNotification" when the end of
// the range is reached without loop or next file, and
// "GNAudioFilePlayerDidChooseNextSoundOfSequenceNotification" when the
// timer releases the file left by a switch (sender the player). The audio
// thread only marks the first: the player's timer posts it through the
// distributed center, so that the audio thread allocates nothing.
class GNAudioFilePlayer : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNAudioFilePlayer)
public:
    static constexpr int32_t kRingSize = 32768;
    static constexpr int32_t kMaximumChannels = 255;
    static constexpr double kTimerInterval = 0.1;

    ~GNAudioFilePlayer() override;

    // The whole file from its start; null stops playing (range length 0).
    virtual void playSoundFile(GNSoundFile* soundFile);
    virtual void setSoundFileWithRange(GNSoundFile* soundFile, int64_t rangeStart, int64_t rangeLength,
        int64_t position);
    // A client exists and the position lies inside the range.
    virtual bool isPlayingInRange();

    GNSoundFile* getSoundFile() const { return _soundFile.get(); }
    int64_t getPlayPosition() const { return _position.load(std::memory_order_acquire); }
    void setGain(float gain) { _gain.store(gain, std::memory_order_release); }
    float getGain() const { return _gain.load(std::memory_order_acquire); }
    // With a client, loop on requests the range as look-ahead, loop off
    // clears it.
    void setLoopMode(bool loop);
    bool getLoopMode() const { return _loopMode.load(std::memory_order_acquire); }
    // A list of GNFilePath (retained) starts the sequence timer, null stops
    // it.
    void setSoundFileSequence(GNList* sequence);
    GNList* getSoundFileSequence() const { return _sequence; }
    // Seconds kept cached before and after every read; 2 by default.
    void setCacheTime(float seconds) { _cacheTime = seconds; }

    // One step of the player's timer: releases the file left by a switch
    // (posting the sequence notification), prepares the next file of the
    // sequence, and posts the range notification the audio thread marked.
    // User-interface thread.
    void timerStep();
    // A next file is handed over and not yet taken. Any thread.
    bool hasPreparedNextSoundFile() const { return _handOver.load(std::memory_order_acquire) == kNextFileReady; }

    static GNString* getDidPlayRangeNotificationName();
    static GNString* getDidChooseNextSoundOfSequenceNotificationName();

    // Rings of 32768 floats for every output channel; the file's client
    // loads the range at the position (and the loop range in loop mode).
    void prepareToRun() override;
    void releaseBuffers() override;
    bool needsInputBuffers() override { return false; }
    // Audio thread; allocates nothing (cached reads only).
    void process(float** inputs, float** outputs, int32_t frameCount) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    class ChangeScope;

    void detachSoundFile();
    void attachClient();
    void emptyRings() noexcept;
    void setRatesFor(GNSoundFile* soundFile) noexcept;
    // Renders frames into the outputs from `offset`; answers the frames
    // rendered, and whether the range's end was reached.
    int32_t renderFrames(float** outputs, int32_t offset, int32_t frames, bool* endReached) noexcept;
    // Takes a handed-over next file, leaving the current one for the timer.
    // Audio thread; allocates nothing, never waits.
    bool switchToNextSoundFile() noexcept;
    // Takes the hand-over back from the audio thread, waiting out a switch
    // in progress: from then on the audio thread takes no next file until one
    // is handed over again, and the current, next and previous files are the
    // timer's. Answers whether a switch came since the last step.
    bool takeHandOverBack();
    void handOverNextSoundFile();
    void startTimer();
    void stopTimer();
    static void timerFired(void* player);

    // Who owns the next and the previous file and client (_handOver).
    enum HandOver : int32_t {
        kNoNextFile,     // the timer's: none handed over
        kNextFileReady,  // handed over: the audio thread may take it
        kSwitching,      // the audio thread is taking it
        kSwitched,       // taken; the previous file waits for the timer
    };

    GNRef<GNSoundFile> _soundFile;
    GNRef<GNSoundFileClient> _client;
    GNRef<GNSoundFile> _nextSoundFile;
    GNRef<GNSoundFileClient> _nextClient;
    GNRef<GNSoundFile> _previousSoundFile;
    GNRef<GNSoundFileClient> _previousClient;
    std::atomic<int64_t> _position { 0 };
    int64_t _rangeStart = 0;
    int64_t _rangeLength = 0;
    std::atomic<bool> _busy { false };
    std::atomic<bool> _changing { false };
    std::atomic<int32_t> _handOver { kNoNextFile };
    GNAudioRingBuffer* _rings[kMaximumChannels] = {};
    int32_t _ringCount = 0;
    GNRef<GNList> _sequence;
    std::atomic<bool> _loopMode { false };
    float _cacheTime = 2.0f;
    std::atomic<float> _gain { 1.0f };
    GNRef<GNObject> _timer;
    double _finePosition = 0;
    double _rateRatio = 1.0;
    bool _ratesEqual = true;
    bool _buffersPrepared = false;
    std::atomic<bool> _rangeEndPending { false };
};
