/*
 * Places and shapes a note's outline as it will look once quantised. computeBounds lays the frame
 * from the quantised time to the quantised end and stores how far the outline must stretch to fill
 * it. buildShapeEnvelope multiplies the horizontal scale by that stored factor, so it depends on
 * computeBounds having run for the current note and zoom. Without a note, wave segment or view,
 * the first leaves the geometry as it was and the second returns an empty outline.
 */
#include "Common/UserInterface/SVEditorNoteQuantRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVEditorNoteSpan.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVEditorNoteQuantRep, SVEditorNoteAssignmentRep) { }

void SVEditorNoteQuantRep::initObject()
{
    SVEditorNoteAssignmentRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorNoteQuantRep::computeBounds()
{
    SVEditorNoteSpan span;
    if (!span.takeFrom(this))
        return;
    SVMelodyNote* note = span.note;
    const SVMelodyViewScales& scales = span.scales;
    const float s = scales.pixelsPerSecond;
    const float o = scales.repOrigin.x;
    const double quantized = note->getQuantizedTime();
    const float xq = o + s * float(quantized);
    // Start and end are the same source time because only the x of the anchor's column is wanted.
    const float xa = columnsForSourceSpan(span.segment, note->getTimeAnchorInSourceWave(), note->getTimeAnchorInSourceWave(),
        s, o).x;
    // The quantised end: where the next note of the segment lands, else
    // the handle's length past the note's own quantised time.
    auto* next = dynamic_cast<SVMelodyNote*>(note->getNextNoteInWaveSegment());
    const double end = next ? next->getQuantizedTime() : quantized + note->getTimeHandleDuration();
    const float xe = o + s * float(end);
    const float shown = span.columns.x + span.columns.width - xa;
    // With 100 pixels between quantised start and end and 80 shown from the anchor to the note's
    // end, the factor is 1.25. An anchor at or past the end gives 1, which avoids dividing by zero
    // or a negative factor.
    _envelopeStretch = shown > 0 ? (xe - xq) / shown : 1.0f;
    const float x0 = std::round(xq);
    const float width = std::max(1.0f, std::round(xe) - x0 + 1);
    if (getInvalidKinds() & 4) {
        clearInvalidKind(4);
        resetEnvelope(0.4f * scales.amplitudeScale * scales.pixelsPerCent);
    }
    // Never lower than a semitone, whatever the note's level.
    const float height = std::max(2 * std::trunc(note->getLoudness() * getEnvelopeScale()) + std::trunc(60 * scales.pixelsPerCent),
        std::trunc(100 * scales.pixelsPerCent));
    // Half the height is taken off so that the frame is centred on the displayed pitch.
    const float y = std::trunc(scales.repOrigin.y - scales.pixelsPerCent * note->getDisplayPitch()) - std::trunc(height / 2);
    const GNRect frame { { x0, y }, { width, std::max(1.0f, height) } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(GNRect { { frame.origin.x - 1, frame.origin.y - 1 }, { frame.size.width + 2, frame.size.height + 2 } });
}

std::vector<float> SVEditorNoteQuantRep::buildShapeEnvelope(int32_t columns)
{
    SVEditorNoteSpan span;
    if (!span.takeFrom(this))
        return {};
    return buildEnvelope(span.note, span.segment, span.note->getTimeAnchorInSourceWave(), columns,
        span.scales.pixelsPerSecond * _envelopeStretch, 1.0f, getEnvelopeScale());
}
