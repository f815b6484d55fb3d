/*
 * Records a figure as a list of segments in the order they are added, then replays them into Cairo
 * or measures their extent. The add methods bring the figure to the segment's start through
 * joinFigureAt, push the segment and note its end with setLastPoint. The open-figure flag chooses
 * between a move and a joining line, while the last point outlives a closed figure and serves
 * addLineTo and addBezierTo. What a segment's values mean depends on its kind, so a change to what
 * is stored must be matched in both appendToNative and getBounds.
 */
#include "Platform/PlatformPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees)
{
    return degrees * kPi / 180.0;
}

} // namespace

PlatformPath::PlatformPath() = default;

void PlatformPath::joinFigureAt(double x, double y)
{
    // The line is added even when the figure already stands at (x, y); it then has no length.
    if (_figureOpen) {
        _segments.push_back({ Kind::Line, { x, y } });
    } else {
        // The sub-path break comes before the move, so the replay does not continue from whatever
        // point the context held before.
        _segments.push_back({ Kind::NewFigure, {} });
        _segments.push_back({ Kind::Move, { x, y } });
        _figureOpen = true;
    }
}

void PlatformPath::setLastPoint(double x, double y)
{
    // The point is kept as float while segments hold doubles, so after an arc the next addLineTo
    // starts from the rounded end and joinFigureAt bridges the tiny gap.
    _hasLastPoint = true;
    _lastX = static_cast<float>(x);
    _lastY = static_cast<float>(y);
}

void PlatformPath::addLine(float x1, float y1, float x2, float y2)
{
    joinFigureAt(x1, y1);
    _segments.push_back({ Kind::Line, { x2, y2 } });
    setLastPoint(x2, y2);
}

void PlatformPath::addBezier(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    joinFigureAt(x0, y0);
    _segments.push_back({ Kind::Curve, { x1, y1, x2, y2, x3, y3 } });
    setLastPoint(x3, y3);
}

void PlatformPath::addLineTo(float x, float y)
{
    // After closeFigure or startFigure the last point is still known, so the new figure begins
    // there. With no last point the line runs from (x, y) to itself, which still opens a figure
    // and sets the point.
    if (_hasLastPoint)
        addLine(_lastX, _lastY, x, y);
    else
        addLine(x, y, x, y);
}

void PlatformPath::addBezierTo(float x1, float y1, float x2, float y2, float x3, float y3)
{
    // Without a last point the curve starts at its own end (x3, y3) and makes a loop through the
    // two control points.
    if (_hasLastPoint)
        addBezier(_lastX, _lastY, x1, y1, x2, y2, x3, y3);
    else
        addBezier(x3, y3, x1, y1, x2, y2, x3, y3);
}

void PlatformPath::addArc(float x, float y, float width, float height, float startDegrees, float sweepDegrees)
{
    // The box (10, 20, 100, 50) gives radii 50 and 25 around (60, 45). A start of 0 with a sweep
    // of 90 then runs from (110, 45) to (60, 70), downward because y grows that way.
    double rx = width / 2.0;
    double ry = height / 2.0;
    double cx = x + rx;
    double cy = y + ry;
    // A sweep of 450 becomes 360, one full turn; the sign is kept because it gives the direction.
    double sweep = std::clamp<double>(sweepDegrees, -360.0, 360.0);
    double start = radians(startDegrees);
    joinFigureAt(cx + rx * std::cos(start), cy + ry * std::sin(start));
    double end = radians(startDegrees + sweep);
    // Centre, radii, both angles in radians, then the sweep in degrees, of which the replay reads
    // only the sign.
    _segments.push_back({ Kind::Arc, { cx, cy, rx, ry, start, end, sweep } });
    setLastPoint(cx + rx * std::cos(end), cy + ry * std::sin(end));
}

void PlatformPath::addPoints(const PlatformPathPoint* points, const uint8_t* types, int32_t count)
{
    if (!points || !types || count <= 0)
        return;
    // The first point always joins the figure, whatever its type says; types[0] is not read.
    double lastX = points[0].x;
    double lastY = points[0].y;
    joinFigureAt(lastX, lastY);
    for (int32_t i = 1; i < count; ++i) {
        // Types 0, 3, 3, 3 give one join and one curve. The bound on i + 2 keeps the reads inside
        // the run.
        if (types[i] == PlatformPathPointBezier && i + 2 < count) {
            _segments.push_back({ Kind::Curve,
                { points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x, points[i + 2].y } });
            setLastPoint(points[i + 2].x, points[i + 2].y);
            // The loop now stands on the curve's end point, and its own step moves on to the next
            // segment.
            i += 2;
        } else if (types[i] == PlatformPathPointStart) {
            // A start point inside the run leaves the earlier figure unclosed and makes
            // joinFigureAt emit a move instead of a line.
            _figureOpen = false;
            joinFigureAt(points[i].x, points[i].y);
        } else {
            _segments.push_back({ Kind::Line, { points[i].x, points[i].y } });
        }
        if (types[i] != PlatformPathPointBezier)
            setLastPoint(points[i].x, points[i].y);
    }
    // With a single point the loop body never runs, so the last point is noted here.
    if (count == 1)
        setLastPoint(lastX, lastY);
}

void PlatformPath::closeFigure()
{
    // Closing twice, or with nothing open, adds no second Close segment.
    if (_figureOpen)
        _segments.push_back({ Kind::Close, {} });
    _figureOpen = false;
}

