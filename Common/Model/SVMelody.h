#pragma once

#include "Common/Model/RKDisplayedItem.h"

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
// FIXME: the track, the wave segments, the pitch range, the MIDI output
// settings, the global offsets of the arrangement and the archive come with
// the melody model.
class SVMelody : public RKDisplayedItem {
    GN_DECLARE_CLASS(SVMelody)
public:
    static GNModelObjectChangeKind* getNoteListDidChangeKind();    // "noteListDidChangeKind"
    static GNModelObjectChangeKind* getRhythmNotesDidChangeKind();  // "xxxxDidChangeKind"

    // --- Undoable edits, reached by name ---------------------------------------
    // Sets the note's melody; the list retains the note.
    void _insertMelodyNoteAtIndex(SVMelodyNote* note, int32_t index);
    // Nothing for a note that is not in the list.
    void _removeMelodyNote(SVMelodyNote* note);
    void _insertRhythmNoteAtIndex(SVRhythmNote* rhythmNote, int32_t index);
    void _removeRhythmNote(SVRhythmNote* rhythmNote);
    void _setNotesHaveTonalMeaning(bool flag);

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
    void setPitchRatio(double ratio) { _pitchRatio = ratio; }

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
    GNRef<GNString> _name;
    GNRef<GNUndoManager> _undoManager;
    GNWeak<SVArrangement> _arrangement;
    bool _notesHaveTonalMeaning = true;
    float _referenceFrequency = 0.0f;
    double _pitchRatio = 1.0;
};
