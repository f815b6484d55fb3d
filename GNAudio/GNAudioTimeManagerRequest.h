#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNAudioTimeStamp;
class GNList;

// One transport change queued for the user-interface thread: made on any
// thread (MIDI receivers, client devices), worked by the time manager's
// processRequests according to its sync mode. Each kind carries its own
// values; the others stay 0 or null.
class GNAudioTimeManagerRequest : public GNObject {
    GN_DECLARE_CLASS(GNAudioTimeManagerRequest)
public:
    GNAudioTimeManagerRequest();
    ~GNAudioTimeManagerRequest() override;

    enum Kind : int32_t {
        KindPlay = 1,
        KindStop = 2,
        KindCycle = 3,
        KindPlayRange = 4,
        KindTempo = 5,
        KindSignature = 6,
        KindBridgeRecordState = 7,
        KindRecordedMidiClock = 8,
        KindSampleRate = 9,
    };

    // Autoreleased.
    static GNAudioTimeManagerRequest* createWithKind(int32_t kind);

    int32_t getKind() const { return _kind; }

    // Kind 1.
    int32_t getPlayMode() const { return _playMode; }
    void setPlayMode(int32_t playMode) { _playMode = playMode; }
    // Kind 3: the cycle mode and the range; kind 4: the range as play range.
    int32_t getCycleMode() const { return _cycleMode; }
    void setCycleMode(int32_t cycleMode) { _cycleMode = cycleMode; }
    // Retained; either may be null.
    void setRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop);
    GNAudioTimeStamp* getStart() { return _start; }
    GNAudioTimeStamp* getStop() { return _stop; }
    // Kind 5 (beats per minute) and kind 9 (the sample rate in Hz).
    double getValue() const { return _value; }
    void setValue(double value) { _value = value; }
    // Kind 6.
    int32_t getNumerator() const { return _numerator; }
    int32_t getDenominator() const { return _denominator; }
    void setSignature(int32_t numerator, int32_t denominator);
    // Kind 7: the active, stereo and record masks of the bridge host.
    void setRecordState(int32_t active, int32_t stereo, int32_t record);
    void getRecordState(int32_t* active, int32_t* stereo, int32_t* record) const;
    // Kind 8; retained.
    void setRecordedMidiClock(GNList* clock);
    GNList* getRecordedMidiClock() { return _recordedMidiClock; }

protected:
    void releaseObjects() override;

private:
    int32_t _kind = 0;
    int32_t _playMode = 0;
    int32_t _cycleMode = 0;
    GNRef<GNAudioTimeStamp> _start;
    GNRef<GNAudioTimeStamp> _stop;
    double _value = 0.0;
    int32_t _numerator = 0;
    int32_t _denominator = 0;
    int32_t _recordState[3] = { 0, 0, 0 };
    GNRef<GNList> _recordedMidiClock;
};
