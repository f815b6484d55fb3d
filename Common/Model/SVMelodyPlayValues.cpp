// The play-algorithm values of the wave segments that hold a selection of
// notes: the medians the inspectors show and the changes of one value at a
// time, each handed to every segment as a request that leaves every other
// value as the segment has it.
#include "Common/Model/SVMelody.h"

#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kAllFlags = SVMelody::InvalidatePlayData | SVMelody::UpdateDisplay;

// What the inspectors show for a melody without notes.
constexpr float kNeutralFormantCorrection = 1.0f;
constexpr int32_t kNeutralPeriodMultiple = 1;
constexpr float kNeutralAttackValue = 0.5f;
constexpr float kNeutralFormantResolution = 0.5f;

// A value kept in its range; not a number counts as the lowest value, never
// as unset.
float keptIn(float value, float lowest, float highest)
{
    return std::isnan(value) ? lowest : std::clamp(value, lowest, highest);
}

SVWaveSegment* segmentIn(GNList* segments, int32_t index)
{
    return static_cast<SVWaveSegment*>(segments->getObjectAtIndex(index));
}

template <typename Value>
float medianOverSegments(GNList* segments, float neutral, Value value)
{
    std::vector<float> values;
    for (int32_t i = 0; i < segments->getCount(); ++i)
        if (SVPlayAlgorithmParams* params = segmentIn(segments, i)->getPlayAlgorithm())
            values.push_back(value(params));
    return values.empty() ? neutral : SVGetMedian(values.data(), static_cast<int32_t>(values.size()));
}

// Every value unset, as its initObject leaves them, but the edit state,
// which marks the request as the user's.
SVPlayAlgorithmParams* emptyRequest()
{
    SVPlayAlgorithmParams* request = SVPlayAlgorithmParams::create();
    request->setEditState(SVPlayAlgorithmParams::EditStateEditedByUser);
    return request;
}

// Each segment gets its own request, filled in from its own values.
template <typename Fill>
void requestFromEachSegment(GNList* segments, Fill fill)
{
    for (int32_t i = 0; i < segments->getCount(); ++i) {
        SVWaveSegment* segment = segmentIn(segments, i);
        SVPlayAlgorithmParams* current = segment->getPlayAlgorithm();
        if (!current)
            continue;
        SVPlayAlgorithmParams* request = emptyRequest();
        fill(current, request);
        segment->mergePlayAlgorithmValues(request);
    }
}

using FloatGetter = float (SVPlayAlgorithmParams::*)() const;
using FloatSetter = void (SVPlayAlgorithmParams::*)(float);

// Each segment's value plus delta, kept in its range.
void addToEachSegment(GNList* segments, float delta, FloatGetter get, FloatSetter set, float lowest, float highest)
{
    requestFromEachSegment(segments, [=](SVPlayAlgorithmParams* current, SVPlayAlgorithmParams* request) {
        (request->*set)(keptIn((current->*get)() + delta, lowest, highest));
    });
}

// The same value, kept in 0 .. 1, for every segment.
void setInEachSegment(GNList* segments, float value, FloatSetter set)
{
    const float kept = keptIn(value, 0.0f, 1.0f);
    requestFromEachSegment(
        segments, [=](SVPlayAlgorithmParams*, SVPlayAlgorithmParams* request) { (request->*set)(kept); });
}

} // namespace

GNList* SVMelody::getWaveSegmentsOfNotesOrAll(GNList* notes)
{
    return getWaveSegmentsOfNotes(notes && notes->getCount() > 0 ? notes : _notes.get());
}

// --- Medians ------------------------------------------------------------------------------

float SVMelody::getMedianFormantCorrection(GNList* notes)
{
    return medianOverSegments(getWaveSegmentsOfNotesOrAll(notes), kNeutralFormantCorrection,
        [](SVPlayAlgorithmParams* params) { return params->getFormantCorrection(); });
}

int32_t SVMelody::getMedianPeriodMultiple(GNList* notes)
{
    GNList* segments = getWaveSegmentsOfNotesOrAll(notes);
    if (segments->getCount() == 0)
        return kNeutralPeriodMultiple;
    // The 0.1 keeps a multiple that a float holds as a hair below a whole
    // number from being truncated to the one below.
    const float median = medianOverSegments(segments, static_cast<float>(kNeutralPeriodMultiple),
        [](SVPlayAlgorithmParams* params) { return static_cast<float>(params->getPeriodMultiple()) + 0.1f; });
    return static_cast<int32_t>(std::trunc(median));
}

