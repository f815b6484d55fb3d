/*
 * Places and draws the arm at the end of a note's time curve. computeBounds reads the curve's last
 * two points, turns their slope into a screen angle and leaves the anchor and tip in whole view
 * pixels. hitsTip and drawInRect work from those two stored points alone, so a changed curve shows
 * only after another layout.
 */
#include "Common/UserInterface/SVEditorNoteBackHandleRep.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVEditorNoteTimeHandleRep.h"
#include "Common/UserInterface/SVMelodyRepHost.h"

#include <algorithm>
#include <cmath>
#include <numbers>

GN_DEFINE_CLASS(SVEditorNoteBackHandleRep, SVNoteDisplayRep) { }

namespace {

// This is 1/√2. An end arm length of 0.1 at 500 pixels per second is drawn about 35 pixels long,
// not 50.
constexpr double kArmScale = 0.707106781;
constexpr float kTipReach = SVEditorNoteTimeHandleRep::kTipReach;

} // namespace

double SVEditorNoteBackHandleRep::getArmAngle(double dy, double dx, double compensation)
{
    // slope ÷ compensation = dy ÷ (dx × compensation); a zero divisor (a
    // vertical arm, no compensation) stands straight up or down rather than
    // giving NaN from 0 ÷ 0 or an infinite slope.
    const double run = dx * compensation;
    // Catches infinite and NaN input before the division; 0 times an infinite compensation, for
    // one, is already NaN here.
    if (!std::isfinite(dy) || !std::isfinite(run))
        return 0;
    if (run == 0)
        return dy < 0 ? -std::numbers::pi / 2 : std::numbers::pi / 2;
    // With dy 0.2, dx 0.1 and compensation 2, run is 0.2 and the angle is π/4.
    return std::atan(dy / run);
}

void SVEditorNoteBackHandleRep::initObject()
{
    SVNoteDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

void SVEditorNoteBackHandleRep::computeBounds()
{
    SVMelodyNote* note = getNote();
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    SVBezierTimeHandle* handle = note ? note->getTimeHandle() : nullptr;
    RKBezierSegment* curve = handle ? handle->getBezierSegment() : nullptr;
    if (!segment || !host || !curve)
        return;
    const SVMelodyViewScales scales = host->getMelodyViewScales();
    const double s = scales.pixelsPerSecond;
    const auto end = curve->getPointAtIndex(3);
    const auto control = curve->getPointAtIndex(2);
    // The curve's y is a source time; given as both ends of the span, it yields the single column
    // of the end point.
    const Columns columns = columnsForSourceSpan(segment, end.y, end.y, scales.pixelsPerSecond, scales.repOrigin.x);
    _anchorPoint = GNPoint { columns.x, std::trunc(scales.repOrigin.y - scales.pixelsPerCent * note->getDisplayPitch()) };
    // Taking off π/4 makes an angle of π/4 lie level. Adding π below points the arm back from the
    // anchor: π/4 puts the tip straight left, 0 puts it left and up, and π/2 left and down, as
    // view y grows downward.
    const double theta = getArmAngle(end.y - control.y, end.x - control.x, handle->getTempoCompensation())
        - std::numbers::pi / 4;
    const double arm = kArmScale * handle->getEndArmLength();
    _tipPoint = GNPoint { float(std::trunc(_anchorPoint.x + s * arm * std::cos(theta + std::numbers::pi))),
        float(std::trunc(_anchorPoint.y - s * arm * std::sin(theta + std::numbers::pi))) };
    const GNRect frame { { _tipPoint.x - kTipReach, std::min(_anchorPoint.y, _tipPoint.y) - kTipReach },
        { _anchorPoint.x - _tipPoint.x + 2 * kTipReach, std::fabs(_anchorPoint.y - _tipPoint.y) + 2 * kTipReach } };
    setFrame(frame);
    setHitRect(frame);
    setDisplayRect(frame);
}

bool SVEditorNoteBackHandleRep::hitsTip(float x, float y)
{
    return SVIsWithinReach(_tipPoint, x, y, kTipReach);
}

void SVEditorNoteBackHandleRep::drawInRect(GNRect rect)
{
    SVNoteDisplayRep::drawInRect(rect);
    SVDrawHandleArms(_anchorPoint, &_tipPoint, 1, isSelected());
    finishDrawing();
}
