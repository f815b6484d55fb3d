/*
 * Turns a note's place in its wave segment into pixel columns and an envelope to draw. Source
 * times go through the segment to segment times, and those are scaled by pixels per second.
 * buildFrameEnvelope picks the note, the segment and the column count, then hands them to the
 * static buildEnvelope.
 */
#include "Common/Model/SVNoteDisplayRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVRhythmNote.h"
#include "Common/Model/SVWaveSegment.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVNoteDisplayRep, RKDisplayRep) { }

void SVNoteDisplayRep::initObject()
{
    RKDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVNoteDisplayRep::pitchCurveDidChange() { }

void SVNoteDisplayRep::noteDidChange() { }

// Null for a displayed item of another class, so callers must check.
SVMelodyNote* SVNoteDisplayRep::getNote()
{
    return dynamic_cast<SVMelodyNote*>(getDisplayedItem());
}

float SVRoundedPixel(float value)
{
    return std::round(value);
}

float SVTruncatedPixel(float value)
{
    // Differs from SVRoundedPixel below zero: -0.6 gives 0 here and -1 there, while 2.5 gives 3 in
    // both.
    return std::trunc(value + 0.5f);
}

SVNoteDisplayRep::Columns SVNoteDisplayRep::columnsForSourceSpan(SVWaveSegment* segment, double sourceStart,
    double sourceEnd, float pixelsPerSecond, float originX)
{
    const float x0 = SVRoundedPixel(pixelsPerSecond * float(segment->getTimeForSourceTimeRounded(sourceStart)) + originX);
    const float x1 = SVRoundedPixel(pixelsPerSecond * float(segment->getTimeForSourceTimeRounded(sourceEnd)) + originX);
    // Ends at 10 and 14 cover 5 columns. Ends in reverse order would give a width of 0 or less,
    // which becomes 1.
    return { x0, std::max(1.0f, x1 - x0 + 1) };
}

std::vector<float> SVNoteDisplayRep::buildFrameEnvelope(float pixelsPerSecond, float scale)
{
    // A rhythm note's outline runs over its notes, weighted as its first.
    auto* shown = dynamic_cast<SVNote*>(getDisplayedItem());
    SVMelodyNote* note = getNote();
    if (auto* rhythm = dynamic_cast<SVRhythmNote*>(shown); rhythm && rhythm->getMelodyNotes()
        && rhythm->getMelodyNotes()->getCount() > 0)
        note = static_cast<SVMelodyNote*>(rhythm->getMelodyNotes()->getObjectAtIndex(0));
    // The test of note comes first, so a rep without a note never reaches the call on shown.
    SVWaveSegment* segment = note ? shown->getWaveSegment() : nullptr;
    if (!segment)
        return {};
    return buildEnvelope(note, segment, shown->getStartInSourceWave(),
        static_cast<int32_t>(std::trunc(getFrame().size.width)), pixelsPerSecond, 1.0f, scale);
}

std::vector<float> SVNoteDisplayRep::buildEnvelope(SVMelodyNote* note, SVWaveSegment* segment, double sourceStart,
    int32_t columns, float pixelsPerSecond, float exponent, float scale)
{
    const bool weighted = !note->isMuted();
    if (!weighted)
        scale *= note->getAmplitude();
    const double start = segment->getTimeForSourceTimeRounded(sourceStart);
    std::vector<float> values(static_cast<size_t>(std::max(0, columns)));
    if (values.empty())
        return values;
    // Seconds per column: 0.01 at 100 pixels per second.
    const double step = 1.0 / pixelsPerSecond;
    // The first step starts at the note; each later one continues where the
    // one before ended.
    segment->getAverageSourceCurveValues(weighted, start, step, values.data(), values.size());
    // An exponent of 1 skips the power and leaves a plain scaling.
    for (float& value : values)
        value = (exponent == 1.0f ? value : std::pow(value, exponent)) * scale;
    return values;
}
