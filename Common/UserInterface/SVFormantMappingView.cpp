/*
 * Turns mouse drags on a Bezier curve into the controller's bin table and draws both. The curve is
 * kept in cents on both axes, the mouse works in pixels and the table in bins, and the conversion
 * methods link the three. mouseDown grabs a point; mouseDragged moves it, recomputes the table and
 * asks for a redraw, so mouseUp has nothing to finish. getCurve makes the curve on first use, and
 * the grabbed segment belongs to that curve, so both are dropped together.
 */
#include "Common/UserInterface/SVFormantMappingView.h"

#include "Common/Model/RKBezierCurve.h"
#include "Common/Model/RKBezierSegment.h"
#include "Common/UserInterface/SVFormantMappingController.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <cmath>

GN_DEFINE_ROOT_CLASS(SVFormantMappingView) { }

namespace {

// This frequency in Hz lies at 0 cents. The factor 0.122312206 in centsOfFrequency is its
// reciprocal, so the two must change together or the conversions stop being inverses.
constexpr double kReferenceFrequency = 8.1757989;
constexpr double kCentsPerLogUnit = 1731.234049;
constexpr double kOctavesPerCent = 0.000833333;
// Modifier flags of the drag.
constexpr int32_t kAltKey = 8;
// How far from a point the mouse grabs it, in pixels.
constexpr float kHitRadius = 5;
// The plots' axes, in pixels.
constexpr float kCurveAxisLength = 530;
constexpr float kTickLength = 8;
constexpr float kMappingPlotOffset = 600;

double pitchOfRatio(double ratio)
{
    return std::log(ratio) * kCentsPerLogUnit;
}

GNColor* grey(float level)
{
    return GNColor::getColorWithRGB(level, level, level);
}

} // namespace

// The frequency must be above 0 for the logarithm to be finite. 1000 Hz gives ln(122.312) x
// 1731.234, about 8321 cents.
double SVFormantMappingView::centsOfFrequency(double frequency)
{
    return pitchOfRatio(frequency * 0.122312206);
}

double SVFormantMappingView::frequencyOfCents(double cents)
{
    return kReferenceFrequency * std::pow(2.0, cents * kOctavesPerCent);
}

void SVFormantMappingView::releaseObjects()
{
    _hitSegment = nullptr;
    _curve.reset();
    GNView::releaseObjects();
}

RKBezierCurve* SVFormantMappingView::getCurve()
{
    if (!_curve)
        resetCurve();
    return _curve;
}

void SVFormantMappingView::resetCurve()
{
    // A drag in progress loses its point here: mouseDragged does nothing until a mouseDown finds
    // one on the new curve.
    _hitSegment = nullptr;
    _curve = RKBezierCurve::allocAndInit().get();
    const double start = _baseOctave * 1200.0;
    // Each point gets equal x and y, which makes the default curve the identity. The ratios are
    // frequencies times 0.122312206: controls at 1000 and 1500 Hz, joints at 2500 and 10000 Hz,
    // the end at 22100 Hz. That end lies above the highest bin, 511 x 43.06640625 = 22006.9 Hz, so
    // the default curve reaches past the table's end.
    const double control1 = pitchOfRatio(122.312206);
    const double control2 = pitchOfRatio(183.468309);
    const double joint1 = pitchOfRatio(305.780515);
    const double joint2 = pitchOfRatio(1223.12206);
    const double end = pitchOfRatio(2703.0997526);
    auto append = [this](RKBezierPoint a, RKBezierPoint b, RKBezierPoint c, RKBezierPoint d) {
        GNOwned<RKBezierSegment> segment = RKBezierSegment::allocAndInit();
        segment->setPoints(a, b, c, d);
        segment->addToBezierCurve(_curve);
    };
    append({ start, start }, { control1, control1 }, { control2, control2 }, { joint1, joint1 });
    auto straight = [&](double from, double to) {
        // Control points at one and two thirds make a cubic segment run evenly along a straight
        // line: between 0 and 1200 they sit at 400 and 800.
        const double third = (to - from) / 3.0;
        append({ from, from }, { from + third, from + third }, { to - third, to - third }, { to, to });
    };
    straight(joint1, joint2);
    straight(joint2, end);
}

void SVFormantMappingView::computeMapping()
{
    if (!_controller)
        return;
    RKBezierCurve* curve = getCurve();
    float* mapping = _controller->getMapping();
    const double binWidth = _controller->getBinWidth();
    const double baseFrequency = frequencyOfCents(_baseOctave * 1200.0);
    // The cast rounds down and the 1 leads to the first bin above the base frequency: 100 Hz would
    // give 100 / 43.066 = 2.32, so 2 + 1 = 3. Bin 0, whose logarithm would be infinite, is never
    // computed, and the bins below the first keep the controller's identity values.
    const int32_t first = static_cast<int32_t>(baseFrequency / binWidth) + 1;
    for (int32_t i = std::max(first, 0); i < _controller->getMappingCount(); ++i) {
        // The bin's frequency goes into cents, through the curve and back to Hz; dividing by the
        // bin width gives a fractional bin, about i on the default curve.
        const double y = curve->getYForX(centsOfFrequency(binWidth * i), 0.01);
        mapping[i] = static_cast<float>(frequencyOfCents(y) / binWidth);
    }
}

