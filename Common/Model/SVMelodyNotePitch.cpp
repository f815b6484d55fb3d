// Pitch edits of melody notes: moves by cents or scale steps, snapping to the
// steps of a tone scale or of its key, and the assignment of a note to a
// scale step with the deviation it keeps from it.
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include <algorithm>
#include <cmath>

namespace {

int32_t nearestStep(RKToneScale* scale, float cents)
{
    return scale->getKeyStepIndexForCents(cents);
}

int32_t nearestKeyStep(RKToneScale* scale, float cents)
{
    return scale->getNearestUsedKeyStepIndexForCents(cents);
}

float stepPitch(RKToneScale* scale, int32_t index)
{
    return scale->getCentsForKeyStepIndex(index);
}

// The pitch range of the note edits covers this many octaves; a move by whole
// steps needs at most one round per step of it.
constexpr int32_t kOctavesInPitchRange = 12;

} // namespace

// Modes -1, 3 and 4 start from the pitch including its correction, the others from centre and
// offset alone. Modes 2 and 4 look only among the steps used by the key. A null scale means the
// note's own.
int32_t SVMelodyNote::getScaleStepIndex(int32_t mode, RKToneScale* scale)
{
    if (!scale)
        scale = getToneScale();
    float reference = 0.0f;
    // Without tonal meaning only the displayed pitch counts, and the assign correction is left
    // out.
    if (!hasTonalMeaning()) {
        reference = getDisplayPitch();
    } else {
        reference = _origPitchCenter + _pitchOffset;
        if (mode == -1 || mode == 3 || mode == 4)
            reference += _pitchCorrection;
        // The assign correction pulls a pitch between the centre (widened by
        // 10 cents) and the assigned boundary onto that boundary.
        const float assigned = _origPitchCenter + _assignCorrection;
        // With a centre of 6000 and a correction of 60, references of 5995 and 6020 both become
        // 6060, while 5985 and 6070 stay as they are. A note moved well away from its centre
        // therefore follows its real pitch.
        if (_assignCorrection > 0.0f && _origPitchCenter - 10.0f < reference && reference < assigned)
            reference = assigned;
        else if (_assignCorrection < 0.0f && assigned < reference && reference < _origPitchCenter + 10.0f)
            reference = assigned;
    }
    return mode == 2 || mode == 4 ? nearestKeyStep(scale, reference) : nearestStep(scale, reference);
}

float SVMelodyNote::getScaleStepPitch(int32_t mode, RKToneScale* scale)
{
    // Resolved before the lookup so that the index and its cents come from the same scale.
    if (!scale)
        scale = getToneScale();
    return stepPitch(scale, getScaleStepIndex(mode, scale));
}

bool SVMelodyNote::isAssignedStepInKey()
{
    SVSourceWave* wave = getSourceWave();
    RKToneScale* scale = wave && wave->getToneScale() ? wave->getToneScale() : RKToneScale::getDefaultToneScale();
    // Offset and pitch correction are left out: the question is whether the step the note was
    // detected on or assigned to lies in the key, not the one it has been moved to.
    return scale->isKeyStepUsed(nearestStep(scale, _origPitchCenter + _assignCorrection));
}

void SVMelodyNote::updateCurrentPitchDiffToAssignedPitch(RKToneScale* scale)
{
    // Mode 0 ignores the pitch correction when it picks the step, so the difference shows how far
    // the current pitch lies from the step of centre plus offset: 6015 against 6000 gives 15.
    _setCurrentPitchDiffToAssignedPitch(getPitch() - getScaleStepPitch(0, scale));
}

void SVMelodyNote::assignToScaleStep(RKToneScale* scale, int32_t index, bool manual)
{
    if (!scale)
        scale = getToneScale();
    const float pitch = getPitch();
    const int32_t current = nearestStep(scale, pitch);
    float correction = 0.0f;
    // The correction reaches 10 cents past the midpoint between the target and its neighbour on
    // the note's side, just far enough for the target to be nearest. With steps 100 cents apart,
    // pitch 6020 and target 6200, it is 6150 - 6020 + 10 = 140, landing on 6160.
    if (index > current)
        correction = (stepPitch(scale, index - 1) + stepPitch(scale, index)) / 2.0f - pitch + 10.0f;
    else if (index < current)
        correction = (stepPitch(scale, index) + stepPitch(scale, index + 1)) / 2.0f - pitch - 10.0f;
    _setAssignCorrection(correction);
    _setNoteAssignedManually(manual);
    updateCurrentPitchDiffToAssignedPitch(scale);
}

