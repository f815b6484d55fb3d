#pragma once

#include "Common/Model/SVNote.h"

#include "GNFoundation/GNRef.h"

#include <cstdint>

class SVBezierTimeHandle;
class SVWaveSegment;

// One detected, editable note. So far it carries what the timing of a wave
// segment reads: the note's time handle (its superobject is the note) and
// the wave segment that holds it, with its neighbours there.
// User-interface thread only.
// FIXME: pitch, formant, amplitude, transitions, setters by name, change
// kinds, copies and the archive come with the melody note.
class SVMelodyNote : public SVNote {
    GN_DECLARE_CLASS(SVMelodyNote)
public:
    int32_t getItemType() override;  // 3

    SVBezierTimeHandle* getTimeHandle() const { return _timeHandle; }
    SVWaveSegment* getWaveSegment() override;
    // Plain assignment by the wave segment that inserts or removes the note;
    // retains the segment.
    void setWaveSegment(SVWaveSegment* segment);
    SVNote* getNextNoteInWaveSegment() override;
    SVNote* getPreviousNoteInWaveSegment() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    SVNote* getNoteInWaveSegmentAtOffset(int32_t offset);

    GNRef<SVBezierTimeHandle> _timeHandle;
    GNRef<SVWaveSegment> _waveSegment;
};
