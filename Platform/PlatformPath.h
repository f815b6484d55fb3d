#pragma once

#include <cstdint>
#include <vector>

// Types of the points of a figure handed over as a run of points.
enum PlatformPathPointType : uint8_t {
    PlatformPathPointStart = 0,
    PlatformPathPointLine = 1,
    PlatformPathPointBezier = 3,
};

struct PlatformPathPoint {
    float x;
    float y;
};

struct PlatformPathBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// A vector figure as the drawing code builds it: lines, cubic Bezier curves
// and arcs that join into the open figure, so that each new segment starts
// with a line from the figure's last point, until the figure is closed or a
// new one is started. Filled with the even-odd rule. A plain value: copying
// a path copies its segments.
class PlatformPath {
public:
    PlatformPath();

    bool isEmpty() const { return _segments.empty(); }
    // A line from (x1, y1) to (x2, y2).
    void addLine(float x1, float y1, float x2, float y2);
    // A cubic Bezier segment from (x0, y0) through two control points.
    void addBezier(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);
    // The arc of the ellipse in the box (x, y, width, height), from the start
    // angle over the sweep, both in degrees measured clockwise (y grows
    // downward) from the positive x axis. A sweep of 360 or more is a whole
    // ellipse.
    void addArc(float x, float y, float width, float height, float startDegrees, float sweepDegrees);
    // A figure of points with their types (a start point first, then lines and
    // Bezier segments of three points each), joined to the open figure.
    void addPoints(const PlatformPathPoint* points, const uint8_t* types, int32_t count);
    // A line, or a Bezier segment, from the path's last point (from the
    // point itself when the path has none).
    void addLineTo(float x, float y);
    void addBezierTo(float x1, float y1, float x2, float y2, float x3, float y3);
    void closeFigure();
    // The next segment begins a new figure without closing this one.
    void startFigure();
    void clear();

    // The extent of the points on the path (no pen); zero for an empty path.
    PlatformPathBounds getBounds() const;

    // Replays the path into a Cairo context (the layer's drawing code).
    void appendToNative(void* cairoContext) const;

private:
    enum class Kind : uint8_t { Move, Line, Curve, Arc, NewFigure, Close };
    struct Segment {
        Kind kind;
        double values[7];
    };

    // Puts the first point of a segment into the figure: a move when no figure
    // is open, else a line from the figure's last point.
    void joinFigureAt(double x, double y);

    void setLastPoint(double x, double y);

    std::vector<Segment> _segments;
    bool _figureOpen = false;
    bool _hasLastPoint = false;
    float _lastX = 0;
    float _lastY = 0;
};
