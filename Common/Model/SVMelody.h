#pragma once

#include "Common/Model/RKDisplayedItem.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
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
class SVRhythmNote;
class SVTimeTrack;
class SVTrack;

// The melody's values with a by-name setter each: type, member, setter,
// getter, initial value, undo signature, change kind (Melody:
// "xxxxDidChangeKind", MidiOut: "melodyMidiOutDidChangeKind", None), and
// whether the undo is registered once per frame (so that a slider's many
// moves are undone to the value before the first).
#define SV_MELODY_VALUES(X)                                                                                     \
    X(bool, melodyNameIsInital, _setMelodyNameIsInital, isMelodyNameInital, false, "vc", Melody, false)           \
    X(double, playTempoAdaption, _setPlayTempoAdaption, getPlayTempoAdaption, 1.0, "vd", Melody, false)          \
    X(bool, tookDetectedNotes, _setTookDetectedNotes, getTookDetectedNotes, false, "vc", None, false)             \
    X(float, pitchRatio, _setPitchRatio, getPitchRatio, 1.0f, "vf", Melody, true)                                 \
    X(float, formantRatio, _setFormantRatio, getFormantRatio, 1.0f, "vf", Melody, true)                           \
    X(bool, takesGlobalOffsets, _setTakesGlobalOffsets, getTakesGlobalOffsets, true, "vc", Melody, true)          \
    X(bool, shouldSendMidi, _setShouldSendMidi, getShouldSendMidi, false, "vc", MidiOut, false)                   \
    X(int32_t, midiSendChannel, _setMidiSendChannel, getMidiSendChannel, 0, "vi", MidiOut, false)                 \
    X(float, velocityMapLowLimit, _setVelocityMapLowLimit, getVelocityMapLowLimit, 0.0f, "vf", MidiOut, false)    \
    X(float, velocityMapHighLimit, _setVelocityMapHighLimit, getVelocityMapHighLimit, 1.0f, "vf", MidiOut, false) \
    X(float, velocityMapPower, _setVelocityMapPower, getVelocityMapPower, 0.5f, "vf", MidiOut, false)             \
    X(bool, shouldUsePitchBend, _setShouldUsePitchBend, getShouldUsePitchBend, false, "vc", MidiOut, false)       \
    X(int32_t, pitchBendMode, _setPitchBendMode, getPitchBendMode, 0, "vi", MidiOut, false)                       \
    X(int32_t, pitchBendRange, _setPitchBendRange, getPitchBendRange, 2, "vi", MidiOut, false)                    \
    X(bool, shouldUseEnvelope, _setShouldUseEnvelope, getShouldUseEnvelope, false, "vc", MidiOut, false)          \
    X(int32_t, envelopeCtrlNum, _setEnvelopeCtrlNum, getEnvelopeCtrlNum, 11, "vi", MidiOut, false)                \
    X(float, envelopeMapLowLimit, _setEnvelopeMapLowLimit, getEnvelopeMapLowLimit, 0.0f, "vf", MidiOut, false)    \
    X(float, envelopeMapHighLimit, _setEnvelopeMapHighLimit, getEnvelopeMapHighLimit, 1.0f, "vf", MidiOut,        \
        false)                                                                                                  \
    X(float, envelopeMapPower, _setEnvelopeMapPower, getEnvelopeMapPower, 0.5f, "vf", MidiOut, false)             \
    X(float, startEnvelopeFactor, _setStartEnvelopeFactor, getStartEnvelopeFactor, 0.3f, "vf", MidiOut, false)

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
// FIXME: the pitch range, sending the MIDI output and the archive come with
// the melody model.
class SVMelody : public RKDisplayedItem {
    GN_DECLARE_CLASS(SVMelody)
public:
    static GNModelObjectChangeKind* getNoteListDidChangeKind();    // "noteListDidChangeKind"
    static GNModelObjectChangeKind* getRhythmNotesDidChangeKind();  // "xxxxDidChangeKind"
    static GNModelObjectChangeKind* getWaveSegmentListDidChangeKind();  // "waveSegmentListDidChangeKind"
    static GNModelObjectChangeKind* getMelodyDidChangeKind();  // "xxxxDidChangeKind", the rhythm notes' too
    static GNModelObjectChangeKind* getMidiOutDidChangeKind();  // "melodyMidiOutDidChangeKind"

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
#define SV_DECLARE_MELODY_SETTER(type, member, setter, getter, initial, signature, kind, once) \
    void setter(type newValue);                                                                 \
    type getter() const { return _##member; }
    SV_MELODY_VALUES(SV_DECLARE_MELODY_SETTER)
#undef SV_DECLARE_MELODY_SETTER

    GNList* getNotes() const { return _notes; }
    GNList* getRhythmNotes() const { return _rhythmNotes; }
    int32_t getIndexOfNote(SVMelodyNote* note) const;
    GNString* getName() const { return _name; }
    // The user's name: the initial-name flag is cleared and the track's
    // mixer track takes the name as its title.
    void setName(GNString* name);
    // The automatic name of a new track's melody ("Track %d"): the name,
    // with the initial-name flag set.
    void setInitialName(GNString* name);
    bool notesHaveTonalMeaning() const { return _notesHaveTonalMeaning; }
    // In Hz; 0 when not known.
    float getReferenceFrequency() const { return _referenceFrequency; }
    void setReferenceFrequency(float hertz) { _referenceFrequency = hertz; }
    // The pitch ratio, times the arrangement's global pitch ratio when the
    // melody takes global offsets.
    double getEffectivePitchRatio() const;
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

    // Not retained: the track that plays the melody, set by the track.
    SVTrack* getTrack() const;
    void setTrack(SVTrack* track);
    bool hasSuperobject() override { return true; }
    // The track.
    GNModelObject* getSuperobject() override;
    // Not retained: the arrangement of the melody's track, else the one
    // set here (a melody that is not on a track yet).
    SVArrangement* getArrangement() const;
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

    // The melody's own, else its arrangement's (through its track).
    GNUndoManager* getUndoManager() override;
    void setUndoManager(GNUndoManager* manager);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The play segments' copies of pitch ratio, formant ratio and flag.
    void publishPlayValues();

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
    GNWeak<SVTrack> _track;
    bool _notesHaveTonalMeaning = true;
    float _referenceFrequency = 0.0f;
#define SV_DECLARE_MELODY_MEMBER(type, member, setter, getter, initial, signature, kind, once) \
    type _##member = initial;
    SV_MELODY_VALUES(SV_DECLARE_MELODY_MEMBER)
#undef SV_DECLARE_MELODY_MEMBER
};
