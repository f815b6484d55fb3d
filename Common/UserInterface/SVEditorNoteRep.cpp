/*
 * Draws a note as a blob of its amplitude envelope, with its pitch curve on top while the parent
 * melody is selected and the view shows note details. computeBounds places the frame and, when the
 * envelope is marked invalid, picks a new vertical scale and drops both the envelope and the pitch
 * curve. Each is rebuilt only when asked for: the envelope by getEnvelope, the curve by
 * getDisplayBounds or drawPitchCurve. The curve's points are stored relative to the frame's x and
 * the view's pitch origin, so whoever draws or measures them has to add these back.
 */
#include "Common/UserInterface/SVEditorNoteRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVWaveSegmentSourceCurves.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNDrawPath.h"
#include "Common/Model/RKToneScale.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVEditorNoteRep, SVNoteDisplayRep) { }

namespace {

// The tool "correct detected pitch" shows notes at their detected pitch.
constexpr int32_t kCorrectDetectedPitchTool = 7;
// Added to the blob's height so that quiet notes stay easy to grab.
constexpr float kGrabMargin = 20;
// Tools that change how blobs look.
constexpr int32_t kRhythmSeparationTool = 5;
constexpr int32_t kQuantizeTool = 12;
constexpr int32_t kPitchAssignmentTool = 18;
constexpr int32_t kPitchCenterTool = 19;
constexpr int32_t kScoreNoteTool = 38;
constexpr int32_t kNoteAnchorTool = 39;

} // namespace

void SVEditorNoteRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorNoteRep::releaseObjects()
{
    _pitchCurvePaths.reset();
    _envelope = {};
    _envelopeBuilt = false;
    SVNoteDisplayRep::releaseObjects();
}

bool SVEditorNoteRep::recordsHitPosition()
{
    return true;
}

void SVEditorNoteRep::noteDidChange()
{
    invalidate(InvalidAll, ReportUpward);
}

// The path is marked stale even when the curve is hidden, so that it is rebuilt when it next
// shows. A redraw is requested only if the curve could be visible now.
void SVEditorNoteRep::pitchCurveDidChange()
{
    _pitchCurvePathValid = false;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    RKDisplayRep* melodyRep = getParentRep();
    if (host && melodyRep && melodyRep->isSelected() && host->showsNoteDetails())
        invalidate(InvalidRedraw, ReportUpward);
}

SVNote* SVEditorNoteRep::getShownNote()
{
    return dynamic_cast<SVNote*>(getDisplayedItem());
}

