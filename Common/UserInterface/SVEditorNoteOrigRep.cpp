/*
 * Draws a note's loudness outline over the time span its recorded musical position takes on the
 * shown tempo map. computeBounds maps the note's two ends, sets the frame and works out how far
 * the outline must be stretched against the note's present length. The outline itself waits for
 * getEnvelope, which drawInRect calls, and is kept until the envelope is invalidated or the
 * objects are released. It takes its column count from the frame, so a layout has to come first.
 */
#include "Common/UserInterface/SVEditorNoteOrigRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVEditorNoteSpan.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVEditorNoteOrigRep, SVNoteDisplayRep) { }

namespace {

// The seconds on the shown tempo map of the musical position a time of the
// sound has on the tempo map it was recorded to.
double shownTimeOfRecordedTime(SVTimeTrack* recorded, SVTimeTrack* shown, double time)
{
    // Where the recorded map has no definition for this time, the time passes through unconverted.
    SVBarTimeDefinition* definition = recorded->getBarTimeDefinitionAtTime(time);
    if (!definition)
        return time;
    // The musical position is what both maps share. A sound recorded at 120 beats a minute has its
    // second beat end at 1 second; on a map at 60 that same position lies at 2 seconds.
    return shown->getTimeForQuanta(definition->getQuantaForTime(1, time));
}

} // namespace

void SVEditorNoteOrigRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorNoteOrigRep::releaseObjects()
{
    // The flag goes with the data; left set, it would make getEnvelope hand out the empty outline
    // as finished.
    _envelope = {};
    _envelopeBuilt = false;
    SVNoteDisplayRep::releaseObjects();
}

void SVEditorNoteOrigRep::noteDidChange()
{
    invalidate(InvalidAll, ReportUpward);
}

void SVEditorNoteOrigRep::computeBounds()
{
    SVEditorNoteSpan span;
    if (!span.takeFrom(this))
        return;
    SVMelodyNote* note = span.note;
    SVTimeTrack* recorded = span.host->getSourceTimeTrack();
    SVTimeTrack* shown = span.host->getShownTimeTrack();
    if (!recorded || !shown)
        return;
    const SVMelodyViewScales& scales = span.scales;
    const float s = scales.pixelsPerSecond;
    const float o = scales.repOrigin.x;
    const double ts = shownTimeOfRecordedTime(recorded, shown, note->getStartInSourceWave());
    const double te = shownTimeOfRecordedTime(recorded, shown, note->getEndInSourceWave());
    const float xs = o + s * float(ts);
    const float xe = o + s * float(te);
    // The span the note plays now: to the next note of its segment, or to
    // its own end.
    SVMelodyNote* next = SVEditorNoteSpan::nextInSegment(note);
    const double currentStart = span.segment->getTimeForSourceTimeRounded(note->getStartInSourceWave());
    const double currentEnd = span.segment->getTimeForSourceTimeRounded(
        next ? next->getStartInSourceWave() : note->getEndInSourceWave());
    const float current = s * float(currentEnd - currentStart);
    // A note that plays over 100 pixels now but took 200 as recorded gives 2. A present length of
    // zero or less gives 1 and avoids the division.
    _envelopeStretch = current > 0 ? (xe - xs) / current : 1.0f;
    const float x0 = SVRoundedPixel(xs);
    const float width = std::max(1.0f, SVRoundedPixel(xe) - x0 + 1);
    float height = getFrame().size.height;
    // Only an invalid envelope changes the height and drops the outline; any other layout keeps
    // both, so moving the note costs no rebuild.
    if (getInvalidKinds() & InvalidEnvelope) {
        clearInvalidKind(InvalidEnvelope);
        // With a product of 50 the scale is 20, and a loudness of 0.5 makes the height 22. The
        // floor of 1 keeps the scale at 0.4 or more when zoomed far out.
        _envelopeScale = 0.4f * std::max(1.0f, scales.amplitudeScale * scales.pixelsPerCent);
        height = 2 * std::trunc(note->getLoudness() * _envelopeScale) + 2;
        _envelope = {};
        _envelopeBuilt = false;
    }
    const auto whole = static_cast<int32_t>(height);
    // Integer halving keeps the top on a whole pixel: a height of 22 starts 11 above the pitch.
    const float y = std::trunc(scales.repOrigin.y - scales.pixelsPerCent * note->getDisplayPitch()) - float(whole / 2);
    const GNRect frame { { x0, y }, { width, std::max(1.0f, height) } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(GNRect { { frame.origin.x - 1, frame.origin.y - 1 }, { frame.size.width + 2, frame.size.height + 2 } });
}

const std::vector<float>& SVEditorNoteOrigRep::getEnvelope()
{
    if (_envelopeBuilt)
        return _envelope;
    SVEditorNoteSpan span;
    // The built flag stays false here, so a later call tries again.
    if (!span.takeFrom(this))
        return _envelope;
    // The stretch multiplies the horizontal scale, so the sound that fills the note's present
    // length fills the recorded span instead.
    _envelope = buildEnvelope(span.note, span.segment, span.note->getStartInSourceWave(),
        static_cast<int32_t>(std::trunc(getFrame().size.width)), span.scales.pixelsPerSecond * _envelopeStretch, 1.0f,
        _envelopeScale);
    _envelopeBuilt = true;
    return _envelope;
}

void SVEditorNoteOrigRep::drawInRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    SVMelodyNote* note = getNote();
    if (!context || !host || !note)
        return;
    const GNRect frame = getFrame();
    context->saveGraphicsState();
    // The frame's width counts the end column as well; the clip leaves that column out, so the
    // outline does not run into a note that starts there. It is set before the base class draws
    // and so holds for that drawing too.
    context->addClipRect(GNRect { frame.origin, { frame.size.width - 1, frame.size.height } });
    SVNoteDisplayRep::drawInRect(rect);
    if (isSelected() || !note->isSilent()) {
        const SVMelodyViewScales scales = host->getMelodyViewScales();
        SVAppearance::getCurrentAppearance()->drawNoteFrameInRect(frame, getEnvelope(), isSelected() ? 1 : 3,
            note->isMuted(), true, scales.amplitudeScale, scales.pixelsPerCent);
    }
    context->restoreGraphicsState();
    finishDrawing();
    setHitRect(frame);
}
