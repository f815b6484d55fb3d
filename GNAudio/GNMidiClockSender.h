#pragma once

#include "GNAudio/GNMidiSender.h"
#include "GNFoundation/GNRef.h"

class GNMidiEvent;
class GNMidiEventPacket;
class GNNotification;

// Sends MIDI clock (24 per quarter note) in step with the transport, with
// each clock's system time interpolated inside the buffer, and song
// position, continue and stop at every start and stop. Playback always
// resumes with a song position and a continue, never with a start.
//
// Threads. timeManagerWillProcessBuffer runs on the audio thread and hands
// the one clock packet the sender keeps, with a new time each time, to its
// destinations with sendPacketInRealTime: an output port copies it into its
// ring, which the port's sender thread drains. The rest runs
// on the user-interface thread, which the transport's start and stop order
// against the audio thread.
class GNMidiClockSender : public GNMidiSender {
    GN_DECLARE_CLASS(GNMidiClockSender)
public:
    GNMidiClockSender();
    ~GNMidiClockSender() override;

    // Audio thread; allocates nothing, takes no lock and makes no system
    // call (as far as the destinations take packets in real time).
    void timeManagerWillProcessBuffer(GNAudioTimeManager* timeManager, int32_t frameCount) override;
    void timeManagerWillStartPlaying(GNAudioTimeManager* timeManager) override;
    void timeManagerDidStopPlaying(GNAudioTimeManager* timeManager) override;
    // A play-range change while stopped sends the new position. The sender
    // counts as stopped only while the transport stands too: from its start
    // on, the audio thread owns the position.
    void handleNotification(GNNotification* notification) override;

    // Answers the position actually encoded, in quarter notes.
    double sendSongPosition(double beat, double systemTime);
    void sendContinue(double systemTime);
    void sendStop(double systemTime);
    // The play-range start's beat (0 without one) as song position, now.
    void sendCurrentPosition();
    // Stop, the new position and continue, now; user-interface thread.
    void relocate(double beat);
    // The same three messages in one packet due at `systemTime`, as the
    // transport's cycle wraps inside a buffer: the port's ring carries them
    // ahead of the buffer's clocks, which count on from the new position.
    // Audio thread; allocates nothing, takes no lock and makes no system
    // call (as far as the destinations take packets in real time).
    void relocate(double beat, double systemTime) noexcept;

    // Where the next clock falls, in quarter notes; the audio thread's while
    // the transport plays.
    double getNextClockBeat() const { return _nextClockBeat; }
    bool isPlaying() const { return _isPlaying.load(std::memory_order_acquire); }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void sendStatus(uint8_t status, double systemTime);

    GNRef<GNMidiEventPacket> _packet;
    // Stop, song position and continue: both forms made, the bytes locked
    // for the sender's life, so that the audio thread rewrites the position
    // in place.
    GNRef<GNMidiEventPacket> _relocation;
    GNMidiEvent* _relocationPosition = nullptr;
    uint8_t* _relocationBytes = nullptr;
    std::atomic<bool> _isPlaying { false };
    double _nextClockBeat = 0.0;
    double _beatsPerClock = 1.0 / 24.0;
    double _minutesPerSecond = 1.0 / 60.0;
};
