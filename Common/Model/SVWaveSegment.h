#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNList;
class GNModelObjectChangeKind;
class SVBezierTimeModifier;
class SVData;
class SVMelodyNote;
class SVSourceWave;

// The stretch of one source wave that plays a group of consecutive notes.
// So far it carries what its time modifier reads and writes: the notes in
// source-time order (not retained; each note retains its segment), the
// source wave, the covered stretch (offset and duration in seconds, frame
// offset and count), and the inverse time table of frame count + 1 doubles
// that the modifier fills. User-interface thread only.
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

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _notes;
    GNRef<SVSourceWave> _sourceWave;
    GNRef<SVBezierTimeModifier> _timeModifier;
    GNRef<SVData> _inverseTimeTable;
    double _timeOffsetToSourceWave = 0.0;
    double _duration = 0.0;
    int32_t _frameOffset = 0;
    int32_t _frameCount = 0;
    double _leadIn = 0.0;
    double _leadOut = 0.0;
};
