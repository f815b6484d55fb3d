/*
 * Shows a note's time handle as an anchor with an arm to either side, and tells which tip a point
 * hits. computeBounds turns the handle's angle and arm lengths into three pixel positions and
 * stores them; hit testing and drawing only read these, so the bounds must be up to date first.
 * The backward arm belongs to the join with the previous note in the segment and is neither drawn
 * nor hit when there is none.
 */
#include "Common/UserInterface/SVEditorNoteTimeHandleRep.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

GN_DEFINE_CLASS(SVEditorNoteTimeHandleRep, SVNoteDisplayRep) { }

namespace {

// An arm of length L along the diagonal shows L x cos 45 degrees.
constexpr double kArmScale = 0.707106781;

} // namespace

// The reach is a square around the point, edges included, not a circle: with a reach of 4, a point
// 4 to the right and 4 below still hits.
bool SVIsWithinReach(GNPoint point, float x, float y, float reach)
{
    return std::fabs(x - point.x) <= reach && std::fabs(y - point.y) <= reach;
}

void SVDrawHandleArms(GNPoint anchor, const GNPoint* tips, int32_t count, bool selected)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->saveGraphicsState();
    context->setLineWidth(1);
    context->setColor(GNColor::getColorWithRGB(0, 0, 1));
    for (int32_t i = 0; i < count; ++i) {
        context->drawLine(tips[i].x, tips[i].y, anchor.x, anchor.y);
        context->fillCircle(tips[i].x, tips[i].y, 2);
    }
    // The anchor is drawn after the arms so that it lies over the place where they meet.
    context->setColor(GNColor::getColorWithRGB(1, 0, 0));
    if (selected)
        context->fillCircle(anchor.x, anchor.y, 3);
    else
        context->strokeCircle(anchor.x, anchor.y, 3);
    context->restoreGraphicsState();
}

void SVEditorNoteTimeHandleRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorNoteTimeHandleRep::computeBounds()
{
    SVMelodyNote* note = getNote();
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    SVBezierTimeHandle* handle = note ? note->getTimeHandle() : nullptr;
    if (!segment || !host || !handle || !handle->getBezierSegment())
        return;
    const SVMelodyViewScales scales = host->getMelodyViewScales();
    const double s = scales.pixelsPerSecond;
    // The y of the curve's first point serves as the anchor's time in the source wave.
    const double anchorTime = handle->getBezierSegment()->getPointAtIndex(0).y;
    const Columns columns = columnsForSourceSpan(segment, anchorTime, anchorTime, scales.pixelsPerSecond,
        scales.repOrigin.x);
    _anchorPoint = GNPoint { columns.x, std::trunc(scales.repOrigin.y - scales.pixelsPerCent * note->getDisplayPitch()) };
    // Taking off 45 degrees makes a handle at 45 degrees lie flat on the screen. An arm of length
    // 1 at 100 pixels per second then reaches 70 pixels, 70.7 truncated.
    const double theta = handle->getCompensatedSpeedAngle() - std::numbers::pi / 4;
    const double forward = kArmScale * handle->getStartArmLength();
    const double backward = kArmScale * handle->getPreviousEndArmLength();
    // Adding half a turn points this arm the opposite way, so both lie on one line through the
    // anchor. The sine is subtracted because y grows downwards.
    _backwardTip = GNPoint { float(std::trunc(_anchorPoint.x + s * backward * std::cos(theta + std::numbers::pi))),
        float(std::trunc(_anchorPoint.y - s * backward * std::sin(theta + std::numbers::pi))) };
    _forwardTip = GNPoint { float(std::trunc(_anchorPoint.x + s * forward * std::cos(theta))),
        float(std::trunc(_anchorPoint.y - s * forward * std::sin(theta))) };
    // Either tip may be the higher one, hence the minimum and the absolute value. The width,
    // however, relies on the forward tip not lying left of the backward one.
    const GNRect frame { { _backwardTip.x - kTipReach, std::min(_backwardTip.y, _forwardTip.y) - kTipReach },
        { _forwardTip.x - _backwardTip.x + 2 * kTipReach, std::fabs(_backwardTip.y - _forwardTip.y) + 2 * kTipReach } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(frame);
}

bool SVEditorNoteTimeHandleRep::hitsForwardTip(float x, float y)
{
    return SVIsWithinReach(_forwardTip, x, y, kTipReach);
}

bool SVEditorNoteTimeHandleRep::hitsBackwardTip(float x, float y)
{
    SVMelodyNote* note = getNote();
    return note && note->getPreviousNoteInWaveSegment() && SVIsWithinReach(_backwardTip, x, y, kTipReach);
}

void SVEditorNoteTimeHandleRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    SVMelodyNote* note = getNote();
    // The forward tip stands first because a count of 1 drops the second entry.
    const GNPoint tips[2] = { _forwardTip, _backwardTip };
    SVDrawHandleArms(_anchorPoint, tips, note && note->getPreviousNoteInWaveSegment() ? 2 : 1, isSelected());
    finishDrawing();
}
