// The melody's edits of how its notes sound apart from pitch and timing:
// amplitude, mute, formant, the three transitions and the two note-curve
// align rates, each on the notes to edit, with the queries that enable the
// editor's reset actions.
#include "Common/Model/SVMelody.h"

#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"

#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Asks notesDidChange for both of its halves: the wave segments drop their play data, and the note
// reps are refreshed unless _suppressDisplayRefresh is set.
constexpr int32_t kAllFlags = SVMelody::InvalidatePlayData | SVMelody::UpdateDisplay;
// The resets write this value and the transition queries measure from it, so a query turns false
// after its reset.
constexpr float kDefaultTransition = 0.05f;
constexpr double kNeutralSpeedAngle = std::numbers::pi / 4.0;

SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// Changes every note of the list, last to first (first to last when asked),
// then ends the edit with the kind.
template <typename Change>
void changeNotes(SVMelody* melody, GNList* notes, int32_t kind, Change change, bool firstToLast = false)
{
    // A null or empty list ends here, so no invalidation runs when nothing is selected.
    if (!notes || notes->getCount() == 0)
        return;
    // Work on a copy. The list from getNotesToEdit is the melody's reused cache, which the next
    // selection query empties, and notesDidChange may itself put a previous note in front of the
    // list it is given.
    notes = GNList::createWithList(notes);
    const int32_t count = notes->getCount();
    for (int32_t i = 0; i < count; ++i)
        change(noteIn(notes, firstToLast ? i : count - 1 - i));
    // Called once after the last setter, so the invalidation sees the final values of the whole
    // list.
    melody->notesDidChange(notes, kind, kAllFlags);
}

// The list includes the silent or noise notes that follow the last selected one, so they take the
// same change as the note before them.
template <typename Change>
void changeNotesToEdit(SVMelody* melody, int32_t kind, Change change, bool firstToLast = false)
{
    changeNotes(melody, melody->getNotesToEdit(true), kind, change, firstToLast);
}

// Looks at the same notes an edit would change and stops at the first match; an empty selection
// gives false. The loop reads the melody's cache without a copy, so a condition must not make a
// selection query itself.
template <typename Condition>
bool someNoteToEdit(SVMelody* melody, Condition condition)
{
    GNList* notes = melody->getNotesToEdit(true);
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (condition(noteIn(notes, i)))
            return true;
    return false;
}

} // namespace

// --- Mute ---------------------------------------------------------------------------------

void SVMelody::toggleMuteOfNotesToEdit()
{
    // Each note flips its own state, so a mixed selection stays mixed: muted, unmuted becomes
    // unmuted, muted.
    changeNotesToEdit(this, NoteChangeMute, [](SVMelodyNote* note) { note->_setIsMuted(!note->getIsMuted()); });
}

void SVMelody::muteNotesToEdit()
{
    changeNotesToEdit(this, NoteChangeMute, [](SVMelodyNote* note) { note->_setIsMuted(true); });
}

void SVMelody::unmuteNotesToEdit()
{
    changeNotesToEdit(this, NoteChangeMute, [](SVMelodyNote* note) { note->_setIsMuted(false); });
}

// --- Amplitude ----------------------------------------------------------------------------

void SVMelody::scaleAmplitudeOfNotesToEdit(float factor)
{
    // The factor is relative to each note's own amplitude: 0.5 turns 0.8 into 0.4. A negative
    // product becomes 0, and a note at 0 stays there whatever finite factor follows, until the
    // amplitude is reset.
    changeNotesToEdit(this, NoteChangeAmplitude,
        [factor](SVMelodyNote* note) { note->_setAmplitude(std::max(0.0f, factor * note->getAmplitude())); });
}

void SVMelody::resetAmplitudeOfNotesToEdit()
{
    changeNotesToEdit(this, NoteChangeAmplitude, [](SVMelodyNote* note) { note->_setAmplitude(1.0f); });
}

void SVMelody::addToAmpTransitionOfNotesToEdit(float seconds)
{
    changeNotesToEdit(this, NoteChangeAmplitude, [seconds](SVMelodyNote* note) { note->changeAmpTransition(seconds); });
}

void SVMelody::resetAmpTransitionOfNotesToEdit()
{
    changeNotesToEdit(
        this, NoteChangeAmplitude, [](SVMelodyNote* note) { note->_setAmpTransition(kDefaultTransition); });
}

// --- Formant ------------------------------------------------------------------------------

void SVMelody::moveFormantOfNotesToEdit(float cents)
{
    moveFormantOfNotes(getNotesToEdit(true), cents);
}

void SVMelody::moveFormantOfNotes(GNList* notes, float cents)
{
    // The list may come from a caller and may be null, since changeNotes checks and copies it. The
    // cents go to each note's adaptFormant, while the reset and the query work on the formant
    // value, which is neutral at 1.
    changeNotes(this, notes, NoteChangeFormant, [cents](SVMelodyNote* note) { note->adaptFormant(cents); });
}

void SVMelody::resetFormantOfNotesToEdit()
{
    resetFormantOfNotes(getNotesToEdit(true));
}

void SVMelody::resetFormantOfNotes(GNList* notes)
{
    changeNotes(this, notes, NoteChangeFormant, [](SVMelodyNote* note) { note->_setFormant(1.0f); });
}

void SVMelody::addToFormantTransitionOfNotesToEdit(float seconds)
{
    // The transition travels under the formant's kind, the one kind for which notesDidChange
    // leaves the MIDI events as they are.
    changeNotesToEdit(
        this, NoteChangeFormant, [seconds](SVMelodyNote* note) { note->changeFormantTransition(seconds); });
}

void SVMelody::resetFormantTransitionOfNotesToEdit()
{
    changeNotesToEdit(
        this, NoteChangeFormant, [](SVMelodyNote* note) { note->_setFormantTransition(kDefaultTransition); });
}

