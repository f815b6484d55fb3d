#pragma once

#include "GNAudio/GNAudioSequenceLock.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNList;
class GNLock;

// Follows a MIDI clock master: the port's thread hands it the master's clock,
// song position, start, continue and stop; it keeps a smoothed estimate of
// the clock's rate and of where the master is, steers the transport through
// queued requests, and answers the beat at any system time. Optionally it
// records the clock as time stamps for the transport.
//
// Threads. receivePacket runs on the MIDI input thread and setRecording on
// the user-interface thread, serialised by `_timeLock`. The estimate they
// write is read by getBeatAtSystemTime without that lock, so the
// application can ask on any thread, the audio thread included.
class GNMidiClockReceiver : public GNMidiComponent {
    GN_DECLARE_CLASS(GNMidiClockReceiver)
public:
    GNMidiClockReceiver();
    ~GNMidiClockReceiver() override;

    void receivePacket(GNMidiEventPacket* packet) override;
    // In quarter notes; inside the transport's cycle while it cycles without
    // a play-range end. One thread at a time; allocates nothing, takes no lock.
    double getBeatAtSystemTime(double seconds);
    // Switching hands the clock recorded so far to the transport (when it
    // records the clock); on starts a new recording.
    void setRecording(bool recording);
    bool isRecording() const { return _isRecording.load(std::memory_order_acquire); }
    // Clocks since the last start, continue or song position; -1 before the first.
    int32_t getClockCount() const { return _position.read().clockCount; }
    // Autoreleased copy of the clock recorded so far, or null.
    GNList* createRecordingCopy();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // What a position is computed from.
    struct Position {
        double referenceTime;  // system time of clock number clockCount
        double clockInterval;  // seconds
        double beatBase;       // quarter notes at clock number -1
        int32_t clockCount;
        uint32_t foldEpoch;    // changes whenever the cycle fold starts again at 0
    };

    void publish() noexcept { _position.write(_writer); }
    void countClocks(int32_t clocks, double time);
    void recordClock(int32_t number, double time);

    GNRef<GNLock> _timeLock;  // serialises the writers
    GNAudioSequenceLock<Position> _position;
    Position _writer {};      // the writers' copy

    GNRef<GNList> _recording;
    std::atomic<bool> _isRecording { false };
    double _intervals[5] = {};
    double _arrivals[9] = {};
    double _arrivalSum = 0.0;
    double _lastClockMessageTime = 0.0;
    double _lastProcessedTime = 0.0;
    double _smoothedInterval1 = 0.0;
    double _smoothedInterval2 = 0.0;
    // The reader's own: beats subtracted to stay inside the cycle.
    std::atomic<double> _cycleFold { 0.0 };
    std::atomic<uint32_t> _foldEpochSeen { 0 };
};
