#pragma once

#include "GNAudio/GNAudioSMPTETime.h"
#include "GNAudio/GNMidiSender.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNData;
class GNMidiEvent;
class GNMidiEventPacket;
class GNNotification;

// Sends MIDI time code in step with the transport: quarter frames with their
// system times interpolated inside each buffer, and a full frame at every
// start and at every play-range change while stopped. It sends at every
// frame rate a receiver decodes: 24, 25, 29.97 drop-frame and 30 frames per
// second (frame-rate types 0 to 3).
//
// Threads. timeManagerWillProcessBuffer runs on the audio thread and hands
// the one quarter-frame packet the sender keeps, with new bytes and a new time
// each time, to its destinations with sendPacketInRealTime: an output port
// copies it into its ring, which the port's sender thread drains.
// The rest runs on the user-interface thread.
class GNMTCSender : public GNMidiSender {
    GN_DECLARE_CLASS(GNMTCSender)
public:
    GNMTCSender();
    ~GNMTCSender() override;

    // Audio thread; allocates nothing, takes no lock and makes no system
    // call (as far as the destinations take packets in real time).
    void timeManagerWillProcessBuffer(GNAudioTimeManager* timeManager, int32_t frameCount) override;
    void timeManagerWillStartPlaying(GNAudioTimeManager* timeManager) override;
    void timeManagerDidStopPlaying(GNAudioTimeManager* timeManager) override;
    // A play-range change while stopped sends the new position. The sender
    // counts as stopped only while the transport stands too: from its start
    // on, the audio thread owns the position.
    void handleNotification(GNNotification* notification) override;

    // Negative song times count as 0. Answers the seconds of the frame sent.
    double sendFullFrame(double songSeconds, double systemTime);
    // The play-range start's song time minus the sync offset, now.
    void sendCurrentPosition();
    // Types 0 to 3, and 5 as 2 (both 29.97 drop-frame); any other type is
    // refused with a log line and the sender keeps its type. While stopped only.
    void setFrameRateType(int32_t frameRateType);
    int32_t getFrameRateType() const { return _frameRateType; }
    double getQuarterFrameDuration() const { return _quarterFrameDuration; }
    // Song seconds of the next quarter frame, and its message type (0 to 7).
    double getNextQuarterFrameTime() const { return _nextQuarterFrameTime; }
    int32_t getPiece() const { return _piece; }
    bool isPlaying() const { return _isPlaying.load(std::memory_order_acquire); }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNMidiEventPacket> _packet;
    GNData* _packetData = nullptr;         // owned by the packet
    GNMidiEvent* _packetEvent = nullptr;   // owned by the packet
    GNAudioSMPTETime _time {};
    double _nextQuarterFrameTime = 0.0;
    double _quarterFrameDuration = 1.0 / 96.0;
    int32_t _piece = 0;
    int32_t _frameRateType = 0;
    std::atomic<bool> _isPlaying { false };
};
