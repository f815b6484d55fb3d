#pragma once

#include <cstdint>

class GNAudioTimeManager;
class GNObject;

// What the application tells the transport and hears from it: conversions
// between beats and song time, and every transport event. The time manager
// keeps its delegate without retaining it; without one it answers as these
// defaults do.
//
// Threads. audioTimeManagerWillProcessBuffer and
// audioTimeManagerDidProcessBuffer run on the audio thread inside the buffer
// and must allocate nothing and take no lock; so must the conversions and
// audioTimeManagerGetSyncOffset, which the MIDI senders ask there. The
// other calls come on the user-interface thread.
class GNAudioTimeManagerDelegate {
public:
    virtual ~GNAudioTimeManagerDelegate();

    // Where a bridge host's recordings go; null in the default.
    virtual GNObject* audioTimeManagerGetRecordingDirectory(GNAudioTimeManager* manager);
    // beat / tempo x 60 at the tempo of the manager's time environment, 120
    // beats per minute when it has none.
    virtual double audioTimeManagerGetSongTimeForBeat(GNAudioTimeManager* manager, double beat);
    // seconds x tempo / 60, the tempo as above.
    virtual double audioTimeManagerGetBeatForSongTime(GNAudioTimeManager* manager, double seconds);
    virtual double audioTimeManagerAddSongTimes(GNAudioTimeManager* manager, double a, double b);
    virtual void audioTimeManagerWillProcessBuffer(GNAudioTimeManager* manager, int32_t frameCount);
    virtual void audioTimeManagerDidProcessBuffer(GNAudioTimeManager* manager);
    virtual void audioTimeManagerWillStartPlaying(GNAudioTimeManager* manager);
    virtual void audioTimeManagerDidStartPlaying(GNAudioTimeManager* manager);
    virtual void audioTimeManagerWillStopPlaying(GNAudioTimeManager* manager);
    virtual void audioTimeManagerDidStopPlaying(GNAudioTimeManager* manager);
    virtual void audioTimeManagerDidChangeCycleRange(GNAudioTimeManager* manager);
    virtual void audioTimeManagerDidChangeCycleMode(GNAudioTimeManager* manager);
    virtual void audioTimeManagerDidChangePlayRange(GNAudioTimeManager* manager);
    // Seconds added to the song time of MIDI time code; 0 in the default.
    virtual double audioTimeManagerGetSyncOffset(GNAudioTimeManager* manager);
};