void PlatformPath::startFigure()
{
    _figureOpen = false;
}

void PlatformPath::clear()
{
    _segments.clear();
    _figureOpen = false;
    // The old coordinates stay in place but are not read while this flag is false.
    _hasLastPoint = false;
}

void PlatformPath::appendToNative(void* cairoContext) const
{
    auto* cr = static_cast<cairo_t*>(cairoContext);
    for (const Segment& s : _segments) {
        const double* v = s.values;
        switch (s.kind) {
        case Kind::NewFigure:
            cairo_new_sub_path(cr);
            break;
        case Kind::Move:
            cairo_move_to(cr, v[0], v[1]);
            break;
        case Kind::Line:
            cairo_line_to(cr, v[0], v[1]);
            break;
        case Kind::Curve:
            cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case Kind::Arc: {
            // A zero scale would give Cairo a matrix it cannot invert and put the context into an
            // error state, so a flat ellipse is left out.
            if (v[2] <= 0 || v[3] <= 0)
                break;
            // The arc of a unit circle, stretched to the ellipse; the path
            // itself is kept across the save and restore.
            cairo_save(cr);
            cairo_translate(cr, v[0], v[1]);
            cairo_scale(cr, v[2], v[3]);
            // Cairo raises the end angle above the start for cairo_arc and lowers it for
            // cairo_arc_negative, so the sign of the sweep must pick the call or the arc would go
            // round the other way.
            if (v[6] >= 0)
                cairo_arc(cr, 0, 0, 1, v[4], v[5]);
            else
                cairo_arc_negative(cr, 0, 0, 1, v[4], v[5]);
            cairo_restore(cr);
            break;
        }
        case Kind::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

PlatformPathBounds PlatformPath::getBounds() const
{
    // The box starts as zeros and is filled only if some segment gave a point.
    PlatformPathBounds bounds;
    bool any = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    auto include = [&](double x, double y) {
        if (!any) {
            left = right = x;
            top = bottom = y;
            any = true;
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    };
    // The current point is followed because a Curve segment does not store its own start.
    double currentX = 0;
    double currentY = 0;
    for (const Segment& s : _segments) {
        const double* v = s.values;
        switch (s.kind) {
        case Kind::Move:
        case Kind::Line:
            include(v[0], v[1]);
            currentX = v[0];
            currentY = v[1];
            break;
        case Kind::Curve: {
            // The end points and the turning points of each coordinate.
            double p[2][4] = { { currentX, v[0], v[2], v[4] }, { currentY, v[1], v[3], v[5] } };
            include(v[4], v[5]);
            for (int axis = 0; axis < 2; ++axis) {
                const double* c = p[axis];
                // The derivative of the cubic, divided by 3, is a*t*t + b*t + d. For the values 0,
                // 10, 10, 0 this gives a = 0, b = -20 and d = 10, so t = 0.5 and the curve turns
                // at 7.5, not at the control points' 10.
                double a = -c[0] + 3 * c[1] - 3 * c[2] + c[3];
                double b = 2 * (c[0] - 2 * c[1] + c[2]);
                double d = c[1] - c[0];
                double roots[2];
                int count = 0;
                // With a near zero the quadratic formula would divide by almost nothing, so the
                // linear equation is solved; with b near zero too there is no turning point to
                // add.
                if (std::abs(a) < 1e-12) {
                    if (std::abs(b) > 1e-12)
                        roots[count++] = -d / b;
                } else {
                    double discriminant = b * b - 4 * a * d;
                    if (discriminant >= 0) {
                        roots[count++] = (-b + std::sqrt(discriminant)) / (2 * a);
                        roots[count++] = (-b - std::sqrt(discriminant)) / (2 * a);
                    }
                }
                for (int i = 0; i < count; ++i) {
                    double t = roots[i];
                    // Roots outside the open range lie off the segment, and the ends are included
                    // already.
                    if (t <= 0 || t >= 1)
                        continue;
                    double u = 1 - t;
                    auto at = [&](const double* q) {
                        return u * u * u * q[0] + 3 * u * u * t * q[1] + 3 * u * t * t * q[2] + t * t * t * q[3];
                    };
                    include(at(p[0]), at(p[1]));
                }
            }
            currentX = v[4];
            currentY = v[5];
            break;
        }
        case Kind::Arc: {
            double cx = v[0], cy = v[1], rx = v[2], ry = v[3], from = v[4], to = v[5];
            // A negative sweep has its end below its start; the quarter-point loop needs them
            // rising. From 45 to 200 degrees it starts at k = 1 and takes 90 and 180 degrees.
            if (from > to)
                std::swap(from, to);
            include(cx + rx * std::cos(v[4]), cy + ry * std::sin(v[4]));
            include(cx + rx * std::cos(v[5]), cy + ry * std::sin(v[5]));
            // Every quarter point the sweep passes.
            for (double k = std::ceil(from / (kPi / 2)); k * (kPi / 2) <= to; k += 1)
                include(cx + rx * std::cos(k * kPi / 2), cy + ry * std::sin(k * kPi / 2));
            // Uses the stored end angle, not the swapped one, since a following curve starts where
            // the arc was drawn to.
            currentX = cx + rx * std::cos(v[5]);
            currentY = cy + ry * std::sin(v[5]);
            break;
        }
        case Kind::NewFigure:
        case Kind::Close:
            break;
        }
    }
    if (any)
        bounds = { left, top, right - left, bottom - top };
    return bounds;
}
