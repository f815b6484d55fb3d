#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNList;
class GNModelObjectChangeKind;
class SVBezierTimeModifier;
class SVData;
class SVMelodyNote;
class SVPlayAlgorithmParams;
class SVSourceWave;

// The stretch of one source wave that plays a group of consecutive notes.
// So far it carries what its time modifier and its notes read and write: the
// notes in source-time order (not retained; each note retains its segment),
// the source wave, the covered stretch (offset and duration in seconds, frame
// offset and count), the inverse time table of frame count + 1 doubles that
// the modifier fills, the play-algorithm set, the conversions between play
// time and source time and the separation values of the source wave.
// User-interface thread only.
// FIXME: the play data, their recomputation, the play segment, splitting,
// joining and the archive come with the wave segment's play data.
class SVWaveSegment : public GNModelObject {
    GN_DECLARE_CLASS(SVWaveSegment)
public:
    static GNModelObjectChangeKind* getSegmentDidChangeKind();  // "xxxxDidChangeKind"

    // --- Undoable setters, reached by name -----------------------------------
    void _insertNoteAtIndex(SVMelodyNote* note, int32_t index);
    void _removeNote(SVMelodyNote* note);
    void _setSourceWave(SVSourceWave* wave);
    // Also gives the time modifier this segment as owner and resets it to
    // the identity over the new duration.
    void _setTimeOffsetToSourceWaveAndDuration(double offset, double duration, int32_t frameOffset,
        int32_t frameCount, double leadIn, double leadOut);
    void _addNote(SVMelodyNote* note);
    // Retains the set.
    // FIXME: hands the set to the play segment and invalidates the play data
    // once they exist.
    void _setPlayAlgorithm(SVPlayAlgorithmParams* params);

    GNList* getNotes() const { return _notes; }
    SVSourceWave* getSourceWave() const { return _sourceWave; }
    double getTimeOffsetToSourceWave() const { return _timeOffsetToSourceWave; }
    double getDuration() const { return _duration; }
    int32_t getFrameOffset() const { return _frameOffset; }
    int32_t getFrameCount() const { return _frameCount; }
    double getLeadIn() const { return _leadIn; }
    double getLeadOut() const { return _leadOut; }
    SVBezierTimeModifier* getTimeModifier() const { return _timeModifier; }
    // Frame count + 1 doubles: for every frame of the stretch, the normalised
    // play position at which it sounds. Null before the stretch is set.
    SVData* getInverseTimeTable() const { return _inverseTimeTable; }
    SVPlayAlgorithmParams* getPlayAlgorithm() const { return _playAlgorithm; }
    // 0 when the set plays plain (playback mode 1) or percussive material
    // (audio material 1), else 1.
    double getAttackBlend() const;

    // --- Frames -----------------------------------------------------------------------
    // The source wave's frame rate; 0 without a source wave.
    double getSourceFrameRate() const;
    // ((s - offset) x source frame rate + 0.5), truncated, limited to 0 .. N.
    int32_t getFrameForTime(double sourceTime) const;
    // k / source frame rate limited to 0 .. duration, plus the offset.
    double getTimeForFrame(int32_t frame) const;

    // --- Play time and source time ----------------------------------------------------
    // Through the notes' time handles in note order; straight on (speed 1)
    // before the first and after the last, the identity without notes.
    // FIXME: interpolated in the time tables once the play data exist.
    double getTimeForSourceTime(double sourceTime) const;
    double getSourceTimeForTime(double playTime) const;
    double getPlayStartTime() const;
    double getPlayEndTime() const;
    // FIXME: marks the notes' frames of the time tables invalid and queues
    // the segment once the play data exist; does nothing so far.
    void invalidateTimeData(GNList* notes);

    // Autoreleased lists of RKPosValue from the source wave (empty without).
    GNList* getSeparationValuesInTimeRange(double start, double end) const;
    GNList* getSeparationValuesByEndInTimeRange(double start, double end) const;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _notes;
    GNRef<SVSourceWave> _sourceWave;
    GNRef<SVBezierTimeModifier> _timeModifier;
    GNRef<SVData> _inverseTimeTable;
    GNRef<SVPlayAlgorithmParams> _playAlgorithm;
    double _timeOffsetToSourceWave = 0.0;
    double _duration = 0.0;
    int32_t _frameOffset = 0;
    int32_t _frameCount = 0;
    double _leadIn = 0.0;
    double _leadOut = 0.0;
};