// --- Pitch transition and note-curve alignment --------------------------------------------

void SVMelody::scalePitchTransitionOfNotesToEdit(float steps)
{
    changeNotesToEdit(this, NoteChangePitchTransition, [steps](SVMelodyNote* note) {
        // Notes that want no pitch transition keep their value, but they remain in the list given
        // to notesDidChange and are invalidated with the others.
        if (note->getWantsPitchTransition())
            note->scalePitchTransition(steps);
    });
}

void SVMelody::resetPitchTransitionOfNotesToEdit()
{
    // The reset does not ask getWantsPitchTransition, so it also reaches notes that scaling skips.
    // It is the one edit here that runs first to last.
    changeNotesToEdit(
        this, NoteChangePitchTransition, [](SVMelodyNote* note) { note->_setPitchTransition(1.0f); }, true);
}

void SVMelody::setNoteCurveAlignRateOfNotesToEdit(float rate)
{
    changeNotesToEdit(
        this, NoteChangeNoteCurveAlign, [rate](SVMelodyNote* note) { note->_setNoteCurveAlignRate(rate); });
}

void SVMelody::addToNoteCurveAlignRateOfNotesToEdit(float delta)
{
    // The delta keeps the differences between notes: rates 0.5 and 0.8 with delta 0.1 are handed
    // to the setter as 0.6 and 0.9.
    changeNotesToEdit(this, NoteChangeNoteCurveAlign,
        [delta](SVMelodyNote* note) { note->_setNoteCurveAlignRate(note->getNoteCurveAlignRate() + delta); });
}

void SVMelody::resetNoteCurveAlignRateOfNotesToEdit()
{
    setNoteCurveAlignRateOfNotesToEdit(1.0f);
}

void SVMelody::setNoteCurveWideAlignRateOfNotesToEdit(float rate)
{
    changeNotesToEdit(
        this, NoteChangeNoteCurveAlign, [rate](SVMelodyNote* note) { note->_setNoteCurveWideAlignRate(rate); });
}

void SVMelody::subtractFromNoteCurveWideAlignRateOfNotesToEdit(float delta)
{
    // A positive delta lowers the wide rate, the reverse of the plain align rate: 0.3 with delta
    // 0.1 becomes 0.2. Its neutral value is 0, not 1.
    changeNotesToEdit(this, NoteChangeNoteCurveAlign, [delta](SVMelodyNote* note) {
        note->_setNoteCurveWideAlignRate(note->getNoteCurveWideAlignRate() - delta);
    });
}

void SVMelody::resetNoteCurveWideAlignRateOfNotesToEdit()
{
    setNoteCurveWideAlignRateOfNotesToEdit(0.0f);
}

// --- Validation of the reset actions ------------------------------------------------------

bool SVMelody::hasAmplitudeChangesInNotesToEdit()
{
    // Scaling up and back can leave a rounding error, so a tolerance replaces equality: 1.00005
    // counts as unchanged, 1.001 as changed.
    return someNoteToEdit(this, [](SVMelodyNote* note) { return std::fabs(note->getAmplitude() - 1.0f) > 0.0001f; });
}

bool SVMelody::hasMutedNotesInNotesToEdit()
{
    return someNoteToEdit(this, [](SVMelodyNote* note) { return note->getIsMuted(); });
}

bool SVMelody::hasFormantChangesInNotesToEdit()
{
    return someNoteToEdit(this, [](SVMelodyNote* note) { return std::fabs(note->getFormant() - 1.0f) > 0.0001f; });
}

bool SVMelody::hasPitchTransitionChangesInNotesToEdit()
{
    return someNoteToEdit(
        this, [](SVMelodyNote* note) { return std::fabs(note->getPitchTransition() - 1.0f) > 0.0001f; });
}

bool SVMelody::hasAmpTransitionChangesInNotesToEdit()
{
    // The tolerance is finer than for values around 1, because the default is only 0.05: 0.00001
    // is a five-thousandth of it.
    return someNoteToEdit(this,
        [](SVMelodyNote* note) { return std::fabs(note->getAmpTransition() - kDefaultTransition) > 0.00001f; });
}

bool SVMelody::hasFormantTransitionChangesInNotesToEdit()
{
    return someNoteToEdit(this, [](SVMelodyNote* note) {
        return std::fabs(note->getFormantTransition() - kDefaultTransition) > 0.00001f;
    });
}

bool SVMelody::hasNoteCurveAlignChangesInNotesToEdit()
{
    return someNoteToEdit(this, [](SVMelodyNote* note) {
        const float rate = note->getNoteCurveAlignRate();
        // Rates above 1 are folded to their reciprocal so that one threshold serves both sides: 2
        // becomes 0.5 and counts as changed, 1.00005 becomes about 0.99995 and does not. The
        // division happens only above 1, so a rate of 0 is never a divisor.
        return (rate > 1.0f ? std::min(rate, 1.0f / rate) : rate) < 0.9999f;
    });
}

bool SVMelody::hasNoteCurveWideAlignChangesInNotesToEdit()
{
    return someNoteToEdit(
        this, [](SVMelodyNote* note) { return std::fabs(note->getNoteCurveWideAlignRate()) > 0.0001f; });
}

bool SVMelody::hasSpeedAngleChangesInNotesToEdit()
{
    return someNoteToEdit(this, [](SVMelodyNote* note) {
        // The note must have a time handle. The deviation is taken relative to pi / 4, so the
        // limit is about 0.00008 radians.
        const double angle = note->getTimeHandle()->getManualEditedSpeedAngle();
        return std::fabs((angle - kNeutralSpeedAngle) / kNeutralSpeedAngle) > 0.0001;
    });
}
