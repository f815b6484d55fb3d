// The melody's pitch edits: transposition by cents or scale steps, snapping
// to a tone scale, the range operations (compress, expand, invert, zero,
// scatter, redistribute), the resets, and the melody's pitch ratio with the
// global ratios of its arrangement. The conversion to another tone scale is
// in SVMelodyScaleConversion.cpp.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVLockedValues.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVRandomGenerator.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNUndoManager.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

namespace {

constexpr int32_t kAllFlags = SVMelody::InvalidatePlayData | SVMelody::UpdateDisplay;
// The display representations' shape aspect.
constexpr int32_t kShapeAspect = 2;
// Cents per natural-log unit of a ratio: 1200 / ln 2.
constexpr double kCentsPerLogUnit = 1731.234049;
// A formant factor at or below this lets the formant stay where it is.
constexpr float kFormantFollowThreshold = 0.001f;
// A note counts as moved by its pitch edits beyond this, cents.
constexpr float kPitchChangeThreshold = 0.1f;
// A time range shorter than this, seconds, means the whole melody when the
// ratios are baked into the notes.
constexpr double kWholeMelodyRange = 0.1;

// The direction of the next redistribution that does not name its own; one
// for the process, as the editor's repeated "redistribute" alternates.
int32_t gRedistributeDirection = 1;

// GNData's element code for 64-bit floats, so that archives read on any machine.
constexpr int32_t kDoubleSwapEncoding = 4;

// Undo registration switched off on the manager while it lives, and back on
// after, when it was on: the single values of an edit that one call undoes.
class UndoRegistrationPause {
public:
    explicit UndoRegistrationPause(GNUndoManager* manager)
        : _manager(manager && !manager->isUndoRegistrationDisabled() ? manager : nullptr)
    {
        if (_manager)
            _manager->disableUndoRegistration();
    }
    ~UndoRegistrationPause()
    {
        if (_manager)
            _manager->enableUndoRegistration();
    }
    UndoRegistrationPause(const UndoRegistrationPause&) = delete;
    UndoRegistrationPause& operator=(const UndoRegistrationPause&) = delete;

private:
    GNUndoManager* _manager;
};

// The notes' pitch correction values, one after the other.
GNData* pitchCorrectionValuesOf(GNList* notes)
{
    constexpr int32_t kPerNote = SVMelodyNote::kPitchCorrectionValueCount;
    const int32_t count = notes->getCount();
    GNData* values = GNData::create();
    values->setSwapEncoding(kDoubleSwapEncoding);
    values->setLength(static_cast<int64_t>(count) * kPerNote * int64_t(sizeof(double)));
    if (count == 0)
        return values;
    values->lock();
    auto* out = static_cast<double*>(values->bytes());
    for (int32_t i = 0; i < count; ++i)
        static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i))->getPitchCorrectionValues(out + i * kPerNote);
    values->unlock();
    return values;
}

// Whether the object is a melody note: its exact class is compared first,
// one comparison where a dynamic_cast walked the class tree for every note
// of an undo.
bool isMelodyNote(GNObject* object)
{
    return object && (typeid(*object) == typeid(SVMelodyNote) || dynamic_cast<SVMelodyNote*>(object));
}

SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

bool hasNotes(GNList* notes)
{
    return notes && notes->getCount() > 0;
}

void followFormant(SVMelodyNote* note, float factor, float centsMoved)
{
    if (factor > kFormantFollowThreshold && centsMoved != 0.0f)
        note->adaptFormant(factor * centsMoved);
}

// The display pitches' middle and half their spread (at least 1 cent).
void displayPitchRange(GNList* notes, float* middle, float* half)
{
    float highest = -1000000.0f;
    float lowest = 1000000.0f;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        const float pitch = noteIn(notes, i)->getDisplayPitch();
        highest = std::max(highest, pitch);
        lowest = std::min(lowest, pitch);
    }
    *middle = (highest + lowest) / 2.0f;
    *half = std::max(highest - *middle, 1.0f);
}

// A copy of the notes, each moved in the mode by what `amount` asks for its
// display pitch's distance from the middle (and half the spread). Every move
// is computed before the first note moves: a silence or noise note shows the
// pitch of its tonal neighbour, which may move first.
template <typename Amount>
GNList* moveAroundMiddle(GNList* notes, int32_t mode, Amount amount)
{
    notes = GNList::createWithList(notes);
    float middle = 0.0f;
    float half = 1.0f;
    displayPitchRange(notes, &middle, &half);
    std::vector<float> amounts;
    for (int32_t i = 0; i < notes->getCount(); ++i)
        amounts.push_back(amount(noteIn(notes, i)->getDisplayPitch() - middle, half));
    for (int32_t i = 0; i < notes->getCount(); ++i)
        noteIn(notes, i)->movePitchBy(amounts[static_cast<size_t>(i)], mode, false, nullptr);
    return notes;
}

