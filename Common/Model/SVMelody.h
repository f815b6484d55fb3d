#pragma once

#include "Common/Model/RKDisplayedItem.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNList;
class GNModelObjectChangeKind;
class GNString;
class GNUndoManager;
class RKToneScale;
class SVArrangement;
class SVMelodyNote;
class SVPlayAlgorithmParams;
class SVRhythmNote;
class SVTimeTrack;

// The notes of one track in time order, with its rhythm notes. So far it
// carries what the melody notes read and edit of it: the note list and the
// rhythm-note list with their undoable insertion and removal, the name, the
// arrangement (in place of the track that leads to it) with its time track
// and tone scale, the tonal-meaning flag, the reference frequency, the
// pitch ratio, the timing deviation between notes, and the undo manager of
// its notes. The melody is the superobject of its notes. User-interface
// thread only.
// It keeps the list of its wave segments and the four values its segments'
// play segments read while they render (pitch ratio, formant ratio, key pitch,
// takes-global-offsets flag).
// FIXME: the track, the pitch range, the MIDI output settings, the global
// offsets of the arrangement and the archive come with the melody model.
class SVMelody : public RKDisplayedItem {
    GN_DECLARE_CLASS(SVMelody)
public:
    static GNModelObjectChangeKind* getNoteListDidChangeKind();    // "noteListDidChangeKind"
    static GNModelObjectChangeKind* getRhythmNotesDidChangeKind();  // "xxxxDidChangeKind"
    static GNModelObjectChangeKind* getWaveSegmentListDidChangeKind();  // "waveSegmentListDidChangeKind"

    // --- Undoable edits, reached by name ---------------------------------------
    // Sets the note's melody; the list retains the note.
    void _insertMelodyNoteAtIndex(SVMelodyNote* note, int32_t index);
    // Nothing for a note that is not in the list.
    void _removeMelodyNote(SVMelodyNote* note);
    void _insertRhythmNoteAtIndex(SVRhythmNote* rhythmNote, int32_t index);
    void _removeRhythmNote(SVRhythmNote* rhythmNote);
    void _setNotesHaveTonalMeaning(bool flag);
    // Retains the list; the undo gets a copy of the old one.
    void _setAllWaveSegments(GNList* segments);

    GNList* getNotes() const { return _notes; }
    GNList* getRhythmNotes() const { return _rhythmNotes; }
    int32_t getIndexOfNote(SVMelodyNote* note) const;
    GNString* getName() const { return _name; }
    void setName(GNString* name);
    bool notesHaveTonalMeaning() const { return _notesHaveTonalMeaning; }
    // In Hz; 0 when not known.
    float getReferenceFrequency() const { return _referenceFrequency; }
    void setReferenceFrequency(float hertz) { _referenceFrequency = hertz; }
    double getEffectivePitchRatio() const { return _pitchRatio; }
    void setPitchRatio(double ratio);
    float getFormantRatio() const { return _playValues.formantRatio.load(); }
    void setFormantRatio(float ratio) { _playValues.formantRatio.store(ratio); }
    bool takesGlobalOffsets() const { return _playValues.takesGlobalOffsets.load(); }
    void setTakesGlobalOffsets(bool flag) { _playValues.takesGlobalOffsets.store(flag); }
    // Owned by the melody for its whole life; play segments point at it.
    const SVMelodyPlayValues* getPlayValues() const { return &_playValues; }

    // Every wave segment whose notes belong to the melody (retained).
    GNList* getAllWaveSegments() const { return _allWaveSegments; }
    // A new autoreleased list of the distinct segments of the notes, in
    // note order.
    GNList* collectWaveSegmentsOfNotes() const;
    // The melody the definition editor shows to correct a source wave's
    // detection: its segments keep every detected note.
    bool isDefinitionMelody() const { return _isDefinitionMelody; }
    void setDefinitionMelody(bool flag) { _isDefinitionMelody = flag; }
    // Made from the values of an old archive that kept the play algorithm
    // per melody; null otherwise.
    SVPlayAlgorithmParams* getPlayAlgorithmParams() const { return _playAlgorithmParams; }
    void setPlayAlgorithmParams(SVPlayAlgorithmParams* params);
    // Seconds; read only from the oldest archives, else 0.
    double getLegacyTimeOffset() const { return _legacyTimeOffset; }
    void setLegacyTimeOffset(double seconds) { _legacyTimeOffset = seconds; }

    // Not retained: the arrangement of the melody's track.
    SVArrangement* getArrangement() const { return _arrangement.get(); }
    void setArrangement(SVArrangement* arrangement);
    // The arrangement's; null without one.
    SVTimeTrack* getTimeTrack() const;

    // The played deviation (a note's unquantized distance, in quarter notes)
    // at a position in quanta: interpolated between the notes before and
    // after it that lie within a 4/4 bar, the one such note's value when
    // there is only one, else 0.
    double getTimingDeviationAtQuanta(int32_t quanta) const;
    // Whether some note that is not silent or noise, with a next note in its
    // wave segment that is not silent or noise either, wants a pitch
    // transition.
    bool hasNoteWantingPitchTransition() const;

    GNUndoManager* getUndoManager() override;
    void setUndoManager(GNUndoManager* manager);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _notes;
    GNRef<GNList> _rhythmNotes;
    GNRef<GNList> _allWaveSegments;
    GNRef<SVPlayAlgorithmParams> _playAlgorithmParams;
    SVMelodyPlayValues _playValues;
    double _legacyTimeOffset = 0.0;
    bool _isDefinitionMelody = false;
    GNRef<GNString> _name;
    GNRef<GNUndoManager> _undoManager;
    GNWeak<SVArrangement> _arrangement;
    bool _notesHaveTonalMeaning = true;
    float _referenceFrequency = 0.0f;
    double _pitchRatio = 1.0;
};