float SVMelody::getMedianAttackValue(GNList* notes)
{
    return medianOverSegments(getWaveSegmentsOfNotesOrAll(notes), kNeutralAttackValue,
        [](SVPlayAlgorithmParams* params) { return params->getAttackValue(); });
}

float SVMelody::getMedianFormantResolution(GNList* notes)
{
    return medianOverSegments(getWaveSegmentsOfNotesOrAll(notes), kNeutralFormantResolution,
        [](SVPlayAlgorithmParams* params) { return params->getFormantResolution(); });
}

float SVMelody::getMedianQuantizeRatio(GNList* notes)
{
    GNList* list = notes && notes->getCount() > 0 ? notes : _notes.get();
    std::vector<float> ratios;
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(list->getObjectAtIndex(i));
        if (!note->isSilentOrNoise())
            ratios.push_back(static_cast<float>(note->getQuantizeRatio()));
    }
    return ratios.empty() ? 0.0f : SVGetMedian(ratios.data(), static_cast<int32_t>(ratios.size()));
}

// --- Changes of one value -----------------------------------------------------------------

void SVMelody::addToFormantCorrection(GNList* notes, float delta)
{
    addToEachSegment(getWaveSegmentsOfNotesOrAll(notes), delta, &SVPlayAlgorithmParams::getFormantCorrection,
        &SVPlayAlgorithmParams::setFormantCorrection, 0.0f, 1.0f);
}

void SVMelody::addToPeriodMultiple(GNList* notes, int32_t delta)
{
    requestFromEachSegment(getWaveSegmentsOfNotesOrAll(notes),
        [delta](SVPlayAlgorithmParams* current, SVPlayAlgorithmParams* request) {
            request->setPeriodMultiple(std::max(current->getPeriodMultiple() + delta, 1));
        });
}

void SVMelody::addToStretchPositionRatio(GNList* notes, float delta)
{
    addToEachSegment(getWaveSegmentsOfNotesOrAll(notes), delta, &SVPlayAlgorithmParams::getStretchPositionRatio,
        &SVPlayAlgorithmParams::setStretchPositionRatio, 0.1f, 0.9f);
}

void SVMelody::addToStretchScalePow(GNList* notes, float delta)
{
    addToEachSegment(getWaveSegmentsOfNotesOrAll(notes), delta, &SVPlayAlgorithmParams::getStretchScalePow,
        &SVPlayAlgorithmParams::setStretchScalePow, -1.0f, 1.0f);
}

void SVMelody::addToOverallDecayFactor(GNList* notes, float delta)
{
    addToEachSegment(getWaveSegmentsOfNotesOrAll(notes), delta, &SVPlayAlgorithmParams::getOverallDecayFactor,
        &SVPlayAlgorithmParams::setOverallDecayFactor, -1.0f, 0.0f);
}

void SVMelody::addToReleaseRampTime(GNList* notes, float delta)
{
    addToEachSegment(getWaveSegmentsOfNotesOrAll(notes), delta, &SVPlayAlgorithmParams::getReleaseRampTime,
        &SVPlayAlgorithmParams::setReleaseRampTime, 0.0f, 0.5f);
}

void SVMelody::setAttackValue(GNList* notes, float value)
{
    GNList* segments = getWaveSegmentsOfNotesOrAll(notes);
    if (segments->getCount() == 0)
        return;
    setInEachSegment(segments, value, &SVPlayAlgorithmParams::setAttackValue);
    // The attack changes how the notes' timing is compensated.
    GNList* affected = getNotesOfWaveSegmentsOfNotes(notes && notes->getCount() > 0 ? notes : _notes.get());
    for (int32_t i = 0; i < affected->getCount(); ++i)
        static_cast<SVMelodyNote*>(affected->getObjectAtIndex(i))->updateTimeHandleTempoCompensation();
    notesDidChange(affected, NoteChangeTime, kAllFlags);
}

void SVMelody::setFormantResolution(GNList* notes, float value)
{
    setInEachSegment(getWaveSegmentsOfNotesOrAll(notes), value, &SVPlayAlgorithmParams::setFormantResolution);
}
