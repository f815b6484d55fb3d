/*
 * Gives the answers a time manager gets from a delegate that overrides nothing: beats and seconds
 * convert at one constant tempo, and the transport notifications do nothing. Both conversions take
 * the tempo from the same helper, so one undoes the other as long as the tempo does not change
 * between the calls.
 */
#include "GNAudio/GNAudioTimeManagerDelegate.h"

#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"

namespace {

double tempoOf(GNAudioTimeManager* manager)
{
    // A null manager, a null environment and a tempo not marked valid all end at 120, which spares
    // the callers their own checks.
    GNAudioTimeEnvironment* environment = manager ? manager->getTimeEnvironment() : nullptr;
    return environment && environment->isTempoValid() ? environment->getTempo() : 120.0;
}

} // namespace

GNAudioTimeManagerDelegate::~GNAudioTimeManagerDelegate() = default;

GNObject* GNAudioTimeManagerDelegate::audioTimeManagerGetRecordingDirectory(GNAudioTimeManager*)
{
    return nullptr;
}

double GNAudioTimeManagerDelegate::audioTimeManagerGetSongTimeForBeat(GNAudioTimeManager* manager, double beat)
{
    // At 120 beats per minute beat 4 gives 4 / 120 * 60 = 2 seconds.
    return beat / tempoOf(manager) * 60.0;
}

double GNAudioTimeManagerDelegate::audioTimeManagerGetBeatForSongTime(GNAudioTimeManager* manager, double seconds)
{
    // The way back: 2 seconds at 120 give 2 * 120 / 60 = 4 beats.
    return seconds * tempoOf(manager) / 60.0;
}

double GNAudioTimeManagerDelegate::audioTimeManagerAddSongTimes(GNAudioTimeManager*, double a, double b)
{
    return a + b;
}

void GNAudioTimeManagerDelegate::audioTimeManagerWillProcessBuffer(GNAudioTimeManager*, int32_t) { }
void GNAudioTimeManagerDelegate::audioTimeManagerDidProcessBuffer(GNAudioTimeManager*) { }
void GNAudioTimeManagerDelegate::audioTimeManagerWillStartPlaying(GNAudioTimeManager*) { }
void GNAudioTimeManagerDelegate::audioTimeManagerDidStartPlaying(GNAudioTimeManager*) { }
void GNAudioTimeManagerDelegate::audioTimeManagerWillStopPlaying(GNAudioTimeManager*) { }
void GNAudioTimeManagerDelegate::audioTimeManagerDidStopPlaying(GNAudioTimeManager*) { }
void GNAudioTimeManagerDelegate::audioTimeManagerDidChangeCycleRange(GNAudioTimeManager*) { }
void GNAudioTimeManagerDelegate::audioTimeManagerDidChangeCycleMode(GNAudioTimeManager*) { }
void GNAudioTimeManagerDelegate::audioTimeManagerDidChangePlayRange(GNAudioTimeManager*) { }

double GNAudioTimeManagerDelegate::audioTimeManagerGetSyncOffset(GNAudioTimeManager*)
{
    return 0.0;
}
