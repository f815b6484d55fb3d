#pragma once

#include "GNAudio/GNAudioSMPTETime.h"
#include "GNAudio/GNAudioSequenceLock.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNLock;

// Follows a MIDI time-code master: the port's thread hands it quarter frames
// and full frames; it assembles the time, estimates when each frame began,
// starts and positions the transport through queued requests, and answers
// the song time at any system time. While holding, it keeps the transport
// where it is and only watches for the master to stop or jump.
//
// Threads. receivePacket runs on the MIDI input thread, hold and resume on
// the user-interface thread, serialised by `_timeLock`. The reference pair
// a song time is computed from is read by getSongTimeAtSystemTime without
// that lock, so the application can ask on any thread, the audio thread
// included.
class GNMTCReceiver : public GNMidiComponent {
    GN_DECLARE_CLASS(GNMTCReceiver)
public:
    GNMTCReceiver();
    ~GNMTCReceiver() override;

    void receivePacket(GNMidiEventPacket* packet) override;
    // Allocates nothing and takes no lock, except that while holding, once
    // the master has fallen silent, it queues one stop request.
    double getSongTimeAtSystemTime(double seconds);
    void hold();
    void resume();
    // Initially on: the hours of the master are taken as 0.
    void setIgnoresHours(bool ignoresHours) { _ignoresHours.store(ignoresHours, std::memory_order_release); }
    bool ignoresHours() const { return _ignoresHours.load(std::memory_order_acquire); }
    bool isHolding() const { return _holding.load(std::memory_order_acquire); }
    bool isRunning() const { return _running.load(std::memory_order_acquire); }
    // The last time assembled, and the seconds of a quarter frame at its rate.
    GNAudioSMPTETime getTime();
    double getQuarterFrameDuration();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct Reference {
        double systemTime;
        double songTime;
    };

    static constexpr int32_t kArrivals = 17;

    void receiveQuarterFrame(uint8_t messageType, uint8_t value, double time);
    void receiveFullFrame(GNAudioSMPTETime time);
    void setHoldingAndClearRequests(bool holding);

    GNRef<GNLock> _timeLock;  // serialises the writers
    GNAudioSequenceLock<Reference> _reference;
    Reference _writer {};

    GNAudioSMPTETime _time {};
    GNAudioSMPTETime _assembled {};
    std::atomic<bool> _playRequested { false };
    std::atomic<bool> _holding { false };
    std::atomic<bool> _stopRequested { false };
    std::atomic<bool> _running { false };
    bool _sawPieceZero = false;
    bool _positionRequested = false;
    std::atomic<bool> _ignoresHours { true };
    int32_t _quarterFrameCount = 0;
    double _quarterFrameDuration = 0.01;
    double _timeout = 0.1;
    double _arrivalSum = 0.0;
    double _arrivals[kArrivals] = {};
    std::atomic<double> _lastQuarterFrameTime { 0.0 };
    double _estimatedFrameTime = 0.0;
    double _fullFrameSystemTime = 0.0;
    double _fullFrameSongTime = 0.0;
    double _resumeTime = 0.0;
};