// Cents of a ratio; a ratio that is not positive and finite counts as 1.
double centsOfRatio(double ratio)
{
    return ratio > 0.0 && std::isfinite(ratio) ? std::log(ratio) * kCentsPerLogUnit : 0.0;
}

} // namespace

// --- Transposition and snapping ------------------------------------------------------

bool SVMelody::transposeNotes(GNList* notes, float cents, int32_t mode, bool fallBackOutsideKey, RKToneScale* scale,
    float formantFactor)
{
    // A free move by nothing changes nothing: not even the split of the
    // pitch change between offset and correction is touched.
    if (!hasNotes(notes) || (mode == 0 && cents == 0.0f))
        return false;
    bool moved = false;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        const float before = note->getPitch();
        if (!note->movePitchBy(cents, mode, fallBackOutsideKey, scale))
            continue;
        moved = true;
        followFormant(note, formantFactor, note->getPitch() - before);
    }
    if (!moved)
        return false;
    notesDidChange(GNList::createWithList(notes), NoteChangePitch, kAllFlags);
    return true;
}

bool SVMelody::transposeNotesToEdit(float cents, int32_t mode, bool fallBackOutsideKey, RKToneScale* scale,
    float formantFactor)
{
    return transposeNotes(GNList::createWithList(getNotesToEdit(true)), cents, mode, fallBackOutsideKey, scale,
        formantFactor);
}

void SVMelody::snapNotesToToneScale(int32_t steps, int32_t mode, bool fallBackOutsideKey, RKToneScale* scale,
    float formantFactor)
{
    GNList* notes = GNList::createWithList(getNotesToEdit(true));
    if (notes->getCount() == 0)
        return;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        note->transposeBySteps(steps, mode, fallBackOutsideKey, scale);
        followFormant(note, formantFactor, 100.0f * static_cast<float>(steps));
    }
    notesDidChange(notes, NoteChangePitch, kAllFlags);
}

bool SVMelody::snapNotesToScaleSteps(RKToneScale* scale, GNList* notes, int32_t stepMode, float formantFactor)
{
    if (!scale || !hasNotes(notes))
        return false;
    notes = GNList::createWithList(notes);
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        const float cents = note->getScaleStepPitch(stepMode, scale) - note->getPitch();
        note->movePitchBy(cents, 0, false, scale);
        followFormant(note, formantFactor, cents);
    }
    notesDidChange(notes, NoteChangePitch, kAllFlags);
    return true;
}

void SVMelody::setNotesToScaleStep(GNList* notes, int32_t stepIndex)
{
    if (!hasNotes(notes))
        return;
    notes = GNList::createWithList(notes);
    RKToneScale* scale = getToneScale();
    const float pitch = scale->getCentsForKeyStepIndex(stepIndex);
    for (int32_t i = 0; i < notes->getCount(); ++i)
        noteIn(notes, i)->setPitchTo(pitch, true, scale);
    notesDidChange(notes, NoteChangePitch, kAllFlags);
}

void SVMelody::setAllNotesToAveragePitch()
{
    if (_notes->getCount() == 0)
        return;
    RKToneScale* scale = getToneScale();
    const float pitch = scale->getCentsForKeyStepIndex(scale->getKeyStepIndexForCents(getAveragePitch()));
    GNList* notes = GNList::createWithList(_notes);
    for (int32_t i = 0; i < notes->getCount(); ++i)
        noteIn(notes, i)->setPitchTo(pitch, true, scale);
    notesDidChange(notes, NoteChangePitch, kAllFlags);
}

// --- Range operations -----------------------------------------------------------------

void SVMelody::scaleNotesPitchRange(GNList* notes, float cents, int32_t mode)
{
    if (hasNotes(notes))
        notesDidChange(
            moveAroundMiddle(notes, mode, [cents](float distance, float half) { return distance / half * cents; }),
            NoteChangePitch, kAllFlags);
}

void SVMelody::invertNotesPitchRange(GNList* notes)
{
    if (hasNotes(notes))
        notesDidChange(moveAroundMiddle(notes, 0, [](float distance, float) { return -2.0f * distance; }),
            NoteChangePitch, kAllFlags);
}