void SVEditorNoteRep::computeBounds()
{
    SVNote* note = getShownNote();
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    if (!segment || !host)
        return;
    const SVMelodyViewScales scales = host->getMelodyViewScales();
    const Columns columns = columnsForSourceSpan(segment, note->getStartInSourceWave(), note->getEndInSourceWave(),
        scales.pixelsPerSecond, scales.repOrigin.x);
    // The present height is kept unless the envelope is invalid, so a change of pitch or time
    // alone moves the blob without resizing it.
    float height = getFrame().size.height;
    if (getInvalidKinds() & InvalidEnvelope) {
        clearInvalidKind(InvalidEnvelope);
        // The product is held at 1 or more, so the scale never falls below 0.4. With an amplitude
        // scale of 2 and 0.25 pixels per cent the product is 0.5 and is raised to 1; a loudness of
        // 100 then gives a half-height of 40 and a height of 80 + 2 + 20 = 102.
        _envelopeScale = 0.4f * std::max(1.0f, scales.amplitudeScale * scales.pixelsPerCent);
        height = 2 * SVTruncatedPixel(note->getLoudness() * _envelopeScale) + 2 + kGrabMargin;
        _envelope = {};
        _envelopeBuilt = false;
        // The curve's points are in pixels at the old scales, so they go stale together with the
        // envelope.
        _pitchCurvePathValid = false;
    }
    float centre = note->getDisplayPitch();
    // This asks for the last tool set, whereas the drawing code goes by getTool(). Other note
    // types, and notes without tonal meaning, stay at their displayed pitch.
    if (auto* melodyNote = dynamic_cast<SVMelodyNote*>(note);
        melodyNote && host->getLastToolSet() == kCorrectDetectedPitchTool && melodyNote->hasTonalMeaning())
        centre = melodyNote->getPitch() + melodyNote->getPitchDetectCorrection();
    const float yc = SVTruncatedPixel(scales.repOrigin.y - scales.pixelsPerCent * centre);
    const int32_t whole = static_cast<int32_t>(height);
    // The halving is done in whole pixels: a height of 103 starts 51 pixels above the pitch line.
    // At least one pixel of height remains.
    const GNRect frame { { columns.x, yc - float(whole / 2) }, { columns.width, float(std::max(1, whole)) } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(GNRect { { frame.origin.x - 1, frame.origin.y - 1 },
        { frame.size.width + 2, frame.size.height + 2 } });
}

// The reference is to the cached member, so its contents change as soon as computeBounds or
// releaseObjects drops the envelope. The vertical scale comes from computeBounds, which must
// therefore have run first. Without a view, note or segment the result is empty and is not marked
// as built, so a later call tries again.
const std::vector<float>& SVEditorNoteRep::getEnvelope()
{
    if (_envelopeBuilt)
        return _envelope;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    if (!host || !getShownNote() || !getShownNote()->getWaveSegment())
        return _envelope;
    _envelope = buildFrameEnvelope(host->getMelodyViewScales().pixelsPerSecond, _envelopeScale);
    _envelopeBuilt = true;
    return _envelope;
}

// The order of the tests decides: the quantise and pitch assignment tools come before definition
// mode, and that comes before the remaining tools. A selected note, for example, has style 1 under
// the quantise tool even in definition mode, but style 2 in the ordinary case at the end.
SVEditorNoteRep::BlobStyle SVEditorNoteRep::getBlobStyle()
{
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    RKDisplayRep* melodyRep = getParentRep();
    const bool melodySelected = melodyRep && melodyRep->isSelected();
    const int32_t tool = host ? host->getTool() : 0;
    if (tool == kQuantizeTool)
        return { isSelected() ? 1 : melodySelected ? 3 : 0, true };
    if (tool == kPitchAssignmentTool) {
        if (isSelected())
            return { 2, true };
        // A note on a step of its scale's key stands out.
        SVMelodyNote* note = getNote();
        RKToneScale* scale = note ? note->getToneScale() : nullptr;
        // A note without a tone scale counts as out of key and gets style 0.
        const bool inKey = scale && scale->isKeyStepUsed(note->getScaleStepIndex(0, scale));
        return { inKey ? 1 : 0, true };
    }
    if (host && host->isInDefinitionMode())
        return { isSelected() ? 1 : 0, true };
    if (tool == kScoreNoteTool || tool == kNoteAnchorTool || tool == kRhythmSeparationTool)
        return { 2, false };
    return { isSelected() ? 2 : melodySelected ? 1 : 0, true };
}

// The blob is drawn inside a clip of its own, which is lifted before the pitch curve because the
// curve may reach above or below the frame. The curve then sets its own clip.
void SVEditorNoteRep::drawInRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    SVMelodyNote* note = getNote();
    if (!context || !host || !note)
        return;
    const GNRect frame = getFrame();
    context->saveGraphicsState();
    context->addClipRect(GNRect { frame.origin, { frame.size.width - 1, frame.size.height } });
    SVNoteDisplayRep::drawInRect(rect);
    const BlobStyle look = getBlobStyle();
    const SVMelodyViewScales scales = host->getMelodyViewScales();
    SVAppearance::getCurrentAppearance()->drawNoteFrameInRect(frame, getEnvelope(), look.style, note->isMuted(),
        look.filled, scales.amplitudeScale, scales.pixelsPerCent);
    context->restoreGraphicsState();
    finishDrawing();
    RKDisplayRep* melodyRep = getParentRep();
    if (melodyRep && melodyRep->isSelected() && host->showsNoteDetails() && !note->isMuted())
        drawPitchCurve();
    // This has to follow drawPitchCurve, which sets the drawn rectangle to the curve's area. With
    // the pitch centre tool the note can then be hit on its curve as well; with other tools the
    // hit area goes back to the frame.
    setHitRect(host->getTool() == kPitchCenterTool ? getDrawnRect() : frame);
    // Silent notes are boxed while the definition is edited: red for the
    // first silent kind, blue for the second.
    if ((host->isDefinitionEditor() || host->isCorrectingDefinition()) && (note->getNoteType() == 1
            || note->getNoteType() == 2)) {
        context->saveGraphicsState();
        context->setLineWidth(1);
        context->setColor(note->getNoteType() == 1 ? GNColor::getColorWithRGB(1, 0, 0) : GNColor::getColorWithRGB(0, 0, 1));
        context->strokeRect(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
        context->restoreGraphicsState();
    }
}

// The frame's width is a divisor for the horizontal scale, hence the early return when it is zero.
// An overlay 150 pixels wide over a frame of 100 stretches the envelope by 1.5. The shift is
// undone by the opposite translation, not by saving the graphics state.
void SVEditorNoteRep::drawOverlayAt(float x, float y)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const float frameWidth = getFrame().size.width;
    if (!context || frameWidth <= 0)
        return;
    const std::vector<float>& envelope = getEnvelope();
    context->translateBy(x, y);
    SVAppearance::getCurrentAppearance()->drawNoteOverlay(_overlayRect.size.width, _overlayRect.size.height,
        envelope.empty() ? nullptr : envelope.data(), static_cast<int32_t>(envelope.size()),
        _overlayRect.size.width / frameWidth);
    context->translateBy(-x, -y);
}

