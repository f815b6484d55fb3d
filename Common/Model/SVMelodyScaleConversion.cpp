// The conversion of a melody's notes to another tone scale: each note's
// scale step is carried onto the steps of the target scale's key, through
// the key-change table when both keys have twelve steps and as many used
// ones, else by walking the melody's steps and keeping its direction.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"

#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr int32_t kAllFlags = SVMelody::InvalidatePlayData | SVMelody::UpdateDisplay;
constexpr float kFormantFollowThreshold = 0.001f;
constexpr int32_t kSemitones = 12;
// The step a note sounds on: its pitch with the correction, nearest step.
constexpr int32_t kSoundingStepMode = -1;
// The key-change table's modes: pitch classes outside the source key take
// the shift of their neighbours (1) or move onto the target key (2).
constexpr int32_t kTableKeepsOffKeyNotes = 1;
constexpr int32_t kTableMapsOffKeyNotes = 2;

SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// The distinct successive steps of the tonal notes that take part, and per
// note the index of its run in them (-1 before the first).
struct StepRuns {
    std::vector<int32_t> steps;           // one per note
    std::vector<bool> exempt;             // keeps its distance to its run's step
    std::vector<int32_t> runOfNote;       // index into entries
    std::vector<int32_t> entries;         // the runs' steps
    bool hasTonalNote = false;
};

StepRuns collectRuns(GNList* notes, RKToneScale* target, bool keepOffKeyNotes)
{
    StepRuns runs;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        const int32_t step = note->getScaleStepIndex(kSoundingStepMode, target);
        const bool tonal = !note->isSilentOrNoise();
        const bool exempt
            = keepOffKeyNotes && tonal && !note->isAssignedStepInKey() && !target->isKeyStepUsed(step);
        runs.hasTonalNote = runs.hasTonalNote || tonal;
        if (tonal && !exempt && (runs.entries.empty() || runs.entries.back() != step))
            runs.entries.push_back(step);
        runs.steps.push_back(step);
        runs.exempt.push_back(exempt);
        runs.runOfNote.push_back(static_cast<int32_t>(runs.entries.size()) - 1);
    }
    // Notes before the first run go with it.
    for (int32_t& run : runs.runOfNote)
        if (run < 0 && !runs.entries.empty())
            run = 0;
    return runs;
}

// The run entries mapped onto the target's key steps, keeping the melodic
// line's direction: from the first entry on a key step (the anchor) forward
// to the end and backward to the start, each entry off the key goes to the
// key step above or below it that continues the line.
std::vector<int32_t> mapEntriesToKeySteps(RKToneScale* scale, const std::vector<int32_t>& entries)
{
    std::vector<int32_t> mapped = entries;
    const auto count = entries.size();
    if (count == 0)
        return mapped;
    auto cents = [scale](int32_t step) { return scale->getCentsForKeyStepIndex(step); };
    auto above = [scale](int32_t step) { return scale->getNextUsedKeyStepIndexInDirection(step, 1); };
    auto below = [scale](int32_t step) { return scale->getNextUsedKeyStepIndexInDirection(step, -1); };

    size_t anchor = 0;
    while (anchor < count && !scale->isKeyStepUsed(entries[anchor]))
        ++anchor;
    if (anchor == count) {
        // No entry on the key: the first goes to the nearer key step, the one
        // above only when strictly nearer, and anchors the rest.
        anchor = 0;
        const int32_t first = entries[0];
        const int32_t up = above(first);
        const int32_t down = below(first);
        mapped[0] = cents(up) - cents(first) < cents(first) - cents(down) ? up : down;
    }

    auto mapEntry = [&](size_t k, size_t previous, std::optional<size_t> following) {
        const int32_t step = entries[k];
        if (scale->isKeyStepUsed(step))
            return;
        const int32_t up = above(step);
        const int32_t down = below(step);
        int32_t cameFrom = entries[previous];
        int32_t cameTo = mapped[previous];
        if (following) {
            const int32_t next = entries[*following];
            if (scale->isKeyStepUsed(next) && (next == up || next == down) && up != cameTo && down != cameTo) {
                cameFrom = next;
                cameTo = next;
            }
        }
        if (step > cameFrom && down == cameTo && up > cameTo)
            mapped[k] = up;
        else if (step < cameFrom && up == cameTo && down < cameTo)
            mapped[k] = down;
        else {
            const float toUp = cents(up) - cents(step);
            const float toDown = cents(step) - cents(down);
            if (toUp != toDown)
                mapped[k] = toUp < toDown ? up : down;
            else
                mapped[k] = cameFrom >= step ? up : down;
        }
    };
    for (size_t k = anchor + 1; k < count; ++k)
        mapEntry(k, k - 1, k + 1 < count ? std::optional<size_t>(k + 1) : std::nullopt);
    for (size_t k = anchor; k-- > 0;)
        mapEntry(k, k + 1, k > 0 ? std::optional<size_t>(k - 1) : std::nullopt);
    return mapped;
}