void SVMelody::zeroNotesPitchRange(GNList* notes, int32_t mode)
{
    if (hasNotes(notes))
        notesDidChange(moveAroundMiddle(notes, mode, [](float distance, float) { return -distance; }), NoteChangePitch,
            kAllFlags);
}

void SVMelody::randomizeNotePitches(GNList* notes, float range, int32_t mode)
{
    if (!hasNotes(notes))
        return;
    notes = GNList::createWithList(notes);
    for (int32_t i = 0; i < notes->getCount(); ++i)
        noteIn(notes, i)->movePitchBy(SVRandomGenerator::nextScatter(range), mode, false, nullptr);
    notesDidChange(notes, NoteChangePitch, kAllFlags);
}

void SVMelody::redistributeNotes(RKToneScale* scale, GNList* notes, float cents, int32_t startDirection)
{
    int32_t direction = startDirection > 0 ? 1 : -1;
    if (startDirection == 0) {
        direction = gRedistributeDirection;
        gRedistributeDirection = -gRedistributeDirection;
    }
    if (!hasNotes(notes))
        return;
    notes = GNList::createWithList(notes);
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        noteIn(notes, i)->movePitchBy(static_cast<float>(direction) * cents, 4, false, scale);
        direction = -direction;
    }
    notesDidChange(notes, NoteChangePitch, kAllFlags);
}

void SVMelody::resetRedistributeDirection()
{
    gRedistributeDirection = 1;
}

// --- Resets -----------------------------------------------------------------------------

void SVMelody::clearPitchChangesOfNotes(GNList* notes, float formantFactor)
{
    if (formantFactor > kFormantFollowThreshold) {
        // Did the formants follow the pitch changes by about the factor? Then
        // they go back with them.
        std::vector<float> pitchChanges;
        std::vector<float> formantCents;
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            SVMelodyNote* note = noteIn(notes, i);
            pitchChanges.push_back(note->getPitchOffset() + note->getStoredPitchCorrection());
            formantCents.push_back(static_cast<float>(centsOfRatio(note->getFormant())));
        }
        const auto count = static_cast<int32_t>(pitchChanges.size());
        const float pitchMedian = SVGetMedian(pitchChanges.data(), count);
        const float formantMedian = SVGetMedian(formantCents.data(), count);
        if (std::fabs(pitchMedian) > 0.00001f) {
            const float ratio = formantMedian / pitchMedian / formantFactor;
            if (ratio > 0.9f && ratio < 1.1f)
                resetFormantOfNotes(notes);
        }
    }
    for (int32_t i = notes->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(notes, i);
        note->_setPitchOffset(0.0f);
        note->_setPitchCorrection(0.0f);
        note->updateTimeHandleTempoCompensation();
        note->updateCurrentPitchDiffToAssignedPitch(note->getToneScale());
    }
}

void SVMelody::resetNotePitches(GNList* notes, float formantFactor)
{
    if (!hasNotes(notes))
        return;
    notes = GNList::createWithList(notes);
    clearPitchChangesOfNotes(notes, formantFactor);
    notesDidChange(notes, NoteChangePitch, kAllFlags);
}

void SVMelody::resetPitchRelatedChangesOfNotes(GNList* notes, float formantFactor)
{
    if (!hasNotes(notes))
        return;
    notes = GNList::createWithList(notes);
    clearPitchChangesOfNotes(notes, formantFactor);
    for (int32_t i = notes->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(notes, i);
        note->_setNoteCurveAlignRate(1.0f);
        note->_setNoteCurveWideAlignRate(0.0f);
        note->_setPitchTransition(1.0f);
    }
    notesDidChange(notes, NoteChangeAll, kAllFlags);
}

void SVMelody::applyPitchCorrectionsToOffsets()
{
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        // Only notes holding a correction: the others would register undo
        // steps that change nothing.
        if (note->getStoredPitchCorrection() == 0.0f)
            continue;
        note->_setPitchOffset(note->getPitchOffset() + note->getStoredPitchCorrection());
        note->_setPitchCorrection(0.0f);
    }
}

bool SVMelody::hasPitchChangesInNotesToEdit()
{
    GNList* notes = getNotesToEdit(true);
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        if (std::fabs(note->getPitchOffset() + note->getStoredPitchCorrection()) > kPitchChangeThreshold)
            return true;
    }
    return false;
}

