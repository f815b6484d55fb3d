#pragma once

#include "Common/Model/RKDisplayedItem.h"

#include <cstdint>

class RKToneScale;
class SVMelody;
class SVWaveSegment;

// The interface every kind of note answers: times in the source wave and on
// the play time line (seconds), pitches (cents), neighbours and silence. The
// base answers neutral values: no melody, no segment, no neighbours, zero
// times and pitches, loudness 1; melody notes and rhythm notes answer their
// own. User-interface thread only.
class SVNote : public RKDisplayedItem {
    GN_DECLARE_CLASS(SVNote)
public:
    int32_t getItemType() override;  // 2

    virtual SVMelody* getMelody();
    virtual SVWaveSegment* getWaveSegment();
    virtual void resetStartInSourceWave(double time);
    virtual void setStartInSourceWave(double time);
    virtual double getStartInSourceWave();
    virtual double getEndInSourceWave();
    virtual double getDurationInSourceWave();
    virtual double getTimeHandleSourceDuration();
    // Whether the anchor moved: never for a plain note.
    virtual bool setTimeAnchor(double time);
    virtual double getTimeAnchor();
    virtual double getTimeHandleEnd();
    virtual double getTimeHandleDuration();
    virtual double getStartTime();
    virtual double getEndTime();
    virtual double getDuration();
    virtual float getPitch();
    virtual float getDisplayPitch();
    virtual float getPitchCorrection();
    virtual float getScaleStepPitch(int32_t mode, RKToneScale* scale);
    virtual int32_t getScaleStepIndex(int32_t mode, RKToneScale* scale);
    virtual SVNote* getNextNoteInWaveSegment();
    virtual SVNote* getPreviousNoteInWaveSegment();
    virtual SVNote* getNextNote();
    virtual SVNote* getPreviousNote();
    virtual bool isMuted();
    virtual bool isSilent();
    virtual bool isSilentOrNoise();
    virtual double getTimeAnchorInSourceWave();
    virtual float getLoudness();

    // A plain note cannot be copied: a fatal error ("SVNote copy not
    // implemented!"). Melody notes copy themselves.
    GNObject* copy() override;

    // Every rep of type 19 or 20 (or 24 or 25), first to last, all kinds,
    // with its view's notification.
    void invalidateRepresentationsOfTypes19And20();
    void invalidateRepresentationsOfTypes24And25();

private:
    void invalidateRepresentationsOfTypes(int32_t first, int32_t second);
};
