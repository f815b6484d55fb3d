// The melody's notes following the arrangement's play tempo, the play
// algorithm of its wave segments, and the re-timing of its notes from their
// score positions after the time track changed.
#include "Common/Model/SVMelody.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using SVTimeEditSupport::noteIn;

namespace {

constexpr int32_t kPositionAspect = 2;
// A play tempo factor of 0 (or below) would make the compensation infinite.
constexpr double kSmallestTempoFactor = 0.0001;
// Above this deviation a changed play tempo adapts the notes at once.
constexpr double kAdaptionThreshold = 0.05;
// Above this deviation a changed play algorithm adapts the notes.
constexpr double kDeviationTolerance = 0.0001;
// A re-timed handle whose length changed by less than this keeps its arms.
constexpr double kHandleLengthTolerance = 0.0001;

SVWaveSegment* segmentIn(GNList* segments, int32_t index)
{
    return static_cast<SVWaveSegment*>(segments->getObjectAtIndex(index));
}

} // namespace

// --- Tempo compensation ------------------------------------------------------------------------

bool SVMelody::segmentIgnoresTempo(SVWaveSegment* segment)
{
    // A missing segment, or one without parameters, counts as following the tempo.
    SVPlayAlgorithmParams* params = segment ? segment->getPlayAlgorithm() : nullptr;
    if (!params)
        return false;
    return params->getPlaybackMode() == SVPlayAlgorithmParams::PlaybackPlain
        || params->getAudioMaterial() == SVPlayAlgorithmParams::MaterialPercussive;
}

// The compensation the arrangement's play tempo asks of a segment that
// follows tempo; 0 when the melody is on no arrangement's track.
static double targetTempoCompensation(SVMelody* melody)
{
    SVTrack* track = melody->getTrack();
    SVArrangement* arrangement = track ? track->getArrangement() : nullptr;
    if (!arrangement)
        return 0.0;
    // The adaption is the exponent: at play tempo 4.0, an adaption of 1.0 gives 4.0, 0.5 gives 2.0
    // and 0.0 gives 1.0, which is no compensation at all. The lower bound keeps the base positive,
    // and the callers treat a result of 0 or less as nothing to adapt to.
    return std::pow(std::max(arrangement->getPlayTempo(), kSmallestTempoFactor), melody->getPlayTempoAdaption());
}

// Returns the largest relative error over the segments between the compensation stored in the
// notes and the one the play tempo now asks for. 0 means nothing to adapt, which includes an empty
// melody and one without an arrangement.
double SVMelody::getTempoAdaptionDeviation()
{
    const double target = targetTempoCompensation(this);
    if (target <= 0.0 || _notes->getCount() == 0)
        return 0.0;
    double deviation = 0.0;
    for (int32_t i = 0; i < _allWaveSegments->getCount(); ++i) {
        SVWaveSegment* segment = segmentIn(_allWaveSegments, i);
        GNList* notes = segment->getNotes();
        if (!notes || notes->getCount() == 0)
            continue;
        // The first note speaks for its whole segment, because applyWantedTempoCompensation writes
        // one value to all notes of a segment. The negated test below also catches a NaN, which
        // would pass a plain comparison with 0.
        const double wanted = noteIn(notes, 0)->getWantedTempoCompensation();
        // A compensation of 0 (only an archive holds one) is never right.
        if (!(wanted > 0.0))
            return std::numeric_limits<double>::infinity();
        const double e = (segmentIgnoresTempo(segment) ? 1.0 : 1.0 / target) / wanted;
        // Ratios below 1 are inverted so that too fast and too slow weigh the same. With 1.0
        // stored, a target of 1.25 gives e = 0.8, then 1.25, so 0.25; a target of 0.8 gives e =
        // 1.25 and also 0.25.
        deviation = std::max(deviation, (e < 1.0 ? 1.0 / e : e) - 1.0);
    }
    return deviation;
}