void SVMelody::setOrigDisplayPitchCentreOfNotes(GNList* notes, float cents)
{
    if (!hasNotes(notes))
        return;
    notes = GNList::createWithList(notes);
    for (int32_t i = 0; i < notes->getCount(); ++i)
        noteIn(notes, i)->_setOrigDisplayPitchCenter(cents);
    notesDidChange(notes, NoteChangePitch, UpdateDisplay);
}

// --- Pitch ratio and global ratios ------------------------------------------------------

void SVMelody::retimeAllNotesForPitchRatio()
{
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        noteIn(_notes, i)->updateTimeHandleTempoCompensation();
    notesDidChange(GNList::createWithList(_notes), NoteChangeTime, kAllFlags);
}

void SVMelody::setPitchRatioAndUpdateNotes(float ratio)
{
    _setPitchRatio(ratio);
    retimeAllNotesForPitchRatio();
}

void SVMelody::updateNotesForGlobalOffsets()
{
    if (getTakesGlobalOffsets())
        retimeAllNotesForPitchRatio();
}

void SVMelody::applyRatiosToNotes(float globalPitch, float globalFormant, double from, double to)
{
    const bool global = getTakesGlobalOffsets();
    const double pitchCents = centsOfRatio(static_cast<double>(getPitchRatio()) * (global ? globalPitch : 1.0f));
    const double formantCents
        = centsOfRatio(static_cast<double>(getFormantRatio()) * (global ? globalFormant : 1.0f));
    _setPitchRatio(1.0f);
    _setFormantRatio(1.0f);
    GNList* notes = to - from < kWholeMelodyRange ? GNList::createWithList(_notes)
                                                  : getNotesOverlappingTimeRangeTrimmed(from, to);
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        if (pitchCents != 0.0)
            note->movePitchBy(static_cast<float>(pitchCents), 0, false, nullptr);
        if (formantCents != 0.0)
            note->adaptFormant(static_cast<float>(formantCents));
    }
}

// --- Corrections of the detected pitches (definition editor) ----------------------------

void SVMelody::resetPitchesOfAllNotes(bool snap)
{
    if (_notes->getCount() == 0)
        return;
    GNList* notes = GNList::createWithList(_notes);
    if (snap) {
        for (int32_t i = 0; i < notes->getCount(); ++i)
            noteIn(notes, i)->movePitchBy(0.0f, 1, false, nullptr);
    } else {
        clearPitchChangesOfNotes(notes, 0.0f);
    }
    notesDidChange(notes, NoteChangePitch, kAllFlags);
}

void SVMelody::moveOriginalPitchCentreOfNotesToEdit(float cents)
{
    GNList* notes = GNList::createWithList(getNotesToEdit(true));
    if (notes->getCount() == 0)
        return;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        RKToneScale* scale = note->getToneScale();
        // The note keeps the step it is heard on while its centre moves.
        const int32_t step = note->getScaleStepIndex(1, scale);
        note->_setOrigPitchCenter(note->getOrigPitchCenter() + cents);
        note->_setOrigPitchCenterWasEditedManually(true);
        note->_setPitchOffset(0.0f);
        note->_setPitchCorrection(0.0f);
        note->updateTimeHandleTempoCompensation();
        note->updateCurrentPitchDiffToAssignedPitch(scale);
        note->assignToScaleStep(scale, step, false);
        note->movePitchBy(0.0f, 1, false, scale);
    }
    notesDidChange(notes, NoteChangePitchCentre, kAllFlags);
}

void SVMelody::changePitchDetectCorrectionOfSelectedNotes(float cents, bool adds)
{
    GNList* notes = GNList::createWithList(getSelectedNotes());
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        note->_setPitchDetectCorrection(adds ? note->getPitchDetectCorrection() + cents : cents);
        note->invalidateRepresentationsAndChildren(kShapeAspect);
    }
}

void SVMelody::addToPitchDetectCorrectionOfSelectedNotes(float cents)
{
    changePitchDetectCorrectionOfSelectedNotes(cents, true);
}

void SVMelody::setPitchDetectCorrectionOfSelectedNotes(float cents)
{
    changePitchDetectCorrectionOfSelectedNotes(cents, false);
}

void SVMelody::assignSelectedNotesToScaleStepsBy(int32_t steps)
{
    GNList* notes = GNList::createWithList(getSelectedNotes());
    if (notes->getCount() == 0)
        return;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        RKToneScale* scale = note->getToneScale();
        note->assignToScaleStep(scale, note->getScaleStepIndex(0, scale) + steps, true);
    }
    notesDidChange(notes, NoteChangePitch, UpdateDisplay);
    rebuildDetectedPitchData();
}