// Pixel y grows downwards and pitch upwards, so y is subtracted. The origin stands for _baseOctave
// on both axes. centsOfPlotPoint is the inverse and must follow each change made here.
GNPoint SVFormantMappingView::plotPointOfCents(double x, double y) const
{
    return GNPoint { static_cast<float>(_originX + (x / 1200.0 - _baseOctave) * _pixelsPerOctave),
        static_cast<float>(_originY - (y / 1200.0 - _baseOctave) * _pixelsPerOctave) };
}

void SVFormantMappingView::centsOfPlotPoint(float px, float py, double* x, double* y) const
{
    *x = ((px - _originX) / _pixelsPerOctave + _baseOctave) * 1200.0;
    *y = (_baseOctave + (_originY - py) / _pixelsPerOctave) * 1200.0;
}

void SVFormantMappingView::mouseDown(float x, float y, int32_t, int32_t)
{
    double cx = 0, cy = 0;
    centsOfPlotPoint(x, y, &cx, &cy);
    int32_t index = 0;
    // The radius is turned from pixels into cents, the curve's unit, so the grab range looks the
    // same at any scale: at 60 pixels per octave, 5 pixels are 100 cents.
    _hitSegment = getCurve()->hitTestPoint(kHitRadius / _pixelsPerOctave * 1200.0f, static_cast<float>(cx),
        static_cast<float>(cy), &index);
    _hitPointIndex = _hitSegment ? index : 0;
}

void SVFormantMappingView::mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags)
{
    RKBezierSegment* segment = _hitSegment;
    if (!segment)
        return;
    RKBezierCurve* curve = getCurve();
    const double dx = (x - previousX) / _pixelsPerOctave * 1200.0;
    const double dy = (previousY - y) / _pixelsPerOctave * 1200.0;
    const int32_t grabbed = _hitPointIndex;
    const bool moved = segment->movePointByDelta(dx, dy, grabbed);
    const bool isFirstPoint = grabbed == RKBezierSegment::StartPoint && segment == curve->getSegmentAtIndex(0);
    RKBezierSegment* next = segment->getNextSegment();
    const bool isEndPoint = grabbed == RKBezierSegment::StartPoint || grabbed == RKBezierSegment::EndPoint;
    // Later points are carried along only for a grabbed start or end point with a segment after
    // it, and only with Alt held or for the curve's very first point. A grabbed control point
    // never gets here.
    if (moved && next && ((modifierFlags & kAltKey) || isFirstPoint) && isEndPoint) {
        // Every later point follows: from the end control point of the
        // grabbed segment (start point) or of the one after it (end point).
        RKBezierSegment* carried = grabbed == RKBezierSegment::StartPoint ? segment : next;
        carried->movePointBy(dx, dy, RKBezierSegment::EndControlPoint);
        carried->movePointBy(dx, dy, RKBezierSegment::EndPoint);
        RKBezierSegment* last = carried;
        for (RKBezierSegment* later = carried->getNextSegment(); later; later = later->getNextSegment()) {
            for (int32_t point = RKBezierSegment::StartPoint; point <= RKBezierSegment::EndPoint; ++point)
                later->movePointBy(dx, dy, point);
            last = later;
        }
        // The curve's last end point stays where it was.
        last->movePointByDelta(-dx, -dy, RKBezierSegment::EndPoint);
        if (!isFirstPoint) {
            for (int32_t pass = 0; pass < 3; ++pass)
                for (int32_t index = 1; index < curve->getSegmentCount(); ++index)
                    curve->getSegmentAtIndex(index)->smoothJoint(0);
        }
    }
    computeMapping();
    setNeedsDisplay();
}

bool SVFormantMappingView::mouseUp(float, float, int32_t)
{
    return true;
}

void SVFormantMappingView::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    getCurve();
    const GNRect bounds = getBounds();
    context->setColor(grey(1));
    context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    context->setLineWidth(1);
    // Both plots use the current context without testing it and rely on the line width set above,
    // so they must be called after that check.
    drawCurvePlot();
    drawMappingPlot();
}