// Besides deciding visibility, this guards buildPitchCurvePath, which uses the note, its segment
// and the view without testing them. drawPitchCurve makes the same null checks itself before it
// builds.
bool SVEditorNoteRep::showsPitchCurve()
{
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    RKDisplayRep* melodyRep = getParentRep();
    SVMelodyNote* note = getNote();
    return host && melodyRep && note && melodyRep->isSelected() && host->showsNoteDetails() && !note->isSilent()
        && note->hasTonalMeaning() && note->getWaveSegment();
}

// Asking for the bounds can build the curve, because its extent is not known before. The display
// rectangle is then widened and the base class asked again, so that the caller already gets the
// area including the curve.
GNRect SVEditorNoteRep::getDisplayBounds()
{
    GNRect bounds = SVNoteDisplayRep::getDisplayBounds();
    if (!_pitchCurvePathValid && showsPitchCurve()) {
        buildPitchCurvePath();
        setDisplayRect(getPitchCurveArea());
        markBoundsChanged();
        bounds = SVNoteDisplayRep::getDisplayBounds();
    }
    return bounds;
}

GNRect SVEditorNoteRep::getPitchCurveArea()
{
    const float originY = SVMelodyRepHost::ofRep(this)->getMelodyViewScales().repOrigin.y;
    GNRect curve = _pitchCurveBounds;
    // The stored top is relative to the pitch origin: a top of -50 with the origin at 400 becomes
    // 350 in the view.
    curve.origin.y += originY;
    GNRect area = GNUnionRect(getFrame(), curve);
    area.origin.y -= 3;
    area.size.height += 6;
    return area;
}

void SVEditorNoteRep::buildPitchCurvePath()
{
    SVMelodyNote* note = getNote();
    SVWaveSegment* segment = note->getWaveSegment();
    const SVMelodyViewScales scales = SVMelodyRepHost::ofRep(this)->getMelodyViewScales();
    segment->updatePitchData();
    // The paths of the last build are filled again: a drag rebuilds the
    // curves of the dragged notes at every step, and making objects for them
    // each time cost more than the rest of the step.
    if (!_pitchCurvePaths)
        _pitchCurvePaths = GNList::create();
    GNList* paths = _pitchCurvePaths.get();
    int32_t runs = 0;
    GNDrawPath* run = nullptr;
    // These are screen positions, not pitches: lowest is the smallest y and so belongs to the
    // highest pitch.
    float lowest = 1e9f;
    float highest = -1e9f;
    {
        const SVWaveSegmentSourceCurves source(segment);
        SVLockedValues<const float> cents(segment->getPlayData(SVWaveSegment::PitchCentsCurve));
        const int32_t columns = static_cast<int32_t>(std::trunc(getFrame().size.width));
        double t = segment->getTimeForSourceTimeRounded(note->getStartInSourceWave());
        // Each pixel column is one step in time: at 100 pixels per second, 0.01 seconds. The
        // point's x is the column number, which keeps it relative to the frame.
        for (int32_t i = 0; i < columns; ++i, t += 1.0 / scales.pixelsPerSecond) {
            const int32_t k = segment->getSourceFrameForTime(t);
            // Unvoiced frames leave a gap: the next voiced one starts a run.
            if (source.voicing(k) < 1e-6f || k >= cents.count()) {
                run = nullptr;
                continue;
            }
            // The sign is turned because y grows downwards: 6000 cents at 0.1 pixels per cent lie
            // 600 pixels above the pitch origin.
            const float y = -scales.pixelsPerCent * cents[k];
            if (!run) {
                // Runs take the existing paths in order, left to right, and a new path is made
                // only when these are used up. An old path has to be emptied first, or the
                // previous curve would remain in it.
                if (runs < paths->getCount()) {
                    run = static_cast<GNDrawPath*>(paths->getObjectAtIndex(runs));
                    run->removeAllPoints();
                } else {
                    GNOwned<GNDrawPath> made = GNDrawPath::allocAndInit();
                    run = made.get();
                    paths->addObject(run);
                }
                ++runs;
                run->moveTo(float(i), y);
            } else {
                run->lineTo(float(i), y);
            }
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
        }
    }
    const float top = std::trunc(lowest);
    _pitchCurveBounds = GNRect { { getFrame().origin.x, top }, { getFrame().size.width, std::trunc(highest) - top } };
    // If the last build had five runs and this one three, the last two paths still hold old points
    // and must go, since drawPitchCurve strokes the whole list.
    while (paths->getCount() > runs)
        paths->removeLastObject();
    _pitchCurvePathValid = true;
}

