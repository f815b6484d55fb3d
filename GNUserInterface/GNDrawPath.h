#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"

class PlatformPath;

// The start and sweep of an arc in degrees, measured clockwise from the
// positive x axis (y grows downward), from angles in radians: clockwise, the
// sweep runs backwards from the start angle (made the larger) to the end
// angle; otherwise forwards to the end angle (made the larger). Equal angles
// give a whole circle: a sweep of -360 or 360.
struct GNArcAngles {
    float startDegrees;
    float sweepDegrees;
};
GNArcAngles GNGetArcAngles(float startAngle, float endAngle, bool clockwise);

// A reusable vector figure: built once from lines and arcs, then stroked,
// filled, made a context's current path or used as a clip any number of
// times. Every segment joins the figure's previous point, so a path is one
// connected figure: a move after other segments draws a line to its point.
class GNDrawPath : public GNObject {
    GN_DECLARE_CLASS(GNDrawPath)
public:
    GNDrawPath();
    ~GNDrawPath() override;

    // A zero-length line at the point, joined to the figure.
    void moveToPoint(float x, float y);
    void moveTo(float x, float y);
    // A line from the figure's last point.
    void lineToPoint(float x, float y);
    void lineTo(float x, float y);
    // As the graphics context's appendArc: centre, radius, angles in radians.
    void appendArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise);
    // Empties the path for a new figure; its storage is kept, so that a path
    // reused for many small figures allocates nothing once it has grown.
    void removeAllPoints();
    // Strokes the path on the current context with its colour and line width.
    void stroke();
    // The extent of the path's points (no pen, no transform).
    GNRect getBounds();

    // A new path with a copy of the figure, owned by the caller (+1).
    GNObject* copy() override;

    PlatformPath& getPlatformPath() { return *_path; }

private:
    PlatformPath* _path;
};