void SVMelody::applyWantedTempoCompensation()
{
    const double target = targetTempoCompensation(this);
    if (target <= 0.0 || _notes->getCount() == 0)
        return;
    for (int32_t i = 0; i < _allWaveSegments->getCount(); ++i) {
        SVWaveSegment* segment = segmentIn(_allWaveSegments, i);
        GNList* notes = segment->getNotes();
        const double d = segmentIgnoresTempo(segment) ? 1.0 : target;
        for (int32_t k = 0; notes && k < notes->getCount(); ++k) {
            SVMelodyNote* note = noteIn(notes, k);
            // The bound is needed again here, since an adaption above 1 can push the target below
            // it: 0.0001 to the power of 2 is 0.00000001. The stored value therefore stays at or
            // below 10000.
            note->_setWantedTempoCompensation(1.0 / std::max(d, kSmallestTempoFactor));
            note->updateTimeHandleTempoCompensation();
        }
    }
}

// Adapts without any threshold and reports the notes at once, leaving the pending flag alone. The
// values have to be written before the notes are reported as changed.
void SVMelody::adaptNotesToPlayTempo()
{
    applyWantedTempoCompensation();
    timeEditDidChangeNotes(_notes, true);
}

void SVMelody::adaptToPlayTempoIfNeeded()
{
    // The deviation is measured against the stored values, not the previous tempo, so small tempo
    // steps add up until they pass the threshold. From a stored 1.0, a target of 1.04 is left
    // alone and 1.10 adapts.
    if (getTempoAdaptionDeviation() <= kAdaptionThreshold)
        return;
    applyWantedTempoCompensation();
    // While the transport plays the play data must follow at once; the
    // display catches up when the arrangement completes the adaption.
    if (GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager(); manager && manager->isPlaying())
        timeEditDidChangeNotes(_notes, false);
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i)
        noteIn(_notes, i)->invalidateRepresentationsOfTypes19And20();
    // Set whether or not the transport plays. When it is stopped, timeEditDidChangeNotes has not
    // been called here, so the flag is the record that this work is still open.
    _tempoAdaptionPending = true;
}

// --- Play algorithm ----------------------------------------------------------------------------

SVPlayAlgorithmParams* SVMelody::getCommonPlayAlgorithmParams(GNList* notes, bool* allSourcesDetected)
{
    // A null or empty note list stands for all segments of the melody.
    GNList* segments = notes && notes->getCount() > 0 ? getWaveSegmentsOfNotes(notes) : _allWaveSegments.get();
    bool detected = true;
    SVPlayAlgorithmParams* common = nullptr;
    for (int32_t i = 0; i < segments->getCount(); ++i) {
        SVWaveSegment* segment = segmentIn(segments, i);
        SVSourceWave* wave = segment->getSourceWave();
        if (!wave || !wave->isDetected())
            detected = false;
        SVPlayAlgorithmParams* params = segment->getPlayAlgorithm();
        if (!params)
            continue;
        if (!common) {
            // The first parameters found are copied because the merging below writes into them;
            // without the copy it would change that segment's own sound. The result is
            // autoreleased, so a caller that keeps it must retain it.
            common = static_cast<SVPlayAlgorithmParams*>(params->copy());
            common->autorelease();
            continue;
        }
        // The edit state is no value of the sound: it is not compared.
        auto mergeInt = [](int32_t shared, int32_t other) {
            // Once two segments disagree the value stays unset, even if later ones agree with the
            // first: 1, 2, 1 becomes 1, then unset, then unset.
            return shared == other ? shared : SVPlayAlgorithmParams::kUnsetInt;
        };
        auto mergeFloat = [](float shared, float other) {
            return shared == other ? shared : SVPlayAlgorithmParams::kUnsetFloat;
        };
        common->setPlaybackMode(mergeInt(common->getPlaybackMode(), params->getPlaybackMode()));
        common->setAudioMaterial(mergeInt(common->getAudioMaterial(), params->getAudioMaterial()));
        common->setPlainTimeMode(mergeInt(common->getPlainTimeMode(), params->getPlainTimeMode()));
        common->setVariation(mergeInt(common->getVariation(), params->getVariation()));
        common->setFormantCorrection(mergeFloat(common->getFormantCorrection(), params->getFormantCorrection()));
        common->setPeriodMultiple(mergeInt(common->getPeriodMultiple(), params->getPeriodMultiple()));
        common->setStretchPositionRatio(
            mergeFloat(common->getStretchPositionRatio(), params->getStretchPositionRatio()));
        common->setStretchScalePow(mergeFloat(common->getStretchScalePow(), params->getStretchScalePow()));
        common->setOverallDecayFactor(mergeFloat(common->getOverallDecayFactor(), params->getOverallDecayFactor()));
        common->setReleaseRampTime(mergeFloat(common->getReleaseRampTime(), params->getReleaseRampTime()));
        common->setAuxiliaryMode(mergeInt(common->getAuxiliaryMode(), params->getAuxiliaryMode()));
        common->setFourierSize(mergeInt(common->getFourierSize(), params->getFourierSize()));
        common->setAttackValue(mergeFloat(common->getAttackValue(), params->getAttackValue()));
        common->setFormantResolution(mergeFloat(common->getFormantResolution(), params->getFormantResolution()));
    }
    // With no segments the loop never clears the flag, so an empty selection would otherwise
    // report its sources as detected.
    if (segments->getCount() == 0)
        detected = false;
    if (allSourcesDetected)
        *allSourcesDetected = detected;
    return common ? common : SVPlayAlgorithmParams::create();
}