void SVEditorNoteRep::drawPitchCurve()
{
    SVMelodyNote* note = getNote();
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!note || note->isSilent() || !note->hasTonalMeaning() || !note->getWaveSegment() || !host || !context)
        return;
    SVAppearance* appearance = SVAppearance::getCurrentAppearance();
    // The build has to come before getPitchCurveArea, which reads the bounds it stores.
    if (!_pitchCurvePathValid)
        buildPitchCurvePath();
    const GNRect area = getPitchCurveArea();
    setDrawnRect(area);
    const float originY = host->getMelodyViewScales().repOrigin.y;
    context->saveGraphicsState();
    context->addClipRect(GNRect { area.origin, { area.size.width - 1, area.size.height - 1 } });
    // Moves the origin to the frame's x and the pitch origin, to which the points are relative.
    // The clip above is set first because its rectangle is in view coordinates.
    context->translateBy(getFrame().origin.x, originY);
    for (int32_t i = 0; i < _pitchCurvePaths->getCount(); ++i)
        appearance->strokePitchCurve(static_cast<GNDrawPath*>(_pitchCurvePaths->getObjectAtIndex(i)),
            host->isCorrectingPitchCenter());
    context->translateBy(-getFrame().origin.x, -originY);
    context->restoreGraphicsState();
}

void SVEditorNoteRep::renderEnvelopeIntoImage(GNImage* image, float colourPosition, float colourSpan, bool withGlow,
    bool flat)
{
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    if (!image || !host)
        return;
    const SVMelodyViewScales scales = host->getMelodyViewScales();
    const std::vector<float>& envelope = getEnvelope();
    const int32_t columns = static_cast<int32_t>(getFrame().size.width);
    const float middle = getFrame().size.height / 2;
    SVAppearance* appearance = SVAppearance::getCurrentAppearance();
    image->lockFocus();
    // The context is fetched after lockFocus so that the drawing goes into the image and not into
    // whatever was current before.
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (flat) {
        context->setLineWidth(1);
        context->setColor(appearance->getNoteColorAtFraction(colourPosition));
        GNOwned<GNDrawPath> line = GNDrawPath::allocAndInit();
        line->moveTo(0, middle);
        line->lineTo(float(columns), middle);
        context->strokeDrawPath(line.get());
    } else if (static_cast<int32_t>(envelope.size()) >= columns && columns > 0) {
        if (withGlow) {
            // The number of layers grows with the square root of the zoom: a product of 6 gives
            // the root of 9, so 3 layers. The glow goes first so that the outline lies on top.
            const auto layers = static_cast<int32_t>(std::floor(std::sqrt(scales.amplitudeScale * scales.pixelsPerCent * 1.5f)));
            appearance->fillNoteGlow(envelope.data(), 0, columns, middle, layers, colourPosition, colourSpan);
        }
        appearance->strokeNoteOutline(envelope.data(), 0, columns, middle, colourPosition);
    }
    image->unlockFocus();
}
