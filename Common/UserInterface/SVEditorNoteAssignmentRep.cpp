/*
 * Draws a note as a box one semitone high at the pitch of its scale step, with the note's
 * amplitude outline inside. computeBounds places the box and discards the outline when its scale
 * is to be renewed; the next drawShape rebuilds it and keeps it in _envelope. drawInRect draws box
 * and outline in place, drawShapeAt the outline alone at a given point.
 */
#include "Common/UserInterface/SVEditorNoteAssignmentRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVEditorNoteSpan.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVEditorNoteAssignmentRep, SVNoteDisplayRep) { }

void SVEditorNoteAssignmentRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorNoteAssignmentRep::noteDidChange()
{
    invalidate(-1, 1);
}

void SVEditorNoteAssignmentRep::computeBounds()
{
    SVEditorNoteSpan span;
    if (!span.takeFrom(this))
        return;
    SVMelodyNote* note = span.note;
    const SVMelodyViewScales& scales = span.scales;
    const Columns& columns = span.columns;
    // The cached outline has the old scale in its heights, so it is thrown away together with it.
    // Without this mark the outline survives a mere move of the box.
    if (getInvalidKinds() & 4) {
        clearInvalidKind(4);
        resetEnvelope(0.4f * scales.pixelsPerCent * scales.amplitudeScale);
    }
    auto* view = dynamic_cast<SVDazuView*>(span.host);
    const int32_t mode = view ? view->getPitchSnapMode() : 0;
    // With a snap mode set, the step comes from the editor's tone scale; in mode 0, or under a
    // host that is not an SVDazuView, from the note's own.
    const float pitch = mode != 0 ? note->getScaleStepPitch(mode, span.host->getEditorToneScale())
                                  : note->getScaleStepPitch(0, note->getToneScale());
    // 100 cents make a semitone. At 0.2 pixels per cent the box is 20 high, and a pitch of 6000
    // with the origin at 1500 gives y = 1500 - 1200 - 10 = 290. The lower limit of 1 keeps the box
    // from vanishing at small scales.
    const float height = std::max(1.0f, std::trunc(scales.pixelsPerCent * 100));
    const float y = std::trunc(scales.repOrigin.y - scales.pixelsPerCent * pitch - height / 2);
    const GNRect frame { { columns.x, y }, { columns.width, height } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(GNRect { { frame.origin.x - 1, frame.origin.y - 1 }, { frame.size.width + 2, frame.size.height + 2 } });
}

void SVEditorNoteAssignmentRep::resetEnvelope(float scale)
{
    _envelopeScale = scale;
    _envelope = {};
    // A flag apart from the vector, since an outline can come out empty and would otherwise be
    // built again at each drawing.
    _envelopeBuilt = false;
}

std::vector<float> SVEditorNoteAssignmentRep::buildShapeEnvelope(int32_t columns)
{
    SVEditorNoteSpan span;
    // The empty result makes drawShape draw a flat line.
    if (!span.takeFrom(this))
        return {};
    return buildEnvelope(span.note, span.segment, span.note->getStartInSourceWave(), columns, span.scales.pixelsPerSecond,
        1.0f, _envelopeScale);
}

void SVEditorNoteAssignmentRep::drawInRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (context) {
        const GNRect frame = getFrame();
        context->saveGraphicsState();
        // The clip is set in the outer coordinates, before the origin moves to the frame's corner,
        // from which drawShape measures.
        context->addClipRect(GNRect { frame.origin, { frame.size.width - 1, frame.size.height } });
        SVNoteDisplayRep::drawInRect(rect);
        context->translateBy(frame.origin.x, frame.origin.y);
        drawShape(true);
        context->translateBy(-frame.origin.x, -frame.origin.y);
        context->restoreGraphicsState();
    }
    // Runs without a graphics context too.
    finishDrawing();
}

void SVEditorNoteAssignmentRep::drawShapeAt(float x, float y)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->translateBy(x, y);
    drawShape(false);
    context->translateBy(-x, -y);
}

void SVEditorNoteAssignmentRep::drawShape(bool withBackground)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVMelodyNote* note = getNote();
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    if (!context || !note || note->isSilent() || !host)
        return;
    const SVMelodyViewScales scales = host->getMelodyViewScales();
    const float w = getFrame().size.width;
    const float h = getFrame().size.height;
    const float o = w - 1;
    const float half = std::trunc(h / 2);
    const float v = h - 1;
    if (!_envelopeBuilt && segment) {
        _envelope = buildShapeEnvelope(static_cast<int32_t>(std::trunc(w)));
        _envelopeBuilt = true;
    }
    const bool grey = SVAppearance::getCurrentAppearance()->usesGrayShades();
    context->saveGraphicsState();
    context->setLineWidth(1);
    if (withBackground) {
        const int32_t bands = static_cast<int32_t>(std::sqrt(scales.amplitudeScale * scales.pixelsPerCent * 1.5f)) + 2;
        // The bands are painted over one another from the full height inwards, getting lighter.
        // With four of them d is 1, 0.75, 0.5 and 0.25, and e is 0.7, 0.775, 0.85 and 0.925. The 2
        // added to the count keeps the divisor above zero.
        for (int32_t j = 0; j < bands; ++j) {
            const float d = 1 - float(j) / float(bands);
            const float e = 1 - 0.3f * d;
            context->setColor(grey ? GNColor::getColorWithRGB(e, e, e) : GNColor::getColorWithRGB(e, e, 1));
            context->fillRect(0, (v - v * d) / 2 + 1, o, v * d);
        }
        context->setColor(grey ? GNColor::getColorWithRGB(0.2f, 0.2f, 0.2f) : GNColor::getColorWithRGB(0, 0, 1));
        context->strokeRect(0, 1, o, v - 1);
    }
    context->setColor(grey ? GNColor::getColorWithRGB(0.2f, 0.2f, 0.2f) : GNColor::getColorWithRGB(0, 0, 1));
    // The frame may have grown since the outline was built, so the vector's size limits the index
    // as well.
    const int32_t columns = std::min(static_cast<int32_t>(o), static_cast<int32_t>(_envelope.size()));
    // One path runs out along the outline and back along its mirror image about the middle.
    context->beginPath();
    context->moveToPoint(0, half);
    for (int32_t x = 0; x < columns; ++x)
        context->lineToPoint(float(x), half + _envelope[size_t(x)]);
    context->lineToPoint(o - 1, half);
    for (int32_t x = columns - 1; x >= 0; --x)
        context->lineToPoint(float(x), half - _envelope[size_t(x)]);
    context->lineToPoint(0, half);
    context->strokePath();
    context->restoreGraphicsState();
}