void SVMelody::setPlayAlgorithmParamsForNotes(SVPlayAlgorithmParams* params, GNList* notes)
{
    if (!params)
        return;
    const bool some = notes && notes->getCount() > 0;
    GNList* segments = some ? getWaveSegmentsOfNotes(notes) : _allWaveSegments.get();
    bool tempoBehaviourChanged = false;
    for (int32_t i = 0; i < segments->getCount(); ++i) {
        SVWaveSegment* segment = segmentIn(segments, i);
        // Has to be read before the merge, which can change the playback mode or audio material
        // this answer depends on.
        const bool followedTempo = !segmentIgnoresTempo(segment);
        // Each segment fills the unset values from its own set: a copy each,
        // so that the first segment's values do not reach the others.
        GNRef<SVPlayAlgorithmParams> request
            = GNRef<SVPlayAlgorithmParams>::adopt(static_cast<SVPlayAlgorithmParams*>(params->copy()));
        segment->mergePlayAlgorithmValues(request);
        if (followedTempo != !segmentIgnoresTempo(segment))
            tempoBehaviourChanged = true;
    }
    if (tempoBehaviourChanged) {
        if (!_suppressDisplayRefresh) {
            for (int32_t i = _notes->getCount() - 1; i >= 0; --i)
                noteIn(_notes, i)->invalidateRepresentationsAndChildren(kPositionAspect);
            refreshRepresentations();
        }
        // Happens even while display refresh is suppressed; only the per-note invalidation and the
        // refresh are held back.
        invalidateRepresentationsWithoutChildren();
    }
    // Tested even if no segment changed its tempo behaviour. If a segment turns percussive at a
    // target of 1.25, its notes hold 0.8 but now need 1.0, a deviation of 0.25, so the notes
    // adapt.
    if (getTempoAdaptionDeviation() > kDeviationTolerance)
        adaptNotesToPlayTempo();
}

// --- Re-timing ---------------------------------------------------------------------------------

GNList* SVMelody::getNotesAffectedByRetiming(GNList* notes)
{
    // Null means the whole melody, while an empty list means no notes. Either way the caller gets
    // a new list and not the melody's own.
    if (!notes)
        return GNList::createWithList(_notes);
    GNList* affected = GNList::create();
    if (notes->getCount() == 0)
        return affected;
    double from = std::numeric_limits<double>::infinity();
    double to = -std::numeric_limits<double>::infinity();
    bool someWithoutPrevious = false;
    bool someWithoutNext = false;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        from = std::min(from, note->getTimeAnchor());
        if (!note->getPreviousNote())
            someWithoutPrevious = true;
        // The end of the affected span is the latest anchor among the following notes. A next note
        // of another type counts as none, which leaves the span open to the end of the melody.
        if (auto* next = dynamic_cast<SVMelodyNote*>(note->getNextNote()))
            to = std::max(to, next->getTimeAnchor());
        else
            someWithoutNext = true;
    }
    if (to == -std::numeric_limits<double>::infinity())
        to = from;
    if (someWithoutPrevious && someWithoutNext)
        return GNList::createWithList(_notes);
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        // Both comparisons are strict, so notes that merely touch the span stay out. For notes at
        // 1 to 2, 2 to 3 and 3 to 4 seconds with the middle one given, the span is 2 to 3: the
        // first ends at 2 and the third starts at 3, so only the middle one is taken.
        if ((someWithoutPrevious || note->getTimeHandleEnd() > from)
            && (someWithoutNext || note->getTimeAnchor() < to))
            affected->addObject(note);
    }
    return affected;
}