void SVFormantMappingView::drawCurvePlot()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->setColor(grey(0.5f));
    context->drawLine(_originX, _originY, _originX + kCurveAxisLength, _originY);
    context->drawLine(_originX, _originY, _originX, _originY - kCurveAxisLength);
    context->drawLine(_originX, _originY, _originX + kCurveAxisLength, _originY - kCurveAxisLength);
    context->setFont(GNFont::getSystemFontOfSize(9));
    // Equal steps in Hz crowd together towards the top of an octave axis: 500 to 1000 Hz is a
    // whole octave, 10000 to 10500 Hz only 0.07. Each step gets ticks, but only five get labels.
    for (int32_t frequency = 500; frequency <= 20000; frequency += 500) {
        const GNPoint tick = plotPointOfCents(centsOfFrequency(frequency), centsOfFrequency(frequency));
        context->drawLine(tick.x, _originY, tick.x, _originY + kTickLength);
        context->drawLine(_originX - kTickLength, tick.y, _originX, tick.y);
        if (frequency == 1000 || frequency == 2000 || frequency == 5000 || frequency == 10000 || frequency == 20000) {
            GNString* label = GNString::createWithFormat("%d", frequency);
            context->drawStringAtPoint(label, tick.x - 11, _originY + 22);
            context->drawStringAtPoint(label, _originX - 40, tick.y + 5);
        }
    }
    RKBezierCurve* curve = getCurve();
    for (int32_t index = 0; index < curve->getSegmentCount(); ++index) {
        RKBezierSegment* segment = curve->getSegmentAtIndex(index);
        const GNPoint start = plotPointOfCents(segment->getStartPoint().x, segment->getStartPoint().y);
        const GNPoint startControl
            = plotPointOfCents(segment->getStartControlPoint().x, segment->getStartControlPoint().y);
        const GNPoint endControl = plotPointOfCents(segment->getEndControlPoint().x, segment->getEndControlPoint().y);
        const GNPoint end = plotPointOfCents(segment->getEndPoint().x, segment->getEndPoint().y);
        context->setColor(GNColor::getColorWithRGB(1, 0, 0));
        context->fillRect(start.x - 2, start.y - 2, 4, 4);
        context->fillRect(end.x - 2, end.y - 2, 4, 4);
        context->setColor(GNColor::getColorWithRGB(0, 0, 1));
        context->fillRect(startControl.x - 1, startControl.y - 1, 2, 2);
        context->drawLine(startControl.x, startControl.y, start.x, start.y);
        context->fillRect(endControl.x - 1, endControl.y - 1, 2, 2);
        context->drawLine(endControl.x, endControl.y, end.x, end.y);
    }
    if (curve->getSegmentCount() == 0)
        return;
    RKBezierSegment* last = curve->getSegmentAtIndex(curve->getSegmentCount() - 1);
    // Pixels from the origin to the curve's end. The loop below stops short of it, so getYForX is
    // not asked for an x past the last end point.
    const float lastX = plotPointOfCents(last->getEndPoint().x, last->getEndPoint().y).x - _originX;
    context->setColor(grey(0));
    context->beginPath();
    context->moveToPoint(_originX, _originY);
    for (int32_t n = 1; n < lastX; ++n) {
        double x = 0, unused = 0;
        centsOfPlotPoint(_originX + n, _originY, &x, &unused);
        context->lineToPoint(_originX + n, plotPointOfCents(x, curve->getYForX(x, 1)).y);
    }
    context->strokePath();
}

void SVFormantMappingView::drawMappingPlot()
{
    if (!_controller)
        return;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const float originX = _originX + kMappingPlotOffset;
    const float originY = _originY;
    const int32_t count = _controller->getMappingCount();
    const float binWidth = _controller->getBinWidth();
    context->setColor(grey(0.5f));
    // One bin takes one pixel on both axes, so the axes are as long as the table and frequencies
    // are divided by the bin width: 1000 Hz sits 23.2 pixels from the origin.
    context->drawLine(originX, originY, originX + count, originY);
    context->drawLine(originX, originY, originX, originY - count);
    context->drawLine(originX, originY, originX + count, originY - count);
    for (int32_t frequency = 1000; frequency <= 20000; frequency += 1000) {
        const float offset = frequency / binWidth;
        context->drawLine(originX + offset, originY, originX + offset, originY + kTickLength);
        context->drawLine(originX - kTickLength, originY - offset, originX, originY - offset);
        if (frequency % 2000 == 0) {
            GNString* label = GNString::createWithFormat("%d", frequency);
            context->drawStringAtPoint(label, originX + offset - 11, originY + 22);
            context->drawStringAtPoint(label, originX - 40, originY - offset + 5);
        }
    }
    const float* mapping = _controller->getMapping();
    context->setColor(grey(0));
    context->beginPath();
    context->moveToPoint(originX, originY);
    // The path already starts at the origin, which stands for bin 0. Table values are bins and so
    // pixels here, and an identity table falls on the grey diagonal.
    for (int32_t i = 1; i < count; ++i)
        context->lineToPoint(originX + i, originY - mapping[i]);
    context->strokePath();
}