RKToneScale* sourceScaleOf(GNList* notes, RKToneScale* given)
{
    if (given)
        return given;
    SVSourceWave* wave = noteIn(notes, 0)->getSourceWave();
    if (wave && wave->getToneScale())
        return wave->getToneScale();
    return RKToneScale::getDefaultToneScale();
}

// The source scale as the notes stand after a transposition: a copy with
// its key moved by the steps; the source itself when nothing moved.
RKToneScale* workingScale(RKToneScale* source, bool reset, int32_t steps)
{
    if (!reset || steps == 0)
        return source;
    RKToneScale* working = source->copy();
    const bool notifying = RKToneScaleNotificationsEnabled;
    RKToneScaleNotificationsEnabled = false;
    working->transposeKeyToBaseNote(((working->getKeyBaseNote() + steps) % kSemitones + kSemitones) % kSemitones);
    RKToneScaleNotificationsEnabled = notifying;
    return working;
}

} // namespace

bool SVMelody::convertNotesToToneScale(RKToneScale* target, GNList* notes, int32_t mode, bool reset, int32_t steps,
    bool keepOffKeyNotes, RKToneScale* source, float formantFactor)
{
    if (!target || !notes || notes->getCount() == 0 || !_notesHaveTonalMeaning)
        return false;
    notes = GNList::createWithList(notes);

    if (reset) {
        resetNotePitches(notes, formantFactor);
        if (steps != 0) {
            for (int32_t i = 0; i < notes->getCount(); ++i) {
                SVMelodyNote* note = noteIn(notes, i);
                const int32_t step = note->getScaleStepIndex(0, target);
                const float cents = target->getCentsForKeyStepIndex(step + steps)
                    - target->getCentsForKeyStepIndex(step);
                note->movePitchBy(cents, 0, false, target);
                if (formantFactor > kFormantFollowThreshold)
                    note->adaptFormant(formantFactor * cents);
            }
        }
    }

    const StepRuns runs = collectRuns(notes, target, keepOffKeyNotes);
    RKToneScale* working = workingScale(sourceScaleOf(notes, source), reset, steps);
    const auto count = static_cast<size_t>(notes->getCount());
    std::vector<int32_t> newSteps = runs.steps;
    bool onExactPitch = false;
    bool moves = false;

    // The shift in steps of each run, applied to the notes that follow their
    // run rather than their own step.
    auto shiftWithRuns = [&](const std::vector<int32_t>& runShift, bool allNotes) {
        for (size_t i = 0; i < count; ++i) {
            const int32_t run = runs.runOfNote[i];
            if (run >= 0 && (allNotes || runs.exempt[i]))
                newSteps[i] = runs.steps[i] + runShift[static_cast<size_t>(run)];
        }
    };

    if (mode == 1) {
        onExactPitch = true;
        moves = true;
    } else if (mode == 2 || mode == 4) {
        onExactPitch = mode == 2;
        moves = true;
        GNStorage* table
            = working->createKeyChangeStepMap(target, keepOffKeyNotes ? kTableKeepsOffKeyNotes : kTableMapsOffKeyNotes);
        if (table && table->getCount() == kSemitones) {
            auto shiftOf = [table](int32_t step) {
                return *static_cast<const int32_t*>(
                    table->getElementAtIndex(((step % kSemitones) + kSemitones) % kSemitones));
            };
            for (size_t i = 0; i < count; ++i)
                newSteps[i] = runs.steps[i] + shiftOf(runs.steps[i]);
            std::vector<int32_t> runShift;
            for (int32_t entry : runs.entries)
                runShift.push_back(shiftOf(entry));
            shiftWithRuns(runShift, false);
        } else if (mode == 2 && !runs.hasTonalNote) {
            // Nothing to keep the line of: each note onto its own step.
        } else {
            const std::vector<int32_t> mapped = mapEntriesToKeySteps(target, runs.entries);
            std::vector<int32_t> runShift;
            for (size_t k = 0; k < runs.entries.size(); ++k)
                runShift.push_back(mapped[k] - runs.entries[k]);
            shiftWithRuns(runShift, true);
        }
    }

    if (moves) {
        for (size_t i = 0; i < count; ++i) {
            SVMelodyNote* note = noteIn(notes, static_cast<int32_t>(i));
            const float newPitch = target->getCentsForKeyStepIndex(newSteps[i]);
            // Onto the step exactly, or by the interval between the steps,
            // which keeps the note's deviation from its step.
            const float cents = onExactPitch ? newPitch - note->getPitch()
                                             : newPitch - target->getCentsForKeyStepIndex(runs.steps[i]);
            if (cents == 0.0f)
                continue;
            const float before = note->getPitch();
            note->movePitchBy(cents, 0, false, target);
            if (formantFactor > kFormantFollowThreshold)
                note->adaptFormant(formantFactor * (note->getPitch() - before));
        }
    }
    notesDidChange(notes, NoteChangePitch, kAllFlags);
    return true;
}