void SVMelodyNote::assignToNearestScaleStep(RKToneScale* scale, RKToneScale* targetScale, bool keepManual,
    float threshold)
{
    if (!scale)
        scale = getToneScale();
    // A manual assignment survives. Without a target scale nothing changes; with one, the step is
    // looked up there and assigned through `scale`, leaving the manual flag as it was.
    if (keepManual || _noteAssignedManually) {
        if (targetScale)
            assignToScaleStep(scale, nearestStep(targetScale, _origPitchCenter + _assignCorrection),
                _noteAssignedManually);
        return;
    }
    _setAssignCorrection(0.0f);
    const int32_t nearest = nearestStep(scale, _origPitchCenter);
    const int32_t nearestInKey = nearestKeyStep(scale, _origPitchCenter);
    if (nearest == nearestInKey)
        return;
    const float middle = (stepPitch(scale, nearest) + stepPitch(scale, nearestInKey)) / 2.0f;
    // Only a note near the border between its nearest step and the nearest key step goes over to
    // the key. With steps at 6000 and 6100, the latter in the key, and a threshold of 15, a centre
    // of 6040 is reassigned and one of 6010 is not.
    if (std::fabs(_origPitchCenter - middle) < threshold)
        assignToScaleStep(scale, nearestInKey, false);
    else
        updateCurrentPitchDiffToAssignedPitch(scale);
}

bool SVMelodyNote::movePitchBy(float cents, int32_t mode, bool fallBackOutsideKey, RKToneScale* scale)
{
    if (!scale)
        scale = getToneScale();
    const float before = getPitch();
    // The move is shortened, not refused, when it would leave the pitch range.
    if (before + cents < kLowestPitch)
        cents = kLowestPitch - before;
    else if (before + cents > kHighestPitch)
        cents = kHighestPitch - before;

    if (mode == 0) {
        // A free move folds the old correction into the offset, so it starts from the current
        // pitch without a jump.
        _setPitchOffset(_pitchOffset + _pitchCorrection + cents);
        _setPitchCorrection(0.0f);
    } else {
        // A note whose step lies outside the key moves by plain scale steps instead, since key
        // steps would force it into the key.
        if (fallBackOutsideKey && !isAssignedStepInKey()) {
            if (mode == 4)
                mode = 3;
            else if (mode == 2)
                mode = 1;
        }
        if (mode == 3 || mode == 4) {
            // The offset takes the whole request while the correction takes it back, so the sum is
            // unchanged until a step is granted. What was not granted stays pending: with 100-cent
            // steps, two moves of 30 cents add up to 60 and trigger a step on the second.
            _setPitchOffset(_pitchOffset + cents);
            _setPitchCorrection(_pitchCorrection - cents);
            const float deviation = _currentPitchDiffToAssignedPitch;
            // Each round takes one step (of the scale, or of the key) towards
            // the pitch asked for, keeping the deviation from the step, while
            // more than half that step is still asked for. The step is taken
            // from where the round starts: from the pitch before the move, a
            // second step would count the first one again.
            // More rounds than the pitch range has steps cannot be a move, so
            // a damaged scale or value never keeps the edit running.
            const int32_t rounds = kOctavesInPitchRange * std::max(scale->getNotesPerOctave(), 1) + 2;
            for (int32_t round = 0; round < rounds; ++round) {
                const float last = getPitch();
                const int32_t direction = _pitchCorrection < 0.0f ? 1 : -1;
                const int32_t from = nearestStep(scale, last - deviation);
                const int32_t step = mode == 3 ? from + direction
                                               : scale->getNextUsedKeyStepIndexInDirection(from, direction);
                const float stepMove = stepPitch(scale, step) + deviation - last;
                const float pending = (_origPitchCenter + _pitchOffset) - last;
                // From 6000 with 100-cent steps, a request of 170 leaves 170 pending, more than
                // 50, so it steps to 6100; then 70 pending steps to 6200; then -30 is less than
                // half a step back and the loop ends.
                if ((stepMove > 0.0f && pending > stepMove / 2.0f) || (stepMove < 0.0f && pending < stepMove / 2.0f))
                    _setPitchCorrection(_pitchCorrection + stepMove);
                // Written as a negation so that a pitch that is not a number ends the loop too.
                if (!(std::fabs(getPitch() - last) > 0.1f))
                    break;
            }
        } else {
            _setPitchOffset(_pitchOffset + cents);
            // In these modes the step is found from centre and offset alone, so an older
            // correction has no influence. Moving a note by 130 from 6000 gives an offset of 130,
            // the step 6100 and a correction of -30.
            _setPitchCorrection(getScaleStepPitch(mode, scale) - (_origPitchCenter + _pitchOffset));
        }
    }

    if (!(std::fabs(before - getPitch()) > 0.5f))
        return false;
    updateTimeHandleTempoCompensation();
    // Modes 3 and 4 carry the deviation along unchanged, so it is not measured again.
    if (mode != 3 && mode != 4)
        updateCurrentPitchDiffToAssignedPitch(scale);
    return true;
}

