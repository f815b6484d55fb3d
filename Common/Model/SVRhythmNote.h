#pragma once

#include "Common/Model/SVNote.h"

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNList;
class GNModelObjectChangeKind;
class SVMelody;
class SVMelodyNote;

// Consecutive melody notes that the melody treats as one rhythmic event. Its
// answers come from its notes: the start from the first, the end from the
// last, the pitch from the main note (the note with the largest duration in
// the source wave times pitch quality). Adding and removing notes is undoable
// and reached by name; a rhythm note is not archived, melodies rebuild them.
// User-interface thread only.
class SVRhythmNote : public SVNote {
    GN_DECLARE_CLASS(SVRhythmNote)
public:
    static GNModelObjectChangeKind* getRhythmNoteDidChangeKind();  // "xxxxDidChangeKind"

    // --- Undoable edits, reached by name ---------------------------------------
    void _addMelodyNote(SVMelodyNote* note);
    // Sets the note's rhythm note; the list retains the note.
    void _insertMelodyNoteAtIndex(SVMelodyNote* note, int32_t index);
    // A note that is not in the list is a fatal error of the list.
    void _removeMelodyNote(SVMelodyNote* note);

    // In melody order; retained.
    GNList* getMelodyNotes() const { return _melodyNotes; }
    // Not retained; set by the melody that lists the rhythm note.
    void setMelody(SVMelody* melody);
    // Found again whenever the note list changed; null without notes.
    SVMelodyNote* getMainNote();
    void updateMainNote();
    // Takes the rhythm note out of its melody's list (undoably) and every
    // melody note out of it.
    void dismantle();
    // Not read by the note and time model.
    float getParameterAtIndex(int32_t index) const;

    // --- The note interface --------------------------------------------------------
    int32_t getItemType() override;  // 4
    SVMelody* getMelody() override;
    SVWaveSegment* getWaveSegment() override;
    double getStartInSourceWave() override;
    double getStartTime() override;
    double getTimeAnchorInSourceWave() override;
    bool isSilent() override;
    double getEndInSourceWave() override;
    double getEndTime() override;
    double getDurationInSourceWave() override;
    float getPitch() override;
    // The main note's, where the editor draws the rhythm note.
    float getDisplayPitch() override;
    float getScaleStepPitch(int32_t mode, RKToneScale* scale) override;
    int32_t getScaleStepIndex(int32_t mode, RKToneScale* scale) override;
    SVNote* getNextNote() override;
    SVNote* getPreviousNote() override;
    SVNote* getNextNoteInWaveSegment() override;
    SVNote* getPreviousNoteInWaveSegment() override;
    float getLoudness() override;

    bool hasSuperobject() override;
    GNModelObject* getSuperobject() override;
    // Not supported: a fatal error ("SVRhythmNote copy not implemented!").
    GNObject* copy() override;

    static constexpr int32_t kParameterCount = 18;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    SVMelodyNote* getFirstNote() const;
    SVMelodyNote* getLastNote() const;
    SVNote* getRhythmNoteAtOffset(int32_t offset);

    GNRef<GNList> _melodyNotes;
    GNWeak<SVMelody> _melody;
    GNWeak<SVMelodyNote> _mainNote;
    float _parameters[kParameterCount] = {};
};