bool SVMelody::retimeNotesFromQuanta(GNList* notes)
{
    GNList* affected = getNotesAffectedByRetiming(notes);
    double start = 0.0;
    double end = 0.0;
    // The range and the handle durations are taken before any note moves; the arm scaling and the
    // range notification below compare against them.
    getTimeRange(&start, &end);
    std::vector<double> keptDurations(static_cast<size_t>(affected->getCount()));
    for (int32_t i = 0; i < affected->getCount(); ++i)
        keptDurations[static_cast<size_t>(i)] = noteIn(affected, i)->getTimeHandleDuration();

    // A note's start is the end of the note before it in its segment: notes
    // that go earlier move first to last, those that go later last to
    // first, so that no note runs over a neighbour that has yet to move.
    std::vector<bool> later(static_cast<size_t>(affected->getCount()));
    // The direction of every note is settled before the first move, because moving one note can
    // shift its neighbour's anchor and so change the answer. A note without a time track goes with
    // the earlier group.
    for (int32_t i = 0; i < affected->getCount(); ++i) {
        SVMelodyNote* note = noteIn(affected, i);
        SVTimeTrack* track = note->getTimeTrack();
        later[static_cast<size_t>(i)]
            = track && track->getTimeForQuanta(note->getCurrentScorePositionQuanta()) > note->getTimeAnchor();
    }
    for (int32_t i = 0; i < affected->getCount(); ++i)
        if (!later[static_cast<size_t>(i)])
            noteIn(affected, i)->moveToScorePosition(noteIn(affected, i)->getCurrentScorePositionQuanta(), 1.0);
    for (int32_t i = affected->getCount() - 1; i >= 0; --i)
        if (later[static_cast<size_t>(i)])
            noteIn(affected, i)->moveToScorePosition(noteIn(affected, i)->getCurrentScorePositionQuanta(), 1.0);
    for (int32_t i = affected->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(affected, i);
        const double kept = keptDurations[static_cast<size_t>(i)];
        // A handle that had no length gives no ratio to scale by, and dividing by it would fail.
        if (kept <= 0.0)
            continue;
        // A handle that grew from 0.5 to 0.75 seconds gives 1.5, and its arms are scaled by that
        // factor.
        const double g = note->getTimeHandleDuration() / kept;
        if (g > 1.0 + kHandleLengthTolerance || g < 1.0 - kHandleLengthTolerance)
            note->getTimeHandle()->scaleArmsForTimeScale(g);
    }
    bool ok = true;
    // Goes through all notes even after one has failed, so each gets its check.
    for (int32_t i = 0; i < affected->getCount(); ++i)
        if (!noteIn(affected, i)->checkMovedProperly(true))
            ok = false;
    // Reported before the failure return, since the notes may have moved by then. On false the
    // handles stay where they are; nothing here moves them back.
    timeEditDidChangeNotes(affected, false);
    if (!ok)
        return false;

    // Segments re-timed over each other give way.
    notes = trimOverlapsAfterTimeEdit(notes, affected);
    // Worked out afresh, because trimming can hand back a different list of notes than the one
    // passed in.
    GNList* moved = getNotesAffectedByRetiming(notes);
    timeEditDidChangeNotes(moved, false);
    if (!_suppressDisplayRefresh)
        invalidateEachRepOfNotes(moved, 3);
    // Compared last, so that moves and trimming together cause at most one notification from here.
    if (timeRangeDiffers(start, end))
        timeRangeDidChange();
    return true;
}