void SVMelodyNote::transposeBySteps(int32_t steps, int32_t mode, bool fallBackOutsideKey, RKToneScale* scale)
{
    if (steps == 0)
        return;
    if (!scale)
        scale = getToneScale();
    // The correction is folded into the offset first. Pitch and deviation are then read once,
    // before setPitchTo changes them.
    _setPitchOffset(_pitchOffset + _pitchCorrection);
    _setPitchCorrection(0.0f);
    const float cents = 100.0f * static_cast<float>(steps);
    const float pitch = getPitch();
    const float deviation = _currentPitchDiffToAssignedPitch;
    auto byScaleSteps = [&] {
        // Counts steps of the scale and keeps the deviation: with 100-cent steps, pitch 6015 with
        // deviation 15 goes up two steps to 6215. The lambda after it lands exactly on a step
        // instead, giving 6200, and counts 100 cents per step whatever the scale.
        setPitchTo(stepPitch(scale, nearestStep(scale, pitch - deviation) + steps) + deviation, false, nullptr);
    };
    auto toNearestStep = [&] { setPitchTo(stepPitch(scale, nearestStep(scale, pitch + cents)), true, scale); };

    if (fallBackOutsideKey && !isAssignedStepInKey()) {
        if (mode == 3 || mode == 4)
            byScaleSteps();
        else
            toNearestStep();
        return;
    }
    switch (mode) {
    case 2: {
        // The search begins 50 cents short of the target, so a key step at the target or slightly
        // before it is accepted. From 6000 up one step it looks above 6050 and takes the next step
        // the key uses.
        const int32_t step = steps > 0 ? scale->getUsedKeyStepIndexAboveCents(pitch + cents - 50.0f)
                                       : scale->getUsedKeyStepIndexBelowCents(pitch + cents + 50.0f);
        setPitchTo(stepPitch(scale, step), true, scale);
        break;
    }
    case 3:
        byScaleSteps();
        break;
    case 4: {
        const int32_t from = nearestStep(scale, pitch - deviation);
        // Starts one step short of the one asked for, so that this step itself can be chosen if
        // the key uses it: two steps up from index 60 search upwards from 61.
        const int32_t step = steps > 0 ? scale->getNextUsedKeyStepIndexInDirection(from + steps - 1, 1)
                                       : scale->getNextUsedKeyStepIndexInDirection(from + steps + 1, -1);
        setPitchTo(stepPitch(scale, step) + deviation, false, nullptr);
        break;
    }
    default:
        toNearestStep();
        break;
    }
}

void SVMelodyNote::setPitchTo(float cents, bool updateDifference, RKToneScale* scale)
{
    // The negated test also sends a value that is not a number to the lowest pitch.
    if (!(cents >= kLowestPitch))
        cents = kLowestPitch;
    cents = std::min(cents, kHighestPitch);
    _setPitchOffset(cents - _origPitchCenter);
    _setPitchCorrection(0.0f);
    // Callers that keep the deviation pass false, because measuring it again would replace the
    // value they carry along.
    if (updateDifference)
        updateCurrentPitchDiffToAssignedPitch(scale ? scale : getToneScale());
    updateTimeHandleTempoCompensation();
}

void SVMelodyNote::getPitchCorrectionValues(double* values) const
{
    // The array needs room for five values, in the order setPitchCorrectionValues reads them back.
    values[0] = _pitchOffset;
    values[1] = _pitchCorrection;
    values[2] = _currentPitchDiffToAssignedPitch;
    values[3] = _noteCurveWideAlignRate;
    values[4] = _timeHandle ? _timeHandle->getTempoCompensation() : 1.0;
}

void SVMelodyNote::setPitchCorrectionValues(const double* values)
{
    // Set in place, each change told once as the setters tell it: the
    // caller registers the way back for all of them.
    _pitchOffset = static_cast<float>(values[0]);
    _pitchCorrection = static_cast<float>(values[1]);
    _currentPitchDiffToAssignedPitch = static_cast<float>(values[2]);
    // Told only after all three pitch fields are set, so that nobody reacting to the change sees a
    // mix of old and new values.
    didChange(getChangeKind(ChangeKind::Pitch));
    _noteCurveWideAlignRate = static_cast<float>(values[3]);
    didChange(getChangeKind(ChangeKind::NoteCurveAlign));
    if (_timeHandle)
        _timeHandle->setTempoCompensationUnrecorded(values[4]);
}

float SVMelodyNote::getScaleFitWeight(RKToneScale* scale)
{
    if (isSilentOrNoise())
        return 0.0f;
    if (_noteAssignedManually)
        return 1.0f;
    if (!scale)
        scale = getToneScale();
    const float distance
        = std::fabs(stepPitch(scale, nearestStep(scale, _origPitchCenter + _assignCorrection)) - _origPitchCenter);
    // The fit falls from 1 on the step to 0 at 50 cents: 25 cents off gives 0.5. The distance is
    // taken from the uncorrected centre, so an assignment to a remote step scores 0.
    return distance <= 50.0f ? 1.0f - distance / 50.0f : 0.0f;
}

void SVMelodyNote::updateTimeHandleTempoCompensation()
{
    // The factor is 1 / 1200, so 1200 cents double the ratio and -1200 halve it.
    double ratio = std::pow(2.0, (_pitchCorrection + _pitchOffset) * 0.000833333);
    if (SVMelody* melody = _melody.get())
        ratio *= melody->getEffectivePitchRatio();
    const double blend = _waveSegment ? _waveSegment->getAttackBlend() : 1.0;
    // The blend is an exponent: 1 applies the ratio in full, 0 gives 1 and leaves the speed alone,
    // and 0.5 turns a ratio of 4 into 2.
    _timeHandle->setTempoCompensationKeepingSpeed(std::pow(ratio * _wantedTempoCompensation, blend));
}