void SVMelody::resetManualNoteAssignments()
{
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        noteIn(_notes, i)->_setNoteAssignedManually(false);
}

void SVMelody::refreshPitchDisplayOfAllNotes()
{
    notesDidChange(GNList::createWithList(_notes), NoteChangePitch, UpdateDisplay);
    rebuildDetectedPitchData();
}

void SVMelody::correctNotePitches(GNList* notes, float centreAmount, float driftAmount)
{
    GNList* own = GNList::create();
    for (int32_t i = 0; notes && i < notes->getCount(); ++i)
        if (_notes->containsObjectIdenticalTo(notes->getObjectAtIndex(i)))
            own->addObject(notes->getObjectAtIndex(i));
    if (own->getCount() == 0)
        return;
    RKToneScale* scale = getToneScale();
    // A new pitch moves the note's time handle to keep its speed: those
    // point moves undo as one call, as a time edit's do.
    SVTimeEditSupport::HandlePointUndo handlePointUndo(this);
    // So do the notes' values: one call holding them all, not one per value
    // and note, which made undoing a preview cost most of a new one.
    GNData* before = receivesUndoRegistrations() ? pitchCorrectionValuesOf(own) : nullptr;
    {
        UndoRegistrationPause pause(before ? getUndoManager() : nullptr);
        pullPitchesTowardScaleSteps(own, centreAmount, driftAmount, scale);
    }
    // A list of its own: announcing the change adds neighbours to the list
    // it is given.
    if (before)
        registerUndoWithSelector("_restoreNotePitchCorrections", "v@@", GNList::createWithList(own), before);
    notesDidChange(own, NoteChangePitch, kAllFlags);
}

void SVMelody::_restoreNotePitchCorrections(GNList* notes, GNData* values)
{
    constexpr int32_t kPerNote = SVMelodyNote::kPitchCorrectionValueCount;
    const int32_t count = notes ? notes->getCount() : 0;
    if (!values || values->getLength() != static_cast<int64_t>(count) * kPerNote * int64_t(sizeof(double))) {
        GNLog("SVMelody: %d notes do not match %lld bytes of pitch correction values; nothing restored.", count,
            values ? static_cast<long long>(values->getLength()) : 0LL);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!isMelodyNote(notes->getObjectAtIndex(i))) {
            GNLog("SVMelody: member %d of the corrected notes is no melody note; nothing restored.", i);
            return;
        }
    }
    // Read in place: the undo call that runs this holds the values. A copy
    // was the only allocation of the size of the notes here.
    const SVLockedValues<const double> kept(count > 0 ? values : nullptr);
    GNData* now = receivesUndoRegistrations() ? pitchCorrectionValuesOf(notes) : nullptr;
    {
        UndoRegistrationPause pause(now ? getUndoManager() : nullptr);
        // The values come back announced as the correction announced them,
        // one pitch change of the notes below, not gathered one by one by
        // the change collection of the undo that runs this. With the
        // collection set aside the melody keeps nothing of a note's own
        // announcements: they stop at the note (its dependents and
        // observers still hear them), which spared each note three calls
        // up to the melody through its weakly held link.
        GNRef<GNList> collecting = std::move(_changedNotes);
        for (int32_t i = 0; i < count; ++i) {
            SVMelodyNote* note = noteIn(notes, i);
            note->disableSuperobjectNotification();
            note->setPitchCorrectionValues(&kept[static_cast<int64_t>(i) * kPerNote]);
            note->enableSuperobjectNotification();
        }
        _changedNotes = std::move(collecting);
    }
    if (now)
        registerUndoWithSelector("_restoreNotePitchCorrections", "v@@", GNList::createWithList(notes), now);
    notesDidChange(GNList::createWithList(notes), NoteChangePitch, kAllFlags);
}

SVWaveSegment* SVMelody::getFirstNoteWaveSegment() const
{
    return _notes->getCount() > 0 ? noteIn(_notes, 0)->getWaveSegment() : nullptr;
}

void SVMelody::setPlaysDetectedPitch(bool on)
{
    if (SVWaveSegment* segment = getFirstNoteWaveSegment())
        segment->setPlaysScalePitches(on);
}

void SVMelody::rebuildDetectedPitchData()
{
    SVWaveSegment* segment = getFirstNoteWaveSegment();
    if (!segment)
        return;
    // While the steps are heard the new curve goes to the play engine at
    // once; otherwise it waits for the next time they are switched on.
    if (segment->playsScalePitches())
        segment->setPlaysScalePitches(true);
    else
        segment->calcScalePitchCurve();
}
